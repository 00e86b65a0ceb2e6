#include "AUTOSAR/Classic/FrIf/FrIfImpl.h"

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/Fr/FrReferences.h"
#include "AUTOSAR/Classic/FrArTpLinkScope.h"
#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/FrNmLinkScope.h"
#include "AUTOSAR/Classic/FrTSynLinkScope.h"
#include "AUTOSAR/Classic/FrTpLinkScope.h"
#include "AUTOSAR/Classic/FrTrcvLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/ServiceNames.h"
#include "AUTOSAR/Classic/XcpLinkScope.h"
#include "Core/Logger.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <tuple>

namespace AUTOSAR::Classic {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* LogTag = "AUTOSAR FrIf";
constexpr std::string_view ClusterPrefix = "#/FrIf/FrIfConfig/FrIfCluster/";
// The payload of a FlexRay frame is at most 127 two-byte words.
constexpr uint64_t MaxLSduLength = 254;

// Service ids.
enum Service : uint8_t {
	ReconfigLPduId = 0,
	GetVersionInfoId = 1,
	ControllerInitId = 3,
	StartCommunicationId = 4,
	HaltCommunicationId = 5,
	AbortCommunicationId = 6,
	GetStateId = 7,
	SetStateId = 8,
	SetWakeupChannelId = 9,
	SendWUPId = 10,
	GetPOCStatusId = 13,
	GetGlobalTimeId = 14,
	GetNmVectorId = 15,
	AllowColdstartId = 16,
	GetMacroticksPerCycleId = 17,
	SetTransceiverModeId = 19,
	GetTransceiverModeId = 20,
	GetTransceiverWUReasonId = 21,
	ClearTransceiverWakeupId = 24,
	SetAbsoluteTimerId = 25,
	CancelAbsoluteTimerId = 27,
	EnableAbsoluteTimerIRQId = 29,
	GetAbsoluteTimerIRQStatusId = 31,
	AckAbsoluteTimerIRQId = 33,
	DisableAbsoluteTimerIRQId = 35,
	GetChannelStatusId = 38,
	MainFunctionId = 39,
	DisableLPduId = 40,
	GetClockCorrectionId = 41,
	GetSyncFrameListId = 42,
	GetWakeupRxStatusId = 43,
	GetMacrotickDurationId = 49,
	JobListExecId = 50,
	AllSlotsId = 51,
	GetNumOfStartupFramesId = 52,
	GetTransceiverErrorId = 53,
	EnableTransceiverBranchId = 54,
	DisableTransceiverBranchId = 55,
	CheckWakeupByTransceiverId = 57,
	GetCycleLengthId = 58,
	ReadCCConfigId = 59,
	TransmitId = 73,
	CancelTransmitId = 74,
	EnableBusMirroringId = 75,
};

// Error kinds: the name written in the log line and the id reported to the Det.
struct Kind {
	std::string_view name;
	uint8_t id;
};
constexpr Kind InvalidPointer{"InvalidPointer", 1};
constexpr Kind InvalidControllerIndex{"InvalidControllerIndex", 2};
constexpr Kind InvalidClusterIndex{"InvalidClusterIndex", 3};
constexpr Kind InvalidChannelIndex{"InvalidChannelIndex", 4};
constexpr Kind InvalidTxPduId{"InvalidTxPduId", 6};
constexpr Kind Uninitialized{"Uninitialized", 8};
constexpr Kind InvalidState{"InvalidState", 10};
constexpr Kind InvalidPduLength{"InvalidPduLength", 13};

enum Action : uint32_t {
	DecoupledTransmission = 0,
	FreeOpA = 1,
	FreeOpB = 2,
	PrepareLPdu = 3,
	ReceiveAndIndicate = 4,
	ReceiveAndStore = 5,
	RxIndicationAction = 6,
	TxConfirmationAction = 7,
};

const FrReferences::Pattern& LPduPattern() {
	static const FrReferences::Pattern p(
	    R"(#\/FrIf\/FrIfConfig\/FrIfCluster\/(\d+)\/FrIfController\/(\d+)\/FrIfLPdu\/(\d+))");
	return p;
}
const FrReferences::Pattern& TriggeringPattern() {
	static const FrReferences::Pattern p(
	    R"(#\/FrIf\/FrIfConfig\/FrIfCluster\/(\d+)\/FrIfController\/(\d+)\/FrIfFrameTriggering\/(\d+))");
	return p;
}
const FrReferences::Pattern& StructurePattern() {
	static const FrReferences::Pattern p(R"(#\/FrIf\/FrIfConfig\/FrIfFrameStructure\/(\d+))");
	return p;
}
const FrReferences::Pattern& PduPattern() {
	static const FrReferences::Pattern p(R"(#\/FrIf\/FrIfConfig\/FrIfPdu\/(\d+))");
	return p;
}
const FrReferences::Pattern& EcucPduPattern() {
	static const FrReferences::Pattern p(R"(#\/EcuC\/EcucConfigSet\/EcucPduCollection\/Pdu\/(\d+))");
	return p;
}
const FrReferences::Pattern& FrControllerPattern() {
	static const FrReferences::Pattern p(R"(#\/Fr\/(\d+)\/FrMultipleConfiguration\/FrController\/(\d+))");
	return p;
}
const FrReferences::Pattern& FrTrcvChannelPattern() {
	static const FrReferences::Pattern p(R"(#\/FrTrcv\/(\d+)\/FrTrcvChannel\/(\d+))");
	return p;
}
const std::regex& AbsTimerRegex() {
	static const std::regex r(R"(#\/Fr\/(\d+)\/FrMultipleConfiguration\/FrController\/(\d+)\/FrAbsoluteTimer\/(\d+))",
	                          std::regex::ECMAScript);
	return r;
}

void SetUpdateBit(uint8_t* buffer, uint64_t bit, bool value) {
	const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
	if (value)
		buffer[bit / 8] |= mask;
	else
		buffer[bit / 8] &= static_cast<uint8_t>(~mask);
}

bool TestUpdateBit(const uint8_t* buffer, uint64_t bit) {
	return (buffer[bit / 8] & (0x80u >> (bit % 8))) != 0;
}

// The PduLength of the global PDU the reference names; PDUs longer than a descriptor can
// describe are refused.
uint64_t EcucPduLength(const pb::ECUConfiguration& ecu, const std::string& reference) {
	const auto n = FrReferences::Resolve<1>(reference, EcucPduPattern());
	const auto& pdus = ecu.ecuc().ecucconfigset().ecucpducollection().pdu();
	const auto length = pdus.Get(static_cast<int>(FrReferences::Position(reference, n[0], pdus.size(), "Pdu"))).pdulength();
	if (length > std::numeric_limits<uint16_t>::max())
		throw std::runtime_error("The global PDU " + reference + " has PduLength " + std::to_string(length) +
		                         ", more than a PDU can carry (65535)");
	return length;
}

template <typename F>
auto WithFrIf(const std::weak_ptr<FrIfImpl>& weak, F&& f) {
	auto frIf = weak.lock();
	if (!frIf)
		ThrowGone("FrIf");
	return f(*frIf);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// State records

uint64_t FrIfImpl::ClusterState::AdvanceJobIndex(uint64_t jobs) {
	std::lock_guard lock(mutex);
	const uint64_t current = jobIndex;
	jobIndex = current + 1 == jobs ? 0 : current + 1;
	return current;
}

bool FrIfImpl::TxPduState::TryIncrementPendingConfirmations(uint64_t limit) {
	std::lock_guard lock(mutex);
	if (pendingConfirmations >= limit)
		return false;
	++pendingConfirmations;
	return true;
}

bool FrIfImpl::TxPduState::TryTakeTransmitRequest() {
	std::lock_guard lock(mutex);
	if (transmitRequests == 0)
		return false;
	--transmitRequests;
	return true;
}

bool FrIfImpl::TxPduState::TryTakePendingConfirmation() {
	std::lock_guard lock(mutex);
	if (pendingConfirmations == 0)
		return false;
	--pendingConfirmations;
	return true;
}

void FrIfImpl::TxPduState::AddTransmitRequest() {
	std::lock_guard lock(mutex);
	++transmitRequests;
}

void FrIfImpl::TxPduState::RemovePendingConfirmation() {
	std::lock_guard lock(mutex);
	if (pendingConfirmations > 0)
		--pendingConfirmations;
}

uint64_t FrIfImpl::TxPduState::TransmitRequests() const {
	std::lock_guard lock(mutex);
	return transmitRequests;
}

uint64_t FrIfImpl::TxPduState::PendingConfirmations() const {
	std::lock_guard lock(mutex);
	return pendingConfirmations;
}

// ---------------------------------------------------------------------------------------------
// Module object

std::shared_ptr<FrIf> FrIf::Create(const std::shared_ptr<ECUConfiguration>& config) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(config);
	if (!impl)
		throw std::invalid_argument("FrIf requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<FrIfImpl>(std::move(impl));
}

FrIfImpl::FrIfImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfiguration)
    : ecuConfiguration(std::move(ecuConfiguration)) {}

FrIfImpl::~FrIfImpl() = default;

const std::type_info& FrIfImpl::GetTypeInfo() const {
	return typeid(FrIf);
}

const void* FrIfImpl::GetMostDerived() const {
	return this;
}

Core::Object::ReaderLock FrIfImpl::LockConfiguration() {
	return ecuConfiguration->LockConfigurationRead();
}

const google::protobuf::Message* FrIfImpl::GetModuleConfig() {
	return &ecuConfiguration->Configuration().frif();
}

void FrIfImpl::Link(const std::shared_ptr<LinkScope>&) {}

void FrIfImpl::PostBuild() {}

std::shared_ptr<const FrIfImpl::Tables> FrIfImpl::CurrentTables() const {
	return Snapshot();
}

std::shared_ptr<const FrIfImpl::Tables> FrIfImpl::Snapshot() const {
	std::lock_guard lock(tablesMutex);
	if (!tables)
		throw std::runtime_error("FrIf has no tables: PreCompile has not run");
	return tables;
}

void FrIfImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	FillCallTable();
	auto lock = LockConfiguration();
	std::shared_ptr<const Tables> built = BuildTables();
	// Each id once, for the first Tx PDU that carries it.
	std::set<uint16_t> registered;
	for (const auto& pdu : built->pdus)
		if (pdu.tx && registered.insert(static_cast<uint16_t>(pdu.tx->friftxpduid())).second)
			linkScope->RegisterPduId("FrIf", pdu.tx->friftxpduref(), static_cast<uint16_t>(pdu.tx->friftxpduid()));
	{
		std::lock_guard tablesLock(tablesMutex);
		std::swap(tables, built);
	}
}

