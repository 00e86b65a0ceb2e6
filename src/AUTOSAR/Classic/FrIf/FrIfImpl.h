#pragma once
// The FlexRay interface module. PreCompile fills the FrIfLinkScope (the slots hold the module
// weakly: a call after the module is gone fails with "FrIf is gone"), copies the FrIf
// configuration and builds from the copy every table the services use, with every reference of
// the transmit path and the job lists resolved; the tables replace the previous ones only when
// the whole build succeeded, and they come with fresh state records.
//
// Every call reaches the module under the ECU mutex (LinkScope::Guard). Each entry point takes
// the current tables once (a shared snapshot, so an upper layer that calls FrIf_Transmit from a
// trigger-transmit uses the tables of the running job without locking anything twice); the
// state records guard their counters with their own mutex, held for one operation and never
// while the module calls out.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/Fr/Fr.h"
#include "AUTOSAR/Classic/FrIf/FrIf.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/FrIf.pb.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AUTOSAR::Classic {

class FrLinkScope;

class FrIfImpl : public FrIf {
public:
	static constexpr uint16_t ModuleId = 61;

	struct ClusterState {
		mutable std::mutex mutex;
		FrIf_StateType state = FRIF_STATE_OFFLINE;
		uint64_t jobIndex = 0;
		// Main-function calls of the cluster while online, 0 to FrIfGCycleCountMax.
		int32_t cycleCounter = 0;

		// Returns the job index and moves it to the next job (0 after the last of `jobs`).
		uint64_t AdvanceJobIndex(uint64_t jobs);
	};
	struct TxPduState {
		mutable std::mutex mutex;
		uint64_t pendingConfirmations = 0;
		uint64_t transmitRequests = 0;

		bool TryIncrementPendingConfirmations(uint64_t limit);
		bool TryTakeTransmitRequest();
		bool TryTakePendingConfirmation();
		void AddTransmitRequest();
		void RemovePendingConfirmation();
		uint64_t TransmitRequests() const;
		uint64_t PendingConfirmations() const;
	};
	struct RxPduBuffer {
		std::mutex dataMutex;
		std::mutex storedMutex;
		std::vector<uint8_t> data;
		bool stored = false;
	};

	// One FrIfPdu of the configuration copy.
	struct PduRecord {
		const morvadelle::tarqo::rpc::AUTOSAR::FrIfTxPduType* tx = nullptr;
		const morvadelle::tarqo::rpc::AUTOSAR::FrIfRxPduType* rx = nullptr;
		// PduLength of the global PDU; for a Tx PDU whose reference failed, the failure.
		uint64_t length = 0;
		std::exception_ptr lengthError;
		std::unique_ptr<TxPduState> txState;
		std::unique_ptr<RxPduBuffer> rxBuffer;
	};
	// One FrIfPdusInFrame entry of an L-PDU's frame structure.
	struct InFrame {
		std::size_t pdu = 0;
		uint64_t offset = 0;
		uint64_t updateBit = 0;
		// Whether the PDU and its update bit lie inside the L-PDU; one that does not is never
		// packed or cut.
		bool fits = false;
	};
	struct LPduRecord {
		const morvadelle::tarqo::rpc::AUTOSAR::FrIfLPduType* lpdu = nullptr;
		const morvadelle::tarqo::rpc::AUTOSAR::FrIfFrameTriggeringType* triggering = nullptr;
		std::vector<InFrame> pdus;
		uint16_t index = 0;
	};
	struct Operation {
		const morvadelle::tarqo::rpc::AUTOSAR::FrIfCommunicationOperationType* config = nullptr;
		const LPduRecord* lpdu = nullptr;
		// Why FrIfLPduIdxRef could not be resolved, thrown when the operation runs.
		std::exception_ptr lpduError;
	};
	struct Job {
		const morvadelle::tarqo::rpc::AUTOSAR::FrIfJobType* config = nullptr;
		std::vector<Operation> operations;
	};
	struct ClusterRecord {
		const morvadelle::tarqo::rpc::AUTOSAR::FrIfClusterType* config = nullptr;
		std::unique_ptr<ClusterState> state = std::make_unique<ClusterState>();
		std::vector<Job> jobs;
		// The driver instance, controller and absolute timer of the job list (FrIfAbsTimerRef).
		uint8_t frInstance = 0;
		uint8_t frController = 0;
		uint8_t timer = 0;
		bool timerValid = false;
		std::exception_ptr timerError;
		// The L-PDUs by controller and L-PDU position.
		std::vector<std::vector<LPduRecord>> lpdus;
	};
	struct Tables {
		morvadelle::tarqo::rpc::AUTOSAR::FrIfType config;
		std::vector<PduRecord> pdus;
		std::vector<ClusterRecord> clusters;
		std::unordered_map<uint16_t, std::size_t> txPdusById;
		std::unordered_map<uint8_t, std::size_t> clustersByIndex;
		// (cluster, controller) positions by FrIfCtrlIdx; the first in configuration order.
		std::unordered_map<uint64_t, std::pair<std::size_t, std::size_t>> controllersByIndex;
		// Immediate Tx PDUs: the first L-PDU carrying the PDU and its controller's FrIfCtrlIdx.
		std::unordered_map<std::size_t, std::pair<const LPduRecord*, uint64_t>> immediate;
	};

