// The TcpIp module: its API table, its records, the communication mode of its controllers, the
// announcement of local address assignments to its socket owners, and the start of its embedded
// stack instance.
#include "AUTOSAR/Classic/TcpIp/TcpIpImpl.h"

#include "AUTOSAR/Classic/CddLinkScope.h"
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/EthIfLinkScope.h"
#include "AUTOSAR/Classic/EthSMLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "Core/Logger.h"
#include "Core/Util/Net.h"
#include "Core/Util/String/Conversion.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace AUTOSAR::Classic {

using namespace TcpIpTypes;

namespace {

constexpr const char* LogTag = "AUTOSAR TcpIp";
constexpr uint8_t SidInit = 0x01, SidGetAndResetMeasurementData = 0x45;
constexpr uint8_t TCPIP_E_NOTINIT = 1, TCPIP_E_INIT_FAILED = 15;

// The started stack contexts and the modules that own them.
struct Owners {
	std::mutex mutex;
	std::unordered_map<const TCPIP::FNETStack*, TcpIpImpl*> modules;
};

Owners& StackOwners() {
	static Owners owners;
	return owners;
}

const rpc::TcpIpType& TcpIpConfig(const ECUConfiguration::Message& config) {
	return config.has_tcpip() ? config.tcpip() : rpc::TcpIpType::default_instance();
}

// A frame of a controller waiting for the stack lock to be released.
struct OutgoingFrame {
	CtrlRecord* controller;
	std::vector<uint8_t> bytes;
};

// The stack's recursive mutexes. The holder and depth let the frame output see whether its
// thread holds the lock, and the last release send what was queued meanwhile, with no lock held.
struct StackMutex {
	std::recursive_mutex mutex;
	std::atomic<std::thread::id> holder{};
	unsigned depth = 0;
	std::vector<OutgoingFrame> outgoing;
};

void SendFrame(const OutgoingFrame& frame);

int CreateMutex(TCPIP::FNETStack*, void** handle, const void*) {
	if (!handle)
		return -1;
	*handle = new StackMutex;
	return 0;
}
void DestroyMutex(TCPIP::FNETStack*, void** handle) {
	if (handle && *handle) {
		delete static_cast<StackMutex*>(*handle);
		*handle = nullptr;
	}
}
void LockMutex(TCPIP::FNETStack*, void** handle) {
	if (!handle || !*handle)
		return;
	auto* stackMutex = static_cast<StackMutex*>(*handle);
	stackMutex->mutex.lock();
	if (stackMutex->depth++ == 0)
		stackMutex->holder = std::this_thread::get_id();
}
void UnlockMutex(TCPIP::FNETStack*, void** handle) {
	if (!handle || !*handle)
		return;
	auto* stackMutex = static_cast<StackMutex*>(*handle);
	std::vector<OutgoingFrame> outgoing;
	if (--stackMutex->depth == 0) {
		stackMutex->holder = std::thread::id{};
		outgoing.swap(stackMutex->outgoing);
	}
	stackMutex->mutex.unlock();
	// The stack's code is not written for exceptions: a send that fails is logged and dropped.
	for (const auto& frame : outgoing) {
		try {
			SendFrame(frame);
		} catch (const std::exception& e) {
			Core::Log(LogTag).w() << "Dropped a frame of EthIf controller " << unsigned(frame.controller->EthIfCtrlIdx())
			                      << ": " << e.what();
		}
	}
}
void Delay(uint32_t milliseconds) {
	std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

constexpr TCPIP::FNETStack::HostHooks MutexServices{CreateMutex, DestroyMutex, LockMutex, UnlockMutex};
constexpr TCPIP::FNETStack::TimeHooks ClockServices{TcpIpImpl::StackMilliseconds, Delay};

// The list index a reference names; std::runtime_error naming the reference when the index lies
// beyond the list.
std::size_t ResolveIndex(const std::string& reference, std::string_view pattern, const std::regex& regex,
                         std::size_t size) {
	auto match = ECUConfiguration::ResolveReference(reference, pattern, regex);
	try {
		return ECUConfiguration::Index(match, 1, size);
	} catch (const std::out_of_range&) {
		throw std::runtime_error("The reference " + reference + " names an entry beyond its list");
	}
}

// A slot bound to the module through a weak reference: the member, or a placeholder answering
// `answer` (writing nothing) when there is none.
template <typename Sig>
struct Slot;

template <typename R, typename... A>
struct Slot<R(A...)> {
	static auto Bind(std::weak_ptr<TcpIpImpl> weak, R (TcpIpImpl::*member)(A...)) {
		return [weak = std::move(weak), member](A... args) -> R {
			auto module = weak.lock();
			if (!module)
				ThrowGone("TcpIp");
			return (module.get()->*member)(args...);
		};
	}
	static auto Placeholder(std::weak_ptr<TcpIpImpl> weak, R answer = R()) {
		return [weak = std::move(weak), answer](A...) -> R {
			if (weak.expired())
				ThrowGone("TcpIp");
			return answer;
		};
	}
};

template <typename... A>
struct Slot<void(A...)> {
	static auto Bind(std::weak_ptr<TcpIpImpl> weak, void (TcpIpImpl::*member)(A...)) {
		return [weak = std::move(weak), member](A... args) {
			auto module = weak.lock();
			if (!module)
				ThrowGone("TcpIp");
			(module.get()->*member)(args...);
		};
	}
	static auto Placeholder(std::weak_ptr<TcpIpImpl> weak) {
		return [weak = std::move(weak)](A...) {
			if (weak.expired())
				ThrowGone("TcpIp");
		};
	}
};

} // namespace

uint8_t TcpIpTypes::CtrlRecord::EthIfCtrlIdx() const {
	return ethIfCtrlConfig ? uint8_t(ethIfCtrlConfig->ethifctrlidx()) : 0;
}

namespace {

constexpr uint64_t EthernetHeaderLength = 14;

// The controller an interface of CreateStackInterface belongs to; null for any other interface.
CtrlRecord* ControllerOf(TCPIP::FNETStack::Interface* interface) {
	auto* driver = interface ? static_cast<TCPIP::FNETStack::EthernetDriverRecord*>(interface->driverData) : nullptr;
	return driver ? static_cast<CtrlRecord*>(driver->ownerData) : nullptr;
}

// The stack's lock of `context` when this thread holds it; null otherwise.
StackMutex* HeldStackMutex(TCPIP::FNETStack* context) {
	if (!context || context->hostHooks != &MutexServices || !context->stackMutex)
		return nullptr;
	auto* stackMutex = static_cast<StackMutex*>(context->stackMutex);
	return stackMutex->holder.load() == std::this_thread::get_id() ? stackMutex : nullptr;
}

// Destination address (bytes 0-5) and EtherType (bytes 12-13) head the frame; EthIf writes its
// own header, so it gets the bytes from 14 on.
void SendFrame(const OutgoingFrame& frame) {
	auto& controller = *frame.controller;
	const auto* bytes = frame.bytes.data();
	const auto frameType = uint16_t(bytes[12] << 8 | bytes[13]);
	const auto payload = uint16_t(frame.bytes.size() - EthernetHeaderLength);
	uint32_t bufIdx = 0;
	uint8_t* buffer = nullptr;
	uint16_t length = payload;
	if (controller.ethIf->ProvideTxBuffer(controller.EthIfCtrlIdx(), frameType,
	                                      uint8_t(controller.config->tcpipipframepriodefault()), &bufIdx, &buffer,
	                                      &length) != BUFREQ_OK)
		return;
	// EthIf learns the bytes copied, not the (possibly larger) length it granted; a driver that
	// grants less than it was asked for is never written past.
	const auto copied = std::min(length, payload);
	if (copied)
		std::memcpy(buffer, bytes + EthernetHeaderLength, copied);
	controller.ethIf->Transmit(controller.EthIfCtrlIdx(), bufIdx, frameType, 0, copied, bytes);
}

int InitInterface(TCPIP::FNETStack*, TCPIP::FNETStack::Interface*, uint32_t, uint64_t) { return 0; }
int SetHardwareAddress(TCPIP::FNETStack*, TCPIP::FNETStack::Interface*, const uint8_t*) { return 0; }
int LinkConnected(TCPIP::FNETStack*, TCPIP::FNETStack::Interface*) { return 1; }
int NoStatistics(TCPIP::FNETStack*, TCPIP::FNETStack::Interface*, void*) { return -1; }
int NoPhyRead(TCPIP::FNETStack::Interface*, uint32_t, uint16_t*) { return -1; }
int NoPhyWrite(TCPIP::FNETStack::Interface*, uint32_t, uint16_t) { return -1; }
void NoMulticast(TCPIP::FNETStack*, TCPIP::FNETStack::Interface*, const uint8_t*) {}

constexpr TCPIP::FNETStack::PhyAccess NoPhy{NoPhyRead, NoPhyWrite};
constexpr TCPIP::FNETStack::InterfaceType ControllerInterface{
    1,
    6,
    InitInterface,
    TCPIP::FNETStack::EthernetRelease,
    TCPIP::FNETStack::EthernetIPv4Output,
    TCPIP::FNETStack::EthernetAddressChanged,
    TCPIP::FNETStack::EthernetDrain,
    ReadHardwareAddress,
    SetHardwareAddress,
    LinkConnected,
    NoStatistics,
    TCPIP::FNETStack::EthernetIPv4MulticastJoin,
    TCPIP::FNETStack::EthernetIPv4MulticastLeave,
    TCPIP::FNETStack::EthernetIPv6MulticastJoin,
    TCPIP::FNETStack::EthernetIPv6MulticastLeave,
    TCPIP::FNETStack::EthernetIPv6Output,
    &NoPhy,
};

} // namespace

void TcpIpTypes::EthernetFrameOutput(TCPIP::FNETStack* context, TCPIP::FNETStack::Interface* interface,
                                     TCPIP::FNETStack::NetBuffer* frame) {
	auto* controller = ControllerOf(interface);
	OutgoingFrame outgoing{controller, {}};
	if (controller && controller->ethIf && frame && controller->state != TCPIP_STATE_OFFLINE &&
	    controller->state != TCPIP_STATE_ONHOLD && frame->total >= EthernetHeaderLength &&
	    frame->total - EthernetHeaderLength <= UINT16_MAX) {
		outgoing.bytes.resize(frame->total);
		TCPIP::FNETStack::NetBufferCopyOut(frame, 0, int64_t(frame->total), outgoing.bytes.data());
	}
	if (frame)
		TCPIP::FNETStack::NetBufferFree(context, frame);
	if (outgoing.bytes.empty())
		return;
	if (auto* held = HeldStackMutex(context))
		held->outgoing.push_back(std::move(outgoing));
	else
		SendFrame(outgoing);
}

int TcpIpTypes::ReadHardwareAddress(TCPIP::FNETStack*, TCPIP::FNETStack::Interface* interface, uint8_t* out,
                                    uint64_t length) {
	auto* controller = ControllerOf(interface);
	if (!controller || !controller->ethIf || !out || length < 6)
		return -1;
	controller->ethIf->GetPhysAddr(controller->EthIfCtrlIdx(), out);
	return 0;
}

void TcpIpTypes::CtrlRecord::CreateStackInterface() {
	ethInterface = std::make_unique<TCPIP::FNETStack::EthernetDriverRecord>();
	ethInterface->ownerData = this;
	ethInterface->frameOutput = EthernetFrameOutput;
	ethInterface->multicastAdd = NoMulticast;
	ethInterface->multicastRemove = NoMulticast;
	netInterface = std::make_unique<TCPIP::FNETStack::Interface>();
	netInterface->mtu = 1500;
	// The stack's Ethernet operations find their driver record as the interface's driver data;
	// the module's entries find the controller as that record's owner.
	netInterface->driverData = ethInterface.get();
	netInterface->type = &ControllerInterface;
}

void TcpIpTypes::AddrAssignmentRecord::ApplyStaticAssignment(TCPIP::FNETStack* context) {
	if (!localAddr ||
	    config->tcpipassignmentmethod() != rpc::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_STATIC)
		return;
	const auto& local = *localAddr->config;
	const auto& settings = local.has_tcpipstaticipaddressconfig()
	                           ? local.tcpipstaticipaddressconfig()
	                           : rpc::TcpIpStaticIpAddressConfigType::default_instance();
	if (local.tcpipdomaintype() == rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET) {
		const uint32_t ip = Core::Util::Net::IPv4StringToInt(settings.tcpipstaticipaddress().c_str()).value();
		const uint32_t router = Core::Util::Net::IPv4StringToInt(settings.tcpipdefaultrouter().c_str()).value();
		// The first TcpIpNetmask bits set (a count beyond 32 counts as 32), in the address's
		// (network) byte order; 0 leaves the stack to choose the class's mask.
		const auto bits = std::min<uint64_t>(settings.tcpipnetmask(), 32);
		const uint32_t hostMask = bits ? uint32_t(0xFFFFFFFFull << (32 - bits)) : 0;
		const auto mask = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{
		    uint8_t(hostMask >> 24), uint8_t(hostMask >> 16), uint8_t(hostMask >> 8), uint8_t(hostMask)});
		TCPIP::FNETStack::InterfaceSetIPv4Address(context, interface, ip, mask);
		TCPIP::FNETStack::InterfaceSetGateway(context, interface, router);
		TcpIp_SockAddrInetType inet;
		inet.addr[0] = ip;
		address = inet;
	} else if (local.tcpipdomaintype() == rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET6) {
		const auto ip = Core::Util::Net::IPv6StringToBytes(settings.tcpipstaticipaddress().c_str()).value();
		Core::Util::Net::IPv6StringToBytes(settings.tcpipdefaultrouter().c_str()).value();
		TcpIp_SockAddrInet6Type inet6;
		std::memcpy(inet6.addr, ip.data(), ip.size());
		address = inet6;
	}
	interface = nullptr;
	pending = false;
}