std::shared_ptr<FrIfImpl::Tables> FrIfImpl::BuildTables() const {
	auto t = std::make_shared<Tables>();
	t->config = ecuConfiguration->Configuration().frif();
	const auto& ecu = ecuConfiguration->Configuration();
	const auto& frIf = t->config.frifconfig();

	t->pdus.resize(static_cast<std::size_t>(frIf.frifpdu_size()));
	for (int p = 0; p < frIf.frifpdu_size(); ++p) {
		const auto& direction = frIf.frifpdu(p).frifpdudirection();
		auto& record = t->pdus[static_cast<std::size_t>(p)];
		if (direction.has_friftxpdu()) {
			record.tx = &direction.friftxpdu();
			record.txState = std::make_unique<TxPduState>();
			try {
				record.length = EcucPduLength(ecu, record.tx->friftxpduref());
			} catch (const std::exception&) {
				record.lengthError = std::current_exception();
			}
		} else {
			// A PDU without direction counts as an Rx PDU with an empty reference.
			record.rx = &direction.frifrxpdu();
			record.rxBuffer = std::make_unique<RxPduBuffer>();
			record.length = EcucPduLength(ecu, record.rx->frifrxpduref());
			record.rxBuffer->data.assign(record.length, 0);
		}
	}
	for (std::size_t p = 0; p < t->pdus.size(); ++p)
		if (t->pdus[p].tx)
			t->txPdusById[static_cast<uint16_t>(t->pdus[p].tx->friftxpduid())] = p;

	t->clusters.resize(static_cast<std::size_t>(frIf.frifcluster_size()));
	for (int c = 0; c < frIf.frifcluster_size(); ++c) {
		const auto& cluster = frIf.frifcluster(c);
		t->clusters[static_cast<std::size_t>(c)].config = &cluster;
		if (!t->clustersByIndex.emplace(static_cast<uint8_t>(cluster.frifclstidx()), c).second)
			throw std::runtime_error("More than one cluster has index " + std::to_string(cluster.frifclstidx()) + ".");
	}

	// The L-PDUs with the PDUs their frames carry; PDUs that do not fit are reported once.
	std::set<std::tuple<const void*, int, uint64_t>> reported;
	for (int c = 0; c < frIf.frifcluster_size(); ++c) {
		const auto& cluster = frIf.frifcluster(c);
		auto& clusterRecord = t->clusters[static_cast<std::size_t>(c)];
		clusterRecord.lpdus.resize(static_cast<std::size_t>(cluster.frifcontroller_size()));
		for (int k = 0; k < cluster.frifcontroller_size(); ++k) {
			const auto& controller = cluster.frifcontroller(k);
			t->controllersByIndex.emplace(controller.frifctrlidx(), std::make_pair(std::size_t(c), std::size_t(k)));
			auto& records = clusterRecord.lpdus[static_cast<std::size_t>(k)];
			records.resize(static_cast<std::size_t>(controller.friflpdu_size()));
			for (int l = 0; l < controller.friflpdu_size(); ++l) {
				const auto& lpdu = controller.friflpdu(l);
				auto& record = records[static_cast<std::size_t>(l)];
				record.lpdu = &lpdu;
				record.index = static_cast<uint16_t>(lpdu.friflpduidx());
				const auto& ref = lpdu.frifvbtriggeringref();
				const auto n = FrReferences::Resolve<3>(ref, TriggeringPattern());
				const auto& tc = frIf.frifcluster(
				    static_cast<int>(FrReferences::Position(ref, n[0], frIf.frifcluster_size(), "FrIfCluster")));
				const auto& tk = tc.frifcontroller(
				    static_cast<int>(FrReferences::Position(ref, n[1], tc.frifcontroller_size(), "FrIfController")));
				record.triggering = &tk.frifframetriggering(static_cast<int>(
				    FrReferences::Position(ref, n[2], tk.frifframetriggering_size(), "FrIfFrameTriggering")));
				const auto& structureRef = record.triggering->frifframestructureref();
				const auto s = FrReferences::Resolve<1>(structureRef, StructurePattern());
				const int structureIndex = static_cast<int>(
				    FrReferences::Position(structureRef, s[0], frIf.frifframestructure_size(), "FrIfFrameStructure"));
				const auto& structure = frIf.frifframestructure(structureIndex);
				const uint64_t lsdu = record.triggering->friflsdulength();
				if (lsdu > MaxLSduLength)
					throw std::runtime_error("FrIfLSduLength " + std::to_string(lsdu) + " of frame triggering " + ref +
					                         " is more than a FlexRay frame carries (" + std::to_string(MaxLSduLength) +
					                         " bytes)");
				for (int e = 0; e < structure.frifpdusinframe_size(); ++e) {
					const auto& in = structure.frifpdusinframe(e);
					const auto p = FrReferences::Resolve<1>(in.frifpduref(), PduPattern());
					const auto pdu = FrReferences::Position(in.frifpduref(), p[0], frIf.frifpdu_size(), "FrIfPdu");
					InFrame entry{pdu, in.frifpduoffset(), in.frifpduupdatebitoffset(), false};
					const auto& pduRecord = t->pdus[pdu];
					const uint64_t length = pduRecord.length;
					entry.fits = entry.offset <= lsdu && length <= lsdu - entry.offset &&
					             (entry.updateBit == 0 || entry.updateBit / 8 < lsdu);
					if (!entry.fits && !pduRecord.lengthError && reported.emplace(&structure, e, lsdu).second)
						Core::Log(LogTag).e() << "FrIfPdu " << in.frifpduref() << " does not fit into the L-PDUs of "
						                      << lsdu << " bytes that carry FrIfFrameStructure " << structureRef
						                      << " (offset " << entry.offset << ", length " << length << ", update bit "
						                      << entry.updateBit << "): it is never packed or cut";
					record.pdus.push_back(entry);
					if (pduRecord.tx && pduRecord.tx->frifimmediate())
						t->immediate.emplace(pdu, std::make_pair(&record, controller.frifctrlidx()));
				}
			}
		}
	}

	// The job lists, with the L-PDU of every operation resolved.
	for (int c = 0; c < frIf.frifcluster_size(); ++c) {
		const auto& cluster = frIf.frifcluster(c);
		auto& clusterRecord = t->clusters[static_cast<std::size_t>(c)];
		const auto& jobList = cluster.frifjoblist();
		try {
			std::smatch match;
			const std::string& timerRef = jobList.frifabstimerref();
			if (!std::regex_match(timerRef, match, AbsTimerRegex()))
				throw std::runtime_error(
				    "Configuration parameter FrIfAbsTimerRef of FrIfJobList object belonging to cluster with index " +
				    std::to_string(cluster.frifclstidx()) + " is invalid.");
			clusterRecord.frInstance = static_cast<uint8_t>(std::stoi(match[1].str()));
			clusterRecord.frController = static_cast<uint8_t>(std::stoi(match[2].str()));
			clusterRecord.timer = static_cast<uint8_t>(std::stoi(match[3].str()));
			clusterRecord.timerValid = true;
		} catch (const std::exception&) {
			clusterRecord.timerError = std::current_exception();
		}
		for (const auto& job : jobList.frifjob()) {
			Job jobRecord;
			jobRecord.config = &job;
			for (const auto& operation : job.frifcommunicationoperation()) {
				Operation op;
				op.config = &operation;
				try {
					const auto& ref = operation.friflpduidxref();
					const auto n = FrReferences::Resolve<3>(ref, LPduPattern());
					const auto& lc = t->clusters[FrReferences::Position(ref, n[0], t->clusters.size(), "FrIfCluster")];
					const auto& lk = lc.lpdus[FrReferences::Position(ref, n[1], lc.lpdus.size(), "FrIfController")];
					op.lpdu = &lk[FrReferences::Position(ref, n[2], lk.size(), "FrIfLPdu")];
				} catch (const std::exception&) {
					op.lpduError = std::current_exception();
				}
				jobRecord.operations.push_back(std::move(op));
			}
			clusterRecord.jobs.push_back(std::move(jobRecord));
		}
	}
	return t;
}

