#include "AUTOSAR/Classic/Fr/FrImpl.h"

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/Fr/FrReferences.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/ServiceNames.h"
#include "Core/Logger.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace AUTOSAR::Classic {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* LogTag = "AUTOSAR Fr";

// Service ids of the driver's error reports.
enum Service : uint8_t {
	ControllerInitId = 0,
	StartCommunicationId = 3,
	HaltCommunicationId = 4,
	AbortCommunicationId = 5,
	SendWUPId = 6,
	SetWakeupChannelId = 7,
	GetPOCStatusId = 10,
	TransmitTxLPduId = 11,
	ReceiveRxLPduId = 12,
	CheckTxLPduStatusId = 13,
	GetGlobalTimeId = 16,
	SetAbsoluteTimerId = 17,
	CancelAbsoluteTimerId = 19,
	EnableAbsoluteTimerIRQId = 21,
	AckAbsoluteTimerIRQId = 23,
	DisableAbsoluteTimerIRQId = 25,
	GetVersionInfoId = 27,
	PrepareLPduId = 31,
	GetAbsoluteTimerIRQStatusId = 32,
	GetNmVectorId = 34,
	AllowColdstartId = 35,
	AllSlotsId = 36,
	ReconfigLPduId = 37,
	DisableLPduId = 38,
	GetNumOfStartupFramesId = 39,
	GetChannelStatusId = 40,
	GetClockCorrectionId = 41,
	GetSyncFrameListId = 42,
	GetWakeupRxStatusId = 43,
	CancelTxLPduId = 45,
	ReadCCConfigId = 46,
	GetReceivedRxLPduInfoId = 253,
	RxIndicationId = 254,
};

// Development error ids.
enum Error : uint8_t {
	ParamPointer = 2,
	InvalidController = 4,
	NotInitialized = 8,
	InvalidLPdu = 11,
};

std::string_view ErrorText(uint8_t error) {
	switch (error) {
	case 1:
		return "parammeter timer index exceeds number of available timers";
	case 2:
		return "invalid pointer in parameter list";
	case 3:
		return "parameter offset exceeds bounds";
	case 4:
		return "invalid controller index";
	case 5:
		return "invalid channel index";
	case 6:
		return "parameter cycle exceeds 63";
	case 8:
		return "Fr module was not initialized";
	case 9:
		return "Fr CC is not in the expected POC state";
	case 10:
		return "payload length parameter has an invalid value";
	case 11:
		return "invalid LPdu index";
	case 12:
		return "invalid FlexRay header CRC";
	case 13:
		return "invalid value passed as parameter Fr_ConfigParamIdx";
	case 14:
		return "invalid framelist size value";
	default:
		return "unknown error";
	}
}

const FrReferences::Pattern& TriggeringPattern() {
	static const FrReferences::Pattern pattern(
	    R"(#\/FrIf\/FrIfConfig\/FrIfCluster\/(\d+)\/FrIfController\/(\d+)\/FrIfFrameTriggering\/(\d+))");
	return pattern;
}
const FrReferences::Pattern& FrameStructurePattern() {
	static const FrReferences::Pattern pattern(R"(#\/FrIf\/FrIfConfig\/FrIfFrameStructure\/(\d+))");
	return pattern;
}
const FrReferences::Pattern& PduPattern() {
	static const FrReferences::Pattern pattern(R"(#\/FrIf\/FrIfConfig\/FrIfPdu\/(\d+))");
	return pattern;
}

template <typename F>
auto WithFr(const std::weak_ptr<FrImpl>& weak, F&& f) {
	auto fr = weak.lock();
	if (!fr)
		ThrowGone("Fr");
	return f(*fr);
}

// Whether the frame structure of the entry's frame triggering carries a transmit and a receive
// PDU. A reference that cannot be resolved before the first transmit PDU is kept for
// Fr_ControllerInit, which walks the structure up to that PDU.
void ReadFrameStructure(const pb::FrIfConfigType& frIf, FrImpl::LPduEntry& entry) {
	try {
		const auto& structureRef = entry.FrameTriggering.frifframestructureref();
		const auto s = FrReferences::Resolve<1>(structureRef, FrameStructurePattern());
		const auto& structure = frIf.frifframestructure(static_cast<int>(
		    FrReferences::Position(structureRef, s[0], frIf.frifframestructure_size(), "FrIfFrameStructure")));
		for (const auto& inFrame : structure.frifpdusinframe()) {
			const auto& pduRef = inFrame.frifpduref();
			const auto p = FrReferences::Resolve<1>(pduRef, PduPattern());
			const auto& pdu =
			    frIf.frifpdu(static_cast<int>(FrReferences::Position(pduRef, p[0], frIf.frifpdu_size(), "FrIfPdu")));
			if (pdu.frifpdudirection().has_friftxpdu())
				entry.transmits = true;
			if (pdu.frifpdudirection().has_frifrxpdu())
				entry.receives = true;
		}
	} catch (const std::exception&) {
		if (!entry.transmits)
			entry.structureError = std::current_exception();
	}
}

} // namespace

