#pragma once
// The FlexRay driver module. Link fills the instance's FrLinkScope (the slots hold the driver
// weakly: a call after the driver is gone fails with "Fr is gone"). Fr_Init copies the FlexRay
// interface configuration and builds the L-PDU tables aside from that copy; they replace the
// previous tables only when the whole build succeeded.
//
// Every call reaches the driver through its call table under the ECU mutex (LinkScope::Guard).
// The driver's own `rxMutex` (not recursive, taken last) also guards the tables pointer and the
// reception FIFOs, so a frame delivered on another thread never sees a table half replaced. No
// callback runs while it is held: OnRxLPdu is raised after the frame is queued and the mutex
// released, and OnTxLPdu holds no driver lock.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/Fr/Fr.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/FrIf.pb.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace AUTOSAR::Classic {

class FrLinkScope;

class FrImpl : public Fr {
public:
	static constexpr uint16_t ModuleId = 81;
	// Frames a reception FIFO keeps; a full FIFO drops its oldest frame.
	static constexpr std::size_t FifoCapacity = 64;

	// One L-PDU as the driver sees it: copies of its configuration and what the driver reads
	// from them.
	struct LPduEntry {
		uint8_t CycleCountMax = 0;
		morvadelle::tarqo::rpc::AUTOSAR::FrIfFrameTriggeringType FrameTriggering;
		morvadelle::tarqo::rpc::AUTOSAR::FrIfLPduType LPdu;

		uint16_t index = 0;
		uint64_t slotId = 0;
		uint64_t baseCycle = 0;
		uint64_t cycleRepetition = 0;
		// Whether the frame structure carries a transmit PDU, and one carries a receive PDU.
		bool transmits = false;
		bool receives = false;
		// Why the frame structure or one of its PDUs could not be resolved (thrown by
		// Fr_ControllerInit); null when it could.
		std::exception_ptr structureError;

		// Whether a frame of the slot in cycle `cycle` belongs to the L-PDU.
		bool MatchesCycle(uint64_t cycle) const noexcept {
			if (cycle < baseCycle || cycle > CycleCountMax)
				return false;
			return cycleRepetition == 0 ? cycle == baseCycle : (cycle - baseCycle) % cycleRepetition == 0;
		}
	};

	// What Fr_Init builds: read-only once published.
	struct Tables {
		morvadelle::tarqo::rpc::AUTOSAR::FrIfConfigType frIf;
		std::vector<LPduEntry> entries;
		// Positions in `entries`, by L-PDU index (a later L-PDU with the same index wins) and
		// by slot (every L-PDU of the slot, in configuration order).
		std::unordered_map<uint16_t, std::size_t> lpdusByIndex;
		std::unordered_multimap<uint64_t, std::size_t> lpdusBySlotId;
		std::size_t controllers = 0;
	};

	FrImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfiguration, uint8_t globalInstanceId);
	~FrImpl() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	// The element of the ECU configuration's `Fr` list at the instance id; the caller holds the
	// configuration lock. DevelopmentError when the list is shorter.
	const google::protobuf::Message* GetModuleConfig() override;

	// The services of the call table.
	void Init(const Fr_ConfigType* config);
	uint8_t ControllerInit(uint8_t controller);
	uint8_t TransmitTxLPdu(uint8_t controller, uint16_t lpdu, const uint8_t* data, uint8_t length);
	uint8_t ReceiveRxLPdu(uint8_t controller, uint16_t lpdu, uint8_t* buffer, Fr_RxLPduStatusType* status,
	                      uint8_t* length);
	uint8_t CheckTxLPduStatus(uint8_t controller, uint16_t lpdu, Fr_TxLPduStatusType* status);
	uint8_t GetGlobalTime(uint8_t controller, uint8_t* cycle, uint16_t* macrotick);
	void GetVersionInfo(Std_VersionInfoType* info);
	void RxIndication(uint8_t controller, const PduInfoType* frame, uint16_t slotId, uint8_t cycle);
	void GetReceivedRxLPduInfo(uint8_t controller, uint16_t lpdu, PduInfoType* out);
	// The common checks of a service: not initialized (8), a null pointer (2), a controller
	// index out of range (4), in this order.
	void Check(uint8_t service, uint8_t controller, std::initializer_list<const void*> pointers = {});
	// Logs the error, reports it to the Det when the driver's configuration asks for it and
	// throws DevelopmentError with the additional information.
	[[noreturn]] void ReportDevelopmentError(uint8_t service, uint8_t error, std::string_view info);

	bool Initialized() const;
	// The published tables (null before the first Fr_Init).
	std::shared_ptr<const Tables> CurrentTables() const;

private:
	struct Fifo {
		std::deque<PduInfoType> frames;
		// Frames ever appended and removed: the position of appended frame n is n - popped.
		uint64_t pushed = 0;
		uint64_t popped = 0;
		bool overflowLogged = false;
	};

	void FillCallTable();
	std::shared_ptr<Tables> BuildTables() const;
	bool DevErrorDetect();

	const uint8_t globalInstanceId;
	std::shared_ptr<LinkScope> linkScope;
	std::shared_ptr<ECUConfigurationImpl> ecuConfiguration;
	FrLinkScope* table = nullptr;

	mutable std::mutex rxMutex;
	// Guarded by rxMutex.
	std::shared_ptr<const Tables> tables;
	std::vector<std::unordered_map<uint16_t, Fifo>> rxFifos;
	bool initialized = false;
	// (controller << 16 | L-PDU index) of the L-PDUs sent since their status was last checked.
	std::unordered_set<uint32_t> transmitted;
};

} // namespace AUTOSAR::Classic