void FrIfImpl::Init() {
	initialized = true;
}

// ---------------------------------------------------------------------------------------------
// Errors and lookups

bool FrIfImpl::IsDevErrorDetectEnabled() {
	auto lock = LockConfiguration();
	return ecuConfiguration->Configuration().frif().frifgeneral().frifdeverrordetect();
}

void FrIfImpl::Report(uint8_t service, std::string_view kind, uint8_t error, std::string_view info) {
	Core::Log(LogTag).e() << kind << " error occurred during a call to service " << unsigned(service) << "("
	                      << GetFrIfServiceName(service) << "). Additional info: " << (info.empty() ? "none" : info);
	if (IsDevErrorDetectEnabled() && linkScope)
		linkScope->Ensure<DetLinkScope>().ReportError(ModuleId, 0, service, error);
	throw DevelopmentError(std::string(info));
}

void FrIfImpl::Guard(uint8_t service, std::string_view name) const {
	if (!initialized)
		const_cast<FrIfImpl*>(this)->Report(service, Uninitialized.name, Uninitialized.id,
		                                    std::string(name) + " may not be called prior to initialization.");
}

namespace {

std::string ApiName(uint8_t service) {
	return std::string(GetFrIfServiceName(service));
}

} // namespace

const FrIfImpl::ClusterRecord& FrIfImpl::FindClusterOfController(const Tables& t, uint8_t service,
                                                                 uint8_t controller) {
	auto it = t.controllersByIndex.find(controller);
	if (it == t.controllersByIndex.end())
		Report(service, InvalidControllerIndex.name, InvalidControllerIndex.id,
		       "Caller requested the FrIfCluster which owns the FrIfController with index " +
		           std::to_string(controller) + " but no such FrIfController exists.");
	return t.clusters[it->second.first];
}

const FrIfImpl::ClusterRecord& FrIfImpl::FindCluster(const Tables& t, uint8_t service, uint64_t clusterIndex) {
	auto it = clusterIndex <= 255 ? t.clustersByIndex.find(static_cast<uint8_t>(clusterIndex)) : t.clustersByIndex.end();
	if (it == t.clustersByIndex.end())
		Report(service, InvalidClusterIndex.name, InvalidClusterIndex.id,
		       "Caller requested FrIfCluster with id " + std::to_string(clusterIndex) +
		           " but no such FrIfCluster exists.");
	return t.clusters[it->second];
}

const FrIfImpl::ClusterRecord& FrIfImpl::ClusterOfReference(const Tables& t, uint8_t service,
                                                            std::string_view reference) {
	// "#/FrIf/FrIfConfig/FrIfCluster/<FrIfClstIdx>", read without a regular expression.
	const bool matches = reference.size() > ClusterPrefix.size() && reference.starts_with(ClusterPrefix) &&
	                     std::all_of(reference.begin() + static_cast<std::ptrdiff_t>(ClusterPrefix.size()),
	                                 reference.end(), [](char c) { return c >= '0' && c <= '9'; });
	if (!matches)
		throw std::runtime_error("Regex match failed while trying to resolve reference \"" + std::string(reference) +
		                         "\"");
	const int number = std::stoi(std::string(reference.substr(ClusterPrefix.size())));
	return FindCluster(t, service, static_cast<uint64_t>(number));
}

const FrIfImpl::Job& FrIfImpl::TakeOrPeekJob(const ClusterRecord& cluster, bool take) {
	const uint64_t jobs = cluster.jobs.size();
	uint64_t index;
	if (take) {
		index = cluster.state->AdvanceJobIndex(jobs);
	} else {
		std::lock_guard lock(cluster.state->mutex);
		index = cluster.state->jobIndex;
	}
	if (index >= jobs)
		throw std::runtime_error("FrIf: Requested job " + std::to_string(index) +
		                         " outside the bounds of the job list (" + std::to_string(jobs) + ")");
	return cluster.jobs[index];
}