std::shared_ptr<Fr> Fr::Create(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(config);
	if (!impl)
		throw std::invalid_argument("Fr requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<FrImpl>(std::move(impl), globalInstanceId);
}

FrImpl::FrImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfiguration, uint8_t globalInstanceId)
    : globalInstanceId(globalInstanceId), ecuConfiguration(std::move(ecuConfiguration)) {
	auto lock = LockConfiguration();
	GetModuleConfig();
}

FrImpl::~FrImpl() = default;

const std::type_info& FrImpl::GetTypeInfo() const {
	return typeid(Fr);
}

const void* FrImpl::GetMostDerived() const {
	return this;
}

Core::Object::ReaderLock FrImpl::LockConfiguration() {
	return ecuConfiguration->LockConfigurationRead();
}

const google::protobuf::Message* FrImpl::GetModuleConfig() {
	const auto& list = ecuConfiguration->Configuration().fr();
	if (globalInstanceId >= list.size())
		throw DevelopmentError("Attempted to create an Fr module which did not exist in the ECU configuration");
	return &list.Get(globalInstanceId);
}

void FrImpl::PreCompile(const std::shared_ptr<LinkScope>&) {}

void FrImpl::Link(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	table = &linkScope->FrInstance(globalInstanceId);
	FillCallTable();
}

void FrImpl::PostBuild() {}

