#include "TCPIP/InterfaceImpl.h"

#include "Communication/EthernetChannel.h"
#include "Communication/EthernetConnector.h"
#include "Core/EnvironmentProvider.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"
#include "Core/Util/Net.h"
#include "TCPIP/AddressConversions.h"
#include "TCPIP/Frame.h"
#include "TCPIP/Identifier.h"
#include "TCPIP/NetworkImpl.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace TCPIP {

namespace {

// Generated MAC addresses: this prefix in bytes 0 to 2 (byte 0 then made unicast and locally
// administered), three random bytes after it.
constexpr Core::Util::Net::MACAddress MACBase{0x02, 0x74, 0x71, 0x00, 0x00, 0x00};
constexpr Core::Util::Net::MACAddress MACMask{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
// The stack drops IP datagrams longer than this on output.
constexpr uint64_t InterfaceMTU = 1480;

// Exactly six ':'-separated parts, each at least one hexadecimal digit (read up to the first
// other character) of a value up to 255.
std::optional<Core::Util::Net::MACAddress> ParseMACAddress(std::string_view text) {
	Core::Util::Net::MACAddress mac{};
	std::size_t part = 0;
	std::size_t pos = 0;
	for (;;) {
		const std::size_t end = std::min(text.find(':', pos), text.size());
		if (part == mac.size())
			return std::nullopt;
		unsigned value = 0;
		const auto [stop, error] = std::from_chars(text.data() + pos, text.data() + end, value, 16);
		if (error != std::errc() || value > 255)
			return std::nullopt;
		mac[part++] = static_cast<uint8_t>(value);
		if (end == text.size())
			break;
		pos = end + 1;
	}
	if (part != mac.size())
		return std::nullopt;
	return mac;
}

std::unique_lock<std::recursive_mutex> LockBlocking(std::recursive_mutex& mutex) {
	std::unique_lock lock(mutex, std::try_to_lock);
	if (!lock.owns_lock()) {
		Core::BlockingSection blocking;
		lock.lock();
	}
	return lock;
}

uint32_t StackIPv4FromText(const std::string& text) {
	uint32_t word = 0;
	FNETStack::AddressFromText(FNETStack::FamilyIPv4, text.c_str(), reinterpret_cast<uint8_t*>(&word), sizeof word);
	return word;
}

} // namespace

// One registration of the interface in the stack, from a start to the next stop.
struct InterfaceImpl::RunningState {
	std::weak_ptr<InterfaceImpl> interface;
	std::shared_ptr<FNETInstance> instance;
	// Read and written by the stack, under its lock.
	Core::Util::Net::MACAddress mac{};
	std::atomic<bool> up{true};
	FNETStack::Interface record{};
	FNETStack::EthernetDriverRecord ethernet{};
	std::shared_ptr<TCPIP::SourceIdentifier> source;
	std::shared_ptr<TCPIP::NetworkIdentifier> network;
	std::shared_ptr<Communication::EthernetChannel> channel;
	std::shared_ptr<Communication::EthernetConnector> connector;

	FNETStack* Context() const noexcept { return instance->GetContext(); }

	static RunningState* Of(FNETStack::Interface* record) noexcept {
		if (record == nullptr || record->driverData == nullptr)
			return nullptr;
		return static_cast<RunningState*>(static_cast<FNETStack::EthernetDriverRecord*>(record->driverData)->ownerData);
	}
};

// The interface mutex and what leaves the stack while it is held: frames go out after the
// mutex is released (members are destroyed in reverse order).
struct InterfaceImpl::Access {
	std::optional<FNETInstance::DeferredSend> send;
	std::optional<FNETInstance::DeferredSend> sendNew;
	std::unique_lock<std::recursive_mutex> lock;
	InterfaceImpl& iface;
	const FNETInstance* sendFor = nullptr;