const pb::FrIfControllerType& FrIfImpl::FindController(const Tables& t, uint8_t service, uint8_t controller) {
	auto it = t.controllersByIndex.find(controller);
	if (it == t.controllersByIndex.end())
		Report(service, InvalidControllerIndex.name, InvalidControllerIndex.id,
		       "Caller requested the FrIfController with index " + std::to_string(controller) +
		           " but no such FrIfController exists.");
	return t.config.frifconfig()
	    .frifcluster(static_cast<int>(it->second.first))
	    .frifcontroller(static_cast<int>(it->second.second));
}

std::pair<uint8_t, uint8_t> FrIfImpl::ResolveControllerTarget(uint8_t service, uint8_t controller) {
	const auto t = Snapshot();
	const auto& config = FindController(*t, service, controller);
	return ControllerTarget(config);
}

std::pair<uint8_t, uint8_t> FrIfImpl::ControllerTarget(const pb::FrIfControllerType& controller) {
	const auto& ref = controller.friffrctrlref();
	auto lock = LockConfiguration();
	const auto n = FrReferences::Resolve<2>(ref, FrControllerPattern());
	const auto& drivers = ecuConfiguration->Configuration().fr();
	const auto& driver = drivers.Get(static_cast<int>(FrReferences::Position(ref, n[0], drivers.size(), "Fr")));
	const auto& controllers = driver.frmultipleconfiguration().frcontroller();
	const auto& frController =
	    controllers.Get(static_cast<int>(FrReferences::Position(ref, n[1], controllers.size(), "FrController")));
	return {static_cast<uint8_t>(n[0]), static_cast<uint8_t>(frController.frctrlidx())};
}

std::pair<uint8_t, uint8_t> FrIfImpl::ResolveTransceiverTarget(uint8_t service, uint8_t controller,
                                                              Fr_ChannelType channel) {
	const auto t = Snapshot();
	const auto& config = FindController(*t, service, controller);
	const std::string i = std::to_string(controller);
	const int count = config.friftransceiver_size();
	if (count == 0)
		throw std::runtime_error("FrIfController with index " + i +
		                         " has zero FrIfTransceiver objects. Each FrIfController must own exactly 1 or exactly 2 "
		                         "FrIfTransceivers.");
	if (count > 2)
		throw std::runtime_error("FrIfController with index " + i +
		                         " has more than two FrIfTransceiver objects. Each FrIfController must own exactly 1 or "
		                         "exactly 2 FrIfTransceivers.");
	if (channel == FR_CHANNEL_AB)
		Report(service, InvalidChannelIndex.name, InvalidChannelIndex.id,
		       "Caller requested both transceiver channels for FrIfController with index " + i +
		           " but this helper function is designed to return only one.");
	if (channel != FR_CHANNEL_A && channel != FR_CHANNEL_B)
		Report(service, InvalidChannelIndex.name, InvalidChannelIndex.id,
		       "Caller requested a transceiver channel for FrIfController with index " + i +
		           " but the index of the requested channel is out of range. Callers may validly request either "
		           "Fr_ChannelType::FR_CHANNEL_A or Fr_ChannelType::FR_CHANNEL_B; caller instead requested the integer " +
		           std::to_string(unsigned(channel)) + " which is not a member of that enumeration.");
	const bool wantA = channel == FR_CHANNEL_A;
	const auto wanted = wantA ? pb::FrIfTransceiverType::FrIfClusterChannel_FRIF_CHANNEL_A
	                          : pb::FrIfTransceiverType::FrIfClusterChannel_FRIF_CHANNEL_B;
	const pb::FrIfTransceiverType* transceiver = nullptr;
	for (const auto& candidate : config.friftransceiver())
		if (!transceiver && candidate.frifclusterchannel() == wanted)
			transceiver = &candidate;
	if (!transceiver) {
		if (count == 1)
			Report(service, InvalidChannelIndex.name, InvalidChannelIndex.id,
			       wantA ? "Caller requested transceiver channel A (Fr_ChannelType::FR_CHANNEL_A) for FrIfController "
			               "with index " + i + " but its only channel is designated as channel B."
			             : "Caller requested transceiver channel B (Fr_ChannelType::FR_CHANNEL_B) for FrIfController "
			               "with index " + i + " but its only channel is designated as channel A.");
		throw std::runtime_error("FrIfController with index " + i +
		                         " has two FrIfTransceiver objects, one of which must be channel A and the other of "
		                         "which must be channel B, yet neither of them are channel " +
		                         (wantA ? "A." : "B."));
	}
	const auto& ref = transceiver->friffrtrcvchannelref();
	auto lock = LockConfiguration();
	const auto n = FrReferences::Resolve<2>(ref, FrTrcvChannelPattern());
	const auto& drivers = ecuConfiguration->Configuration().frtrcv();
	const auto& driver = drivers.Get(static_cast<int>(FrReferences::Position(ref, n[0], drivers.size(), "FrTrcv")));
	const auto& channels = driver.frtrcvchannel();
	const auto& frChannel =
	    channels.Get(static_cast<int>(FrReferences::Position(ref, n[1], channels.size(), "FrTrcvChannel")));
	return {static_cast<uint8_t>(n[0]), static_cast<uint8_t>(frChannel.frtrcvchannelid())};
}

// ---------------------------------------------------------------------------------------------
// State, timing, controller and transceiver services

void FrIfImpl::GetVersionInfo(Std_VersionInfoType* info) {
	if (!info)
		Report(GetVersionInfoId, InvalidPointer.name, InvalidPointer.id, "FrIf_VersionInfoPtr is null.");
	info->moduleID = ModuleId;
	info->vendorID = 0;
	info->sw_major_version = 1;
	info->sw_minor_version = 0;
	info->sw_patch_version = 0;
}

uint8_t FrIfImpl::GetState(uint8_t cluster, FrIf_StateType* state) {
	Guard(GetStateId, "FrIf_GetState");
	if (!state)
		Report(GetStateId, InvalidPointer.name, InvalidPointer.id, "FrIf_StatePtr is null.");
	const auto t = Snapshot();
	const auto& record = FindCluster(*t, GetStateId, cluster);
	std::lock_guard lock(record.state->mutex);
	*state = record.state->state;
	return E_OK;
}

uint8_t FrIfImpl::SetState(uint8_t cluster, FrIf_StateTransitionType transition) {
	Guard(SetStateId, "FrIf_SetState");
	const auto t = Snapshot();
	const auto& record = FindCluster(*t, SetStateId, cluster);
	if (transition != FRIF_GOTO_OFFLINE && transition != FRIF_GOTO_ONLINE)
		Report(SetStateId, InvalidState.name, InvalidState.id,
		       "Caller requested a state transition for FrIfCluster with index " + std::to_string(cluster) +
		           " but the requested transition type is out of range. Callers may validly request either "
		           "FrIf_StateTransitionType::FRIF_GOTO_OFFLINE or FrIf_StateTransitionType::FRIF_GOTO_ONLINE; caller "
		           "instead requested the integer " +
		           std::to_string(unsigned(transition)) + " which is not a member of that enumeration.");
	std::lock_guard lock(record.state->mutex);
	record.state->state = transition == FRIF_GOTO_ONLINE ? FRIF_STATE_ONLINE : FRIF_STATE_OFFLINE;
	return E_OK;
}

namespace {

// Seconds times 10^9, truncated toward zero; 0 for what no 64-bit integer holds.
int64_t Nanoseconds(double seconds) {
	const double ns = seconds * 1e9;
	if (!std::isfinite(ns) || ns >= 9.2e18 || ns <= -9.2e18)
		return 0;
	return static_cast<int64_t>(ns);
}

} // namespace

