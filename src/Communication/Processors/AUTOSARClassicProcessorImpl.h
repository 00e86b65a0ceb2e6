#pragma once

#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Core/Callback.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace AUTOSAR::Classic {
class CanIfLinkScope;
class ComLinkScope;
class ECUConfiguration;
class FrLinkScope;
class LinkScope;
class PduInfoType;
struct Can_PduType;
} // namespace AUTOSAR::Classic

namespace Communication {
class Frame;
class ISignalPoint;
class ISignalGroupPoint;
class ISignalIPDUPoint;
} // namespace Communication

namespace Communication::Processors {

class AUTOSARClassicProcessorImpl final : public AUTOSARClassicProcessor, public Core::CallbackOwner {
public:
	// The key of an object in the tables: the address of the whole object.
	using Identity = const void*;

	struct IPDUTable {
		uint32_t next = 0;
		std::unordered_map<Identity, uint16_t> ids;
		std::unordered_map<uint16_t, std::shared_ptr<IPDU>> pdus;
	};

	// A Com signal handle: the mapping, the Com signal type and the mapped signal or group (looked
	// up once, when the mapping is registered).
	struct ComSignalMappingRecord {
		uint16_t id = 0;
		std::shared_ptr<ISignalToIPDUMapping> mapping;
		int32_t type = 0;
		std::shared_ptr<ISignal> signal;
		std::shared_ptr<ISignalGroup> group;
	};

	// CanIf PDU ids of one direction and the frame triggerings they stand for.
	struct CanIfPDUTable {
		uint32_t next = 0;
		std::unordered_map<Identity, uint16_t> ids;
		std::unordered_map<uint16_t, std::shared_ptr<CANFrameTriggering>> triggerings;
	};

	// One FlexRay controller's FrIf index and its L-PDUs.
	struct FlexRayControllerRecord {
		uint8_t id = 0;
		std::weak_ptr<FlexRayController> controller;
		uint32_t nextLPDUID = 0;
		std::unordered_map<uint16_t, std::shared_ptr<FrameTriggering>> lpdus;
		std::unordered_map<Identity, uint16_t> lpduIDs;
	};

	struct NetworkEndpointRecord {
		std::shared_ptr<NetworkEndpoint> endpoint;
		Core::IPAddress address;
	};

	// Local address and port first, then the remote ones; addresses by Core::IPAddress::Compare.
	struct SocketConnectionLess {
		bool operator()(const SocketConnection& a, const SocketConnection& b) const noexcept;
	};

	AUTOSARClassicProcessorImpl();
	~AUTOSARClassicProcessorImpl() override;

	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override;
	void SuppressConfigurationUpdates() override;
	void UnsuppressConfigurationUpdates() override;
	// Starts the processor and its ECU instance, then watches the ECU configuration and brings the
	// basic software's hardware stand-ins up to date: after the instance's own start, so that
	// every later change reaches the processor after the instance has rebuilt its modules.
	void StartComponent(Runtime::Scheduler* sched, Runtime::Environment* env) override;

	std::shared_ptr<AUTOSAR::Classic::ECUInstance> ECUInstance() const override;
	Runtime::Value ReceiveSignal(const std::shared_ptr<ISignal>& signal) override;
	std::vector<SignalValue> ReceiveSignalGroup(const std::shared_ptr<ISignalGroup>& signalGroup) override;

	std::string MakeGlobalPDURefForPDU(const std::shared_ptr<PDU>& pdu) override;
	std::string MakeGlobalPDURef(uint64_t length) override;
	std::string GetGlobalPDURefForPDU(const std::shared_ptr<PDU>& pdu) override;

	uint64_t GetIDForCANController(const std::shared_ptr<CANController>& controller) override;
	std::weak_ptr<CANController> GetCANControllerForID(uint64_t id) override;

	uint8_t GetIDForFlexRayController(const std::shared_ptr<FlexRayController>& controller) override;
	std::weak_ptr<FlexRayController> GetFlexRayControllerForID(uint8_t id) override;
	uint16_t RegisterFlexRayLPDU(uint8_t controllerId, const std::shared_ptr<FrameTriggering>& triggering) override;
	std::optional<uint16_t> DeregisterFlexRayLPDU(uint8_t controllerId,
	                                              const std::shared_ptr<FrameTriggering>& triggering) override;

	std::pair<uint64_t, bool> RegisterSourcePDUIndex(const std::string& globalPDURef) override;
	std::optional<uint64_t> DeregisterSourcePDUIndex(const std::string& globalPDURef) override;
	std::pair<uint64_t, bool> RegisterDestinationPDUIndex(const std::string& globalPDURef) override;
	std::optional<uint64_t> DeregisterDestinationPDUIndex(const std::string& globalPDURef) override;