void FrImpl::FillCallTable() {
	auto& t = *table;
	std::weak_ptr<FrImpl> self = std::static_pointer_cast<FrImpl>(shared_from_this());
	// A service the driver does not provide: its checks, then E_NOT_OK.
	auto refuse = [self](uint8_t service, uint8_t controller, std::initializer_list<const void*> pointers) {
		return WithFr(self, [&](FrImpl& fr) {
			fr.Check(service, controller, pointers);
			return E_NOT_OK;
		});
	};
	t.Init = [self](const Fr_ConfigType* config) { WithFr(self, [&](FrImpl& fr) { fr.Init(config); }); };
	t.ControllerInit = [self](uint8_t c) { return WithFr(self, [&](FrImpl& fr) { return fr.ControllerInit(c); }); };
	t.StartCommunication = [refuse](uint8_t c) { return refuse(StartCommunicationId, c, {}); };
	t.AllowColdstart = [refuse](uint8_t c) { return refuse(AllowColdstartId, c, {}); };
	t.AllSlots = [refuse](uint8_t c) { return refuse(AllSlotsId, c, {}); };
	t.HaltCommunication = [refuse](uint8_t c) { return refuse(HaltCommunicationId, c, {}); };
	t.AbortCommunication = [refuse](uint8_t c) { return refuse(AbortCommunicationId, c, {}); };
	t.SendWUP = [refuse](uint8_t c) { return refuse(SendWUPId, c, {}); };
	t.SetWakeupChannel = [refuse](uint8_t c, Fr_ChannelType) { return refuse(SetWakeupChannelId, c, {}); };
	t.GetPOCStatus = [refuse](uint8_t c, Fr_POCStatusType* status) { return refuse(GetPOCStatusId, c, {status}); };
	t.TransmitTxLPdu = [self](uint8_t c, uint16_t lpdu, const uint8_t* data, uint8_t length, Fr_SlotAssignmentType*) {
		return WithFr(self, [&](FrImpl& fr) { return fr.TransmitTxLPdu(c, lpdu, data, length); });
	};
	t.CancelTxLPdu = [refuse](uint8_t c, uint16_t) { return refuse(CancelTxLPduId, c, {}); };
	t.ReceiveRxLPdu = [self](uint8_t c, uint16_t lpdu, uint8_t* buffer, Fr_RxLPduStatusType* status, uint8_t* length,
	                         Fr_SlotAssignmentType*) {
		return WithFr(self, [&](FrImpl& fr) { return fr.ReceiveRxLPdu(c, lpdu, buffer, status, length); });
	};
	t.CheckTxLPduStatus = [self](uint8_t c, uint16_t lpdu, Fr_TxLPduStatusType* status, Fr_SlotAssignmentType*) {
		return WithFr(self, [&](FrImpl& fr) { return fr.CheckTxLPduStatus(c, lpdu, status); });
	};
	t.PrepareLPdu = [refuse](uint8_t c, uint16_t) { return refuse(PrepareLPduId, c, {}); };
	t.ReconfigLPdu = [refuse](uint8_t c, uint16_t, uint16_t, Fr_ChannelType, uint8_t, uint8_t, uint8_t, uint16_t) {
		return refuse(ReconfigLPduId, c, {});
	};
	t.DisableLPdu = [refuse](uint8_t c, uint16_t) { return refuse(DisableLPduId, c, {}); };
	t.GetGlobalTime = [self](uint8_t c, uint8_t* cycle, uint16_t* macrotick) {
		return WithFr(self, [&](FrImpl& fr) { return fr.GetGlobalTime(c, cycle, macrotick); });
	};
	t.GetNmVector = [refuse](uint8_t c, uint8_t* vector) { return refuse(GetNmVectorId, c, {vector}); };
	t.GetNumOfStartupFrames = [refuse](uint8_t c, uint8_t* count) {
		return refuse(GetNumOfStartupFramesId, c, {count});
	};
	t.GetChannelStatus = [refuse](uint8_t c, uint16_t* a, uint16_t* b) { return refuse(GetChannelStatusId, c, {a, b}); };
	t.GetClockCorrection = [refuse](uint8_t c, int16_t* rate, int32_t* offset) {
		return refuse(GetClockCorrectionId, c, {rate, offset});
	};
	t.GetSyncFrameList = [refuse](uint8_t c, uint8_t, uint16_t* aEven, uint16_t* bEven, uint16_t* aOdd,
	                              uint16_t* bOdd) { return refuse(GetSyncFrameListId, c, {aEven, bEven, aOdd, bOdd}); };
	t.GetWakeupRxStatus = [refuse](uint8_t c, uint8_t* status) { return refuse(GetWakeupRxStatusId, c, {status}); };
	t.SetAbsoluteTimer = [self](uint8_t c, uint8_t, uint8_t, uint16_t) {
		return WithFr(self, [&](FrImpl& fr) {
			fr.Check(SetAbsoluteTimerId, c);
			return E_OK;
		});
	};
	t.CancelAbsoluteTimer = [refuse](uint8_t c, uint8_t) { return refuse(CancelAbsoluteTimerId, c, {}); };
	t.EnableAbsoluteTimerIRQ = [refuse](uint8_t c, uint8_t) { return refuse(EnableAbsoluteTimerIRQId, c, {}); };
	t.AckAbsoluteTimerIRQ = [refuse](uint8_t c, uint8_t) { return refuse(AckAbsoluteTimerIRQId, c, {}); };
	t.DisableAbsoluteTimerIRQ = [refuse](uint8_t c, uint8_t) { return refuse(DisableAbsoluteTimerIRQId, c, {}); };
	t.GetAbsoluteTimerIRQStatus = [refuse](uint8_t c, uint8_t, uint8_t* status) {
		return refuse(GetAbsoluteTimerIRQStatusId, c, {status});
	};
	t.GetVersionInfo = [self](Std_VersionInfoType* info) { WithFr(self, [&](FrImpl& fr) { fr.GetVersionInfo(info); }); };
	t.ReadCCConfig = [refuse](uint8_t c, uint8_t, uint32_t* value) { return refuse(ReadCCConfigId, c, {value}); };
	t.VXO_RxIndication = [self](uint8_t c, const PduInfoType* frame, uint16_t slotId, uint8_t cycle, uint8_t) {
		WithFr(self, [&](FrImpl& fr) { fr.RxIndication(c, frame, slotId, cycle); });
	};
	t.VXO_GetReceivedRxLPduInfo = [self](uint8_t c, uint16_t lpdu, PduInfoType* out) {
		WithFr(self, [&](FrImpl& fr) { fr.GetReceivedRxLPduInfo(c, lpdu, out); });
	};
}

bool FrImpl::DevErrorDetect() {
	auto lock = LockConfiguration();
	const auto& list = ecuConfiguration->Configuration().fr();
	return globalInstanceId < list.size() && list.Get(globalInstanceId).frgeneral().frdeverrordetect();
}