uint16_t FrIfImpl::GetMacroticksPerCycle(uint8_t controller) {
	Guard(GetMacroticksPerCycleId, "FrIf_GetMacroticksPerCycle");
	const auto t = Snapshot();
	return static_cast<uint16_t>(FindClusterOfController(*t, GetMacroticksPerCycleId, controller).config->frifgmacropercycle());
}

uint16_t FrIfImpl::GetMacrotickDuration(uint8_t controller) {
	Guard(GetMacrotickDurationId, "FrIf_GetMacrotickDuration");
	const auto t = Snapshot();
	const auto& cluster = FindClusterOfController(*t, GetMacrotickDurationId, controller);
	return static_cast<uint16_t>(static_cast<uint32_t>(Nanoseconds(cluster.config->frifgdmacrotick())));
}

uint32_t FrIfImpl::GetCycleLength(uint8_t controller) {
	Guard(GetCycleLengthId, "FrIf_GetCycleLength");
	const auto t = Snapshot();
	const auto& cluster = FindClusterOfController(*t, GetCycleLengthId, controller);
	return static_cast<uint32_t>(Nanoseconds(cluster.config->frifgdcycle()));
}

template <typename R, typename... A, typename... Args>
R FrIfImpl::ToController(uint8_t service, uint8_t controller, Core::Function<R(uint8_t, A...)> FrLinkScope::*slot,
                         Args... args) {
	Guard(service, ApiName(service));
	const auto [instance, frController] = ResolveControllerTarget(service, controller);
	return (linkScope->FrInstance(instance).*slot)(frController, args...);
}

// ---------------------------------------------------------------------------------------------
// Transmission

uint16_t FrIfImpl::UpperLayerId(std::string_view module, const std::string& globalPdu) {
	return linkScope->TranslatePduId(module, globalPdu);
}

FrIfImpl::UpperLayer FrIfImpl::FindUpperLayer(int choice) {
	// FrIfUserTxUL and FrIfUserRxIndicationUL number the upper layers alike: CDD 0, FR_AR_TP 1,
	// FR_NM 2, FR_TP 3, FR_TSYN 4, PDUR 5, XCP 6.
	switch (choice) {
	case 1: {
		auto& t = linkScope->Ensure<FrArTpLinkScope>();
		return {"FrArTp", &t.TriggerTransmit, &t.TxConfirmation, &t.RxIndication};
	}
	case 2: {
		auto& t = linkScope->Ensure<FrNmLinkScope>();
		return {"FrNm", &t.TriggerTransmit, &t.TxConfirmation, &t.RxIndication};
	}
	case 3: {
		auto& t = linkScope->Ensure<FrTpLinkScope>();
		return {"FrTp", &t.TriggerTransmit, &t.TxConfirmation, &t.RxIndication};
	}
	case 4: {
		auto& t = linkScope->Ensure<FrTSynLinkScope>();
		return {"FrTSyn", &t.TriggerTransmit, nullptr, &t.RxIndication};
	}
	case 5: {
		auto& t = linkScope->Ensure<PduRLinkScope>();
		return {"PduR", &t.FrIfTriggerTransmit, &t.FrIfTxConfirmation, &t.FrIfRxIndication};
	}
	case 6: {
		auto& t = linkScope->Ensure<XcpLinkScope>();
		return {"Xcp", &t.FrIfTriggerTransmit, &t.FrIfTxConfirmation, &t.FrIfRxIndication};
	}
	default:
		return {};
	}
}

uint8_t FrIfImpl::TriggerTransmit(const PduRecord& pdu, PduInfoType* info) {
	const int choice = pdu.tx->frifusertxul();
	if (choice == pb::FrIfTxPduType::FrIfUserTxUL_CDD)
		throw std::runtime_error("CDD not supported.");
	const auto upper = FindUpperLayer(choice);
	if (!upper.module)
		throw std::runtime_error("Field FrIfTxPdu.FrIfUserTxUL in Tx PDU with ID " +
		                         std::to_string(pdu.tx->friftxpduid()) + " is invalid.");
	return (*upper.triggerTransmit)(UpperLayerId(upper.module, pdu.tx->friftxpduref()), info);
}

void FrIfImpl::TxConfirmation(const PduRecord& pdu, uint8_t result) {
	const int choice = pdu.tx->frifusertxul();
	if (choice == pb::FrIfTxPduType::FrIfUserTxUL_CDD)
		throw std::runtime_error("CDD is not supported.");
	const auto upper = FindUpperLayer(choice);
	if (!upper.txConfirmation)
		throw std::runtime_error("Unsupported Tx Confirmation upper layer.");
	(*upper.txConfirmation)(UpperLayerId(upper.module, pdu.tx->friftxpduref()), result);
}

void FrIfImpl::RxIndication(const PduRecord& pdu, const PduInfoType* info, bool skipUnknown) {
	const int choice = pdu.rx->frifuserrxindicationul();
	if (choice == pb::FrIfRxPduType::FrIfUserRxIndicationUL_CDD)
		throw std::runtime_error("CDD is not supported.");
	const auto upper = FindUpperLayer(choice);
	if (!upper.module) {
		if (skipUnknown)
			return;
		throw std::runtime_error("Unsupported Rx Indication upper layer.");
	}
	(*upper.rxIndication)(UpperLayerId(upper.module, pdu.rx->frifrxpduref()), info);
}

namespace {

uint64_t ConfirmationLimit(const pb::FrIfTxPduType& tx) {
	const auto limit = static_cast<uint32_t>(tx.frifcounterlimit());
	return limit ? limit : 255;
}

} // namespace

