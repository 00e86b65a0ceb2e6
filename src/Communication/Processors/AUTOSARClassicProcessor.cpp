// The AUTOSAR Classic processor's life cycle, its dispatch of stack points, and the hooks through
// which the basic software's traffic becomes points.
//
// Reception: SubmitPoint hands a received CAN data-link point to CanIf (RxIndication); CanIf,
// Com and IpduM report what they receive through the link scope's PDU hooks and Com's signal
// callbacks, and each report becomes a point linked to the point the PduInfoType carries, which
// the hook then replaces with its own. Drops on that road are logged under "AUTOSAR Classic
// Processor" (Warning for malformed points and unknown types, Error for ids no table knows) and
// never thrown back into the basic software.
//
// Transmission: signal points are converted into their Com signals' C types and written with
// SendSignal (every failure is an exception that SubmitPoint logs at Error level); signal-group
// and I-PDU points ask Com to send (failures logged, answered false); the Can driver's Write
// becomes a transmit CAN frame point, which SubmitPoint turns into the data-link point the ECU
// sends.
//
// Every call into the basic software holds the ECU's mutex (LinkScope::Guard); the points the
// hooks make are queued on that guard and handed out in order once the outermost call returns,
// with no lock held.

#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "Communication/CANController.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/CommunicationPoint.h"
#include "Communication/ContainerIPDU.h"
#include "Communication/FlexRayBufferUpdatePoint.h"
#include "Communication/FlexRayController.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalGroupPoint.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalPoint.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/Processors/AUTOSARClassicProcessorImpl.h"
#include "Core/Logger.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/FieldNames.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/Com.pb.h"

#include <charconv>
#include <optional>
#include <cstring>
#include <stdexcept>

namespace Communication::Processors {

namespace {

using AUTOSAR::Classic::LinkScope;
using AUTOSAR::Classic::PduInfoType;
using Direction = Runtime::Point::Direction;
namespace Fields = Runtime::FieldNames;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* LogTag = "AUTOSAR Classic Processor";
constexpr uint8_t E_OK = 0;
constexpr uint32_t ExtendedIdFlag = 0x80000000u;
constexpr uint32_t CanFdFlag = 0x40000000u;
constexpr int32_t LastComSignalType = 12;
// The "WireType" of CAN and FlexRay frames (Frames::FrameType).
constexpr int32_t CANWireType = 2;
constexpr int32_t FlexRayWireType = 4;
// Frames::FlexRayTransmitBufferUpdate::Mode.
constexpr uint8_t FIFOUpdate = 2;
constexpr uint8_t ClearUpdate = 3;

// Lower-case hexadecimal without leading zeros.
std::string Hex(uint64_t value) {
	char text[16];
	auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
	return std::string(text, end);
}

bool IsWireType(const Runtime::Point& point, int32_t type) {
	const auto value = point.GetAttribute(Fields::WireType);
	const auto* number = value.GetNumeric();
	return number && *number == Core::Numeric(type);
}

// The payload of a basic-software PDU as point bytes: shared with its owner, or copied when it
// has none (the memory is the module's and changes after the call).
Core::BytesView PayloadOf(const std::shared_ptr<const void>& owner, const uint8_t* data, std::size_t length) {
	if (!data || length == 0)
		return {};
	if (owner)
		return Core::BytesView(owner, data, length);
	return Core::BytesView::Copy(data, length);
}

std::vector<std::shared_ptr<Runtime::Point>> Upstream(const Runtime::Consuming<Runtime::Point>& handle) {
	if (handle)
		return {handle.Point()};
	return {};
}

template <typename T>
Core::Numeric Read(const uint8_t* raw) {
	T value;
	std::memcpy(&value, raw, sizeof value);
	return Core::Numeric(value);
}

// A Com value in its C type (host byte order) as a number of the type's kind; BOOLEAN reads as
// the byte's value in an int32.
Core::Numeric ReadComNumber(int32_t type, const uint8_t* raw) {
	switch (type) {
	case pb::ComSignalType_BOOLEAN: return Core::Numeric(static_cast<int32_t>(raw[0]));
	case pb::ComSignalType_FLOAT32: return Read<float>(raw);
	case pb::ComSignalType_FLOAT64: return Read<double>(raw);
	case pb::ComSignalType_SINT16: return Read<int16_t>(raw);
	case pb::ComSignalType_SINT32: return Read<int32_t>(raw);
	case pb::ComSignalType_SINT64: return Read<int64_t>(raw);
	case pb::ComSignalType_SINT8: return Read<int8_t>(raw);
	case pb::ComSignalType_UINT16: return Read<uint16_t>(raw);
	case pb::ComSignalType_UINT32: return Read<uint32_t>(raw);
	case pb::ComSignalType_UINT64: return Read<uint64_t>(raw);
	default: return Read<uint8_t>(raw);
	}
}

template <typename T>
void Write(const Core::Numeric& value, uint8_t* buffer) {
	const T converted = value.To<T>();
	std::memcpy(buffer, &converted, sizeof converted);
}

// The internal value in the C type of a numeric Com signal type (not BOOLEAN); the checked
// conversions of Core::Numeric throw for a value the type cannot hold exactly.
void WriteComNumber(int32_t type, const Core::Numeric& value, uint8_t* buffer) {
	switch (type) {
	case pb::ComSignalType_FLOAT32: return Write<float>(value, buffer);
	case pb::ComSignalType_FLOAT64: return Write<double>(value, buffer);
	case pb::ComSignalType_SINT16: return Write<int16_t>(value, buffer);
	case pb::ComSignalType_SINT32: return Write<int32_t>(value, buffer);
	case pb::ComSignalType_SINT64: return Write<int64_t>(value, buffer);
	case pb::ComSignalType_SINT8: return Write<int8_t>(value, buffer);
	case pb::ComSignalType_UINT16: return Write<uint16_t>(value, buffer);
	case pb::ComSignalType_UINT32: return Write<uint32_t>(value, buffer);
	case pb::ComSignalType_UINT64: return Write<uint64_t>(value, buffer);
	default: return Write<uint8_t>(value, buffer);
	}
}

// Whether the slot holds a function; slots are read under the ECU's mutex.
template <typename Slot>
bool Filled(const LinkScope& scope, const Slot& slot) {
	LinkScope::Guard guard(scope);
	return static_cast<bool>(slot);
}

// The received data-link point as the PDU the lowest module is given: its payload, shared, and
// one more hold on the point for as long as the PDU lives.
PduInfoType InfoOf(const Runtime::Point::Consuming<Runtime::Point>& point) {
	Core::BytesView payload;
	if (const auto* pdu = dynamic_cast<const PDUPoint*>(point.Point().get()))
		payload = pdu->GetPayload();
	PduInfoType info;
	info.SduDataPtr = const_cast<uint8_t*>(payload.data());
	info.SduLength = static_cast<uint16_t>(std::min<std::size_t>(payload.size(), UINT16_MAX));
	info.Owner = payload.Owner();
	info.Point = point;
	return info;
}

bool IsArrayType(int32_t type) {
	return type == pb::ComSignalType_UINT8_DYN || type == pb::ComSignalType_UINT8_N;
}

} // namespace

std::shared_ptr<AUTOSARClassicProcessor> AUTOSARClassicProcessor::New() {
	return std::make_shared<AUTOSARClassicProcessorImpl>();
}

AUTOSARClassicProcessorImpl::AUTOSARClassicProcessorImpl() = default;

AUTOSARClassicProcessorImpl::~AUTOSARClassicProcessorImpl() {
	// Dropping a registration waits for its running calls, which take the tables lock: the
	// registrations are taken out under the lock and dropped after it.
	std::list<Core::CallbackHandle> handlers;
	{
		std::unique_lock lock(tablesMutex);
		handlers.swap(registrations);
	}
	handlers.clear();
	configurationMutationHandler.reset();
}

std::weak_ptr<AUTOSARClassicProcessorImpl> AUTOSARClassicProcessorImpl::WeakSelf() {
	return std::static_pointer_cast<AUTOSARClassicProcessorImpl>(
	    std::static_pointer_cast<Runtime::Component>(shared_from_this()));
}

// Holds the ECU's mutex for one call into the basic software. The outermost call on a thread
// collects the points the call produces and hands them out in order once the mutex (and what was
// deferred while it was held) has been released; inner calls and the ECU instance's own calls
// (main functions) leave them to the mutex's deferred actions.
class AUTOSARClassicProcessorImpl::BasicSoftwareCall {
public:
	BasicSoftwareCall(AUTOSARClassicProcessorImpl& processor, const Wiring& w)
	    : processor(processor), scope(w.scope.get()), outermost(!w.scope->HeldByThisThread()) {
		guard.emplace(*scope);
		if (outermost) {
			previous = current;
			current = this;
			// A frame usually climbs to a handful of points.
			points.reserve(16);
		}
	}
	~BasicSoftwareCall() {
		guard.reset();
		if (!outermost)
			return;
		current = previous;
		for (auto& point : points) {
			try {
				processor.EmitPoint(std::move(point));
			} catch (const std::exception& e) {
				Core::Log(LogTag).e() << e.what();
			}
		}
	}
	BasicSoftwareCall(const BasicSoftwareCall&) = delete;
	BasicSoftwareCall& operator=(const BasicSoftwareCall&) = delete;