	explicit Access(const InterfaceImpl& i) : lock(LockBlocking(i.interfaceMutex)), iface(const_cast<InterfaceImpl&>(i)) {
		if (iface.running) {
			send.emplace(iface.running->instance);
			sendFor = iface.running->instance.get();
		}
	}
	RunningState* State() const noexcept { return iface.running.get(); }
};

namespace {

struct StackHooks {
	using State = InterfaceImpl::RunningState;

	static int Init(FNETStack*, FNETStack::Interface*, uint32_t, uint64_t) { return 0; }
	static int ReadMAC(FNETStack*, FNETStack::Interface* record, uint8_t* out, uint64_t length) {
		State* state = State::Of(record);
		if (state == nullptr || out == nullptr || length < state->mac.size())
			return -1;
		std::memcpy(out, state->mac.data(), state->mac.size());
		return 0;
	}
	static int WriteMAC(FNETStack*, FNETStack::Interface* record, const uint8_t* address) {
		State* state = State::Of(record);
		if (state == nullptr || address == nullptr)
			return -1;
		std::memcpy(state->mac.data(), address, state->mac.size());
		return 0;
	}
	static int LinkState(FNETStack*, FNETStack::Interface* record) {
		State* state = State::Of(record);
		return state != nullptr && state->up.load() ? 1 : 0;
	}
	static int Statistics(FNETStack*, FNETStack::Interface*, void*) { return -1; }
	static int PhyRead(FNETStack::Interface*, uint32_t, uint16_t*) { return -1; }
	static int PhyWrite(FNETStack::Interface*, uint32_t, uint16_t) { return -1; }
	static void MulticastFilter(FNETStack*, FNETStack::Interface*, const uint8_t*) {}

	// A frame the stack sends: queued in the instance's outbox (the stack lock is held).
	static void Output(FNETStack* context, FNETStack::Interface* record, FNETStack::NetBuffer* chain) {
		State* state = State::Of(record);
		if (state != nullptr && chain != nullptr && chain->total >= 14 && chain->total <= UINT16_MAX) {
			try {
				auto bytes = std::make_unique_for_overwrite<uint8_t[]>(chain->total);
				FNETStack::NetBufferCopyOut(chain, 0, -1, bytes.get());
				auto frame = std::make_shared<Frame>(state->source, state->network, bytes, chain->total, Runtime::Timestamp{});
				state->instance->Enqueue({state->interface, state->connector, std::move(frame)});
			} catch (...) {
				// Out of memory: the frame is lost as on a congested link.
			}
		}
		FNETStack::NetBufferFree(context, chain);
	}

