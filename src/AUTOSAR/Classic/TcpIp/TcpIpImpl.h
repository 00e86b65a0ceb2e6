#pragma once
// The TcpIp module object. PreCompile binds the 30 TcpIpLinkScope slots to it through a weak
// reference ("TcpIp is gone" once it is destroyed; 25 of them are placeholders that answer 0
// and write nothing, except SoAdGetSocket, which hands out no socket and answers E_NOT_OK), takes
// its own copy of the ECU configuration and builds its records from that copy, in configuration
// order; Link resolves their references and binds the socket owners; TcpIp_Init starts the
// embedded stack on a fresh context, shutting down the one it replaces.
//
// No lock of its own for its records: every call holds the ECU mutex of the link scope. The
// process-wide table of started stack contexts has its own mutex, held only while it is read or
// changed.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/SoAd/SockAddr.h"
#include "AUTOSAR/Classic/TcpIp/TcpIp.h"
#include "AUTOSAR/Classic/Types.h"
#include "Core/Function.h"
#include "TCPIP/FNETStack/FNETStack.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class TcpIpCtrlType;
class TcpIpLocalAddrType;
class TcpIpAddrAssignmentType;
class TcpIpSocketOwnerType;
class EthIfControllerType;
} // namespace morvadelle::tarqo::rpc::AUTOSAR

namespace AUTOSAR::Classic {

class LinkScope;
struct EthIfLinkScope;

namespace TcpIpTypes {

namespace rpc = morvadelle::tarqo::rpc::AUTOSAR;

inline constexpr uint16_t ModuleId = 170;

struct LocalAddrRecord;
struct AddrAssignmentRecord;

struct CtrlRecord {
	const rpc::TcpIpCtrlType* config = nullptr;
	std::vector<LocalAddrRecord*> localAddrs;
	const rpc::EthIfControllerType* ethIfCtrlConfig = nullptr;
	TcpIp_StateType state = TCPIP_STATE_OFFLINE;
	AddrAssignmentRecord* activeAssignment = nullptr;
	// The ECU's EthIf table, through which the controller's frames leave.
	EthIfLinkScope* ethIf = nullptr;
	// The controller's interface records for the stack, made by CreateStackInterface: the network
	// interface's driver data is the Ethernet record, whose owner is this record. Neither is
	// attached to the stack.
	std::unique_ptr<TCPIP::FNETStack::EthernetDriverRecord> ethInterface;
	std::unique_ptr<TCPIP::FNETStack::Interface> netInterface;
	// The EthIf controller index the controller is known by (low 8 bits); 0 before Link.
	uint8_t EthIfCtrlIdx() const;
	// Fresh interface records for the stack (Ethernet, MTU 1500, 6-byte hardware address), whose
	// frame output sends through EthIf and whose hardware address is EthIf's; replaces any earlier.
	void CreateStackInterface();
};

struct LocalAddrRecord {
	const rpc::TcpIpLocalAddrType* config = nullptr;
	CtrlRecord* ctrl = nullptr;
	std::vector<AddrAssignmentRecord*> addrAssignments;
};

struct AddrAssignmentRecord {
	const rpc::TcpIpAddrAssignmentType* config = nullptr;
	LocalAddrRecord* localAddr = nullptr;
	bool pending = false;
	// The stack interface the assignment is applied to, and the address it gave.
	TCPIP::FNETStack::Interface* interface = nullptr;
	std::variant<std::monostate, TcpIp_SockAddrInetType, TcpIp_SockAddrInet6Type> address;
	// For a static assignment: sets the local address's static address, netmask and default
	// router on the interface (IPv4, on `context`) and records the address (IPv4 and IPv6), then
	// clears `interface` and `pending`. Text that is no address throws std::bad_optional_access.
	void ApplyStaticAssignment(TCPIP::FNETStack* context);
};

// The frame output of a controller's Ethernet interface: the frame goes to EthIf unless the
// controller is OFFLINE or ONHOLD. Called with the stack lock held by this thread, the frame is
// copied and sent once the lock is released; the frame buffer always goes back to the stack.
void EthernetFrameOutput(TCPIP::FNETStack* context, TCPIP::FNETStack::Interface* interface,
                         TCPIP::FNETStack::NetBuffer* frame);
// The hardware address of a controller's interface, read from EthIf: 0, or -1 without a
// controller record (or with a destination shorter than 6 bytes).
int ReadHardwareAddress(TCPIP::FNETStack* context, TCPIP::FNETStack::Interface* interface, uint8_t* out,
                        uint64_t length);

struct SocketOwnerRecord {
	const rpc::TcpIpSocketOwnerType* config = nullptr;
	Core::Function<void(uint16_t, const TcpIp_SockAddrType*, const uint8_t*, uint16_t)> RxIndication;
	Core::Function<void(uint16_t, TcpIp_EventType)> TcpIpEvent;
	Core::Function<void(uint16_t, uint16_t)> TxConfirmation;
	Core::Function<uint8_t(uint16_t, uint16_t, const TcpIp_SockAddrType*)> TcpAccepted;
	Core::Function<void(uint16_t)> TcpConnected;
	Core::Function<BufReq_ReturnType(uint16_t, uint8_t*, uint16_t)> CopyTxData;
	Core::Function<void(uint8_t, TcpIp_IpAddrStateType)> LocalIpAddrAssignmentChg;
};


} // namespace TcpIpTypes

class TcpIpImpl : public TcpIp {
public:
	explicit TcpIpImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig);
	~TcpIpImpl() override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	const google::protobuf::Message* GetModuleConfig() override;

