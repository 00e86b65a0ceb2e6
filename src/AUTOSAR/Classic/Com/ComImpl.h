#pragma once
// The COM module's implementation. Its records (signals, signal groups, I-PDUs, I-PDU groups and
// the transmission schedule) are built afresh by every PreCompile from copies of the
// configuration and swapped in whole, so a rebuild leaves nothing stale behind.
//
// Locking: the module mutex guards the records, the values and the deferred reception queue. It
// is never held while the module calls out (operating-system clock, PDU router, callouts, the
// receive hook, observers and notifications): a service copies what it needs under the mutex,
// releases it, then calls. So any of those may call back into COM on the same thread.

#include "AUTOSAR/Classic/Com/Com.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/Types.h"
#include "Core/Callback.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace AUTOSAR::Classic {

class ComLinkScope;

class ComImpl : public Com {
public:
	// Receptions and bytes the deferred queue holds at most; past either a reception replaces the
	// newest queued copy of its I-PDU, or is dropped when the queue holds none. One warning per
	// overflow episode (until the next MainFunctionRx).
	static constexpr std::size_t DeferredQueueLimit = 16384;
	static constexpr std::size_t DeferredBytesLimit = 4 << 20;

	explicit ComImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig);
	~ComImpl() override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	const google::protobuf::Message* GetModuleConfig() override;

	// The services the ComLinkScope slots call.
	void Init(const Com_ConfigType* config);
	void DeInit();
	Com_StatusType GetStatus() const;
	void GetVersionInfo(Std_VersionInfoType* versionInfo);
	uint8_t SendSignal(uint16_t signalId, const void* data);
	uint8_t ReceiveSignal(uint16_t signalId, void* data);
	uint8_t SendSignalGroup(uint16_t groupId);
	uint8_t ReceiveSignalGroup(uint16_t groupId);
	uint8_t InvalidateSignal(uint16_t signalId);
	uint8_t TriggerIPDUSend(uint16_t pduId);
	void SwitchIpduTxMode(uint16_t pduId, uint8_t mode);
	void MainFunctionRx();
	void MainFunctionTx();
	uint8_t TriggerTransmit(uint16_t pduId, PduInfoType* info);
	void RxIndication(uint16_t pduId, const PduInfoType* info);
	void TxConfirmation(uint16_t pduId, uint8_t result);
	void IpduGroupStart(uint16_t groupId, bool initialize);
	void IpduGroupStop(uint16_t groupId);
	// Starts and stops the I-PDUs of the groups (id → on); an I-PDU that a started group holds
	// is started even when another group of the call stops it. Unknown ids are skipped.
	void ControlIpduGroups(const std::map<uint16_t, bool>& groups, bool initialize);

	struct Signal;
	struct SignalGroup;
	struct IPdu;
	struct PduGroup;
	struct Tables;
	struct PendingTx;
	struct Notes;

private:
	int64_t Now();
	// Sends what a service queued, after its lock is released.
	void Flush(std::vector<PendingTx>& sends, int64_t now);
	void Raise(Notes& notes);
	void FillSlots();

	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
	ComLinkScope* table = nullptr;
	std::atomic<Com_StatusType> status{COM_UNINIT};
	std::mutex mutex;
	std::unique_ptr<Tables> tables;
	std::shared_ptr<Core::Callback<bool(PduIdType, PduInfoType*)>> receiveHook;
};

} // namespace AUTOSAR::Classic