void FrImpl::ReportDevelopmentError(uint8_t service, uint8_t error, std::string_view info) {
	Core::Log(LogTag).e() << ErrorText(error) << " error occurred during a call to service " << unsigned(service) << "("
	                      << GetFrServiceName(service) << "). Additional info: " << (info.empty() ? "none" : info);
	if (DevErrorDetect() && linkScope)
		linkScope->Ensure<DetLinkScope>().ReportError(ModuleId, 0, service, error);
	throw DevelopmentError(std::string(info));
}

bool FrImpl::Initialized() const {
	std::lock_guard lock(rxMutex);
	return initialized;
}

std::shared_ptr<const FrImpl::Tables> FrImpl::CurrentTables() const {
	std::lock_guard lock(rxMutex);
	return tables;
}

void FrImpl::Check(uint8_t service, uint8_t controller, std::initializer_list<const void*> pointers) {
	std::size_t controllers = 0;
	bool ready = false;
	{
		std::lock_guard lock(rxMutex);
		ready = initialized;
		controllers = rxFifos.size();
	}
	if (!ready)
		ReportDevelopmentError(service, NotInitialized, "Fr must be initialized before calling");
	for (const void* pointer : pointers)
		if (!pointer)
			ReportDevelopmentError(service, ParamPointer, "A required parameter was NULL");
	if (controller >= controllers)
		ReportDevelopmentError(service, InvalidController,
		                       "The controller index " + std::to_string(controller) + " was out of bounds " +
		                           std::to_string(controllers));
}

std::shared_ptr<FrImpl::Tables> FrImpl::BuildTables() const {
	auto built = std::make_shared<Tables>();
	const auto& ecu = ecuConfiguration->Configuration();
	const auto& own = static_cast<const pb::FrType&>(*const_cast<FrImpl*>(this)->GetModuleConfig());
	built->controllers = static_cast<std::size_t>(own.frmultipleconfiguration().frcontroller_size());
	built->frIf = ecu.frif().frifconfig();
	const auto& frIf = built->frIf;
	for (const auto& cluster : frIf.frifcluster()) {
		if (cluster.frifgcyclecountmax() > 255)
			throw std::runtime_error("Unexpected cycle count maximum");
		for (const auto& controller : cluster.frifcontroller())
			for (const auto& lpdu : controller.friflpdu()) {
				const auto& ref = lpdu.frifvbtriggeringref();
				const auto n = FrReferences::Resolve<3>(ref, TriggeringPattern());
				const auto& c = frIf.frifcluster(
				    static_cast<int>(FrReferences::Position(ref, n[0], frIf.frifcluster_size(), "FrIfCluster")));
				const auto& k = c.frifcontroller(
				    static_cast<int>(FrReferences::Position(ref, n[1], c.frifcontroller_size(), "FrIfController")));
				const auto& triggering = k.frifframetriggering(static_cast<int>(
				    FrReferences::Position(ref, n[2], k.frifframetriggering_size(), "FrIfFrameTriggering")));
				LPduEntry entry;
				entry.CycleCountMax = static_cast<uint8_t>(cluster.frifgcyclecountmax());
				entry.FrameTriggering = triggering;
				entry.LPdu = lpdu;
				entry.index = static_cast<uint16_t>(lpdu.friflpduidx());
				entry.slotId = triggering.frifslotid();
				entry.baseCycle = triggering.frifbasecycle();
				entry.cycleRepetition = triggering.frifcyclerepetition();
				ReadFrameStructure(frIf, entry);
				const std::size_t position = built->entries.size();
				built->entries.push_back(std::move(entry));
				built->lpdusBySlotId.emplace(triggering.frifslotid(), position);
				built->lpdusByIndex[static_cast<uint16_t>(lpdu.friflpduidx())] = position;
			}
	}
	return built;
}

void FrImpl::Init(const Fr_ConfigType*) {
	auto lock = LockConfiguration();
	std::shared_ptr<const Tables> built = BuildTables();
	// Replaced tables and the FIFOs of controllers that are gone are freed after the mutex.
	std::vector<std::unordered_map<uint16_t, Fifo>> dropped;
	{
		std::lock_guard rx(rxMutex);
		std::swap(tables, built);
		const std::size_t count = tables->controllers;
		while (rxFifos.size() > count) {
			dropped.push_back(std::move(rxFifos.back()));
			rxFifos.pop_back();
		}
		rxFifos.resize(count);
		initialized = true;
	}
}

