#include "TCPIP/SocketImpl.h"

#include "Core/Event.h"
#include "TCPIP/AddressConversions.h"
#include "TCPIP/FNETInstance.h"
#include "TCPIP/Interface.h"
#include "TCPIP/NetworkImpl.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace TCPIP {

namespace {

constexpr const char* ClosedOrExpired = "Socket closed or network expired";
constexpr uint32_t LingerOption = 3, StateOption = 7, ReceiveQueuedOption = 10, NoDelayOption = 16;
constexpr uint32_t JoinIPv4 = 25, LeaveIPv4 = 26, JoinIPv6 = 29, LeaveIPv6 = 30;

// The stack's family number: an unspecified family opens a socket of either family.
uint32_t StackFamily(AddressFamily family) {
	return family == AddressFamily::Unspecified ? FNETStack::FamilyAny : static_cast<uint32_t>(family);
}

uint64_t RecordLength(AddressFamily family) { return family == AddressFamily::IPv4 ? 12 : 24; }

bool IsIPFamily(AddressFamily family) { return family == AddressFamily::IPv4 || family == AddressFamily::IPv6; }

uint16_t Port(const FNETStack::SocketAddress& address) {
	return static_cast<uint16_t>(FNETStack::HostToNet16(address.port));
}

Core::IPAddress AddressOf(AddressFamily family, const FNETStack::SocketAddress& address) {
	if (family == AddressFamily::IPv4) {
		uint32_t word;
		std::memcpy(&word, address.address, 4);
		return AddressFromStackIPv4(word);
	}
	return AddressFromStackIPv6(address.address);
}

enum class Purpose { Bind, Connect, SendTo };

// The stack's record for the text, port and interface; false when the text is not accepted.
bool BuildAddress(AddressFamily family, Purpose purpose, const std::string& text, std::optional<uint16_t> port,
                  const std::shared_ptr<Interface>& iface, FNETStack::SocketAddress& out, uint64_t& length) {
	out = FNETStack::SocketAddress{};
	if (family == AddressFamily::Unspecified && purpose == Purpose::Connect)
		family = AddressFamily::IPv4;
	if (port)
		out.port = static_cast<uint16_t>(FNETStack::HostToNet16(*port));
	if (iface)
		out.scopeId = iface->GetInterfaceID();
	switch (family) {
	case AddressFamily::IPv4: {
		out.family = FNETStack::FamilyIPv4;
		length = 12;
		if (text.empty())
			return true;
		Core::IPv4Address address(0u);
		if (!address.ApplyString(text))
			return false;
		const uint32_t word = AddressToStackIPv4(address);
		std::memcpy(out.address, &word, 4);
		return true;
	}
	case AddressFamily::IPv6: {
		out.family = FNETStack::FamilyIPv6;
		length = 24;
		if (text.empty())
			return true;
		Core::IPv6Address address(Core::IPv6Address::Unspecified);
		if (!address.ApplyString(text))
			return false;
		const auto bytes = AddressToStackIPv6(address);
		std::memcpy(out.address, bytes.data(), 16);
		return true;
	}
	case AddressFamily::Unspecified:
		out.family = FNETStack::FamilyAny;
		length = 24;
		return text.empty();
	}
	return false;
}

} // namespace

// One stack call: the network and its stack instance held, the stack's lock taken and the
// handle read under it. Throws "Socket closed or network expired" when the network (or its
// stack) is gone, or the handle is null where one is needed. The lock is released, and the
// frames the call queued are sent, when the call ends.
class SocketImpl::Call {
public:
	Call(SocketImpl& socket, bool needHandle) : network(socket.network.lock()) {
		if (network)
			instance = network->GetStackInstance();
		if (!instance)
			throw Exception(ClosedOrExpired);
		context = instance->GetContext();
		FNETStack::Lock(context);
		locked = true;
		handle = socket.handle.load(std::memory_order_acquire);
		if (needHandle && handle == nullptr) {
			Release();
			throw Exception(ClosedOrExpired);
		}
	}
	~Call() { Release(); }
	Call(const Call&) = delete;
	Call& operator=(const Call&) = delete;

	void Release() noexcept {
		if (locked) {
			locked = false;
			FNETStack::Unlock(context);
		}
	}
	// Throws the stack's last error.
	[[noreturn]] void Fail() {
		const int32_t code = -FNETStack::LastError(context);
		Release();
		throw Exception(code);
	}
	void Check(int result) {
		if (result != 0)
			Fail();
	}