	explicit FrIfImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfiguration);
	~FrIfImpl() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	// The ECU configuration's FrIf message (its default when absent); the caller holds the
	// configuration lock.
	const google::protobuf::Message* GetModuleConfig() override;

	// The tables of the last successful PreCompile (null before).
	std::shared_ptr<const Tables> CurrentTables() const;

	// The services (one per slot; see FrIfLinkScope.def).
	void Init();
	void GetVersionInfo(Std_VersionInfoType* info);
	uint8_t GetState(uint8_t cluster, FrIf_StateType* state);
	uint8_t SetState(uint8_t cluster, FrIf_StateTransitionType transition);
	uint16_t GetMacroticksPerCycle(uint8_t controller);
	uint16_t GetMacrotickDuration(uint8_t controller);
	uint32_t GetCycleLength(uint8_t controller);
	uint8_t Transmit(uint16_t txPduId, const PduInfoType* pduInfo);
	void MainFunction(std::string_view clusterReference);
	void JobListExec(std::string_view clusterReference);
	// The driver slot of the controller's Fr instance, called with its Fr controller index.
	template <typename R, typename... A, typename... Args>
	R ToController(uint8_t service, uint8_t controller, Core::Function<R(uint8_t, A...)> FrLinkScope::*slot,
	               Args... args);
	// Raises Uninitialized with "<name> may not be called prior to initialization." when
	// FrIf_Init has not run.
	void Guard(uint8_t service, std::string_view name) const;
	std::pair<uint8_t, uint8_t> ResolveTransceiverTarget(uint8_t service, uint8_t controller, Fr_ChannelType channel);

	// Logs the error, reports it to the Det when FrIfDevErrorDetect is set and throws
	// DevelopmentError with the additional information.
	[[noreturn]] void Report(uint8_t service, std::string_view kind, uint8_t error, std::string_view info);

private:
	void FillCallTable();
	std::shared_ptr<Tables> BuildTables() const;
	std::shared_ptr<const Tables> Snapshot() const;
	bool IsDevErrorDetectEnabled();


	std::pair<uint8_t, uint8_t> ResolveControllerTarget(uint8_t service, uint8_t controller);
	// The first controller with the FrIfCtrlIdx; InvalidControllerIndex when there is none.
	const morvadelle::tarqo::rpc::AUTOSAR::FrIfControllerType& FindController(const Tables& tables, uint8_t service,
	                                                                          uint8_t controller);
	// The Fr driver instance and FrCtrlIdx that the controller's FrIfFrCtrlRef names.
	std::pair<uint8_t, uint8_t> ControllerTarget(const morvadelle::tarqo::rpc::AUTOSAR::FrIfControllerType& controller);
	const ClusterRecord& FindClusterOfController(const Tables& tables, uint8_t service, uint8_t controller);
	const ClusterRecord& FindCluster(const Tables& tables, uint8_t service, uint64_t clusterIndex);
	// The cluster "#/FrIf/FrIfConfig/FrIfCluster/<FrIfClstIdx>" names.
	const ClusterRecord& ClusterOfReference(const Tables& tables, uint8_t service, std::string_view reference);
	// The job due (take: and move to the next one).
	static const Job& TakeOrPeekJob(const ClusterRecord& cluster, bool take);
	void RunJobList(const Tables& tables, const ClusterRecord& cluster);

	void ExecuteDecoupledTransmission(const Tables& tables, const Operation& op, FrLinkScope& fr, uint8_t controller);
	void ExecuteTxConfirmation(const Tables& tables, const Operation& op, FrLinkScope& fr, uint8_t controller);
	void ExecutePrepareLPdu(const Operation& op, FrLinkScope& fr, uint8_t controller);
	void ExecuteReceive(const Tables& tables, const Operation& op, FrLinkScope& fr, uint8_t controller, bool indicate);
	void ExecuteRxIndication(const Tables& tables, const Operation& op);

	// The call table slots of an upper layer (FrIfUserTxUL / FrIfUserRxIndicationUL); a null
	// module for a choice the interface does not serve.
	struct UpperLayer {
		const char* module = nullptr;
		Core::Function<uint8_t(uint16_t, PduInfoType*)>* triggerTransmit = nullptr;
		Core::Function<void(uint16_t, uint8_t)>* txConfirmation = nullptr;
		Core::Function<void(uint16_t, const PduInfoType*)>* rxIndication = nullptr;
	};
	UpperLayer FindUpperLayer(int choice);
	uint16_t UpperLayerId(std::string_view module, const std::string& globalPdu);
	uint8_t TriggerTransmit(const PduRecord& pdu, PduInfoType* info);
	void TxConfirmation(const PduRecord& pdu, uint8_t result);
	void RxIndication(const PduRecord& pdu, const PduInfoType* info, bool skipUnknown);

	std::shared_ptr<ECUConfigurationImpl> ecuConfiguration;
	std::shared_ptr<LinkScope> linkScope;
	bool initialized = false;
	mutable std::mutex tablesMutex;
	// Guarded by tablesMutex: taken (copied) once per entry point.
	std::shared_ptr<const Tables> tables;
};

} // namespace AUTOSAR::Classic
