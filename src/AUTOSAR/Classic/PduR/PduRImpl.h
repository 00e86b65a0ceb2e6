#pragma once
// The PDU router's implementation.
//
// Tables: PreCompile copies what the router needs of its configuration (source ids, routing
// paths with their destination's global PDU reference, groups, the configuration id) into fresh
// tables and swaps them in whole; a failed build keeps the old ones. The recipients of every
// path (the modules that registered the destination's global PDU, with their local ids) are read
// from the link scope's registry at Link, and again whenever the registry has grown, so a module
// that registers its ids later (at its initialisation) is still found. Forwarding never reads the
// configuration: it walks the precomputed paths of the source and filters them by the routing
// path groups enabled at that moment.
//
// Locking: the module mutex guards the tables and the enabled groups, the transmission mutex the
// transport transmission records. Neither is held while another module is called, so every
// recipient may call back into the router on the same thread. The registry is read under the
// ECU mutex, taken before the module mutex. The state is atomic.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/PduR/PduR.h"
#include "AUTOSAR/Classic/Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace AUTOSAR::Classic {

class PduRImpl : public PduR {
public:
	// The modules the router tells apart; every other registered module is Other.
	enum class Module : uint8_t { Com, Dcm, IpduM, CanIf, EthIf, FrIf, LinIf, SoAd, CanTp, FrTp, Other };

	// A recipient of a source PDU: a module that registered the destination's global PDU.
	struct Recipient {
		Module module;
		std::string_view name; // a key of the link scope's registry
		uint16_t pduId;        // the module's local id for the destination
	};
	// By module name, byte-wise; one entry per module.
	using Recipients = std::vector<Recipient>;

	// One transport-protocol transmission in progress: several transport modules copy the data
	// of one sender, which is confirmed once.
	struct TransmissionState {
		struct RecipientState {
			std::string_view module;
			mutable bool copied = false;
			mutable bool confirmed = false;
		};
		uint16_t pduId = 0;
		std::vector<RecipientState> recipients;
		std::string_view sender;
		mutable uint8_t result = E_NOT_OK;
		// By id, sender, then the recipients' count and names; flags and result take no part.
		bool operator<(const TransmissionState& other) const;
	};

	explicit PduRImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig);
	~PduRImpl() override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	const google::protobuf::Message* GetModuleConfig() override;

	PduR_StateType State() const noexcept { return state.load(std::memory_order_acquire); }

	// The recipients of a source PDU over the enabled paths: std::runtime_error
	// "No source PDU with ID <id> exists" for an id that is no source, and the resolution error of
	// a destination reference that does not name a destination PDU.
	Recipients GetRecipients(uint16_t srcPduId);

	// The services the PduRLinkScope slots call.
	void Init(const PduR_PBConfigType* config);
	void GetVersionInfo(Std_VersionInfoType* versionInfo);
	uint16_t GetConfigurationId();
	void EnableRouting(uint16_t groupId);
	void DisableRouting(uint16_t groupId);
	void IfRxIndication(uint16_t pduId, const PduInfoType* info);
	void IfTxConfirmation(uint16_t pduId, uint8_t result);
	uint8_t TriggerTransmit(uint16_t pduId, PduInfoType* info);
	uint8_t Transmit(std::string_view sender, uint16_t pduId, const PduInfoType* info);
	uint8_t CancelTransmit(std::string_view sender, uint16_t pduId);
	BufReq_ReturnType TpStartOfReception(uint16_t pduId, const PduInfoType* info, uint16_t tpSduLength,
	                                     uint16_t* bufferSize);
	BufReq_ReturnType TpCopyRxData(uint16_t pduId, const PduInfoType* info, uint16_t* bufferSize);
	void TpRxIndication(uint16_t pduId, uint8_t result);
	uint8_t CancelReceive(uint16_t pduId);
	BufReq_ReturnType TpCopyTxData(std::string_view recipient, uint16_t pduId, const PduInfoType* info,
	                               const RetryInfoType* retry, uint16_t* availableData);
	void TpTxConfirmation(std::string_view recipient, uint16_t pduId, uint8_t result);

	struct Tables;
	struct Links;

private:
	bool Online() const noexcept { return State() == PDUR_ONLINE; }
	// Reads the recipients of every path from the registry; takes the ECU mutex, then the module's.
	void ReadRecipients();
	void Route(bool enable, uint16_t groupId);
	// The record of a transport transmission; the transmission mutex is held.
	const TransmissionState& FindTransmission(std::string_view recipient, uint16_t pduId,
	                                          const Recipients& recipients);
	void FillSlots();

	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
	std::unique_ptr<Links> links;
	std::atomic<PduR_StateType> state{PDUR_UNINIT};
	std::mutex mutex;
	std::unique_ptr<Tables> tables;
	std::mutex transmissionMutex;
	std::set<TransmissionState> transmissionStates;
};

} // namespace AUTOSAR::Classic