	std::shared_ptr<NetworkImpl> network;
	std::shared_ptr<FNETInstance> instance;
	FNETStack* context = nullptr;
	FNETStack::SocketHandle handle = nullptr;

private:
	bool locked = false;
};

bool SocketImpl::EndpointKey::operator<(const EndpointKey& other) const noexcept {
	if (const int32_t c = source.Compare(other.source))
		return c < 0;
	if (sourcePort != other.sourcePort)
		return sourcePort < other.sourcePort;
	return destination.Compare(other.destination) < 0;
}

SocketImpl::SocketImpl(const std::shared_ptr<NetworkImpl>& network, AddressFamily family, SocketType type,
                       uint16_t protocol)
    : network(network), family(family), type(type), protocol(protocol) {
	Call call(*this, false);
	auto created = FNETStack::SocketOpen(call.context, StackFamily(family), static_cast<uint32_t>(type), protocol);
	if (created == nullptr)
		call.Fail();
	handle.store(created, std::memory_order_release);
}

SocketImpl::SocketImpl(const std::shared_ptr<NetworkImpl>& network, AddressFamily family, SocketType type,
                       uint16_t protocol, FNETStack::SocketHandle accepted)
    : network(network), handle(accepted), family(family), type(type), protocol(protocol) {}

SocketImpl::~SocketImpl() {
	if (!IsClosed())
		CloseQuietly();
}

void SocketImpl::Bind(const std::string& address, std::optional<uint16_t> port, const std::shared_ptr<Interface>& iface) {
	FNETStack::SocketAddress record;
	uint64_t length = 0;
	if (!BuildAddress(family, Purpose::Bind, address, port, iface, record, length))
		throw Exception("Unable to bind to " + address);
	Call call(*this, true);
	call.Check(FNETStack::SocketBind(call.context, call.handle, &record, length));
}

void SocketImpl::Listen(int maxIncomingConnections) {
	Call call(*this, true);
	call.Check(FNETStack::SocketListen(call.context, call.handle,
	                                   static_cast<uint64_t>(std::max(maxIncomingConnections, 0))));
}

std::optional<Socket::Accepted> SocketImpl::Accept() {
	if (!IsIPFamily(family) && family != AddressFamily::Unspecified)
		throw Exception("Unable to accept");
	Call call(*this, true);
	FNETStack::SocketAddress peer{};
	uint64_t length = RecordLength(family);
	auto accepted = FNETStack::SocketAccept(call.context, call.handle, &peer, &length);
	if (accepted == nullptr) {
		if (FNETStack::LastError(call.context) == FNETStack::NoConnection)
			return std::nullopt;
		call.Fail();
	}
	// Owned at once, so that nothing below can leak the stack's socket.
	auto socket = std::make_shared<SocketImpl>(call.network, family, type, protocol, accepted);
	// The address the connection arrived on (a listener bound to any address names none).
	FNETStack::SocketAddress local{};
	uint64_t localLength = RecordLength(family);
	const bool localKnown = IsIPFamily(family) &&
	                        FNETStack::SocketGetName(call.context, accepted, &local, &localLength) == 0 &&
	                        !FNETStack::AddressIsUnspecified(&local);
	call.Release();
	Accepted result{socket, nullptr};
	if (IsIPFamily(family)) {
		const auto [host, port] = LocalName();
		std::string_view text = host;
		if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
			text = text.substr(1, text.size() - 2);
		result.Endpoint = std::make_shared<TCPUDPEndpoint>(GetIPVersion(), IPProtocol::TCP, AddressOf(family, peer),
		                                                   Port(peer),
		                                                   localKnown ? AddressOf(family, local) : Core::IPAddress(text),
		                                                   port);
	}
	return result;
}

void SocketImpl::Connect(const std::string& address, uint16_t port, const std::shared_ptr<Interface>& iface) {
	FNETStack::SocketAddress record;
	uint64_t length = 0;
	if (!BuildAddress(family, Purpose::Connect, address, port, iface, record, length))
		throw Exception("Unable to connect to " + address);
	Call call(*this, true);
	call.Check(FNETStack::SocketConnect(call.context, call.handle, &record, length));
}

std::optional<uint64_t> SocketImpl::ReadySize(Call& call, uint64_t maxReceiveSize) {
	FNETStack::PollEntry entry{call.handle, FNETStack::PollReadable | FNETStack::PollError, 0};
	if (FNETStack::SocketPoll(call.context, &entry, 1) <= 0)
		return std::nullopt;
	// Never more than is queued: a large maximum costs no large buffer.
	uint64_t queued = 0, size = sizeof queued;
	if (FNETStack::SocketGetOption(call.context, call.handle, FNETStack::SocketLevel, ReceiveQueuedOption, &queued,
	                               &size) == 0 &&
	    queued != 0)
		return std::min(maxReceiveSize, queued);
	return maxReceiveSize;
}