std::shared_ptr<TcpIp> TcpIp::New(const std::shared_ptr<ECUConfiguration>& config) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(config);
	if (!impl)
		throw std::invalid_argument("TcpIp requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<TcpIpImpl>(std::move(impl));
}

TcpIpImpl::TcpIpImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig) : ecuConfig(std::move(ecuConfig)) {}

TcpIpImpl::~TcpIpImpl() {
	ReleaseStack();
}

Core::Object::ReaderLock TcpIpImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

const google::protobuf::Message* TcpIpImpl::GetModuleConfig() {
	auto lock = LockConfiguration();
	return &TcpIpConfig(ecuConfig->Configuration());
}

void TcpIpImpl::PostBuild() {}

void TcpIpImpl::ReleaseStack() noexcept {
	if (!stackContext)
		return;
	TCPIP::FNETStack::Release(stackContext.get());
	{
		auto& owners = StackOwners();
		std::lock_guard lock(owners.mutex);
		owners.modules.erase(stackContext.get());
	}
	stackContext.reset();
}

void TcpIpImpl::PreCompile(const std::shared_ptr<LinkScope>& linkScope) {
	scope = linkScope;
	LinkScope::Guard guard(*scope);
	auto& table = scope->Ensure<TcpIpLinkScope>();
	std::weak_ptr<TcpIpImpl> self = std::static_pointer_cast<TcpIpImpl>(shared_from_this());
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_TABLE_END
#define TARQO_LINK_SLOT(Name, Sig) table.Name = Slot<Sig>::Placeholder(self);
#include "AUTOSAR/Classic/TcpIpLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_TABLE_END
#undef TARQO_LINK_SLOT
	// A placeholder hands out no socket: a success without an id would be a failure reported as one.
	table.SoAdGetSocket = Slot<uint8_t(uint16_t, TcpIp_ProtocolType, uint16_t*)>::Placeholder(self, E_NOT_OK);
	table.Init = Slot<void(const TcpIp_ConfigType*)>::Bind(self, &TcpIpImpl::Init);
	table.MainFunction = Slot<void()>::Bind(self, &TcpIpImpl::MainFunction);
	table.RequestComMode = Slot<uint8_t(uint8_t, TcpIp_StateType)>::Bind(self, &TcpIpImpl::RequestComMode);
	table.GetAndResetMeasurementData =
	    Slot<uint8_t(uint8_t, uint8_t, uint32_t*)>::Bind(self, &TcpIpImpl::GetAndResetMeasurementData);
	table.GetVersionInfo = Slot<void(Std_VersionInfoType*)>::Bind(self, &TcpIpImpl::GetVersionInfo);

	// A repeated PreCompile starts over: the stack it replaces is shut down first.
	ReleaseStack();
	stackContext.reset(new TCPIP::FNETStack{});
	try {
		auto lock = LockConfiguration();
		BuildRecords();
	} catch (const std::exception& e) {
		CompileError::Raise("TcpIp", e.what());
	}
}