	// Keeps the point when the thread's outermost call into the scope's ECU is collecting.
	static bool Collect(const LinkScope* scope, Consuming& point) {
		if (!current || current->scope != scope)
			return false;
		current->points.push_back(std::move(point));
		return true;
	}

private:
	static thread_local BasicSoftwareCall* current;

	AUTOSARClassicProcessorImpl& processor;
	LinkScope* scope;
	const bool outermost;
	BasicSoftwareCall* previous = nullptr;
	std::optional<LinkScope::Guard> guard;
	std::vector<Consuming> points;
};

thread_local AUTOSARClassicProcessorImpl::BasicSoftwareCall* AUTOSARClassicProcessorImpl::BasicSoftwareCall::current =
    nullptr;

std::shared_ptr<AUTOSAR::Classic::ECUInstance> AUTOSARClassicProcessorImpl::ECUInstance() const {
	auto w = CurrentWiring();
	return w ? w->instance : nullptr;
}

void AUTOSARClassicProcessorImpl::EnvironmentInitialize() {
	auto w = std::make_shared<Wiring>();
	w->scope = LinkScope::New();
	w->config = AUTOSAR::Classic::ECUConfiguration::New();
	w->instance = AUTOSAR::Classic::ECUInstance::New(w->config, w->scope);
	w->instance->Initialize(GetApplication(), "ECU Instance");
	w->canIf = &w->scope->Ensure<AUTOSAR::Classic::CanIfLinkScope>();
	w->com = &w->scope->Ensure<AUTOSAR::Classic::ComLinkScope>();
	w->fr = &w->scope->FrInstance(0);

	// The modules look their hooks up when they are built: the hooks exist before the instance.
	Register(*w->scope->GetPduHook("CanIf"), [this](uint16_t id, PduInfoType* pdu) { return OnCANPDUReceived(id, pdu); });
	Register(*w->scope->GetPduHook("Com"), [this](uint16_t id, PduInfoType* pdu) {
		return OnPDUReceived("Com", &AUTOSARClassicProcessorImpl::comIPDUs, id, pdu);
	});
	Register(*w->scope->GetPduHook("IpduM"), [this](uint16_t id, PduInfoType* pdu) {
		return OnPDUReceived("IpduM", &AUTOSARClassicProcessorImpl::ipduMPDUs, id, pdu);
	});
	Register(w->com->SignalReceived,
	         [this](uint16_t signalId, const void* value, uint16_t length, bool valid, uint16_t pduId, PduInfoType* pdu) {
		         OnComSignalReceived(signalId, value, length, valid, pduId, pdu);
	         });
	Register(w->com->SignalGroupReceived, [this](uint16_t groupId, bool valid, uint16_t pduId, PduInfoType* pdu,
	                                             const std::vector<uint16_t>& signalIds) {
		OnComSignalGroupReceived(groupId, valid, pduId, pdu, signalIds);
	});
	Register(w->fr->OnRxLPdu, [this](uint8_t controllerId, uint16_t lpduId, PduInfoType* pdu) {
		OnFlexRayPDUReceived(controllerId, lpduId, pdu);
	});
	Register(w->fr->OnTxLPdu, [this](const PduInfoType* pdu, uint16_t slotId, uint8_t baseCycle,
	                                 uint8_t cycleRepetition, uint8_t controllerId) {
		OnFlexRayPDUTransmitted(pdu, slotId, baseCycle, cycleRepetition, controllerId);
	});

	auto instance = w->instance;
	wiring.store(w, std::memory_order_release);
	AddComponent(instance);
	WireCANControllers(*w);
}

void AUTOSARClassicProcessorImpl::StartComponent(Runtime::Scheduler* sched, Runtime::Environment* env) {
	const bool wasRunning = Running();
	PointProcessor::StartComponent(sched, env);
	auto w = CurrentWiring();
	if (wasRunning || !Running() || !w)
		return;
	try {
		std::weak_ptr<AUTOSARClassicProcessorImpl> self = WeakSelf();
		std::weak_ptr<LinkScope> scope = w->scope;
		auto handler = w->config->OnConfigurationMutation().Add([self, scope]() {
			auto processor = self.lock();
			auto linkScope = scope.lock();
			if (!processor || !linkScope || processor->configurationUpdatesSuppressed.load())
				return;
			// A change made inside a call into the ECU is followed up once that call has returned,
			// after the instance's own rebuild.
			linkScope->Defer(
			    [self]() {
				    if (auto p = self.lock())
					    p->OnModulesBuilt();
			    },
			    processor.get());
		});
		Core::CallbackHandle previous;
		{
			std::lock_guard lock(mutationHandlerMutex);
			previous = std::exchange(configurationMutationHandler, std::move(handler));
		}
		previous.reset();
		if (!configurationUpdatesSuppressed.load())
			OnModulesBuilt();
	} catch (...) {
		StopComponent();
		throw;
	}
}

void AUTOSARClassicProcessorImpl::OnModulesBuilt() {
	auto w = CurrentWiring();
	if (!w)
		return;
	WireCANControllers(*w);
	AnnounceLocalAddresses();
	InitializeFlexRayControllers();
}

void AUTOSARClassicProcessorImpl::InitializeFlexRayControllers() {
	std::vector<uint8_t> ids;
	{
		std::shared_lock lock(tablesMutex);
		for (const auto& [identity, id] : flexRayControllerIDs)
			ids.push_back(id);
	}
	for (uint8_t id : ids) {
		auto w = CurrentWiring();
		if (!w)
			return;
		// FrIf's answer is not examined: a controller that fails does not keep the others back.
		BasicSoftwareCall call(*this, *w);
		w->scope->Ensure<AUTOSAR::Classic::FrIfLinkScope>().ControllerInit(id);
	}
}

void AUTOSARClassicProcessorImpl::AnnounceLocalAddresses() {
	// The socket adaptor learns of no local address until network endpoints are served here.
}

void AUTOSARClassicProcessorImpl::ComponentStop() {
	Core::CallbackHandle handler;
	{
		std::lock_guard lock(mutationHandlerMutex);
		handler = std::move(configurationMutationHandler);
	}
	handler.reset();
}

void AUTOSARClassicProcessorImpl::EnvironmentShutdown() {
	auto w = wiring.exchange(nullptr, std::memory_order_acq_rel);
	if (w)
		RemoveComponent(w->instance);
}

void AUTOSARClassicProcessorImpl::SuppressConfigurationUpdates() {
	auto w = CurrentWiring();
	if (!w) {
		Core::Log("PointProcessor").d() << "Not suppressing configuration updates, ECUInstance is not yet present";
		return;
	}
	configurationUpdatesSuppressed = true;
	w->instance->SuppressConfigurationUpdates();
}

void AUTOSARClassicProcessorImpl::UnsuppressConfigurationUpdates() {
	auto w = CurrentWiring();
	if (configurationUpdatesSuppressed.load() && w)
		w->instance->UnsuppressConfigurationUpdates();
	configurationUpdatesSuppressed = false;
	if (w)
		OnModulesBuilt();
}

void AUTOSARClassicProcessorImpl::WireCANController(const Wiring& w, uint64_t id) {
	std::weak_ptr<AUTOSARClassicProcessorImpl> self = WeakSelf();
	LinkScope::Guard guard(*w.scope);
	w.scope->CanInstance(static_cast<uint8_t>(id)).Write = [self](uint16_t hardwareHandle,
	                                                              const AUTOSAR::Classic::Can_PduType* pdu) -> uint8_t {
		if (auto processor = self.lock())
			return processor->OnCANPDUTransmitted(hardwareHandle, pdu);
		return E_OK;
	};
}

void AUTOSARClassicProcessorImpl::WireCANControllers(const Wiring& w) {
	std::vector<uint64_t> ids;
	{
		std::shared_lock lock(tablesMutex);
		for (const auto& [id, controller] : canControllers)
			if (!controller.expired())
				ids.push_back(id);
	}
	if (ids.empty())
		return;
	LinkScope::Guard guard(*w.scope);
	for (uint64_t id : ids)
		WireCANController(w, id);
}

void AUTOSARClassicProcessorImpl::Deliver(const Wiring* w, Consuming point) {
	if (!point)
		return;
	if (w && BasicSoftwareCall::Collect(w->scope.get(), point))
		return;
	if (w && w->scope->HeldByThisThread()) {
		auto held = std::make_shared<Consuming>(std::move(point));
		std::weak_ptr<AUTOSARClassicProcessorImpl> self = WeakSelf();
		w->scope->Defer([self, held]() {
			if (auto processor = self.lock())
				processor->EmitPoint(std::move(*held));
		});
		return;
	}
	EmitPoint(std::move(point));
}

bool AUTOSARClassicProcessorImpl::SubmitPoint(const Consuming& point) {
	try {
		if (!point || !CurrentWiring())
			return false;
		const Runtime::Point& p = *point;
		const auto level = p.Level();
		if (p.PointDirection() != Direction::Transmit) {
			if (level.primary == Runtime::PointLevel::DataLinkPDU && level.secondary == 0 &&
			    dynamic_cast<const DataLinkPDUPoint*>(&p)) {
				if (IsWireType(p, CANWireType))
					return DeliverCANLPDU(point);
				if (IsWireType(p, FlexRayWireType))
					return DeliverFlexRayLPDU(point);
			}
			return false;
		}
		if (level.primary == Runtime::PointLevel::DataLinkPDU)
			return false;
		if (dynamic_cast<const FramePoint*>(&p)) {
			if (IsWireType(p, CANWireType))
				EmitPoint(CANDataLinkPDUPoint::New(Direction::Transmit, nullptr, {point.Point()}));
			return false;
		}
		if (auto signal = std::dynamic_pointer_cast<ISignalPoint>(point.Point())) {
			TransmitISignalPoint(signal);
			return true;
		}
		if (auto group = std::dynamic_pointer_cast<ISignalGroupPoint>(point.Point()))
			return TransmitISignalGroupPoint(group);
		if (auto ipdu = std::dynamic_pointer_cast<ISignalIPDUPoint>(point.Point()))
			return TransmitISignalIPDUPoint(ipdu);
		return false;
	} catch (const std::exception& e) {
		Core::Log(LogTag).e() << e.what();
		return false;
	}
}

bool AUTOSARClassicProcessorImpl::DeliverCANLPDU(const Consuming& point) {
	auto w = CurrentWiring();
	if (!w)
		return false;
	if (!Filled(*w->scope, w->canIf->RxIndication))
		return false;
	const Runtime::Point& p = *point;
	const auto arbIdValue = p.GetAttribute(Fields::ArbID);
	const auto* arbId = arbIdValue.GetNumeric();
	if (!arbId) {
		Core::Log(LogTag).w() << "Got a CAN LPDU with no ArbID, dropping...";
		return false;
	}
	uint32_t canId = arbId->To<uint32_t>();
	const auto controllerValue = p.GetAttribute(Fields::Controller);
	std::shared_ptr<Core::Object> object;
	if (const auto* ref = controllerValue.GetObject())
		object = ref->lock();
	if (!object) {
		Core::Log(LogTag).w() << "Got a CAN LPDU with no Controller, dropping...";
		return false;
	}
	auto controller = std::dynamic_pointer_cast<CANController>(object);
	if (!controller) {
		Core::Log(LogTag).w() << "Got a CAN LPDU with a non-CAN Controller, dropping...";
		return false;
	}
	const auto controllerId = static_cast<uint8_t>(GetIDForCANController(controller));
	// CanIf tells the formats apart by bit 31 of the identifier, as AUTOSAR's Can_IdType does.
	const auto extendedValue = p.GetAttribute(Fields::IsExtended);
	if (const auto* extended = extendedValue.GetNumeric(); extended && extended->IsNonZero())
		canId |= ExtendedIdFlag;

	PduInfoType info = InfoOf(point);
	const AUTOSAR::Classic::Can_HwType mailbox{canId, controllerId, 0};
	BasicSoftwareCall call(*this, *w);
	w->canIf->RxIndication(&mailbox, &info);
	return true;
}

bool AUTOSARClassicProcessorImpl::DeliverFlexRayLPDU(const Consuming& point) {
	auto w = CurrentWiring();
	if (!w)
		return false;
	if (!Filled(*w->scope, w->fr->VXO_RxIndication))
		return false;
	const Runtime::Point& p = *point;
	// A numeric attribute as a checked int32, none when absent or of another kind.
	auto number = [&](const Core::Tag& tag) -> std::optional<int32_t> {
		const auto value = p.GetAttribute(tag);
		if (const auto* n = value.GetNumeric())
			return n->To<int32_t>();
		return std::nullopt;
	};
	auto word = [&](const Core::Tag& tag) -> std::optional<uint16_t> {
		const auto value = p.GetAttribute(tag);
		if (const auto* n = value.GetNumeric())
			return n->To<uint16_t>();
		return std::nullopt;
	};
	const auto channel = number(Fields::Channel);
	if (!channel) {
		Core::Log(LogTag).w() << "Got a FlexRay LPDU with no FlexRayChannel, dropping...";
		return false;
	}
	// Null frames, frames with a CRC error and symbols carry no L-PDU.
	const auto nullFrame = p.GetAttribute(Fields::IsNullFrame);
	if (number(Fields::HeaderCRCStatus).value_or(0) != 0 || number(Fields::CRCStatus).value_or(0) != 0 ||
	    (nullFrame.GetNumeric() && nullFrame.GetNumeric()->IsNonZero()) || number(Fields::Symbol).value_or(0) != 0)
		return false;
	const auto slot = word(Fields::SlotID);
	if (!slot) {
		Core::Log(LogTag).w() << "Got a FlexRay LPDU with no Slot ID, dropping...";
		return false;
	}
	const auto cycle = word(Fields::Cycle);
	if (!cycle) {
		Core::Log(LogTag).w() << "Got a FlexRay LPDU with no Cycle, dropping...";
		return false;
	}
	std::shared_ptr<FlexRayController> controller;
	const auto controllerValue = p.GetAttribute(Fields::Controller);
	if (const auto* ref = controllerValue.GetObject())
		controller = std::dynamic_pointer_cast<FlexRayController>(ref->lock());
	if (!controller) {
		Core::Log(LogTag).w() << "Got a FlexRay LPDU with no Controller, dropping...";
		return false;
	}
	const uint8_t controllerId = GetIDForFlexRayController(controller);
	PduInfoType info = InfoOf(point);
	BasicSoftwareCall call(*this, *w);
	w->fr->VXO_RxIndication(controllerId, &info, *slot, static_cast<uint8_t>(*cycle), *channel == 1 ? 1 : 0);
	return true;
}

void AUTOSARClassicProcessorImpl::OnFlexRayPDUReceived(uint8_t controllerId, uint16_t lpduId, PduInfoType* pdu) {
	if (!pdu)
		return;
	bool known = false;
	std::shared_ptr<FrameTriggering> triggering;
	{
		std::shared_lock lock(tablesMutex);
		if (auto record = flexRayControllers.find(controllerId); record != flexRayControllers.end()) {
			known = true;
			if (auto it = record->second.lpdus.find(lpduId); it != record->second.lpdus.end())
				triggering = it->second;
		}
	}
	const std::string prefix = "Received FlexRay PDU ID 0x" + Hex(lpduId);
	if (!known) {
		Core::Log(LogTag).e() << prefix << " for an unknown controller ID " << int(controllerId) << ". N-PDU dropped.";
		return;
	}
	if (!triggering) {
		Core::Log(LogTag).e() << prefix << " which matched no known triggering. N-PDU dropped.";
		return;
	}
	auto frame = triggering->Frame();
	if (!frame) {
		Core::Log(LogTag).e() << prefix << " which matched no FlexRay frame triggering. N-PDU dropped.";
		return;
	}
	ReceiveFrame(*frame, *pdu);
}

void AUTOSARClassicProcessorImpl::OnFlexRayPDUTransmitted(const PduInfoType* pdu, uint16_t slotId, uint8_t baseCycle,
                                                          uint8_t cycleRepetition, uint8_t controllerId) {
	auto controller = GetFlexRayControllerForID(controllerId).lock();
	if (!controller) {
		Core::Log(LogTag).w() << "Failed to transmit FlexRay, no controller registered for Fr controller #"
		                      << int(controllerId);
		return;
	}
	std::vector<std::shared_ptr<Runtime::Point>> upstream;
	Core::BytesView payload;
	uint8_t mode = ClearUpdate;
	if (pdu && pdu->SduDataPtr) {
		upstream = Upstream(pdu->Point);
		payload = PayloadOf(pdu->Owner, pdu->SduDataPtr, pdu->SduLength);
		mode = FIFOUpdate;
	} else if (pdu && pdu->SduLength) {
		payload = Core::BytesView::Owning(std::vector<uint8_t>(pdu->SduLength, 0));
	}
	Deliver(CurrentWiring().get(),
	        FlexRayBufferUpdatePoint::New(controller, upstream, payload, baseCycle, cycleRepetition, mode, slotId, false,
	                                      false, false, false, false));
}

void AUTOSARClassicProcessorImpl::ReceiveFrame(Frame& frame, PduInfoType& pdu) {
	auto upstream = Upstream(pdu.Point);
	auto controller = upstream.empty() ? nullptr : ControllerAttributeOf(*upstream.front());
	Consuming made =
	    frame.NewPoint(Direction::Receive, PayloadOf(pdu.Owner, pdu.SduDataPtr, pdu.SduLength), upstream, controller);
	// The layers above link to this point.
	pdu.Point = made;
	Deliver(CurrentWiring().get(), std::move(made));
}

std::shared_ptr<CANFrameTriggering> AUTOSARClassicProcessorImpl::FindCanIfPDU(const CanIfPDUTable& table,
                                                                              uint16_t id) const {
	std::shared_lock lock(tablesMutex);
	auto it = table.triggerings.find(id);
	return it == table.triggerings.end() ? nullptr : it->second;
}

bool AUTOSARClassicProcessorImpl::OnCANPDUReceived(uint16_t id, PduInfoType* pdu) {
	if (!pdu)
		return true;
	auto triggering = FindCanIfPDU(canIfRxPDUs, id);
	if (!triggering) {
		Core::Log(LogTag).e() << "Received CAN PDU ID 0x" << Hex(id) << " which matched no known triggering. N-PDU dropped.";
		return true;
	}
	auto frame = triggering->Frame();
	if (!frame) {
		Core::Log(LogTag).e() << "Received CAN PDU ID 0x" << Hex(id)
		                      << " which matched no CAN frame triggering. N-PDU dropped.";
		return true;
	}
	ReceiveFrame(*frame, *pdu);
	return true;
}

bool AUTOSARClassicProcessorImpl::OnPDUReceived(const char* module, IPDUTable AUTOSARClassicProcessorImpl::*table,
                                                uint16_t id, PduInfoType* pdu) {
	if (!pdu)
		return true;
	std::shared_ptr<IPDU> ipdu;
	{
		std::shared_lock lock(tablesMutex);
		const auto& pdus = (this->*table).pdus;
		if (auto it = pdus.find(id); it != pdus.end())
			ipdu = it->second;
	}
	if (!ipdu) {
		Core::Log(LogTag).e() << "Received " << module << " PDU ID 0x" << Hex(id)
		                      << " which matched no ISignalIPDU. PDU dropped.";
		return true;
	}
	auto upstream = Upstream(pdu->Point);
	const auto payload = PayloadOf(pdu->Owner, pdu->SduDataPtr, pdu->SduLength);
	Consuming made;
	if (auto signals = std::dynamic_pointer_cast<ISignalIPDU>(ipdu))
		made = signals->NewPoint(Direction::Receive, upstream, payload);
	else if (auto multiplexed = std::dynamic_pointer_cast<MultiplexedIPDU>(ipdu))
		made = multiplexed->NewPoint(Direction::Receive, upstream, payload);
	else if (auto container = std::dynamic_pointer_cast<ContainerIPDU>(ipdu))
		made = container->NewPoint(Direction::Receive, upstream, payload);
	else {
		Core::Log(LogTag).w() << "Unknown I-PDU type in OnPDUReceived, dropping";
		return false;
	}
	pdu->Point = made;
	Deliver(CurrentWiring().get(), std::move(made));
	return true;
}

std::optional<AUTOSARClassicProcessorImpl::ComSignal> AUTOSARClassicProcessorImpl::FindComSignal(uint16_t id) const {
	std::shared_lock lock(tablesMutex);
	auto it = comSignalMappings.find(id);
	if (it == comSignalMappings.end())
		return std::nullopt;
	return ComSignal{it->second.signal, it->second.group, it->second.type};
}

Runtime::Point::Consuming<ISignalPoint> AUTOSARClassicProcessorImpl::MakeISignalPoint(
    const std::shared_ptr<ISignal>& signal, const std::shared_ptr<Runtime::Point>& upstream, Runtime::Value raw,
    bool valid) {
	std::vector<std::shared_ptr<Runtime::Point>> upstreamPoints;
	if (upstream)
		upstreamPoints.push_back(upstream);
	std::optional<Runtime::Value> physical;
	std::shared_ptr<Runtime::Unit> unit;
	if (const auto* number = raw.GetNumeric()) {
		if (auto compu = signal->CompuMethod()) {
			Runtime::CompuMethod::PhysicalValue converted{Core::Numeric(0)};
			if (compu->TryInternalToPhysical(*number, converted)) {
				physical.emplace(std::visit([](auto& v) { return Runtime::Value(std::move(v)); }, converted));
				unit = compu->GetUnit();
			} else {
				// The raw value stands in for the physical one it has none of.
				valid = false;
			}
		}
	}
	if (!physical)
		physical.emplace(raw);
	const std::optional<Runtime::Value> internal(std::move(raw));
	return signal->NewPoint(Direction::Receive, upstreamPoints, physical, unit, internal, valid);
}

void AUTOSARClassicProcessorImpl::OnComSignalReceived(uint16_t signalId, const void* value, uint16_t length,
                                                      bool valid, uint16_t pduId, PduInfoType* pdu) {
	if (!pdu)
		return;
	const auto record = FindComSignal(signalId);
	const char* problem = nullptr;
	if (!record)
		problem = " which was not mapped to a known ISignal";
	else if (record->group)
		problem = " which was mapped to an ISignalGroup";
	else if (!record->signal)
		problem = " which was not mapped to an ISignalMapping";
	else if (record->type < 0 || record->type > LastComSignalType)
		problem = " with unknown ComSignalType ";
	if (problem) {
		Core::Log log(LogTag);
		log.w() << "Received Com Signal ID 0x" << Hex(signalId) << " in PDU ID 0x" << Hex(pduId) << problem;
		if (record && record->signal)
			log.w() << record->type;
		return;
	}
	const int32_t type = record->type;
	const auto& signal = record->signal;
	const auto* bytes = static_cast<const uint8_t*>(value);
	Runtime::Value raw;
	if (IsArrayType(type)) {
		// Com's buffer changes with the next reception: the point keeps a copy.
		raw = Runtime::Value(Core::BytesView::Copy(bytes, bytes ? length : 0));
	} else {
		// A value shorter than its type (or none) reads as zero-extended, never beyond its end.
		uint8_t buffer[8] = {};
		if (bytes)
			std::memcpy(buffer, bytes, std::min<std::size_t>(length, sizeof buffer));
		raw = Runtime::Value(ReadComNumber(type, buffer));
	}
	Deliver(CurrentWiring().get(), MakeISignalPoint(signal, pdu->Point.Point(), std::move(raw), valid));
}

uint8_t AUTOSARClassicProcessorImpl::OnCANPDUTransmitted(uint16_t, const AUTOSAR::Classic::Can_PduType* pdu) {
	if (!pdu)
		return E_OK;
	auto triggering = FindCanIfPDU(canIfTxPDUs, pdu->swPduHandle);
	const std::string prefix = "Transmitted CAN PDU ID 0x" + Hex(pdu->swPduHandle);
	if (!triggering) {
		Core::Log(LogTag).e() << prefix << " which matched no known triggering. N-PDU dropped.";
		return E_OK;
	}
	const auto config = triggering->CloneConfiguration();
	const auto& settings = static_cast<const CANFrameTriggering::Configuration&>(*config);
	auto frame = triggering->Frame();
	if (!frame) {
		Core::Log(LogTag).e() << prefix << " which matched no CAN frame triggering. N-PDU dropped.";
		return E_OK;
	}
	auto canFrame = std::dynamic_pointer_cast<CANFrame>(frame);
	if (!canFrame) {
		Core::Log(LogTag).e() << prefix << " where the Frame was not a CANFrame. N-PDU dropped.";
		return E_OK;
	}
	auto controller = GetCANControllerForID(pdu->driverIndex).lock();
	if (!controller) {
		Core::Log(LogTag).e() << prefix << " on unknown controller " << pdu->driverIndex << ". N-PDU dropped.";
		return E_OK;
	}
	using Trig = CANFrameTriggering::Configuration;
	// Bits 31 and 30 of an AUTOSAR CAN identifier flag the extended and the CAN FD format.
	const bool isCANFD = settings.txbehavior() == Trig::TxCANFD || settings.rxbehavior() == Trig::RxCANFD ||
	                     (pdu->id & CanFdFlag);
	const bool isExtended = settings.addressingmode() == Trig::Extended || (pdu->id & ExtendedIdFlag);
	const uint32_t arbId = pdu->id & ~(ExtendedIdFlag | CanFdFlag);
	Consuming made = canFrame->NewPoint(Direction::Transmit, Upstream(pdu->Point), controller,
	                                    PayloadOf(pdu->Owner, pdu->sdu, pdu->length), arbId, isCANFD, std::nullopt,
	                                    isExtended);
	Deliver(CurrentWiring().get(), std::move(made));
	return E_OK;
}

void AUTOSARClassicProcessorImpl::OnComSignalGroupReceived(uint16_t groupId, bool valid, uint16_t pduId,
                                                           PduInfoType* pdu, const std::vector<uint16_t>& signalIds) {
	if (!pdu)
		return;
	const auto record = FindComSignal(groupId);
	if (!record) {
		Core::Log(LogTag).w() << "Got an ISignalGroup Rx where the ID was not found";
		return;
	}
	if (!record->group) {
		Core::Log(LogTag).w() << "Received Com Signal Group ID 0x" << Hex(groupId) << " in PDU ID 0x" << Hex(pduId)
		                      << (record->signal ? " which was mapped to an ISignal"
		                                         : " which was not mapped to an ISignalMapping");
		return;
	}
	const auto& group = record->group;
	auto values = ReceiveSignalGroupValues(groupId, signalIds, *group);
	Consuming groupPoint = group->NewPoint(Direction::Receive, Upstream(pdu->Point), valid);
	std::vector<Consuming> signalPoints;
	signalPoints.reserve(values.size());
	for (const auto& [member, value] : values)
		signalPoints.push_back(MakeISignalPoint(member, groupPoint.Point(), value, valid));
	const auto w = CurrentWiring();
	Deliver(w.get(), std::move(groupPoint));
	for (auto& point : signalPoints)
		Deliver(w.get(), std::move(point));
}

std::vector<AUTOSARClassicProcessor::SignalValue> AUTOSARClassicProcessorImpl::ReceiveSignalGroupValues(
    uint16_t groupId, const std::vector<uint16_t>& signalIds, const ISignalGroup& group) {
	auto w = CurrentWiring();
	if (!w)
		throw std::runtime_error("AUTOSARClassicProcessor has no ECU");
	uint8_t result;
	{
		BasicSoftwareCall call(*this, *w);
		result = w->com->ReceiveSignalGroup(groupId);
	}
	if (result != E_OK)
		throw std::runtime_error("Failed to receive I-SIGNAL-GROUP " + group.ID() + " from AUTOSAR stack");
	std::vector<SignalValue> values;
	values.reserve(signalIds.size());
	for (uint16_t id : signalIds)
		values.push_back(ReceiveSignalByID(id));
	return values;
}

std::vector<AUTOSARClassicProcessor::SignalValue> AUTOSARClassicProcessorImpl::ReceiveSignalGroup(
    const std::shared_ptr<ISignalGroup>& signalGroup) {
	if (!signalGroup)
		throw std::invalid_argument("No signal group given");
	const auto members = signalGroup->ISignals();
	std::optional<uint16_t> groupId;
	std::vector<uint16_t> ids;
	std::string missing, multiple;
	{
		std::shared_lock lock(tablesMutex);
		auto range = comSignalIDsByTraceable.equal_range(dynamic_cast<const void*>(signalGroup.get()));
		const auto count = std::distance(range.first, range.second);
		if (count == 1)
			groupId = range.first->second;
		else if (count > 1)
			multiple = "group";
		for (const auto& member : members) {
			if (!groupId)
				break;
			auto found = comSignalIDsByTraceable.equal_range(dynamic_cast<const void*>(member.get()));
			const auto n = std::distance(found.first, found.second);
			if (n != 1) {
				(n == 0 ? missing : multiple) = member->URITo(false);
				break;
			}
			ids.push_back(found.first->second);
		}
	}
	const std::string uri = signalGroup->URITo(false);
	if (!groupId && multiple.empty())
		throw std::runtime_error("Cannot receive signal group " + uri + " as it does not have a registered mapping");
	if (!groupId)
		throw std::runtime_error("Cannot receive signal group " + uri +
		                         " as it has multiple registered mappings (see [constr_3514])");
	if (!missing.empty())
		throw std::runtime_error("Cannot receive signal " + missing + " in group " + uri +
		                         " as it does not have a registered mapping");
	if (!multiple.empty())
		throw std::runtime_error("Cannot receive signal group " + uri + " as enclosed signal " + multiple +
		                         " has multiple registered mappings (see [constr_3514])");
	return ReceiveSignalGroupValues(*groupId, ids, *signalGroup);
}

Runtime::Value AUTOSARClassicProcessorImpl::ReceiveSignal(const std::shared_ptr<ISignal>& signal) {
	if (!signal)
		throw std::invalid_argument("No signal given");
	std::ptrdiff_t count;
	uint16_t id = 0;
	{
		std::shared_lock lock(tablesMutex);
		auto range = comSignalIDsByTraceable.equal_range(dynamic_cast<const void*>(signal.get()));
		count = std::distance(range.first, range.second);
		if (count == 1)
			id = range.first->second;
	}
	if (count == 0)
		throw std::runtime_error("Cannot receive signal " + signal->URITo(false) +
		                         " as it does not have a registered mapping");
	if (count > 1)
		throw std::runtime_error("Cannot receive signal " + signal->URITo(false) +
		                         " as it has multiple registered mappings (see [constr_3514])");
	return ReceiveSignalByID(id).second;
}

AUTOSARClassicProcessor::SignalValue AUTOSARClassicProcessorImpl::ReceiveSignalByID(uint16_t id) {
	const auto found = FindComSignal(id);
	if (!found)
		throw std::runtime_error("Tried to receive unknown I-SIGNAL (Info) " + std::to_string(id) + " in AUTOSAR stack");
	const auto& record = *found;
	if (record.group)
		throw std::runtime_error("ID is mapped to an ISignalGroup");
	if (record.type < 0 || record.type > LastComSignalType)
		throw std::runtime_error("Tried to receive unsupported signal type " + std::to_string(record.type) +
		                         ", cannot continue");
	if (IsArrayType(record.type))
		throw std::runtime_error("Tried to receive array signal" + record.signal->ID() +
		                         " but this is currently unsupported");
	auto w = CurrentWiring();
	if (!w)
		throw std::runtime_error("AUTOSARClassicProcessor has no ECU");
	uint8_t raw[8] = {};
	uint8_t result;
	{
		BasicSoftwareCall call(*this, *w);
		result = w->com->ReceiveSignal(id, raw);
	}
	if (result != E_OK)
		throw std::runtime_error("Failed to receive I-SIGNAL " + std::to_string(id) + " from AUTOSAR stack");
	return {record.signal, Runtime::Value(ReadComNumber(record.type, raw))};
}

void AUTOSARClassicProcessorImpl::TransmitISignalPoint(const std::shared_ptr<ISignalPoint>& point) {
	auto traceable = point->Traceable();
	if (!traceable)
		throw std::runtime_error("ISignalPoint has no Traceable and cannot be sent");
	auto signal = std::dynamic_pointer_cast<ISignal>(traceable);
	if (!signal)
		throw std::runtime_error("ISignalPoint has a Traceable that is not an ISignal and cannot be sent");
	auto compu = signal->CompuMethod();
	if (!compu)
		throw std::runtime_error("ISignal " + signal->ID() + " has no CompuMethod and cannot be set by value");
	std::optional<Core::Numeric> internal;
	if (const auto& physical = point->PhysicalValue()) {
		if (const auto* number = physical->GetNumeric())
			internal = compu->PhysicalToInternal(*number);
		else if (const auto* text = physical->GetString())
			internal = compu->PhysicalToInternal(*text);
		else
			throw std::runtime_error("ISignal " + signal->ID() + " can not be set with a value of this type");
	} else if (const auto& value = point->InternalValue()) {
		const auto* number = value->GetNumeric();
		if (!number)
			throw std::runtime_error("ISignal " + signal->ID() + " can not be set with an internal value of this type");
		internal = *number;
	} else {
		throw std::runtime_error("ISignal " + signal->ID() + " Point could not be conveted to an internal value");
	}

	std::vector<std::pair<uint16_t, int32_t>> targets;
	bool mapped;
	{
		std::shared_lock lock(tablesMutex);
		auto [first, last] = comSignalIDsByTraceable.equal_range(dynamic_cast<const void*>(signal.get()));
		mapped = first != last;
		for (auto it = first; it != last; ++it)
			if (auto record = comSignalMappings.find(it->second); record != comSignalMappings.end())
				targets.emplace_back(it->second, record->second.type);
	}
	if (!mapped)
		throw std::runtime_error("Tried to transmit unknown I-SIGNAL " + signal->ID() + " in AUTOSAR stack");
	auto w = CurrentWiring();
	if (!w)
		throw std::runtime_error("AUTOSARClassicProcessor has no ECU");
	for (const auto& [id, type] : targets) {
		if (type < 0 || type > LastComSignalType)
			throw std::runtime_error("Tried to transmit unsupported signal type " + std::to_string(type) +
			                         ", cannot continue");
		if (IsArrayType(type))
			throw std::runtime_error("Tried to transmit array signal" + signal->ID() + " but this is currently unsupported");
		uint8_t buffer[8] = {};
		if (type == pb::ComSignalType_BOOLEAN)
			buffer[0] = internal->IsNonZero() ? 1 : 0;
		else
			WriteComNumber(type, *internal, buffer);
		// Com's answer is not examined: the value has been handed over.
		BasicSoftwareCall call(*this, *w);
		w->com->SendSignal(id, buffer);
	}
}

bool AUTOSARClassicProcessorImpl::TransmitISignalGroupPoint(const std::shared_ptr<ISignalGroupPoint>& point) {
	auto traceable = point->Traceable();
	if (!traceable) {
		Core::Log(LogTag).w() << "ISignalGroupPoint has no Traceable and cannot be sent";
		return false;
	}
	auto group = std::dynamic_pointer_cast<ISignalGroup>(traceable);
	if (!group) {
		Core::Log(LogTag).w() << "ISignalGroupPoint has a Traceable " << traceable->URITo(false)
		                      << " that is not an ISignalGroup and cannot be sent";
		return false;
	}
	std::vector<uint16_t> ids;
	{
		std::shared_lock lock(tablesMutex);
		auto [first, last] = comSignalIDsByTraceable.equal_range(dynamic_cast<const void*>(group.get()));
		for (auto it = first; it != last; ++it)
			ids.push_back(it->second);
	}
	if (ids.empty()) {
		Core::Log(LogTag).w() << "ISignalGroupPoint has a Traceable " << group->URITo(false)
		                      << " that is not registered with " << ID() << " and cannot be sent";
		return false;
	}
	auto w = CurrentWiring();
	if (!w)
		return false;
	bool sent = true;
	for (uint16_t id : ids) {
		BasicSoftwareCall call(*this, *w);
		if (w->com->SendSignalGroup(id) != E_OK)
			sent = false;
	}
	return sent;
}

bool AUTOSARClassicProcessorImpl::TransmitISignalIPDUPoint(const std::shared_ptr<ISignalIPDUPoint>& point) {
	auto traceable = point->Traceable();
	if (!traceable) {
		Core::Log(LogTag).w() << "ISignalIPDUPoint has no Traceable and cannot be sent";
		return false;
	}
	auto ipdu = std::dynamic_pointer_cast<ISignalIPDU>(traceable);
	const std::string uri = traceable->URITo(false);
	if (!ipdu) {
		Core::Log(LogTag).w() << "ISignalIPDUPoint has a Traceable " << uri << " that is not an ISignalIPDU and cannot be sent";
		return false;
	}
	std::optional<uint16_t> id;
	{
		std::shared_lock lock(tablesMutex);
		if (auto it = comIPDUs.ids.find(dynamic_cast<const void*>(ipdu.get())); it != comIPDUs.ids.end())
			id = it->second;
	}
	if (!id) {
		Core::Log(LogTag).w() << "ISignalIPDUPoint has a Traceable " << uri << " that is not registered with " << ID()
		                      << " and cannot be sent";
		return false;
	}
	if (point->GetPayload().size() != 0)
		Core::Log(LogTag).w() << "ISignalIPDUPoint for " << uri
		                      << " contains data that will not be serialized into the outgoing PDU";
	auto w = CurrentWiring();
	if (!w)
		return false;
	uint8_t result;
	{
		BasicSoftwareCall call(*this, *w);
		result = w->com->TriggerIPDUSend(*id);
	}
	if (result != E_OK) {
		Core::Log(LogTag).o() << "ISignalIPDUPoint for " << uri
		                      << " was not transmitted by the AUTOSAR stack, potentially it is not set to active or the "
		                         "minimum time has not elapsed";
		return false;
	}
	return true;
}

} // namespace Communication::Processors
