#pragma once
// The CAN interface module. PreCompile copies the module's configuration, fills the module's
// slots of its CanIfLinkScope (held weakly: a call after the module is gone fails with
// "CanIf is gone"), builds the software filter (BINARY or TABLE: a table keyed by controller and
// CAN id, bit 31 set for extended identifiers; for every type, the controller of each Rx PDU,
// which the linear search reads), the metadata layout of each Rx PDU that keeps its data, the
// controller and transceiver maps, and resolves each Tx PDU's buffer, HTH, hardware object,
// controller and metadata once, so that Transmit only reads its tables. A reference that does not
// resolve leaves its Tx PDU unresolved, and the services that need it fail with the resolution's
// error.
//
// RxIndication matches a received frame against the Rx PDUs (one hash lookup for BINARY and
// TABLE; LINEAR walks the Rx PDUs, and remembers the result per controller and identifier for
// frames whose point is exported, in a cache of at most MatchCacheLimit entries), keeps the data
// and metadata of PDUs that ask for it, lets the "CanIf" PDU hook veto and indicates each PDU to
// its upper layer. A standard and an extended identifier of one number stay apart: bit 31 of the
// mailbox's identifier must agree with the Rx PDU's identifier type. Reception reads only the
// module's own copy of its configuration and never raises a configuration mutation.
//
// Everything runs under the ECU mutex (builds and every call through the call table hold it);
// the module has no lock of its own and keeps no pointer into the ECU configuration.

#include "AUTOSAR/Classic/CanIf/CanIf.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/CanIf.pb.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace AUTOSAR::Classic {

class PduInfoType;

class CanIfImpl : public CanIf {
public:
	using TxPduCfg = morvadelle::tarqo::rpc::AUTOSAR::CanIfTxPduCfgType;
	using RxPduCfg = morvadelle::tarqo::rpc::AUTOSAR::CanIfRxPduCfgType;
	// (driver index, id inside the driver)
	using DriverPair = std::pair<uint8_t, uint8_t>;

	struct TxState {
		uint32_t notification = 0;
		uint32_t pduMode = 0;
		uint32_t dynamicCanId = 0;
	};
	struct RxState {
		uint32_t notification = 0;
		uint32_t pduMode = 0;
		// Shared and immutable: what ReadRxPduData handed out outlives later receptions.
		std::shared_ptr<const std::vector<uint8_t>> data;
	};
	// Software-filter key: CAN interface controller id and CAN id (bit 31 for extended ids).
	struct FilterKey {
		uint8_t controller = 0;
		uint32_t canId = 0;
		bool operator==(const FilterKey&) const = default;
	};
	struct FilterKeyHash {
		std::size_t operator()(const FilterKey& key) const noexcept {
			return static_cast<std::size_t>((uint64_t(key.canId) << 8) | key.controller);
		}
	};
	struct PairHash {
		std::size_t operator()(const DriverPair& pair) const noexcept { return pair.first * 256u + pair.second; }
	};
	// Rx PDUs of one key, the one added last first.
	using FilterTable = std::unordered_map<FilterKey, std::vector<const RxPduCfg*>, FilterKeyHash>;

	static constexpr std::size_t MatchCacheLimit = 4096;

	explicit CanIfImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig);

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	const google::protobuf::Message* GetModuleConfig() override;

	// Services.
	void Init(const CanIf_ConfigType* config);
	void GetVersionInfo(Std_VersionInfoType* info);
	Std_ReturnType SetControllerMode(uint8_t controller, Can_ControllerStateType mode);
	Std_ReturnType GetControllerMode(uint8_t controller, Can_ControllerStateType* mode);
	Std_ReturnType SetBaudrate(uint8_t controller, uint16_t baudrateConfigId);
	Std_ReturnType SetIcomConfiguration(uint8_t controller, uint8_t configurationId);
	Std_ReturnType SetTrcvMode(uint8_t transceiver, CanTrcv_TrcvModeType mode);
	Std_ReturnType GetTrcvMode(uint8_t transceiver, CanTrcv_TrcvModeType* mode);
	Std_ReturnType GetTrcvWakeupReason(uint8_t transceiver, CanTrcv_TrcvWakeupReasonType* reason);
	Std_ReturnType SetTrcvWakeupMode(uint8_t transceiver, CanTrcv_TrcvWakeupModeType mode);
	Std_ReturnType ClearTrcvWufFlag(uint8_t transceiver);
	CanIf_NotifStatusType ReadRxNotifStatus(PduIdType id);
	CanIf_NotifStatusType ReadTxNotifStatus(PduIdType id);
	Std_ReturnType ReadRxPduData(PduIdType id, PduInfoType* info);
	void SetDynamicTxId(PduIdType id, uint32_t canId);
	// Adds an Rx PDU at run time: to the module's tables (a filter it cannot join sends reception
	// to the linear search), to the link scope's PDU ids and to the ECU configuration, whose
	// mutation notification runs after the outermost ECU guard.
	void VXO_AddRxPDU(const RxPduCfg& rx);
	Std_ReturnType Transmit(PduIdType id, const PduInfoType* info);
	void RxIndication(const Can_HwType* mailbox, const PduInfoType* info);
	void TxConfirmation(PduIdType id);
	Std_ReturnType TriggerTransmit(PduIdType id, PduInfoType* info);
	Std_ReturnType SetPduMode(uint8_t controller, CanIf_PduModeType request);
	Std_ReturnType GetPduMode(uint8_t controller, CanIf_PduModeType* mode);

	// Lookups.
	const TxPduCfg& FindTxPduConfig(PduIdType id) const;
	const RxPduCfg& FindRxPduConfig(PduIdType id) const;
	DriverPair GetDriverController(uint8_t controller) const;
	DriverPair GetDriverTransceiver(uint8_t transceiver) const;
	uint32_t GetTxPduCanId(PduIdType id) const;

	const FilterTable& BinaryTable() const { return binaryTable; }
	const FilterTable& TableTable() const { return tableTable; }
	bool LinearFallback() const { return linearFallback; }
	const std::unordered_map<DriverPair, uint8_t, PairHash>& ReverseControllerMap() const { return reverseControllers; }
	std::size_t MatchCacheSize() const { return matchCache.size(); }

