#pragma once

#include "Communication/PointProcessor.h"
#include "Core/IPAddress.h"
#include "Runtime/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvadelle::tarqo::rpc::AUTOSAR {
enum ComSignalTypeEnumType : int;
class ECUConfiguration;
} // namespace morvadelle::tarqo::rpc::AUTOSAR

namespace AUTOSAR::Classic {
class ECUInstance;
}

namespace Communication {
class CANController;
class CANFrameTriggering;
class Controller;
class FlexRayController;
class FrameTriggering;
class IPDU;
class ISignal;
class ISignalGroup;
class ISignalIPDU;
class ISignalToIPDUMapping;
class NetworkEndpoint;
class PDU;
} // namespace Communication

namespace Communication::Processors {

// Runs one ECU's virtual AUTOSAR Classic basic software against the traffic of the ECU's stack.
// Received CAN and FlexRay data-link points enter CanIf or the Fr driver and come back out, stage
// by stage, as frame, I-PDU, signal-group and signal points, each linked to the point below it;
// transmit signal, signal-group and I-PDU points go into Com, and what the Can driver's Write and
// the Fr driver's L-PDU transmission are handed leaves as transmit CAN frame points and FlexRay
// buffer-update points. The processor keeps the numbers its ECU's modules know the topology
// by (controllers, CanIf PDUs, Com and IpduM PDUs, Com signal handles, PduR indices, network
// endpoints, socket connections): numbers start at 0 and are never given out twice, and a kind
// whose numbers are used up refuses further registrations.
//
// The ECU instance (a child component) is made when the environment is initialised and dropped
// when it is shut down. Every operation may be called from any thread: the tables sit under one
// reader/writer lock that is never held while the basic software, a point factory or a point
// handler runs; every call into the basic software holds the ECU's mutex, and the points it
// produces are handed out after that call has returned, with no lock held, so a point handler
// may register here or drive another ECU.
class AUTOSARClassicProcessor : public PointProcessor {
public:
	using ComSignalType = morvadelle::tarqo::rpc::AUTOSAR::ComSignalTypeEnumType;
	using SignalValue = std::pair<std::shared_ptr<ISignal>, Runtime::Value>;
	using SocketConnection = std::pair<Core::IPAddressAndPort, Core::IPAddressAndPort>;

	// An empty processor, to be initialised as a resolver object and added to a stack.
	static std::shared_ptr<AUTOSARClassicProcessor> New();

	const std::type_info& GetTypeInfo() const override { return typeid(AUTOSARClassicProcessor); }
	const void* GetMostDerived() const override { return this; }

	// The ECU instance, or null outside an initialised environment.
	virtual std::shared_ptr<AUTOSAR::Classic::ECUInstance> ECUInstance() const = 0;

	// The value Com holds for the signal's one Com signal.
	virtual Runtime::Value ReceiveSignal(const std::shared_ptr<ISignal>& signal) = 0;
	// The values Com holds for every signal of the group, in the group's order.
	virtual std::vector<SignalValue> ReceiveSignalGroup(const std::shared_ptr<ISignalGroup>& signalGroup) = 0;

	// The PDU's global PDU reference, made (with its EcuC PDU) on the first request.
	virtual std::string MakeGlobalPDURefForPDU(const std::shared_ptr<PDU>& pdu) = 0;
	// A new EcuC PDU of the length and its global PDU reference.
	virtual std::string MakeGlobalPDURef(uint64_t length) = 0;
	// The PDU's global PDU reference; empty when it has none.
	virtual std::string GetGlobalPDURefForPDU(const std::shared_ptr<PDU>& pdu) = 0;

	// Get an ID for the given CAN controller, guaranteed not to collide with other CAN
	// controllers; the Can driver instance of that number then writes through this processor.
	virtual uint64_t GetIDForCANController(const std::shared_ptr<CANController>& controller) = 0;
	virtual std::weak_ptr<CANController> GetCANControllerForID(uint64_t id) = 0;

	// The FrIf index of the FlexRay controller (0 to 254), given on the first request.
	virtual uint8_t GetIDForFlexRayController(const std::shared_ptr<FlexRayController>& controller) = 0;
	virtual std::weak_ptr<FlexRayController> GetFlexRayControllerForID(uint8_t id) = 0;
	// The FrIf L-PDU id of the frame triggering on the FlexRay controller of that index (0 to
	// 65534, counted per controller).
	virtual uint16_t RegisterFlexRayLPDU(uint8_t controllerId, const std::shared_ptr<FrameTriggering>& triggering) = 0;
	virtual std::optional<uint16_t> DeregisterFlexRayLPDU(uint8_t controllerId,
	                                                      const std::shared_ptr<FrameTriggering>& triggering) = 0;

	// (index, true) for a reference seen first, else (its index, false).
	virtual std::pair<uint64_t, bool> RegisterSourcePDUIndex(const std::string& globalPDURef) = 0;
	virtual std::optional<uint64_t> DeregisterSourcePDUIndex(const std::string& globalPDURef) = 0;
	virtual std::pair<uint64_t, bool> RegisterDestinationPDUIndex(const std::string& globalPDURef) = 0;
	virtual std::optional<uint64_t> DeregisterDestinationPDUIndex(const std::string& globalPDURef) = 0;

	virtual uint16_t RegisterCanIfRxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) = 0;
	virtual std::optional<uint16_t> DeregisterCanIfRxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) = 0;
	virtual uint16_t RegisterCanIfTxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) = 0;
	virtual std::optional<uint16_t> DeregisterCanIfTxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) = 0;

	virtual uint16_t RegisterComIPDU(const std::shared_ptr<ISignalIPDU>& pdu) = 0;
	virtual std::optional<uint16_t> GetIDForComIPDU(const std::shared_ptr<IPDU>& pdu) = 0;
	virtual std::optional<uint16_t> DeregisterComIPDU(const std::shared_ptr<IPDU>& pdu) = 0;
	virtual uint16_t RegisterIpduMPDU(const std::shared_ptr<IPDU>& pdu) = 0;
	virtual std::optional<uint16_t> DeregisterIpduMPDU(const std::shared_ptr<IPDU>& pdu) = 0;

	// The Com handle id of the mapping; a known mapping keeps its id and its type.
	virtual uint16_t RegisterComISignalMapping(const std::shared_ptr<ISignalToIPDUMapping>& mapping,
	                                           ComSignalType type) = 0;
	virtual std::optional<uint16_t> DeregisterComISignalMapping(const std::shared_ptr<ISignalToIPDUMapping>& mapping) = 0;

	// "Network Endpoint is already registered" for an address that has one.
	virtual uint16_t RegisterNetworkEndpoint(const std::shared_ptr<NetworkEndpoint>& endpoint,
	                                         const Core::IPAddress& address,
	                                         const std::weak_ptr<Controller>& controller) = 0;
	// One id per (local, remote) pair.
	virtual uint16_t RegisterSocketConnection(const SocketConnection& socon) = 0;

	// Adds a PduR routing path from the source to the destination PDU (both global PDU
	// references) to the configuration, which the caller holds under its write lock.
	virtual void RegisterRoutingPath(morvadelle::tarqo::rpc::AUTOSAR::ECUConfiguration& config,
	                                 const std::string& source, const std::string& destination) = 0;
};

} // namespace Communication::Processors