void TcpIpImpl::BuildRecords() {
	socketOwners.clear();
	addrAssignments.clear();
	localAddrs.clear();
	controllers.clear();
	snapshot = std::make_unique<ECUConfiguration::Message>(ecuConfig->Configuration());
	// Known from the configuration before TcpIp_Init, which reads it again.
	devErrorDetect = TcpIpConfig(*snapshot).tcpipgeneral().tcpipdeverrordetect();
	const auto& config = TcpIpConfig(*snapshot).tcpipconfig();
	std::size_t assignments = 0;
	for (const auto& local : config.tcpiplocaladdr())
		assignments += std::size_t(local.tcpipaddrassignment_size());
	// Sized once: records point at each other.
	controllers.reserve(std::size_t(config.tcpipctrl_size()));
	localAddrs.reserve(std::size_t(config.tcpiplocaladdr_size()));
	addrAssignments.reserve(assignments);
	auto* ethIf = &scope->Ensure<EthIfLinkScope>();
	for (const auto& ctrl : config.tcpipctrl()) {
		auto& record = controllers.emplace_back();
		record.config = &ctrl;
		record.ethIf = ethIf;
	}
	for (const auto& local : config.tcpiplocaladdr()) {
		localAddrs.emplace_back().config = &local;
		for (const auto& assignment : local.tcpipaddrassignment())
			addrAssignments.emplace_back().config = &assignment;
	}
	for (const auto& owner : config.tcpipsocketownerconfig().tcpipsocketowner())
		socketOwners.emplace_back().config = &owner;
}