uint8_t FrImpl::ControllerInit(uint8_t controller) {
	Check(ControllerInitId, controller);
	const auto current = CurrentTables();
	for (const auto& [index, position] : current->lpdusByIndex) {
		const auto& entry = current->entries[position];
		if (entry.structureError)
			std::rethrow_exception(entry.structureError);
		if (!entry.transmits)
			continue;
		const uint64_t length = entry.FrameTriggering.friflsdulength();
		if (length > 65535)
			throw DevelopmentError("SDU length is too large");
		PduInfoType announcement;
		announcement.SduLength = static_cast<uint16_t>(length);
		table->OnTxLPdu(&announcement, static_cast<uint16_t>(entry.slotId), static_cast<uint8_t>(entry.baseCycle),
		                static_cast<uint8_t>(entry.cycleRepetition), controller);
	}
	return E_OK;
}

uint8_t FrImpl::TransmitTxLPdu(uint8_t controller, uint16_t lpdu, const uint8_t* data, uint8_t length) {
	Check(TransmitTxLPduId, controller, {data});
	const auto current = CurrentTables();
	auto it = current->lpdusByIndex.find(lpdu);
	if (it == current->lpdusByIndex.end())
		ReportDevelopmentError(TransmitTxLPduId, InvalidLPdu, "The LPdu index was invalid");
	const auto& entry = current->entries[it->second];
	std::array<uint8_t, 256> copy;
	std::memcpy(copy.data(), data, length);
	PduInfoType frame;
	frame.SduDataPtr = length ? copy.data() : nullptr;
	frame.SduLength = length;
	table->OnTxLPdu(&frame, static_cast<uint16_t>(entry.slotId), static_cast<uint8_t>(entry.baseCycle),
	                static_cast<uint8_t>(entry.cycleRepetition), controller);
	std::lock_guard lock(rxMutex);
	transmitted.insert(uint32_t(controller) << 16 | lpdu);
	return E_OK;
}

uint8_t FrImpl::CheckTxLPduStatus(uint8_t controller, uint16_t lpdu, Fr_TxLPduStatusType* status) {
	Check(CheckTxLPduStatusId, controller, {status});
	std::lock_guard lock(rxMutex);
	*status = transmitted.erase(uint32_t(controller) << 16 | lpdu) ? FR_TRANSMITTED : FR_NOT_TRANSMITTED;
	return E_OK;
}

uint8_t FrImpl::GetGlobalTime(uint8_t controller, uint8_t* cycle, uint16_t* macrotick) {
	Check(GetGlobalTimeId, controller, {cycle, macrotick});
	*cycle = 0;
	*macrotick = 0;
	return E_OK;
}

void FrImpl::GetVersionInfo(Std_VersionInfoType* info) {
	if (!info)
		ReportDevelopmentError(GetVersionInfoId, ParamPointer, "A required parameter was NULL");
}

uint8_t FrImpl::ReceiveRxLPdu(uint8_t controller, uint16_t lpdu, uint8_t* buffer, Fr_RxLPduStatusType* status,
                              uint8_t* length) {
	Check(ReceiveRxLPduId, controller, {buffer, status, length});
	std::lock_guard lock(rxMutex);
	const Fifo* fifo = nullptr;
	if (controller < rxFifos.size()) {
		const auto& fifos = rxFifos[controller];
		if (auto it = fifos.find(lpdu); it != fifos.end() && !it->second.frames.empty())
			fifo = &it->second;
	}
	if (!fifo) {
		*status = FR_NOT_RECEIVED;
		*length = 0;
		return E_OK;
	}
	const auto& oldest = fifo->frames.front();
	const uint8_t copied = static_cast<uint8_t>(std::min<unsigned>(*length, oldest.SduLength));
	if (copied)
		std::memcpy(buffer, oldest.SduDataPtr, copied);
	*length = copied;
	*status = fifo->frames.size() > 1 ? FR_RECEIVED_MORE_DATA_AVAILABLE : FR_RECEIVED;
	return E_OK;
}