std::optional<Core::BytesView> SocketImpl::Receive(uint64_t maxReceiveSize) {
	Call call(*this, true);
	const auto size = ReadySize(call, maxReceiveSize);
	if (!size)
		return std::nullopt;
	auto buffer = std::make_shared_for_overwrite<uint8_t[]>(*size);
	const int count = FNETStack::SocketReceive(call.context, call.handle, buffer.get(), *size, 0);
	if (count < 0)
		call.Fail();
	if (count == 0)
		return std::nullopt;
	return Core::BytesView(buffer, buffer.get(), static_cast<size_t>(count));
}

std::optional<Core::BytesView> SocketImpl::Receive(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) {
	Call call(*this, true);
	const int count = FNETStack::SocketReceive(call.context, call.handle, buffer, size, 0);
	if (count < 0)
		call.Fail();
	if (count == 0)
		return std::nullopt;
	return Core::BytesView(std::move(owner), buffer, static_cast<size_t>(count));
}

std::optional<Socket::ReceivedFrom> SocketImpl::ReceiveFrom(uint64_t maxReceiveSize) {
	std::optional<uint64_t> size;
	{
		Call call(*this, true);
		size = ReadySize(call, maxReceiveSize);
	}
	if (!size)
		return std::nullopt;
	auto buffer = std::make_shared_for_overwrite<uint8_t[]>(*size);
	return ReadFrom(buffer.get(), *size, buffer);
}

std::optional<Socket::ReceivedFrom> SocketImpl::ReceiveFrom(uint8_t* buffer, uint64_t size,
                                                              std::shared_ptr<const void> owner) {
	return ReadFrom(buffer, size, std::move(owner));
}

std::optional<Socket::ReceivedFrom> SocketImpl::ReadFrom(uint8_t* buffer, uint64_t size,
                                                           std::shared_ptr<const void> owner) {
	if (!IsIPFamily(family) && family != AddressFamily::Unspecified)
		throw Exception("Unable to receive from address");
	FNETStack::SocketAddress source{}, destination{};
	int count;
	{
		Call call(*this, true);
		uint64_t sourceLength = sizeof source, destinationLength = sizeof destination;
		count = FNETStack::SocketReceiveFrom(call.context, call.handle, buffer, size, 0, &source, &sourceLength,
		                                     &destination, &destinationLength);
		if (count < 0)
			call.Fail();
	}
	if (count == 0)
		return std::nullopt;
	ReceivedFrom result{Core::BytesView(std::move(owner), buffer, static_cast<size_t>(count)), nullptr};
	if (IsIPFamily(family))
		result.Endpoint = CachedEndpoint({AddressOf(family, source), Port(source), AddressOf(family, destination)},
		                                 GetIPVersion());
	return result;
}

std::shared_ptr<TCPUDPEndpoint> SocketImpl::CachedEndpoint(const EndpointKey& key, Core::IPVersion version) {
	{
		std::lock_guard lock(mutex);
		if (auto found = endpoints.find(key); found != endpoints.end()) {
			endpointOrder.splice(endpointOrder.begin(), endpointOrder, found->second);
			return found->second->second;
		}
	}
	// The local port comes from a stack call, made with the mutex released.
	const uint16_t port = LocalName().second;
	const IPProtocol proto = protocol == static_cast<uint16_t>(Protocol::TCP) ? IPProtocol::TCP : IPProtocol::UDP;
	auto endpoint = std::make_shared<TCPUDPEndpoint>(version, proto, key.source, key.sourcePort, key.destination, port);
	std::lock_guard lock(mutex);
	if (auto found = endpoints.find(key); found != endpoints.end()) {
		endpointOrder.splice(endpointOrder.begin(), endpointOrder, found->second);
		return found->second->second;
	}
	endpointOrder.emplace_front(key, endpoint);
	endpoints.emplace(key, endpointOrder.begin());
	if (endpointOrder.size() > EndpointCacheLimit) {
		endpoints.erase(endpointOrder.back().first);
		endpointOrder.pop_back();
	}
	return endpoint;
}

std::size_t SocketImpl::CachedEndpoints() {
	std::lock_guard lock(mutex);
	return endpoints.size();
}