uint8_t FrIfImpl::Transmit(uint16_t txPduId, const PduInfoType* pduInfo) {
	Guard(TransmitId, "FrIf_Transmit");
	const auto t = Snapshot();
	auto found = t->txPdusById.find(txPduId);
	if (found == t->txPdusById.end())
		Report(TransmitId, InvalidTxPduId.name, InvalidTxPduId.id,
		       "Caller requested Tx PDU with id " + std::to_string(txPduId) + " but no such Tx PDU exists.");
	const auto& pdu = t->pdus[found->second];
	if (!pdu.tx->frifimmediate()) {
		pdu.txState->AddTransmitRequest();
		return E_OK;
	}
	const auto& [lpdu, controllerIndex] = t->immediate.at(found->second);
	const auto& controllerPosition = t->controllersByIndex.at(controllerIndex);
	const auto [instance, frController] =
	    ControllerTarget(t->config.frifconfig()
	                         .frifcluster(static_cast<int>(controllerPosition.first))
	                         .frifcontroller(static_cast<int>(controllerPosition.second)));
	if (!pduInfo)
		Report(TransmitId, InvalidPointer.name, InvalidPointer.id,
		       "FrIf_Transmit was called with 'PduInfoPtr' == NULL_PTR for a Tx PDU for which FrIfImmediate is "
		       "enabled.");
	if (!pduInfo->SduDataPtr)
		Report(TransmitId, InvalidPointer.name, InvalidPointer.id,
		       "FrIf_Transmit was called with 'PduInfoPtr->SduDataPtr' == NULL_PTR for a Tx PDU for which "
		       "FrIfImmediate is enabled or for which its parent FrIfTriggering has FrIfAllowDynamicLSduLength "
		       "disabled.");
	const auto& triggering = *lpdu->triggering;
	if (!triggering.frifallowdynamiclsdulength() && pduInfo->SduLength != triggering.friflsdulength()) {
		if (!IsDevErrorDetectEnabled())
			return E_NOT_OK;
		Report(TransmitId, InvalidPduLength.name, InvalidPduLength.id,
		       "FrIf_Transmit was called with a value of 'PduInfoPtr->SduLength' which is not equal to the statically "
		       "configured length for a Tx PDU for which FrIfImmediate is enabled and for which its parent "
		       "FrIfTriggering has FrIfAllowDynamicLSduLength disabled. Statically configured length: " +
		           std::to_string(triggering.friflsdulength()) +
		           "; passed length: " + std::to_string(pduInfo->SduLength) + ".");
	}
	const auto& entries = lpdu->pdus;
	const bool alone = entries.size() == 1 || (entries.size() == 2 && entries[0].offset == entries[1].offset &&
	                                             entries[0].updateBit == entries[1].updateBit);
	const char* reason = nullptr;
	if (!alone)
		reason = "it is not the only PDU in its parent L-PDU";
	else if (entries[0].offset != 0)
		reason = "it is not at the beginning of its parent L-PDU";
	else if (entries[0].updateBit != 0)
		reason = "it has an update bit configured";
	if (reason) {
		Core::Log(LogTag).w() << "Tx PDU with id " << txPduId
		                      << " is configured for immediate transmission but could not be transmitted immediately "
		                         "because "
		                      << reason << ". It will be queued for transmission instead.";
		pdu.txState->AddTransmitRequest();
		return E_OK;
	}
	const uint8_t result = linkScope->FrInstance(instance).TransmitTxLPdu(
	    frController, lpdu->index, pduInfo->SduDataPtr, static_cast<uint8_t>(pduInfo->SduLength), nullptr);
	// The driver reports the frame sent at the next status check: it is confirmed then.
	if (result == E_OK && pdu.tx->frifconfirm())
		pdu.txState->TryIncrementPendingConfirmations(ConfirmationLimit(*pdu.tx));
	return result;
}

void FrIfImpl::ExecuteDecoupledTransmission(const Tables& t, const Operation& op, FrLinkScope& fr,
                                            uint8_t controller) {
	if (op.lpduError)
		std::rethrow_exception(op.lpduError);
	const auto& lpdu = *op.lpdu;
	const auto& triggering = *lpdu.triggering;
	const bool dynamic = triggering.frifallowdynamiclsdulength();
	const uint64_t lsdu = triggering.friflsdulength();
	std::vector<uint8_t> frame(lsdu, static_cast<uint8_t>(t.config.frifgeneral().frifunusedbitvalue()));
	uint64_t lastBit = 0;
	bool anyData = false;
	std::vector<TxPduState*> requestsTaken, confirmationsAdded;
	auto undo = [&] {
		for (auto* state : requestsTaken)
			state->AddTransmitRequest();
		for (auto* state : confirmationsAdded)
			state->RemovePendingConfirmation();
	};
	try {
		for (const auto& in : lpdu.pdus) {
			const auto& pdu = t.pdus[in.pdu];
			if (!pdu.tx)
				continue;
			if (pdu.lengthError)
				std::rethrow_exception(pdu.lengthError);
			if (!in.fits)
				continue;
			auto& state = *pdu.txState;
			if (pdu.tx->frifnonemode() || state.TransmitRequests() > 0) {
				if (dynamic) {
					const uint64_t endBit = 8 * (pdu.length + in.offset);
					lastBit = std::max({lastBit, in.updateBit, endBit ? endBit - 1 : 0});
				}
				PduInfoType info;
				info.SduDataPtr = frame.data() + in.offset;
				info.SduLength = static_cast<uint16_t>(pdu.length);
				if (TriggerTransmit(pdu, &info) == E_OK) {
					if (state.TryTakeTransmitRequest())
						requestsTaken.push_back(&state);
					if (state.TryIncrementPendingConfirmations(ConfirmationLimit(*pdu.tx)))
						confirmationsAdded.push_back(&state);
					if (in.updateBit)
						SetUpdateBit(frame.data(), in.updateBit, true);
					anyData = true;
					continue;
				}
				// A PDU its upper layer did not write keeps its request and goes out as not updated.
			}
			if (in.updateBit)
				SetUpdateBit(frame.data(), in.updateBit, false);
		}
		if (!anyData && !triggering.frifalwaystransmit())
			return;
		const uint64_t length = dynamic ? std::min<uint64_t>(lastBit / 8 + 1, lsdu) : lsdu;
		if (fr.TransmitTxLPdu(controller, lpdu.index, frame.data(), static_cast<uint8_t>(length), nullptr) == E_NOT_OK)
			undo();
	} catch (...) {
		undo();
		throw;
	}
}

void FrIfImpl::ExecuteTxConfirmation(const Tables& t, const Operation& op, FrLinkScope& fr, uint8_t controller) {
	if (op.lpduError)
		std::rethrow_exception(op.lpduError);
	const auto& lpdu = *op.lpdu;
	Fr_TxLPduStatusType status = FR_NOT_TRANSMITTED;
	fr.CheckTxLPduStatus(controller, lpdu.index, &status, nullptr);
	if (status == FR_NOT_TRANSMITTED)
		return;
	for (const auto& in : lpdu.pdus) {
		const auto& pdu = t.pdus[in.pdu];
		if (!pdu.tx || !pdu.tx->frifconfirm() || !pdu.txState->TryTakePendingConfirmation())
			continue;
		TxConfirmation(pdu, status == FR_TRANSMITTED ? E_OK : E_NOT_OK);
	}
}

void FrIfImpl::ExecutePrepareLPdu(const Operation& op, FrLinkScope& fr, uint8_t controller) {
	if (op.lpduError)
		std::rethrow_exception(op.lpduError);
	fr.PrepareLPdu(controller, op.lpdu->index);
}

// ---------------------------------------------------------------------------------------------
// Reception

void FrIfImpl::ExecuteReceive(const Tables& t, const Operation& op, FrLinkScope& fr, uint8_t controller,
                              bool indicate) {
	if (op.lpduError)
		std::rethrow_exception(op.lpduError);
	const auto& lpdu = *op.lpdu;
	const auto& triggering = *lpdu.triggering;
	const uint64_t lsdu = triggering.friflsdulength();
	const uint64_t maxLoop = op.config->frifrxcomopmaxloop();
	if (indicate && maxLoop == 0)
		return;
	// Receive-and-store takes each frame it read off the driver's FIFO as well, so that its
	// repetition ends; both repeat at most FrIfRxComOpMaxLoop times (at least once).
	const uint64_t rounds = std::max<uint64_t>(1, maxLoop);
	std::array<uint8_t, 256> buffer{};
	for (uint64_t round = 0; round < rounds; ++round) {
		Fr_RxLPduStatusType status = FR_RECEIVED_MORE_DATA_AVAILABLE;
		uint8_t length = static_cast<uint8_t>(std::min<uint64_t>(lsdu, 255));
		fr.ReceiveRxLPdu(controller, lpdu.index, buffer.data(), &status, &length, nullptr);
		if (status == FR_NOT_RECEIVED)
			return;
		PduInfoType record;
		if (fr.VXO_GetReceivedRxLPduInfo) {
			try {
				fr.VXO_GetReceivedRxLPduInfo(controller, lpdu.index, &record);
			} catch (...) {
				record = PduInfoType();
			}
		}
		const uint64_t received = length;
		if (received == lsdu || triggering.frifallowdynamiclsdulength()) {
			for (const auto& in : lpdu.pdus) {
				const auto& pdu = t.pdus[in.pdu];
				if (!pdu.rx || !in.fits)
					continue;
				if (received < in.offset + pdu.length)
					continue;
				if (in.updateBit && (in.updateBit >= 8 * received || !TestUpdateBit(buffer.data(), in.updateBit)))
					continue;
				const uint8_t* bytes = buffer.data() + in.offset;
				if (indicate) {
					PduInfoType info = record;
					auto owned = std::make_shared<std::vector<uint8_t>>(bytes, bytes + pdu.length);
					info.SduDataPtr = owned->data();
					info.SduLength = static_cast<uint16_t>(pdu.length);
					info.Owner = std::move(owned);
					RxIndication(pdu, &info, true);
				} else {
					auto& stored = *pdu.rxBuffer;
					std::lock_guard data(stored.dataMutex);
					std::copy(bytes, bytes + pdu.length, stored.data.begin());
					std::lock_guard flag(stored.storedMutex);
					stored.stored = true;
				}
			}
		}
		if (status != FR_RECEIVED_MORE_DATA_AVAILABLE)
			return;
	}
}