	static constexpr FNETStack::PhyAccess phy{PhyRead, PhyWrite};
	static constexpr FNETStack::InterfaceType operations{1,
	                                                     6,
	                                                     Init,
	                                                     FNETStack::EthernetRelease,
	                                                     FNETStack::EthernetIPv4Output,
	                                                     FNETStack::EthernetAddressChanged,
	                                                     FNETStack::EthernetDrain,
	                                                     ReadMAC,
	                                                     WriteMAC,
	                                                     LinkState,
	                                                     Statistics,
	                                                     FNETStack::EthernetIPv4MulticastJoin,
	                                                     FNETStack::EthernetIPv4MulticastLeave,
	                                                     FNETStack::EthernetIPv6MulticastJoin,
	                                                     FNETStack::EthernetIPv6MulticastLeave,
	                                                     FNETStack::EthernetIPv6Output,
	                                                     &phy};
};

} // namespace

std::shared_ptr<Interface> Interface::New() { return std::make_shared<InterfaceImpl>(); }

std::shared_ptr<Interface> Interface::New(const Configuration& config) { return std::make_shared<InterfaceImpl>(config); }

InterfaceImpl::InterfaceImpl() { GenerateMACAddress(); }

InterfaceImpl::InterfaceImpl(const Configuration& config) : Interface(config) {
	if (config.macaddress().empty())
		GenerateMACAddress();
}

InterfaceImpl::~InterfaceImpl() {
	ReleaseCallbacks();
	ClearRunningState();
	connector.reset();
}

void InterfaceImpl::GenerateMACAddress() {
	const auto mac = Core::Util::Net::RandomizeMACAddress(MACBase, MACMask);
	Core::Object::WriterLock lock(configurationMutex, &onConfigurationMutation);
	configuration.set_macaddress(Core::Util::Net::MACAddressToString(mac));
}

std::vector<std::shared_ptr<NetworkImpl>> InterfaceImpl::NetworksOf(const Interface& iface) {
	std::vector<std::shared_ptr<NetworkImpl>> out;
	for (auto& parent : iface.Parents())
		if (auto network = std::dynamic_pointer_cast<NetworkImpl>(parent))
			out.push_back(std::move(network));
	return out;
}

std::shared_ptr<Network> InterfaceImpl::GetNetwork() const {
	auto networks = NetworksOf(*this);
	return networks.size() == 1 ? networks.front() : nullptr;
}

void InterfaceImpl::ComponentStart() {
	Access access(*this);
	NewRunningState(access);
}

void InterfaceImpl::ComponentStop() {
	Access access(*this);
	ClearRunningState(access);
}

void InterfaceImpl::ClearRunningState() {
	Access access(*this);
	ClearRunningState(access);
}

void InterfaceImpl::ClearRunningState(Access& access) {
	auto* state = access.State();
	if (state == nullptr)
		return;
	if (connector)
		connector->AttachToChannel(nullptr, false);
	// Once the record is out of the stack no output refers to the running state any more.
	FNETStack::InterfaceRemove(state->Context(), &state->record);
	running.reset();
}

void InterfaceImpl::NewRunningState(Access& access) {
	ClearRunningState(access);
	const auto networks = NetworksOf(*this);
	if (networks.empty())
		throw std::runtime_error("Interface " + ID() + " not attached to a network");
	if (networks.size() > 1)
		throw std::runtime_error("Interface " + ID() + " is attached to too many networks");
	auto instance = networks.front()->GetStackInstance();
	if (!instance)
		throw std::runtime_error("Interface " + ID() + " has no TCP/IP stack: its network is not initialized");

	auto self = std::static_pointer_cast<InterfaceImpl>(shared_from_this());
	auto state = std::make_unique<RunningState>();
	state->interface = self;
	state->instance = instance;
	state->network = std::make_shared<TCPIP::NetworkIdentifier>(self, ID());
	state->source = std::make_shared<TCPIP::SourceIdentifier>(self, ID());

	// The references are resolved with no configuration lock held.
	const Configuration config = CopyConfiguration();
	if (config.has_channel() && !config.channel().ref().empty()) {
		auto resolver = GetResolver();
		if (!resolver)
			throw Core::ResolverObject::UninitializedException();
		try {
			state->channel = Core::ResolveReference<Communication::EthernetChannel>(*resolver, config.channel());
		} catch (const Core::Resolver::ObjectNotFoundException&) {
		}
	}
	if (state->channel) {
		if (!connector) {
			auto created = Communication::EthernetConnector::New();
			created->Initialize(GetApplication(), ID() + " Connector");
			std::weak_ptr<InterfaceImpl> weak = self;
			created->Ingress = Communication::Connector::IngressFunction(
			    [weak](const Communication::Connector::Event& event) {
				    auto frame = Frames::InterfaceCast<Frames::Frame>(event);
				    if (!frame)
					    return IngressActions::Ignored;
				    auto iface = weak.lock();
				    return iface ? iface->Ingress(frame) : IngressActions::Rejected;
			    });
			LinkChild(created);
			connector = std::move(created);
		}
		connector->AttachToChannel(state->channel, false);
		state->connector = connector;
	}

	FNETStack::CopyString(state->record.name, ID().c_str(), sizeof state->record.name);
	state->record.mtu = InterfaceMTU;
	state->record.driverData = &state->ethernet;
	state->record.type = &StackHooks::operations;
	state->ethernet.ownerData = state.get();
	state->ethernet.frameOutput = StackHooks::Output;
	state->ethernet.multicastAdd = StackHooks::MulticastFilter;
	state->ethernet.multicastRemove = StackHooks::MulticastFilter;

	const auto mac = ParseMACAddress(config.macaddress());
	if (!mac)
		throw std::runtime_error("Could not parse MAC address for interface " + ID());
	state->mac = *mac;
	// Frames of the new stack registration leave after the interface mutex is released.
	if (access.sendFor != instance.get() && !access.sendNew)
		access.sendNew.emplace(instance);
	FNETStack* context = instance->GetContext();
	if (FNETStack::InterfaceAdd(context, &state->record, mac->data(), mac->size()) != 0)
		throw std::runtime_error("Could not create resources for interface " + ID());
	if (config.has_ipv4()) {
		FNETStack::InterfaceSetIPv4Address(context, &state->record, StackIPv4FromText(config.ipv4().address()),
		                                   StackIPv4FromText(config.ipv4().netmask()));
		if (!config.ipv4().gateway().empty())
			FNETStack::InterfaceSetGateway(context, &state->record, StackIPv4FromText(config.ipv4().gateway()));
	}
	if (config.has_ipv6()) {
		Core::IPv6Address address = Core::IPv6Address::Unspecified;
		address.ApplyString(config.ipv6().address());
		const auto bytes = AddressToStackIPv6(address);
		FNETStack::InterfaceAddIPv6AddressWith(context, &state->record, bytes.data(), 0, 64, 0xFFFFFFFFu);
	}
	running = std::move(state);
}

void InterfaceImpl::Attach(const std::shared_ptr<Communication::EthernetChannel>& channel) {
	if (!channel)
		throw std::invalid_argument("No Ethernet channel to attach interface " + ID() + " to");
	const std::string uri = channel->URITo(false);
	{
		auto lock = LockConfigurationWrite();
		configuration.mutable_channel()->set_ref(uri);
	}
	Access access(*this);
	if (Running())
		NewRunningState(access);
}

void InterfaceImpl::Detach() {
	{
		auto lock = LockConfigurationWrite();
		configuration.clear_channel();
	}
	Access access(*this);
	ClearRunningState(access);
}

std::shared_ptr<Communication::EthernetChannel> InterfaceImpl::GetAttachedChannel() const {
	Access access(*this);
	return access.State() ? access.State()->channel : nullptr;
}

Interface::IngressActions InterfaceImpl::Ingress(const std::shared_ptr<Frames::Frame>& frame) {
	if (!frame || frame->GetType().GetEnum() != Frames::FrameType::Ethernet)
		return IngressActions::Rejected;
	Access access(*this);
	auto* state = access.State();
	if (state == nullptr)
		return IngressActions::Rejected;
	const auto source = frame->GetSource();
	if (source && source.get() == state->source.get())
		return IngressActions::Rejected;
	const Core::BytesView data = frame->PeekData();
	if (data.empty())
		return IngressActions::Rejected;
	// One IEEE 802.1Q tag is taken out; the stack reads untagged Ethernet II only.
	std::vector<uint8_t> untagged;
	const uint8_t* bytes = data.data();
	std::size_t length = data.size();
	if (length > 17 && bytes[12] == 0x81 && bytes[13] == 0x00) {
		untagged.reserve(length - 4);
		untagged.insert(untagged.end(), bytes, bytes + 12);
		untagged.insert(untagged.end(), bytes + 16, bytes + length);
		bytes = untagged.data();
		length = untagged.size();
	}
	if (length > UINT16_MAX)
		return IngressActions::Rejected;
	FNETStack* context = state->Context();
	FNETStack::Lock(context);
	FNETStack::SectionEnter(context);
	FNETStack::EthernetInput(context, &state->record, bytes, length);
	FNETStack::SectionLeave(context);
	FNETStack::Unlock(context);
	return IngressActions::Received;
}

void InterfaceImpl::SendFrame(const FNETInstance::Outgoing& outgoing) {
	auto iface = outgoing.interface.lock();
	if (!iface || !outgoing.frame)
		return;
	std::shared_ptr<Frames::Frame> frame = outgoing.frame;
	if (outgoing.connector && outgoing.connector->Egress)
		outgoing.connector->Egress(frame);
	iface->OnEgress()(frame);
}

// ------------------------------------------------------------------ addresses

bool InterfaceImpl::GetUp() const {
	Access access(*this);
	return access.State() != nullptr && access.State()->up.load();
}

void InterfaceImpl::SetUp(bool up) {
	Access access(*this);
	if (auto* state = access.State())
		state->up.store(up);
}

std::string InterfaceImpl::GetMACAddress() const {
	Access access(*this);
	auto* state = access.State();
	if (state == nullptr)
		return {};
	FNETStack::Lock(state->Context());
	const auto mac = state->mac;
	FNETStack::Unlock(state->Context());
	return Core::Util::Net::MACAddressToString(mac);
}

Core::IPv4Address InterfaceImpl::GetIPv4Address() const {
	Access access(*this);
	auto* state = access.State();
	return state ? Core::IPv4Address(FNETStack::InterfaceGetIPv4Address(state->Context(), &state->record))
	             : Core::IPv4Address::Any;
}

Core::IPv4Address InterfaceImpl::GetIPv4Netmask() const {
	Access access(*this);
	auto* state = access.State();
	return state ? Core::IPv4Address(FNETStack::InterfaceGetSubnetMask(state->Context(), &state->record))
	             : Core::IPv4Address::Any;
}

Core::IPv4Address InterfaceImpl::GetIPv4Gateway() const {
	Access access(*this);
	auto* state = access.State();
	return state ? Core::IPv4Address(FNETStack::InterfaceGetGateway(state->Context(), &state->record))
	             : Core::IPv4Address::Any;
}

void InterfaceImpl::SetIPv4Address(const Core::IPv4Address& address) {
	{
		auto lock = LockConfigurationWrite();
		configuration.mutable_ipv4()->set_address(address.ToString());
	}
	Access access(*this);
	if (auto* state = access.State()) {
		FNETStack* context = state->Context();
		FNETStack::InterfaceSetIPv4Address(context, &state->record, AddressToStackIPv4(address),
		                                   FNETStack::InterfaceGetSubnetMask(context, &state->record));
	}
}

void InterfaceImpl::SetIPv4Netmask(const Core::IPv4Address& netmask) {
	{
		auto lock = LockConfigurationWrite();
		configuration.mutable_ipv4()->set_netmask(netmask.ToString());
	}
	Access access(*this);
	if (auto* state = access.State()) {
		FNETStack* context = state->Context();
		FNETStack::InterfaceSetIPv4Address(context, &state->record, FNETStack::InterfaceGetIPv4Address(context, &state->record),
		                                   AddressToStackIPv4(netmask));
	}
}

void InterfaceImpl::SetIPv4Gateway(const Core::IPv4Address& gateway) {
	{
		auto lock = LockConfigurationWrite();
		configuration.mutable_ipv4()->set_gateway(gateway.ToString());
	}
	Access access(*this);
	if (auto* state = access.State())
		FNETStack::InterfaceSetGateway(state->Context(), &state->record, AddressToStackIPv4(gateway));
}

bool InterfaceImpl::BindToIPv6Address(const Core::IPv6Address& address) {
	{
		auto lock = LockConfigurationWrite();
		configuration.mutable_ipv6()->set_address(address.ToString());
	}
	Access access(*this);
	auto* state = access.State();
	if (state == nullptr)
		return false;
	const auto bytes = AddressToStackIPv6(address);
	return FNETStack::InterfaceAddIPv6AddressWith(state->Context(), &state->record, bytes.data(), 0, 64, 0xFFFFFFFFu) == 0;
}

bool InterfaceImpl::AutoconfigureIPv6Address(const Core::IPv6Address& prefix) {
	Access access(*this);
	auto* state = access.State();
	if (state == nullptr)
		return false;
	const auto bytes = AddressToStackIPv6(prefix);
	return FNETStack::InterfaceAddIPv6AddressWith(state->Context(), &state->record, bytes.data(), 1, 64, 0xFFFFFFFFu) == 0;
}

uint32_t InterfaceImpl::GetInterfaceID() const {
	Access access(*this);
	auto* state = access.State();
	return state ? FNETStack::InterfaceGetScopeId(state->Context(), &state->record) : 0;
}

// ------------------------------------------------------------------ ARP table

std::optional<uint32_t> InterfaceImpl::ARPAddress(const std::string& ip) {
	Core::IPAddress address;
	if (!address.ApplyString(ip))
		return std::nullopt;
	const auto [result, v4] = address.IPv4();
	if (result == Core::IPAddress::CastFailure)
		return std::nullopt;
	return v4.UInt();
}

void InterfaceImpl::ClearARPTable() {
	Access access(*this);
	if (auto* state = access.State())
		FNETStack::ArpFlush(state->Context(), &state->record);
}

template <typename R, typename Use>
R InterfaceImpl::WithARPAddress(const std::string& ip, R idle, const std::string& invalid, Use&& use) {
	Access access(*this);
	auto* state = access.State();
	if (state == nullptr)
		return idle;
	const auto address = ARPAddress(ip);
	if (!address)
		throw std::runtime_error(invalid + " on " + ID());
	return use(state->Context(), &state->record, *address);
}

void InterfaceImpl::AddARPEntry(const std::string& ip, const std::string& mac) {
	WithARPAddress(ip, 0, "Could not add invalid ARP entry " + ip + " -> " + mac,
	               [&](FNETStack* context, FNETStack::Interface* record, uint32_t address) {
		               uint8_t bytes[6];
		               if (FNETStack::MacFromText(mac.c_str(), bytes) != 0)
			               throw std::runtime_error("Could not add ARP entry " + ip + " -> " + mac + " on " + ID());
		               return FNETStack::ArpAdd(context, record, address, bytes);
	               });
}

bool InterfaceImpl::RemoveARPEntry(const std::string& ip) {
	return WithARPAddress(ip, false, "Could not remove invalid ARP entry " + ip,
	                      [](FNETStack* context, FNETStack::Interface* record, uint32_t address) {
		                      return FNETStack::ArpDelete(context, record, address) == 1;
	                      });
}

void InterfaceImpl::SendARPRequest(const std::string& ip) {
	WithARPAddress(ip, 0, "Could not send ARP request to invalid IP " + ip,
	               [](FNETStack* context, FNETStack::Interface* record, uint32_t address) {
		               FNETStack::ArpRequest(context, record, address);
		               return 0;
	               });
}

std::string InterfaceImpl::GetARPTableEntry(const std::string& ip) {
	return WithARPAddress(ip, std::string(), "Could not get ARP table entry for invalid IP " + ip,
	                      [&](FNETStack* context, FNETStack::Interface* record, uint32_t address) {
		                      uint8_t mac[6];
		                      FNETStack::Lock(context);
		                      const int found = FNETStack::ArpLookup(context, record, address, mac);
		                      FNETStack::Unlock(context);
		                      if (found != 1)
			                      throw std::runtime_error("No resolved ARP table entry for " + ip + " on " + ID());
		                      char text[18];
		                      return std::string(FNETStack::MacToText(mac, text));
	                      });
}

} // namespace TCPIP
