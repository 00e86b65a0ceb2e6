#pragma once

#include "Core/BytesView.h"
#include "Core/IPAddress.h"
#include "Core/Object.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace Core {
class Event;
}

namespace TCPIP {

class Interface;
struct TCPUDPEndpoint;
enum class IPProtocol : int32_t;

// The numbers of the embedded stack's socket interface, which takes them unchanged.
enum class AddressFamily : int32_t { Unspecified = 0, IPv4 = 1, IPv6 = 2 };
enum class Protocol : uint16_t { IPv4 = 0, ICMPv4 = 1, IGMP = 2, TCP = 6, UDP = 17, IPv6 = 41, ICMPv6 = 58 };
enum class SocketType : int32_t { Unspecified = 0, Stream = 1, Datagram = 2, Raw = 3 };

// Represents a standard TCP/UDP socket object: BSD-style bind, listen, accept, connect,
// receive, send, shutdown, close, options and multicast membership. Sockets of simulated
// networks never block: a receive or accept with nothing ready returns nothing at once and a
// connect only starts the connection; callers poll and wait between polls on the activity
// event. Every failure is a Socket::Exception (the timeout and keep-alive operations of a
// socket that lacks them throw std::runtime_error). Held in shared ownership; which threads may
// call a socket at once is said by each implementation.
class Socket : public Core::Object {
public:
	// The stack's socket states, as GetState reports them.
	enum class State : int32_t { CLOSED = 0, CLOSING = 1, CONNECTING = 2, CONNECTED = 3, LISTENING = 4 };

	// A socket failure with an error code: the embedded stack's error number (negated) or 1.
	class Exception : public std::runtime_error {
	public:
		explicit Exception(const char* message) : Exception(std::string(message), 1) {}
		explicit Exception(const std::string& message) : Exception(message, 1) {}
		Exception(const std::string& message, int32_t code) : std::runtime_error(message), code(code) {}
		// The message of the code: the stack's text for 0 to 28, else "Socket error <code>".
		explicit Exception(int32_t code) : Exception(MessageOf(code), code) {}

		int32_t GetCode() const noexcept { return code; }
		static std::string MessageOf(int32_t code);

	private:
		int32_t code;
	};

	struct Accepted {
		std::shared_ptr<Socket> AcceptedSocket;
		// Empty for a listening socket without an IP family.
		std::shared_ptr<TCPUDPEndpoint> Endpoint;
	};
	struct ReceivedFrom {
		Core::BytesView Received;
		// Empty for a socket without an IP family.
		std::shared_ptr<TCPUDPEndpoint> Endpoint;
	};

	// Empty address text: any address; no port: any port; the interface, when given, scopes
	// the address.
	virtual void Bind(const std::string& address, std::optional<uint16_t> port = std::nullopt,
	                  const std::shared_ptr<Interface>& iface = nullptr) = 0;
	virtual void Listen(int maxIncomingConnections) = 0;
	// Nothing while no connection is pending.
	virtual std::optional<Accepted> Accept() = 0;
	// Starts the connection; GetState follows it.
	virtual void Connect(const std::string& address, uint16_t port, const std::shared_ptr<Interface>& iface = nullptr) = 0;
	// Up to that many bytes in a new buffer; nothing when nothing is queued.
	virtual std::optional<Core::BytesView> Receive(uint64_t maxReceiveSize) = 0;
	// Reads into the caller's buffer; the view shares the given owner.
	virtual std::optional<Core::BytesView> Receive(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) = 0;
	virtual std::optional<ReceivedFrom> ReceiveFrom(uint64_t maxReceiveSize) = 0;
	virtual std::optional<ReceivedFrom> ReceiveFrom(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) = 0;
	// The count of bytes taken.
	virtual uint64_t Send(const Core::BytesView& data, bool outOfBand = false) = 0;
	virtual uint64_t SendTo(const Core::BytesView& data, const std::string& address, std::optional<uint16_t> port,
	                        bool outOfBand = false, const std::shared_ptr<Interface>& iface = nullptr) = 0;
	// (false, false) shuts both sides, as (true, true) does.
	virtual void Shutdown(bool readDisabled = true, bool writeDisabled = true) = 0;
	virtual void Close() = 0;
	virtual bool IsClosed() const = 0;
	// "a.b.c.d:port" or "[v6]:port"; empty for a socket without an IP family.
	virtual std::string GetName() = 0;
	virtual std::string GetPeerName() = 0;
	virtual void AddMulticastMembership(const std::string& address, const std::shared_ptr<Interface>& iface = nullptr) = 0;
	virtual void DropMulticastMembership(const std::string& address, const std::shared_ptr<Interface>& iface = nullptr) = 0;
	virtual std::chrono::milliseconds GetReceiveTimeout() = 0;
	virtual void SetReceiveTimeout(std::chrono::milliseconds timeout) = 0;
	virtual std::chrono::milliseconds GetSendTimeout() = 0;
	virtual void SetSendTimeout(std::chrono::milliseconds timeout) = 0;
	virtual void GetKeepAlive(int& set, int& idleTime, int& interval, int& maxCount) = 0;
	virtual void SetKeepAlive(bool set, int idleTime = 7200, int interval = 75, int maxCount = 9) = 0;
	virtual bool GetLinger() = 0;
	virtual void SetLinger(bool linger) = 0;
	virtual std::chrono::seconds GetLingerTime() = 0;
	virtual void SetLingerTime(std::chrono::seconds time) = 0;
	virtual bool GetNoDelay() = 0;
	virtual void SetNoDelay(bool noDelay) = 0;
	// The event set whenever the socket's stack has news for its sockets (auto-reset).
	virtual Core::Event& GetActivityEvent() = 0;
	virtual Core::IPVersion GetIPVersion() const = 0;
	virtual IPProtocol GetIPProtocol() const = 0;
	virtual State GetState() = 0;

protected:
	Socket() = default;
	// Shutdown of both sides, then Close, each failure swallowed: what destroying an open
	// socket does.
	void CloseQuietly() noexcept;
};

} // namespace TCPIP