	uint16_t RegisterCanIfRxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) override;
	std::optional<uint16_t> DeregisterCanIfRxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) override;
	uint16_t RegisterCanIfTxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) override;
	std::optional<uint16_t> DeregisterCanIfTxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) override;

	uint16_t RegisterComIPDU(const std::shared_ptr<ISignalIPDU>& pdu) override;
	std::optional<uint16_t> GetIDForComIPDU(const std::shared_ptr<IPDU>& pdu) override;
	std::optional<uint16_t> DeregisterComIPDU(const std::shared_ptr<IPDU>& pdu) override;
	uint16_t RegisterIpduMPDU(const std::shared_ptr<IPDU>& pdu) override;
	std::optional<uint16_t> DeregisterIpduMPDU(const std::shared_ptr<IPDU>& pdu) override;

	uint16_t RegisterComISignalMapping(const std::shared_ptr<ISignalToIPDUMapping>& mapping, ComSignalType type) override;
	std::optional<uint16_t> DeregisterComISignalMapping(const std::shared_ptr<ISignalToIPDUMapping>& mapping) override;

	uint16_t RegisterNetworkEndpoint(const std::shared_ptr<NetworkEndpoint>& endpoint, const Core::IPAddress& address,
	                                 const std::weak_ptr<Controller>& controller) override;
	uint16_t RegisterSocketConnection(const SocketConnection& socon) override;

	void RegisterRoutingPath(morvadelle::tarqo::rpc::AUTOSAR::ECUConfiguration& config, const std::string& source,
	                         const std::string& destination) override;

	// The Com value of one Com signal handle with its signal.
	SignalValue ReceiveSignalByID(uint16_t id);

protected:
	void EnvironmentInitialize() override;
	void ComponentStop() override;
	void EnvironmentShutdown() override;