private:
	// A Tx PDU as PreCompile resolved it; `error` holds the resolution failure, raised on use.
	struct TxPdu {
		const TxPduCfg* config = nullptr;
		std::string error;
		uint16_t hardwareHandle = 0;
		uint8_t controller = 0;
		std::string globalRef;
		uint32_t pduLength = 0;
		// CAN_ID_32 metadata: offset behind the payload and item length; metaItems 0 without one.
		unsigned metaItems = 0;
		uint32_t metaLength = 0;
		uint32_t metaOffset = 0;
	};

	// The EcuC side of an Rx PDU that keeps its data, resolved when the filter is built; `error`
	// holds the resolution failure, which drops the PDU on reception.
	struct RxMeta {
		std::string error;
		uint32_t length = 0;
		// Offset of the CAN_ID_32 item behind the data; -1 without one, -2 when it is too short.
		int64_t canIdOffset = -1;
	};
	using Candidates = std::vector<const RxPduCfg*>;

	void FillCallTable();
	void ResolveRxMeta();
	void LinearSearch(uint8_t controller, uint32_t canId, const PduInfoType& info, Candidates& out);
	static bool PassesByteFilters(const RxPduCfg& rx, const PduInfoType& info);
	void Deliver(const RxPduCfg& rx, const Can_HwType& mailbox, const PduInfoType& info, bool lengthCheck,
	             bool& vetoed);
	void BuildSoftwareFilter(bool lenient);
	void BuildDriverMaps();
	void ResolveTxPdus();
	void AddTxPdu(const TxPduCfg& config);
	void AddRxPdu(const RxPduCfg& config);
	uint8_t GetRxPduController(const RxPduCfg& config) const;
	uint8_t ControllerIdOf(const std::string& controllerRef) const;
	const TxPdu& ResolvedTxPdu(PduIdType id) const;
	std::vector<uint32_t*> PduModesOf(uint8_t controller);

	std::shared_ptr<LinkScope> linkScope;
	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	bool initialized = false;
	bool linearFallback = false;
	// The module's own copy of its configuration, taken by PreCompile.
	// Shared so that a reception keeps the Rx PDUs it matched alive across a rebuild it causes.
	std::shared_ptr<morvadelle::tarqo::rpc::AUTOSAR::CanIfType> config;
	std::unordered_map<PduIdType, TxState> txStates;
	std::unordered_map<PduIdType, RxState> rxStates;
	FilterTable binaryTable;
	FilterTable tableTable;
	std::shared_ptr<Core::Callback<bool(PduIdType, PduInfoType*)>> receiveHook;
	std::unordered_map<uint8_t, DriverPair> controllers;
	std::unordered_map<uint8_t, DriverPair> transceivers;
	std::unordered_map<DriverPair, uint8_t, PairHash> reverseControllers;
	std::unordered_map<DriverPair, uint8_t, PairHash> reverseTransceivers;
	std::unordered_map<PduIdType, uint8_t> rxPduControllers;
	// Rx PDU controller ids by position in CanIfRxPduCfg.
	std::vector<uint8_t> rxControllerIds;
	// Rx PDUs added at run time: every later filter build takes them leniently.
	std::unordered_set<PduIdType> addedRxPdus;
	std::vector<TxPdu> txPdus;
	std::unordered_map<PduIdType, std::size_t> txPduIndex;
	std::unordered_map<PduIdType, RxMeta> rxMeta;
	// LINEAR results by (controller, identifier with bit 31 for extended ids).
	FilterTable matchCache;
	bool matchCacheWarned = false;
};

} // namespace AUTOSAR::Classic
