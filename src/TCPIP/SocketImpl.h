#pragma once

#include "TCPIP/FNETStack/FNETStack.h"
#include "TCPIP/Socket.h"
#include "TCPIP/SocketLocalName.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>

namespace TCPIP {

class NetworkImpl;

// A socket of the embedded stack of a simulated network. It keeps the network only weakly and
// takes the network's stack instance for every call, so once the network is gone every call
// but IsClosed, GetIPVersion and GetIPProtocol throws "Socket closed or network expired".
//
// Any thread may call a socket, several at once: each call reads the stack handle and makes
// its stack call while holding the stack's lock, and Close clears the handle under that lock,
// so a close never pulls a handle from under a running call (nor lets it reach a socket that
// reused the handle's slot). The frames a call sends leave when the call lets go of the lock.
// The caches (local name, endpoints) have mutexes of their own; no stack call is made under them.
//
// ReceiveFrom hands out one shared endpoint per (sender address, sender port, local address),
// the most recently used EndpointCacheLimit of them kept; an older key gets a new endpoint.
// Accept gives each connection a new endpoint from the peer to the local address the
// connection arrived on and the listener's port.
class SocketImpl final : public Socket {
public:
	static constexpr std::size_t EndpointCacheLimit = 1024;

	// A new socket of the network's stack; Socket::Exception with the stack's code when the
	// stack refuses it.
	SocketImpl(const std::shared_ptr<NetworkImpl>& network, AddressFamily family, SocketType type, uint16_t protocol);
	// Wraps a handle the stack accepted.
	SocketImpl(const std::shared_ptr<NetworkImpl>& network, AddressFamily family, SocketType type, uint16_t protocol,
	           FNETStack::SocketHandle handle);
	// Shuts down and closes a socket still open; never throws.
	~SocketImpl() override;

	const std::type_info& GetTypeInfo() const override { return typeid(Socket); }
	const void* GetMostDerived() const override { return static_cast<const Socket*>(this); }

	void Bind(const std::string& address, std::optional<uint16_t> port, const std::shared_ptr<Interface>& iface) override;
	void Listen(int maxIncomingConnections) override;
	std::optional<Accepted> Accept() override;
	void Connect(const std::string& address, uint16_t port, const std::shared_ptr<Interface>& iface) override;
	std::optional<Core::BytesView> Receive(uint64_t maxReceiveSize) override;
	std::optional<Core::BytesView> Receive(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) override;
	std::optional<ReceivedFrom> ReceiveFrom(uint64_t maxReceiveSize) override;
	std::optional<ReceivedFrom> ReceiveFrom(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) override;
	uint64_t Send(const Core::BytesView& data, bool outOfBand) override;
	uint64_t SendTo(const Core::BytesView& data, const std::string& address, std::optional<uint16_t> port, bool outOfBand,
	                const std::shared_ptr<Interface>& iface) override;
	void Shutdown(bool readDisabled, bool writeDisabled) override;
	void Close() override;
	bool IsClosed() const override { return handle.load(std::memory_order_acquire) == nullptr; }
	std::string GetName() override;
	std::string GetPeerName() override;
	void AddMulticastMembership(const std::string& address, const std::shared_ptr<Interface>& iface) override;
	void DropMulticastMembership(const std::string& address, const std::shared_ptr<Interface>& iface) override;
	std::chrono::milliseconds GetReceiveTimeout() override;
	void SetReceiveTimeout(std::chrono::milliseconds timeout) override;
	std::chrono::milliseconds GetSendTimeout() override;
	void SetSendTimeout(std::chrono::milliseconds timeout) override;
	void GetKeepAlive(int& set, int& idleTime, int& interval, int& maxCount) override;
	void SetKeepAlive(bool set, int idleTime, int interval, int maxCount) override;
	bool GetLinger() override;
	void SetLinger(bool linger) override;
	std::chrono::seconds GetLingerTime() override;
	void SetLingerTime(std::chrono::seconds time) override;
	bool GetNoDelay() override;
	void SetNoDelay(bool noDelay) override;
	Core::Event& GetActivityEvent() override;
	Core::IPVersion GetIPVersion() const override;
	IPProtocol GetIPProtocol() const override;
	State GetState() override;

	AddressFamily GetAddressFamily() const noexcept { return family; }
	SocketType GetSocketType() const noexcept { return type; }
	uint16_t GetProtocol() const noexcept { return protocol; }
	// The endpoints the ReceiveFrom cache holds.
	std::size_t CachedEndpoints();

private:
	class Call;
	struct EndpointKey {
		Core::IPAddress source;
		uint16_t sourcePort;
		Core::IPAddress destination;
		bool operator<(const EndpointKey& other) const noexcept;
	};
	using LruList = std::list<std::pair<EndpointKey, std::shared_ptr<TCPUDPEndpoint>>>;

	// Nothing when the socket has nothing to read (nor an error to report), else the size to
	// read: the maximum, or less when fewer bytes are queued.
	std::optional<uint64_t> ReadySize(Call& call, uint64_t maxReceiveSize);
	// Reads one datagram (with its addresses) into the buffer.
	std::optional<ReceivedFrom> ReadFrom(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner);
	// Reads the linger record.
	void ReadLinger(Call& call, uint32_t& enabled, uint16_t& seconds);
	// The local or peer name the stack query gives, as text.
	std::string Name(int (*query)(FNETStack*, FNETStack::SocketHandle, FNETStack::SocketAddress*, uint64_t*));
	void Membership(const std::string& address, const std::shared_ptr<Interface>& iface, bool join);
	// The local host text and port, from GetName once.
	std::pair<std::string, uint16_t> LocalName();
	std::shared_ptr<TCPUDPEndpoint> CachedEndpoint(const EndpointKey& key, Core::IPVersion version);

	const std::weak_ptr<NetworkImpl> network;
	std::atomic<FNETStack::SocketHandle> handle{nullptr};
	const AddressFamily family;
	const SocketType type;
	const uint16_t protocol;

	SocketLocalName localName;
	std::mutex mutex; // the endpoint cache
	LruList endpointOrder; // most recently used first
	std::map<EndpointKey, LruList::iterator> endpoints;
};

} // namespace TCPIP