void TcpIpImpl::Link(const std::shared_ptr<LinkScope>&) {
	if (!scope || !snapshot)
		throw std::logic_error("TcpIp was linked before PreCompile");
	LinkScope::Guard guard(*scope);
	static const char* ctrlPattern = "#\\/TcpIp\\/TcpIpConfig\\/TcpIpCtrl\\/(\\d+)";
	static const std::regex ctrlRegex(ctrlPattern);
	static const char* ethIfPattern = "#\\/EthIf\\/EthIfConfigSet\\/EthIfController\\/(\\d+)";
	static const std::regex ethIfRegex(ethIfPattern);
	std::size_t firstAssignment = 0;
	for (auto& local : localAddrs) {
		const std::string reference = local.config->tcpipctrlref();
		local.ctrl = &controllers[ResolveIndex(reference, ctrlPattern, ctrlRegex, controllers.size())];
		local.addrAssignments.clear();
		for (int i = 0; i < local.config->tcpipaddrassignment_size(); ++i)
			local.addrAssignments.push_back(&addrAssignments[firstAssignment + std::size_t(i)]);
		firstAssignment += std::size_t(local.config->tcpipaddrassignment_size());
	}
	const auto& ethIfControllers = snapshot->ethif().ethifconfigset().ethifcontroller();
	for (auto& ctrl : controllers) {
		const std::string reference = ctrl.config->tcpipethifctrlref();
		ctrl.ethIfCtrlConfig =
		    &ethIfControllers.Get(int(ResolveIndex(reference, ethIfPattern, ethIfRegex, std::size_t(ethIfControllers.size()))));
		ctrl.localAddrs.clear();
		for (auto& local : localAddrs)
			if (local.ctrl == &ctrl)
				ctrl.localAddrs.push_back(&local);
	}
	for (auto& local : localAddrs)
		for (auto* assignment : local.addrAssignments)
			if (!assignment->localAddr)
				assignment->localAddr = &local;
	for (auto& owner : socketOwners) {
		switch (owner.config->tcpipsocketownerupperlayertype()) {
		case rpc::TcpIpSocketOwnerType::TcpIpSocketOwnerUpperLayerType_SOAD: {
			// SoAd's slots as they stand now, with SoAd's own weak binding.
			const auto& soad = scope->Ensure<SoAdLinkScope>();
			owner.RxIndication = soad.RxIndication;
			owner.TcpIpEvent = soad.TcpIpEvent;
			owner.TxConfirmation = soad.TxConfirmation;
			owner.TcpAccepted = soad.TcpAccepted;
			owner.TcpConnected = soad.TcpConnected;
			owner.CopyTxData = soad.CopyTxData;
			owner.LocalIpAddrAssignmentChg = soad.LocalIpAddrAssignmentChg;
			break;
		}
		case rpc::TcpIpSocketOwnerType::TcpIpSocketOwnerUpperLayerType_CDD: {
			// The owner's header file name is the number of the complex device driver offering
			// the callbacks by name; a number beyond the drivers leaves the owner unbound.
			const auto number = Core::Util::String::To<unsigned long>(owner.config->tcpipsocketownerheaderfilename());
			if (number >= scope->CddInstances().size())
				break;
			const auto& cdd = scope->GetCdd(uint8_t(number));
			const auto& c = *owner.config;
			owner.RxIndication = cdd.GetFunction<void(uint16_t, const TcpIp_SockAddrType*, const uint8_t*, uint16_t)>(
			    c.tcpipsocketownerrxindicationname());
			owner.TcpIpEvent = cdd.GetFunction<void(uint16_t, TcpIp_EventType)>(c.tcpipsocketownertcpipeventname());
			owner.TxConfirmation = cdd.GetFunction<void(uint16_t, uint16_t)>(c.tcpipsocketownertxconfirmationname());
			owner.TcpAccepted = cdd.GetFunction<uint8_t(uint16_t, uint16_t, const TcpIp_SockAddrType*)>(
			    c.tcpipsocketownertcpacceptedname());
			owner.TcpConnected = cdd.GetFunction<void(uint16_t)>(c.tcpipsocketownertcpconnectedname());
			owner.CopyTxData =
			    cdd.GetFunction<BufReq_ReturnType(uint16_t, uint8_t*, uint16_t)>(c.tcpipsocketownercopytxdataname());
			owner.LocalIpAddrAssignmentChg = cdd.GetFunction<void(uint8_t, TcpIp_IpAddrStateType)>(
			    c.tcpipsocketownerlocalipaddrassignmentchgname());
			break;
		}
		default: break;
		}
	}
}