	// The operations that do work; every other slot is a placeholder.
	void Init(const TcpIp_ConfigType* config);
	void MainFunction();
	uint8_t RequestComMode(uint8_t ctrlIdx, TcpIp_StateType state);
	uint8_t GetAndResetMeasurementData(uint8_t index, uint8_t reset, uint32_t* value);
	void GetVersionInfo(Std_VersionInfoType* versionInfo);

	// The stack clock: milliseconds since TcpIp_Init of the module that registered the context,
	// read on the Os counter; 0 for a context no module registered.
	static uint32_t StackMilliseconds(TCPIP::FNETStack* context);
	// The number of registered stack contexts, and whether this module's is one of them.
	static std::size_t StackOwnerCount();
	bool OwnsRegisteredStack() const;

	bool Initialized() const { return initialized; }
	const std::vector<TcpIpTypes::CtrlRecord>& Controllers() const { return controllers; }
	TcpIpTypes::CtrlRecord& Controller(std::size_t i) { return controllers.at(i); }
	const std::vector<TcpIpTypes::LocalAddrRecord>& LocalAddrs() const { return localAddrs; }
	const std::vector<TcpIpTypes::AddrAssignmentRecord>& AddrAssignments() const { return addrAssignments; }
	TcpIpTypes::AddrAssignmentRecord& AddrAssignment(std::size_t i) { return addrAssignments.at(i); }
	const std::vector<TcpIpTypes::SocketOwnerRecord>& SocketOwners() const { return socketOwners; }
	TCPIP::FNETStack* StackContext() const { return stackContext.get(); }
	// The heap size the stack was last started with.
	uint64_t StackHeapSize() const { return stackHeapSize; }

private:
	void ControllerRequest(TcpIpTypes::CtrlRecord& controller, TcpIp_StateType requested);
	[[noreturn]] void ReportDevError(uint8_t serviceId, uint8_t errorId);
	// Shuts the stack down, forgets its registration and frees the context.
	void ReleaseStack() noexcept;
	void BuildRecords();

	bool initialized = false;
	bool devErrorDetect = true;
	std::unique_ptr<TCPIP::FNETStack> stackContext;
	std::shared_ptr<LinkScope> scope;
	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	// The ECU configuration as PreCompile found it; the records point into it.
	std::unique_ptr<ECUConfiguration::Message> snapshot;
	uint64_t osCounterValue = 0;
	uint64_t stackHeapSize = 0;
	std::vector<TcpIpTypes::CtrlRecord> controllers;
	std::vector<TcpIpTypes::LocalAddrRecord> localAddrs;
	std::vector<TcpIpTypes::AddrAssignmentRecord> addrAssignments;
	std::vector<TcpIpTypes::SocketOwnerRecord> socketOwners;
};

} // namespace AUTOSAR::Classic