std::pair<std::string, uint16_t> SocketImpl::LocalName() {
	return localName.Get([this] { return GetName(); });
}

uint64_t SocketImpl::Send(const Core::BytesView& data, bool outOfBand) {
	Call call(*this, false);
	const int count = FNETStack::SocketSend(call.context, call.handle, data.data(), data.size(),
	                                        outOfBand ? FNETStack::MessageOutOfBand : 0);
	if (count < 0)
		call.Fail();
	return static_cast<uint64_t>(count);
}

uint64_t SocketImpl::SendTo(const Core::BytesView& data, const std::string& address, std::optional<uint16_t> port,
                            bool outOfBand, const std::shared_ptr<Interface>& iface) {
	FNETStack::SocketAddress record;
	uint64_t length = 0;
	if (!BuildAddress(family, Purpose::SendTo, address, port, iface, record, length))
		throw Exception("Unable to send to " + address);
	Call call(*this, true);
	const int count = FNETStack::SocketSendTo(call.context, call.handle, data.data(), data.size(),
	                                          outOfBand ? FNETStack::MessageOutOfBand : 0, &record, length);
	if (count < 0)
		call.Fail();
	return static_cast<uint64_t>(count);
}

void SocketImpl::Shutdown(bool readDisabled, bool writeDisabled) {
	const uint32_t how = readDisabled && !writeDisabled ? 1 : !readDisabled && writeDisabled ? 2 : 3;
	Call call(*this, true);
	call.Check(FNETStack::SocketShutdown(call.context, call.handle, how));
}

void SocketImpl::Close() {
	Call call(*this, true);
	call.Check(FNETStack::SocketClose(call.context, call.handle));
	handle.store(nullptr, std::memory_order_release);
}

std::string SocketImpl::GetName() { return Name(FNETStack::SocketGetName); }

std::string SocketImpl::GetPeerName() { return Name(FNETStack::SocketGetPeerName); }

std::string SocketImpl::Name(int (*query)(FNETStack*, FNETStack::SocketHandle, FNETStack::SocketAddress*, uint64_t*)) {
	Call call(*this, true);
	if (family == AddressFamily::Unspecified)
		return {};
	if (!IsIPFamily(family)) {
		call.Release();
		throw Exception("Unable to get socket name");
	}
	FNETStack::SocketAddress name{};
	uint64_t length = RecordLength(family);
	call.Check(query(call.context, call.handle, &name, &length));
	call.Release();
	return AddressOf(family, name).ToString(Port(name));
}

void SocketImpl::Membership(const std::string& address, const std::shared_ptr<Interface>& iface, bool join) {
	if (protocol != static_cast<uint16_t>(Protocol::UDP))
		throw Exception(ClosedOrExpired);
	// The stack takes the interface by its index (0: its default interface).
	const uint32_t index = iface ? iface->GetInterfaceID() : 0;
	Call call(*this, true);
	if (family == AddressFamily::IPv4) {
		Core::IPv4Address group(0u);
		if (!address.empty() && !group.ApplyString(address))
			call.Fail();
		uint8_t request[8];
		const uint32_t word = address.empty() ? 0 : AddressToStackIPv4(group);
		std::memcpy(request, &word, 4);
		std::memcpy(request + 4, &index, 4);
		call.Check(FNETStack::SocketSetOption(call.context, call.handle, FNETStack::IPv4Level, join ? JoinIPv4 : LeaveIPv4,
		                                      request, sizeof request));
	} else if (family == AddressFamily::IPv6) {
		Core::IPv6Address group(Core::IPv6Address::Unspecified);
		if (!group.ApplyString(address))
			call.Fail();
		uint8_t request[20];
		const auto bytes = AddressToStackIPv6(group);
		std::memcpy(request, bytes.data(), 16);
		std::memcpy(request + 16, &index, 4);
		call.Check(FNETStack::SocketSetOption(call.context, call.handle, FNETStack::IPv6Level, join ? JoinIPv6 : LeaveIPv6,
		                                      request, sizeof request));
	} else {
		call.Fail();
	}
}

void SocketImpl::AddMulticastMembership(const std::string& address, const std::shared_ptr<Interface>& iface) {
	Membership(address, iface, true);
}

void SocketImpl::DropMulticastMembership(const std::string& address, const std::shared_ptr<Interface>& iface) {
	Membership(address, iface, false);
}