void TcpIpImpl::GetVersionInfo(Std_VersionInfoType* versionInfo) {
	if (!versionInfo)
		return;
	versionInfo->moduleID = ModuleId;
	versionInfo->sw_major_version = 1;
	versionInfo->sw_minor_version = 0;
	versionInfo->sw_patch_version = 0;
	versionInfo->vendorID = 0;
}

void TcpIpImpl::ReportDevError(uint8_t serviceId, uint8_t errorId) {
	scope->Ensure<DetLinkScope>().ReportError(ModuleId, 0, serviceId, errorId);
	throw std::logic_error("Dev error with error code " + std::to_string(errorId) + " occurred in service with ID " +
	                       std::to_string(serviceId));
}

void TcpIpImpl::Init(const TcpIp_ConfigType*) {
	auto lock = LockConfiguration();
	const auto& general = TcpIpConfig(snapshot ? *snapshot : ecuConfig->Configuration()).tcpipgeneral();
	devErrorDetect = general.tcpipdeverrordetect();
	// An earlier start is shut down and forgotten before its context is freed.
	ReleaseStack();
	stackContext.reset(new TCPIP::FNETStack{});
	auto& os = scope->Ensure<OsLinkScope>();
	TickType now;
	const auto counted = os.GetCounterValue(os.TimeSinceBootCounter, &now);
	osCounterValue = now.Tick;
	if (counted != 0 && devErrorDetect)
		ReportDevError(SidInit, TCPIP_E_INIT_FAILED);
	stackHeapSize = general.tcpipbuffermemory() ? general.tcpipbuffermemory() : UINT64_MAX;
	const TCPIP::FNETStack::InitParams params{nullptr, stackHeapSize, &MutexServices, &ClockServices};
	if (TCPIP::FNETStack::Init(&params, stackContext.get()) == 0) {
		auto& owners = StackOwners();
		std::lock_guard ownersLock(owners.mutex);
		owners.modules[stackContext.get()] = this;
	} else if (devErrorDetect) {
		ReportDevError(SidInit, TCPIP_E_INIT_FAILED);
	}
	initialized = true;
}