void FrImpl::RxIndication(uint8_t controller, const PduInfoType* frame, uint16_t slotId, uint8_t cycle) {
	struct Queued {
		uint16_t lpdu;
		uint64_t sequence;
	};
	// Most slots carry one or two L-PDUs.
	std::array<Queued, 4> few;
	std::vector<Queued> many;
	std::size_t queuedCount = 0;
	std::vector<PduInfoType> dropped;
	std::vector<uint16_t> overflowed;
	{
		std::unique_lock lock(rxMutex);
		if (!initialized) {
			lock.unlock();
			ReportDevelopmentError(RxIndicationId, NotInitialized, "Fr must be initialized before calling");
		}
		if (!frame) {
			lock.unlock();
			ReportDevelopmentError(RxIndicationId, ParamPointer, "A required parameter was NULL");
		}
		if (rxFifos.empty())
			return;
		if (controller >= rxFifos.size()) {
			lock.unlock();
			Check(RxIndicationId, controller);
			return;
		}
		// A descriptor whose bytes nobody keeps alive is copied once, into a buffer its queued
		// copies share.
		PduInfoType owned;
		const PduInfoType* source = frame;
		auto& fifos = rxFifos[controller];
		const auto [first, last] = tables->lpdusBySlotId.equal_range(slotId);
		for (auto it = first; it != last; ++it) {
			const auto& entry = tables->entries[it->second];
			if (!entry.receives || !entry.MatchesCycle(cycle))
				continue;
			if (source == frame && !frame->Owner && frame->SduDataPtr && frame->SduLength) {
				std::shared_ptr<uint8_t[]> bytes(new uint8_t[frame->SduLength]);
				std::memcpy(bytes.get(), frame->SduDataPtr, frame->SduLength);
				owned = *frame;
				owned.MetaDataPtr = nullptr;
				owned.SduDataPtr = bytes.get();
				owned.Owner = std::move(bytes);
				source = &owned;
			}
			auto& fifo = fifos[entry.index];
			if (fifo.frames.size() >= FifoCapacity) {
				dropped.push_back(std::move(fifo.frames.front()));
				fifo.frames.pop_front();
				++fifo.popped;
				if (!fifo.overflowLogged) {
					fifo.overflowLogged = true;
					overflowed.push_back(entry.index);
				}
			}
			fifo.frames.push_back(*source);
			if (!fifo.frames.back().SduDataPtr)
				fifo.frames.back().SduLength = 0;
			const Queued queued{entry.index, fifo.pushed++};
			if (queuedCount < few.size())
				few[queuedCount] = queued;
			else
				many.push_back(queued);
			++queuedCount;
		}
	}
	for (uint16_t lpdu : overflowed)
		Core::Log(LogTag).w() << "The reception FIFO of LPdu " << lpdu << " of controller " << unsigned(controller)
		                      << " is full (" << FifoCapacity
		                      << " frames nobody took): its oldest frames are dropped from now on";
	dropped.clear();
	// Each handler sees the copy queued for its L-PDU, as long as nothing has taken it since.
	for (std::size_t i = 0; i < queuedCount; ++i) {
		const Queued& queued = i < few.size() ? few[i] : many[i - few.size()];
		PduInfoType* copy = nullptr;
		{
			std::lock_guard lock(rxMutex);
			if (controller < rxFifos.size()) {
				auto& fifos = rxFifos[controller];
				if (auto it = fifos.find(queued.lpdu); it != fifos.end()) {
					auto& fifo = it->second;
					if (queued.sequence >= fifo.popped && queued.sequence - fifo.popped < fifo.frames.size())
						copy = &fifo.frames[queued.sequence - fifo.popped];
				}
			}
		}
		if (copy)
			table->OnRxLPdu(controller, queued.lpdu, copy);
	}
}

void FrImpl::GetReceivedRxLPduInfo(uint8_t controller, uint16_t lpdu, PduInfoType* out) {
	Check(GetReceivedRxLPduInfoId, controller, {out});
	PduInfoType oldest;
	{
		std::lock_guard lock(rxMutex);
		Fifo* fifo = nullptr;
		if (controller < rxFifos.size())
			if (auto it = rxFifos[controller].find(lpdu); it != rxFifos[controller].end() && !it->second.frames.empty())
				fifo = &it->second;
		if (!fifo)
			throw std::runtime_error("The FIFO was empty");
		oldest = std::move(fifo->frames.front());
		fifo->frames.pop_front();
		++fifo->popped;
	}
	// What *out held is released outside the driver's mutex.
	*out = std::move(oldest);
}

namespace BSWFactories {

BSWFactory Fr() {
	return {[](const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t index) -> std::shared_ptr<BSW> {
		        return Fr::Create(ecuConfig, index);
	        },
	        [](const BSW& module) { return dynamic_cast<const FrImpl*>(&module) != nullptr; }};
}

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