void FrIfImpl::ExecuteRxIndication(const Tables& t, const Operation& op) {
	if (op.lpduError)
		std::rethrow_exception(op.lpduError);
	for (const auto& in : op.lpdu->pdus) {
		const auto& pdu = t.pdus[in.pdu];
		if (!pdu.rx)
			continue;
		auto& buffer = *pdu.rxBuffer;
		{
			std::lock_guard flag(buffer.storedMutex);
			if (!buffer.stored)
				continue;
			buffer.stored = false;
		}
		// The upper layer gets a copy: no record mutex is held while it runs.
		std::vector<uint8_t> data;
		{
			std::lock_guard lock(buffer.dataMutex);
			data = buffer.data;
		}
		PduInfoType info;
		info.SduDataPtr = data.data();
		info.SduLength = static_cast<uint16_t>(data.size());
		RxIndication(pdu, &info, false);
	}
}

// ---------------------------------------------------------------------------------------------
// Job lists

void FrIfImpl::RunJobList(const Tables& t, const ClusterRecord& cluster) {
	if (cluster.timerError)
		std::rethrow_exception(cluster.timerError);
	auto& fr = linkScope->FrInstance(cluster.frInstance);
	const uint8_t controller = cluster.frController;
	uint8_t cycle = 0;
	uint16_t macrotick = 0;
	if (fr.GetGlobalTime(controller, &cycle, &macrotick) != E_OK)
		return;
	const Job& current = TakeOrPeekJob(cluster, true);
	const Job& next = TakeOrPeekJob(cluster, false);
	fr.SetAbsoluteTimer(controller, cluster.timer, static_cast<uint8_t>(next.config->frifcycle()),
	                    static_cast<uint16_t>(next.config->frifmacrotick()));
	for (const auto& op : current.operations) {
		const auto action = static_cast<uint32_t>(op.config->frifcommunicationaction());
		switch (action) {
		case DecoupledTransmission:
			ExecuteDecoupledTransmission(t, op, fr, controller);
			break;
		case FreeOpA:
		case FreeOpB:
			break;
		case PrepareLPdu:
			ExecutePrepareLPdu(op, fr, controller);
			break;
		case ReceiveAndIndicate:
			ExecuteReceive(t, op, fr, controller, true);
			break;
		case ReceiveAndStore:
			ExecuteReceive(t, op, fr, controller, false);
			break;
		case RxIndicationAction:
			ExecuteRxIndication(t, op);
			break;
		case TxConfirmationAction:
			ExecuteTxConfirmation(t, op, fr, controller);
			break;
		default:
			throw std::runtime_error("Unrecognized FRIF communication operation.");
		}
	}
}

void FrIfImpl::JobListExec(std::string_view clusterReference) {
	Guard(JobListExecId, "FrIf_JobListExec_<FrIfCluster.ShortName>");
	const auto t = Snapshot();
	const auto& cluster = ClusterOfReference(*t, JobListExecId, clusterReference);
	{
		std::lock_guard lock(cluster.state->mutex);
		if (cluster.state->state != FRIF_STATE_ONLINE)
			return;
	}
	RunJobList(*t, cluster);
}

void FrIfImpl::MainFunction(std::string_view clusterReference) {
	Guard(MainFunctionId, "FrIf_MainFunction_<FrIfCluster.ShortName>");
	const auto t = Snapshot();
	const auto& cluster = ClusterOfReference(*t, MainFunctionId, clusterReference);
	auto& state = *cluster.state;
	int32_t counter;
	{
		std::lock_guard lock(state.mutex);
		if (state.state != FRIF_STATE_ONLINE)
			return;
		counter = state.cycleCounter;
	}
	if (!cluster.jobs.empty() && static_cast<uint64_t>(counter) == TakeOrPeekJob(cluster, false).config->frifcycle())
		RunJobList(*t, cluster);
	std::lock_guard lock(state.mutex);
	const int64_t next = int64_t(state.cycleCounter) + 1;
	state.cycleCounter = next > int64_t(cluster.config->frifgcyclecountmax()) ? 0 : static_cast<int32_t>(next);
}

// ---------------------------------------------------------------------------------------------
// Call table