uint32_t TcpIpImpl::StackMilliseconds(TCPIP::FNETStack* context) {
	TcpIpImpl* module;
	{
		auto& owners = StackOwners();
		std::lock_guard lock(owners.mutex);
		auto it = owners.modules.find(context);
		if (it == owners.modules.end())
			return 0;
		module = it->second;
	}
	auto& os = module->scope->Ensure<OsLinkScope>();
	TickType start{module->osCounterValue}, elapsed;
	if (os.GetElapsedValue(os.TimeSinceBootCounter, &start, &elapsed) != 0)
		return 0;
	return uint32_t(os.OS_TICKS2MS_TimeSinceBootCounter(int64_t(elapsed.Tick)));
}

std::size_t TcpIpImpl::StackOwnerCount() {
	auto& owners = StackOwners();
	std::lock_guard lock(owners.mutex);
	return owners.modules.size();
}

bool TcpIpImpl::OwnsRegisteredStack() const {
	auto& owners = StackOwners();
	std::lock_guard lock(owners.mutex);
	auto it = owners.modules.find(stackContext.get());
	return it != owners.modules.end() && it->second == this;
}

uint8_t TcpIpImpl::GetAndResetMeasurementData(uint8_t, uint8_t, uint32_t*) {
	if (devErrorDetect && !initialized)
		ReportDevError(SidGetAndResetMeasurementData, TCPIP_E_NOTINIT);
	return E_OK;
}