private:
	// What EnvironmentInitialize made; replaced as a whole, read without a lock.
	struct Wiring {
		std::shared_ptr<AUTOSAR::Classic::ECUInstance> instance;
		std::shared_ptr<AUTOSAR::Classic::LinkScope> scope;
		std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> config;
		// Tables of the scope, which keeps them as long as it lives.
		AUTOSAR::Classic::CanIfLinkScope* canIf = nullptr;
		AUTOSAR::Classic::ComLinkScope* com = nullptr;
		AUTOSAR::Classic::FrLinkScope* fr = nullptr;
	};

	// One call into the basic software from outside it (defined with the implementation).
	class BasicSoftwareCall;

	std::shared_ptr<const Wiring> CurrentWiring() const { return wiring.load(std::memory_order_acquire); }
	std::weak_ptr<AUTOSARClassicProcessorImpl> WeakSelf();

	// Hands a point to the stack: after the basic-software call running on this thread has
	// returned, or at once outside one.
	void Deliver(const Wiring* w, Consuming point);

	bool DeliverCANLPDU(const Consuming& point);
	// The received frame's point, made from the PDU a module reports and put into it.
	void ReceiveFrame(Frame& frame, AUTOSAR::Classic::PduInfoType& pdu);
	bool DeliverFlexRayLPDU(const Consuming& point);
	void OnFlexRayPDUReceived(uint8_t controllerId, uint16_t lpduId, AUTOSAR::Classic::PduInfoType* pdu);
	void OnFlexRayPDUTransmitted(const AUTOSAR::Classic::PduInfoType* pdu, uint16_t slotId, uint8_t baseCycle,
	                             uint8_t cycleRepetition, uint8_t controllerId);
	// Initialises every known FlexRay controller in FrIf.
	void InitializeFlexRayControllers();
	bool OnCANPDUReceived(uint16_t id, AUTOSAR::Classic::PduInfoType* pdu);
	bool OnPDUReceived(const char* module, IPDUTable AUTOSARClassicProcessorImpl::*table, uint16_t id,
	                   AUTOSAR::Classic::PduInfoType* pdu);
	void OnComSignalReceived(uint16_t signalId, const void* value, uint16_t length, bool valid, uint16_t pduId,
	                         AUTOSAR::Classic::PduInfoType* pdu);
	void OnComSignalGroupReceived(uint16_t groupId, bool valid, uint16_t pduId, AUTOSAR::Classic::PduInfoType* pdu,
	                              const std::vector<uint16_t>& signalIds);
	uint8_t OnCANPDUTransmitted(uint16_t hardwareHandle, const AUTOSAR::Classic::Can_PduType* pdu);

	Runtime::Point::Consuming<ISignalPoint> MakeISignalPoint(const std::shared_ptr<ISignal>& signal,
	                                                        const std::shared_ptr<Runtime::Point>& upstream,
	                                                        Runtime::Value raw, bool valid);
	std::vector<SignalValue> ReceiveSignalGroupValues(uint16_t groupId, const std::vector<uint16_t>& signalIds,
	                                                  const ISignalGroup& group);

	void TransmitISignalPoint(const std::shared_ptr<ISignalPoint>& point);
	bool TransmitISignalGroupPoint(const std::shared_ptr<ISignalGroupPoint>& point);
	bool TransmitISignalIPDUPoint(const std::shared_ptr<ISignalIPDUPoint>& point);

	// Points the Write slot of the Can driver instance of every live known CAN controller at this
	// processor (a rebuild of the ECU's modules resets them).
	void WireCANControllers(const Wiring& w);
	void WireCANController(const Wiring& w, uint64_t id);
	// What a started processor does once the ECU's modules have been (re)built.
	void OnModulesBuilt();
	// Tells the socket adaptor of the local addresses of the registered network endpoints.
	void AnnounceLocalAddresses();

	// A new EcuC PDU of the length and its reference, kept for the PDU when one is given.
	std::string MakeGlobalPDURefFor(const std::shared_ptr<PDU>& pdu, uint64_t length);
	// What a Com signal handle stands for: the mapped signal or group, and the Com signal type.
	struct ComSignal {
		std::shared_ptr<ISignal> signal;
		std::shared_ptr<ISignalGroup> group;
		int32_t type = 0;
	};
	std::optional<ComSignal> FindComSignal(uint16_t id) const;
	uint16_t RegisterCanIfPDU(CanIfPDUTable& table, const std::shared_ptr<CANFrameTriggering>& triggering,
	                          const char* direction);
	std::optional<uint16_t> DeregisterCanIfPDU(CanIfPDUTable& table, const std::shared_ptr<CANFrameTriggering>& triggering);
	// The triggering a CanIf PDU id stands for, or null.
	std::shared_ptr<CANFrameTriggering> FindCanIfPDU(const CanIfPDUTable& table, uint16_t id) const;
	uint16_t RegisterIPDU(IPDUTable& table, Identity identity, const std::shared_ptr<IPDU>& pdu, const char* kind);
	static std::optional<uint16_t> DeregisterIPDU(IPDUTable& table, Identity identity);
	// The next number of a 16-bit kind; "<ID> cannot hold any more <kind>" once they are used up.
	uint16_t Take16(uint32_t& counter, const char* kind);

	std::atomic<std::shared_ptr<const Wiring>> wiring;
	std::atomic<bool> configurationUpdatesSuppressed{false};
	std::mutex mutationHandlerMutex;
	Core::CallbackHandle configurationMutationHandler;

	mutable std::shared_mutex tablesMutex;
	// Guarded by tablesMutex.
	struct {
		uint64_t nextNetworkEndpointID = 0;
		std::map<Core::IPAddress, uint16_t> networkEndpointIDs;
		std::unordered_map<uint16_t, NetworkEndpointRecord> networkEndpoints;
		std::unordered_map<uint16_t, std::weak_ptr<Controller>> networkEndpointControllers;
		uint64_t nextSocketConnectionID = 0;
		std::map<SocketConnection, uint16_t, SocketConnectionLess> socketConnectionIDs;
		std::unordered_map<uint16_t, SocketConnection> socketConnections;
	} soAd;
	uint32_t nextFlexRayControllerID = 0;
	std::unordered_map<Identity, uint8_t> flexRayControllerIDs;
	std::unordered_map<uint8_t, FlexRayControllerRecord> flexRayControllers;
	IPDUTable comIPDUs;
	uint32_t nextComSignalMappingID = 0;
	std::unordered_map<uint16_t, ComSignalMappingRecord> comSignalMappings;
	std::unordered_map<Identity, uint16_t> comSignalMappingIDs;
	std::unordered_multimap<Identity, uint16_t> comSignalIDsByTraceable;
	IPDUTable ipduMPDUs;
	uint64_t nextSourcePDUIndex = 0;
	uint64_t nextDestinationPDUIndex = 0;
	uint64_t nextGlobalPDURefNumber = 0;
	std::unordered_map<std::string, uint64_t> sourcePDUIndices;
	std::unordered_map<std::string, uint64_t> destinationPDUIndices;
	std::unordered_map<Identity, std::pair<std::weak_ptr<PDU>, std::string>> globalPDURefs;
	CanIfPDUTable canIfRxPDUs;
	CanIfPDUTable canIfTxPDUs;
	uint64_t nextCANControllerID = 0;
	std::unordered_map<Identity, uint64_t> canControllerIDs;
	std::map<uint64_t, std::weak_ptr<CANController>> canControllers;
};

} // namespace Communication::Processors