void FrIfImpl::FillCallTable() {
	auto& t = linkScope->Ensure<FrIfLinkScope>();
	std::weak_ptr<FrIfImpl> self = std::static_pointer_cast<FrIfImpl>(shared_from_this());
	// A service the interface does not provide: the guard, then E_NOT_OK.
	auto refuse = [self](uint8_t service) {
		return WithFrIf(self, [&](FrIfImpl& frIf) {
			frIf.Guard(service, ApiName(service));
			return E_NOT_OK;
		});
	};
	// A controller service of the Fr driver instance.
	auto fr = [self](uint8_t service, uint8_t controller, auto slot, auto... args) {
		return WithFrIf(self, [&](FrIfImpl& frIf) { return frIf.ToController(service, controller, slot, args...); });
	};
	t.Init = [self](const FrIf_ConfigType*) { WithFrIf(self, [](FrIfImpl& frIf) { frIf.Init(); }); };
	t.GetVersionInfo = [self](Std_VersionInfoType* info) {
		WithFrIf(self, [&](FrIfImpl& frIf) { frIf.GetVersionInfo(info); });
	};
	t.GetState = [self](uint8_t cluster, FrIf_StateType* state) {
		return WithFrIf(self, [&](FrIfImpl& frIf) { return frIf.GetState(cluster, state); });
	};
	t.SetState = [self](uint8_t cluster, FrIf_StateTransitionType transition) {
		return WithFrIf(self, [&](FrIfImpl& frIf) { return frIf.SetState(cluster, transition); });
	};
	t.GetMacroticksPerCycle = [self](uint8_t c) {
		return WithFrIf(self, [&](FrIfImpl& frIf) { return frIf.GetMacroticksPerCycle(c); });
	};
	t.GetMacrotickDuration = [self](uint8_t c) {
		return WithFrIf(self, [&](FrIfImpl& frIf) { return frIf.GetMacrotickDuration(c); });
	};
	t.GetCycleLength = [self](uint8_t c) { return WithFrIf(self, [&](FrIfImpl& frIf) { return frIf.GetCycleLength(c); }); };
	t.Transmit = [self](uint16_t id, const PduInfoType* info) {
		return WithFrIf(self, [&](FrIfImpl& frIf) { return frIf.Transmit(id, info); });
	};
	t.MainFunction = [self](std::string_view ref) { WithFrIf(self, [&](FrIfImpl& frIf) { frIf.MainFunction(ref); }); };
	t.JobListExec = [self](std::string_view ref) { WithFrIf(self, [&](FrIfImpl& frIf) { frIf.JobListExec(ref); }); };

	t.ControllerInit = [fr](uint8_t c) { return fr(ControllerInitId, c, &FrLinkScope::ControllerInit); };
	t.StartCommunication = [fr](uint8_t c) { return fr(StartCommunicationId, c, &FrLinkScope::StartCommunication); };
	t.HaltCommunication = [fr](uint8_t c) { return fr(HaltCommunicationId, c, &FrLinkScope::HaltCommunication); };
	t.AbortCommunication = [fr](uint8_t c) { return fr(AbortCommunicationId, c, &FrLinkScope::AbortCommunication); };
	t.SetWakeupChannel = [fr](uint8_t c, Fr_ChannelType channel) {
		return fr(SetWakeupChannelId, c, &FrLinkScope::SetWakeupChannel, channel);
	};
	t.SendWUP = [fr](uint8_t c) { return fr(SendWUPId, c, &FrLinkScope::SendWUP); };
	t.GetPOCStatus = [fr](uint8_t c, Fr_POCStatusType* status) {
		return fr(GetPOCStatusId, c, &FrLinkScope::GetPOCStatus, status);
	};
	t.GetGlobalTime = [fr](uint8_t c, uint8_t* cycle, uint16_t* macrotick) {
		return fr(GetGlobalTimeId, c, &FrLinkScope::GetGlobalTime, cycle, macrotick);
	};
	t.AllowColdstart = [fr](uint8_t c) { return fr(AllowColdstartId, c, &FrLinkScope::AllowColdstart); };
	t.SetAbsoluteTimer = [fr](uint8_t c, uint8_t timer, uint8_t cycle, uint16_t offset) {
		return fr(SetAbsoluteTimerId, c, &FrLinkScope::SetAbsoluteTimer, timer, cycle, offset);
	};
	t.CancelAbsoluteTimer = [fr](uint8_t c, uint8_t timer) {
		return fr(CancelAbsoluteTimerId, c, &FrLinkScope::CancelAbsoluteTimer, timer);
	};
	t.EnableAbsoluteTimerIRQ = [fr](uint8_t c, uint8_t timer) {
		return fr(EnableAbsoluteTimerIRQId, c, &FrLinkScope::EnableAbsoluteTimerIRQ, timer);
	};
	t.GetAbsoluteTimerIRQStatus = [fr](uint8_t c, uint8_t timer, uint8_t* status) {
		return fr(GetAbsoluteTimerIRQStatusId, c, &FrLinkScope::GetAbsoluteTimerIRQStatus, timer, status);
	};
	t.AckAbsoluteTimerIRQ = [fr](uint8_t c, uint8_t timer) {
		return fr(AckAbsoluteTimerIRQId, c, &FrLinkScope::AckAbsoluteTimerIRQ, timer);
	};
	t.DisableAbsoluteTimerIRQ = [fr](uint8_t c, uint8_t timer) {
		return fr(DisableAbsoluteTimerIRQId, c, &FrLinkScope::DisableAbsoluteTimerIRQ, timer);
	};

	// A transceiver service of the FrTrcv driver instance; a null output pointer is refused first.
	auto trcv = [self](uint8_t service, const char* pointerName, const void* pointer, uint8_t c, Fr_ChannelType channel,
	                   auto slot, auto... args) {
		return WithFrIf(self, [&](FrIfImpl& frIf) {
			frIf.Guard(service, ApiName(service));
			if (pointerName && !pointer)
				frIf.Report(service, InvalidPointer.name, InvalidPointer.id, std::string(pointerName) + " is null.");
			const auto [instance, index] = frIf.ResolveTransceiverTarget(service, c, channel);
			return (frIf.linkScope->FrTrcvInstance(instance).*slot)(index, args...);
		});
	};
	t.SetTransceiverMode = [trcv](uint8_t c, Fr_ChannelType channel, FrTrcv_TrcvModeType mode) {
		return trcv(SetTransceiverModeId, nullptr, nullptr, c, channel, &FrTrcvLinkScope::SetTransceiverMode, mode);
	};
	t.GetTransceiverMode = [trcv](uint8_t c, Fr_ChannelType channel, FrTrcv_TrcvModeType* mode) {
		return trcv(GetTransceiverModeId, "FrIf_TrcvModePtr", mode, c, channel, &FrTrcvLinkScope::GetTransceiverMode,
		            mode);
	};
	t.GetTransceiverWUReason = [trcv](uint8_t c, Fr_ChannelType channel, FrTrcv_TrcvWUReasonType* reason) {
		return trcv(GetTransceiverWUReasonId, "FrIf_TrcvWUReasonPtr", reason, c, channel,
		            &FrTrcvLinkScope::GetTransceiverWUReason, reason);
	};
	t.ClearTransceiverWakeup = [trcv](uint8_t c, Fr_ChannelType channel) {
		return trcv(ClearTransceiverWakeupId, nullptr, nullptr, c, channel, &FrTrcvLinkScope::ClearTransceiverWakeup);
	};

	t.ReconfigLPdu = [refuse](uint8_t, uint16_t, uint16_t, Fr_ChannelType, uint8_t, uint8_t, uint8_t, uint16_t) {
		return refuse(ReconfigLPduId);
	};
	t.GetNmVector = [refuse](uint8_t, uint8_t*) { return refuse(GetNmVectorId); };
	t.GetChannelStatus = [refuse](uint8_t, uint16_t*, uint16_t*) { return refuse(GetChannelStatusId); };
	t.DisableLPdu = [refuse](uint8_t, uint16_t) { return refuse(DisableLPduId); };
	t.GetClockCorrection = [refuse](uint8_t, int16_t*, int32_t*) { return refuse(GetClockCorrectionId); };
	t.GetSyncFrameList = [refuse](uint8_t, uint8_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*) {
		return refuse(GetSyncFrameListId);
	};
	t.GetWakeupRxStatus = [refuse](uint8_t, uint8_t*) { return refuse(GetWakeupRxStatusId); };
	t.AllSlots = [refuse](uint8_t) { return refuse(AllSlotsId); };
	t.GetNumOfStartupFrames = [refuse](uint8_t, uint8_t*) { return refuse(GetNumOfStartupFramesId); };
	t.GetTransceiverError = [refuse](uint8_t, Fr_ChannelType, uint8_t, uint32_t*) {
		return refuse(GetTransceiverErrorId);
	};
	t.EnableTransceiverBranch = [refuse](uint8_t, Fr_ChannelType, uint8_t) { return refuse(EnableTransceiverBranchId); };
	t.DisableTransceiverBranch = [refuse](uint8_t, Fr_ChannelType, uint8_t) {
		return refuse(DisableTransceiverBranchId);
	};
	t.ReadCCConfig = [refuse](uint8_t, uint8_t, uint32_t*) { return refuse(ReadCCConfigId); };
	t.CancelTransmit = [refuse](uint16_t) { return refuse(CancelTransmitId); };
	t.EnableBusMirroring = [refuse](uint8_t, uint8_t) { return refuse(EnableBusMirroringId); };
	t.CheckWakeupByTransceiver = [refuse](uint8_t, Fr_ChannelType) { refuse(CheckWakeupByTransceiverId); };
}

namespace BSWFactories {

BSWFactory FrIf() {
	return {[](const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t) -> std::shared_ptr<BSW> {
		        return FrIf::Create(ecuConfig);
	        },
	        [](const BSW& module) { return dynamic_cast<const FrIfImpl*>(&module) != nullptr; }};
}

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