uint8_t TcpIpImpl::RequestComMode(uint8_t ctrlIdx, TcpIp_StateType state) {
	if (ctrlIdx >= controllers.size())
		return E_NOT_OK;
	ControllerRequest(controllers[ctrlIdx], state);
	return E_OK;
}

void TcpIpImpl::ControllerRequest(CtrlRecord& controller, TcpIp_StateType requested) {
	if (requested == controller.state)
		return;
	if (requested == TCPIP_STATE_ONLINE) {
		if (controller.state == TCPIP_STATE_OFFLINE) {
			controller.CreateStackInterface();
			for (auto* local : controller.localAddrs)
				for (auto* assignment : local->addrAssignments)
					if (assignment->config->tcpipassignmenttrigger() ==
					        rpc::TcpIpAddrAssignmentType::TcpIpAssignmentTrigger_TCPIP_AUTOMATIC &&
					    assignment->config->tcpipassignmentmethod() ==
					        rpc::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_STATIC)
						assignment->pending = local->config->has_tcpipstaticipaddressconfig();
			controller.activeAssignment = nullptr;
			controller.state = TCPIP_STATE_STARTUP;
		} else if (controller.state == TCPIP_STATE_STARTUP) {
			controller.state = TCPIP_STATE_ONLINE;
		}
	}
	scope->Ensure<EthSMLinkScope>().TcpIpModeIndication(controller.EthIfCtrlIdx(), controller.state);
}

void TcpIpImpl::MainFunction() {
	for (auto& controller : controllers) {
		if (controller.state != TCPIP_STATE_ONLINE && controller.state != TCPIP_STATE_STARTUP)
			continue;
		for (auto* local : controller.localAddrs)
			for (auto* assignment : local->addrAssignments) {
				if (!assignment->pending)
					continue;
				if (controller.activeAssignment && assignment->config->tcpipassignmentpriority() >=
				                                       controller.activeAssignment->config->tcpipassignmentpriority())
					continue;
				controller.activeAssignment = assignment;
				// An assignment given an interface sets its address there before it is announced.
				if (assignment->interface)
					assignment->ApplyStaticAssignment(stackContext.get());
				const auto addrId = uint8_t(local->config->tcpipaddrid());
				for (std::size_t i = 0; i < socketOwners.size(); ++i)
					socketOwners[i].LocalIpAddrAssignmentChg(addrId, TCPIP_IPADDR_STATE_ASSIGNED);
				if (controller.state == TCPIP_STATE_STARTUP)
					ControllerRequest(controller, TCPIP_STATE_ONLINE);
			}
	}
}

} // namespace AUTOSAR::Classic
