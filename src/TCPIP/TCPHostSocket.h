#pragma once

#include "TCPIP/Socket.h"
#include "TCPIP/SocketLocalName.h"

#include <atomic>
#include <string>
#include <utility>

namespace TCPIP {

// The socket of a TCP connection of the host operating system: the family-independent
// operations (listen, receive, send, shutdown, close, timeouts, keep-alive, linger, no delay)
// on a POSIX socket descriptor. Concrete host sockets derive from it, open the descriptor and
// add addresses, binding, connecting, accepting, datagrams and names.
//
// Whether a call waits is the descriptor's business (its blocking mode and timeouts); a waiting
// call gives up the interpreter meanwhile. Host failures raise Socket::Exception (code 1) with
// the operation's text and the host's error text. Sends never raise SIGPIPE (the process's
// disposition of it is left alone): a send on a broken connection raises.
//
// Any thread may call a socket, several at once. A closed socket holds no descriptor: Shutdown
// and Close do nothing, every other operation raises without reaching the host. Close takes the
// descriptor away first, wakes calls still waiting on it and closes it once they have left, so
// no call ever reaches a descriptor the process has reused.
class TCPHostSocket : public Socket {
public:
	// Shuts down and closes a socket still open; never throws.
	~TCPHostSocket() override;

	const std::type_info& GetTypeInfo() const override { return typeid(Socket); }
	const void* GetMostDerived() const override { return static_cast<const Socket*>(this); }

	void Listen(int maxIncomingConnections) override;
	std::optional<Core::BytesView> Receive(uint64_t maxReceiveSize) override;
	// Nothing once the peer has closed its side.
	std::optional<Core::BytesView> Receive(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) override;
	// The count the host took; partial writes are not repeated.
	uint64_t Send(const Core::BytesView& data, bool outOfBand = false) override;
	void Shutdown(bool readDisabled = true, bool writeDisabled = true) override;
	void Close() override;
	bool IsClosed() const override { return descriptor.load() < 0; }
	std::chrono::milliseconds GetReceiveTimeout() override;
	// At most 2147483647 ms.
	void SetReceiveTimeout(std::chrono::milliseconds timeout) override;
	std::chrono::milliseconds GetSendTimeout() override;
	void SetSendTimeout(std::chrono::milliseconds timeout) override;
	void GetKeepAlive(int& set, int& idleTime, int& interval, int& maxCount) override;
	// Switching keep-alive off leaves the timing options as they are.
	void SetKeepAlive(bool set, int idleTime = 7200, int interval = 75, int maxCount = 9) override;
	bool GetLinger() override;
	void SetLinger(bool linger) override;
	std::chrono::seconds GetLingerTime() override;
	// At most 65535 s.
	void SetLingerTime(std::chrono::seconds time) override;
	bool GetNoDelay() override;
	void SetNoDelay(bool noDelay) override;
	// Not available on host sockets: both throw.
	Core::Event& GetActivityEvent() override;
	State GetState() override;

	// The bytes that can be read without waiting (0 when the host cannot tell).
	uint64_t GetAvailableBytes();

protected:
	// Takes over the descriptor (a negative one: a closed socket).
	explicit TCPHostSocket(int descriptor) noexcept : descriptor(descriptor) {}

	// The descriptor in use for the guard's life; Socket::Exception with the prefix and the
	// text of EBADF when the socket is closed.
	class Use {
	public:
		Use(TCPHostSocket& socket, const char* prefix);
		~Use();
		Use(const Use&) = delete;
		Use& operator=(const Use&) = delete;
		int Descriptor() const noexcept { return fd; }

	private:
		void Leave() noexcept;

		TCPHostSocket& socket;
		int fd;
	};
	// Socket::Exception of the prefix and errno's text.
	[[noreturn]] static void Fail(const char* prefix);

	// The local host text and port from GetName, read once.
	std::pair<std::string, uint16_t> LocalName();

private:
	void GetOption(int level, int option, void* value, unsigned length, const char* prefix);
	void SetOption(int level, int option, const void* value, unsigned length, const char* prefix);
	std::chrono::milliseconds GetTimeout(int option, const char* prefix);
	void SetTimeout(int option, std::chrono::milliseconds timeout, const char* refusal, const char* prefix);

	std::atomic<int> descriptor;
	// Calls using the descriptor; Close waits for them to leave.
	std::atomic<int> users{0};
	SocketLocalName localName;
};

} // namespace TCPIP