std::chrono::milliseconds SocketImpl::GetReceiveTimeout() { throw std::runtime_error("GetReceiveTimeout not implemented"); }
void SocketImpl::SetReceiveTimeout(std::chrono::milliseconds) { throw std::runtime_error("SetReceiveTimeout not implemented"); }
std::chrono::milliseconds SocketImpl::GetSendTimeout() { throw std::runtime_error("GetSendTimeout not implemented"); }
void SocketImpl::SetSendTimeout(std::chrono::milliseconds) { throw std::runtime_error("SetSendTimeout not implemented"); }
void SocketImpl::GetKeepAlive(int&, int&, int&, int&) { throw std::runtime_error("GetKeepAlive not implemented"); }
void SocketImpl::SetKeepAlive(bool, int, int, int) { throw std::runtime_error("SetKeepAlive not implemented"); }

void SocketImpl::ReadLinger(Call& call, uint32_t& enabled, uint16_t& seconds) {
	uint8_t record[8] = {};
	uint64_t length = sizeof record;
	call.Check(FNETStack::SocketGetOption(call.context, call.handle, FNETStack::SocketLevel, LingerOption, record, &length));
	std::memcpy(&enabled, record, 4);
	std::memcpy(&seconds, record + 4, 2);
}

bool SocketImpl::GetLinger() {
	Call call(*this, true);
	uint32_t enabled;
	uint16_t seconds;
	ReadLinger(call, enabled, seconds);
	return enabled == 1;
}

std::chrono::seconds SocketImpl::GetLingerTime() {
	Call call(*this, true);
	uint32_t enabled;
	uint16_t seconds;
	ReadLinger(call, enabled, seconds);
	return std::chrono::seconds(seconds);
}

namespace {
void WriteLinger(uint8_t (&record)[8], uint32_t enabled, uint16_t seconds) {
	std::memset(record, 0, sizeof record);
	std::memcpy(record, &enabled, 4);
	std::memcpy(record + 4, &seconds, 2);
}
} // namespace

void SocketImpl::SetLinger(bool linger) {
	Call call(*this, true);
	uint32_t enabled;
	uint16_t seconds;
	ReadLinger(call, enabled, seconds);
	uint8_t record[8];
	WriteLinger(record, linger ? 1 : 0, seconds);
	call.Check(FNETStack::SocketSetOption(call.context, call.handle, FNETStack::SocketLevel, LingerOption, record, sizeof record));
}

void SocketImpl::SetLingerTime(std::chrono::seconds time) {
	Call call(*this, true);
	uint32_t enabled;
	uint16_t seconds;
	ReadLinger(call, enabled, seconds);
	if (time.count() < 0 || time.count() > 65535)
		call.Fail();
	uint8_t record[8];
	WriteLinger(record, enabled, static_cast<uint16_t>(time.count()));
	call.Check(FNETStack::SocketSetOption(call.context, call.handle, FNETStack::SocketLevel, LingerOption, record, sizeof record));
}

bool SocketImpl::GetNoDelay() {
	Call call(*this, true);
	uint32_t value = 0;
	uint64_t length = sizeof value;
	call.Check(FNETStack::SocketGetOption(call.context, call.handle, FNETStack::TcpLevel, NoDelayOption, &value, &length));
	return value == 1;
}

void SocketImpl::SetNoDelay(bool noDelay) {
	Call call(*this, true);
	const uint32_t value = noDelay ? 1 : 0;
	call.Check(FNETStack::SocketSetOption(call.context, call.handle, FNETStack::TcpLevel, NoDelayOption, &value, sizeof value));
}

Core::Event& SocketImpl::GetActivityEvent() {
	auto owner = network.lock();
	if (!owner)
		throw Exception(ClosedOrExpired);
	return owner->GetActivityEvent();
}

Core::IPVersion SocketImpl::GetIPVersion() const {
	if (family == AddressFamily::IPv4)
		return Core::IPVersion::IPv4;
	if (family == AddressFamily::IPv6)
		return Core::IPVersion::IPv6;
	throw Exception("Not an IP socket");
}

IPProtocol SocketImpl::GetIPProtocol() const {
	if (protocol == static_cast<uint16_t>(Protocol::TCP))
		return IPProtocol::TCP;
	if (protocol == static_cast<uint16_t>(Protocol::UDP))
		return IPProtocol::UDP;
	throw Exception("Not an IP socket");
}

Socket::State SocketImpl::GetState() {
	Call call(*this, true);
	uint32_t value = 0;
	uint64_t length = sizeof value;
	call.Check(FNETStack::SocketGetOption(call.context, call.handle, FNETStack::SocketLevel, StateOption, &value, &length));
	return static_cast<State>(value);
}

} // namespace TCPIP
