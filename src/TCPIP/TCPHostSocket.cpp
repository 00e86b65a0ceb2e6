#include "TCPIP/TCPHostSocket.h"

#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace TCPIP {

namespace {

constexpr int64_t MaxTimeout = 2147483647;
constexpr int64_t MaxLinger = 65535;

} // namespace

TCPHostSocket::Use::Use(TCPHostSocket& socket, const char* prefix) : socket(socket) {
	socket.users.fetch_add(1);
	fd = socket.descriptor.load();
	if (fd < 0) {
		Leave();
		errno = EBADF;
		Fail(prefix);
	}
}

TCPHostSocket::Use::~Use() { Leave(); }

void TCPHostSocket::Use::Leave() noexcept {
	if (socket.users.fetch_sub(1) == 1)
		socket.users.notify_all();
}

void TCPHostSocket::Fail(const char* prefix) {
	const int error = errno;
	throw Exception(std::string(prefix) + std::strerror(error));
}

TCPHostSocket::~TCPHostSocket() { CloseQuietly(); }

void TCPHostSocket::Listen(int maxIncomingConnections) {
	constexpr const char* prefix = "Error listening to TCP socket - ";
	Use use(*this, prefix);
	if (::listen(use.Descriptor(), maxIncomingConnections) < 0)
		Fail(prefix);
}

std::optional<Core::BytesView> TCPHostSocket::Receive(uint64_t maxReceiveSize) {
	auto buffer = std::make_shared_for_overwrite<uint8_t[]>(maxReceiveSize);
	auto* data = buffer.get();
	return Receive(data, maxReceiveSize, std::move(buffer));
}

std::optional<Core::BytesView> TCPHostSocket::Receive(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) {
	constexpr const char* prefix = "Error receiving data from TCP socket - ";
	Use use(*this, prefix);
	ssize_t count;
	{
		Core::BlockingSection blocking;
		count = ::recv(use.Descriptor(), buffer, size, 0);
	}
	if (count < 0)
		Fail(prefix);
	if (count == 0)
		return std::nullopt;
	return Core::BytesView(std::move(owner), buffer, static_cast<size_t>(count));
}

uint64_t TCPHostSocket::Send(const Core::BytesView& data, bool outOfBand) {
	constexpr const char* prefix = "Error sending data to TCP socket - ";
	Use use(*this, prefix);
	ssize_t count;
	{
		Core::BlockingSection blocking;
		count = ::send(use.Descriptor(), data.data(), data.size(), MSG_NOSIGNAL | (outOfBand ? MSG_OOB : 0));
	}
	if (count < 0)
		Fail(prefix);
	return static_cast<uint64_t>(count);
}

void TCPHostSocket::Shutdown(bool readDisabled, bool writeDisabled) {
	if (IsClosed())
		return;
	int how = SHUT_RDWR;
	if (readDisabled && !writeDisabled)
		how = SHUT_RD;
	else if (!readDisabled && writeDisabled)
		how = SHUT_WR;
	else if (!readDisabled && !writeDisabled)
		Core::Log("TCPHostSocket").w() << "Invalid TCP socket shutdown parameters, defaulting to both read and write disabled\n";
	constexpr const char* prefix = "Error shutting down TCP socket - ";
	Use use(*this, prefix);
	if (::shutdown(use.Descriptor(), how) < 0)
		Fail(prefix);
}

void TCPHostSocket::Close() {
	const int fd = descriptor.exchange(-1);
	if (fd < 0)
		return;
	// Calls still waiting on the descriptor are woken, and it is closed once they have left.
	if (users.load() != 0) {
		::shutdown(fd, SHUT_RDWR);
		Core::BlockingSection blocking;
		for (int n; (n = users.load()) != 0;)
			users.wait(n);
	}
	if (::close(fd) < 0)
		Fail("Error closing TCP socket - ");
}

void TCPHostSocket::GetOption(int level, int option, void* value, unsigned length, const char* prefix) {
	Use use(*this, prefix);
	socklen_t size = length;
	if (::getsockopt(use.Descriptor(), level, option, value, &size) < 0)
		Fail(prefix);
}

void TCPHostSocket::SetOption(int level, int option, const void* value, unsigned length, const char* prefix) {
	Use use(*this, prefix);
	if (::setsockopt(use.Descriptor(), level, option, value, length) < 0)
		Fail(prefix);
}

std::chrono::milliseconds TCPHostSocket::GetTimeout(int option, const char* prefix) {
	timeval value{};
	GetOption(SOL_SOCKET, option, &value, sizeof value, prefix);
	return std::chrono::milliseconds(int64_t{value.tv_sec} * 1000 + value.tv_usec / 1000);
}

void TCPHostSocket::SetTimeout(int option, std::chrono::milliseconds timeout, const char* refusal, const char* prefix) {
	const int64_t ms = timeout.count();
	if (ms > MaxTimeout)
		throw Exception(std::string(refusal) + std::to_string(MaxTimeout) + ", given: " + std::to_string(ms));
	const timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
	SetOption(SOL_SOCKET, option, &value, sizeof value, prefix);
}

std::chrono::milliseconds TCPHostSocket::GetReceiveTimeout() {
	return GetTimeout(SO_RCVTIMEO, "Error getting receive timeout option - ");
}

void TCPHostSocket::SetReceiveTimeout(std::chrono::milliseconds timeout) {
	SetTimeout(SO_RCVTIMEO, timeout, "Invalid receive timeout parameter - max: ", "Error setting receive timeout option - ");
}

std::chrono::milliseconds TCPHostSocket::GetSendTimeout() {
	return GetTimeout(SO_SNDTIMEO, "Error getting send timeout option - ");
}

void TCPHostSocket::SetSendTimeout(std::chrono::milliseconds timeout) {
	SetTimeout(SO_SNDTIMEO, timeout, "Invalid send timeout parameter - max: ", "Error setting send timeout option - ");
}

void TCPHostSocket::GetKeepAlive(int& set, int& idleTime, int& interval, int& maxCount) {
	int enabled = 0;
	GetOption(SOL_SOCKET, SO_KEEPALIVE, &enabled, sizeof enabled, "Error getting TCP keep alive socket option - ");
	set = enabled > 0 ? 1 : 0;
	GetOption(IPPROTO_TCP, TCP_KEEPIDLE, &idleTime, sizeof idleTime, "Error getting TCP keep alive idle time socket option - ");
	GetOption(IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval, "Error getting TCP keep alive interval socket option - ");
	GetOption(IPPROTO_TCP, TCP_KEEPCNT, &maxCount, sizeof maxCount, "Error getting TCP keep alive count socket option - ");
}

void TCPHostSocket::SetKeepAlive(bool set, int idleTime, int interval, int maxCount) {
	const int enabled = set ? 1 : 0;
	SetOption(SOL_SOCKET, SO_KEEPALIVE, &enabled, sizeof enabled, "Error setting TCP keep alive socket option - ");
	if (!set)
		return;
	SetOption(IPPROTO_TCP, TCP_KEEPIDLE, &idleTime, sizeof idleTime, "Error setting TCP keep alive idle time socket option - ");
	SetOption(IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval, "Error setting TCP keep alive interval socket option - ");
	SetOption(IPPROTO_TCP, TCP_KEEPCNT, &maxCount, sizeof maxCount, "Error setting TCP keep alive count socket option - ");
}

bool TCPHostSocket::GetLinger() {
	linger value{};
	GetOption(SOL_SOCKET, SO_LINGER, &value, sizeof value, "Error getting linger socket option - ");
	return value.l_onoff != 0;
}

void TCPHostSocket::SetLinger(bool on) {
	linger value{};
	GetOption(SOL_SOCKET, SO_LINGER, &value, sizeof value, "Error getting linger socket option - ");
	value.l_onoff = on ? 1 : 0;
	SetOption(SOL_SOCKET, SO_LINGER, &value, sizeof value, "Error setting linger socket option - ");
}

std::chrono::seconds TCPHostSocket::GetLingerTime() {
	linger value{};
	GetOption(SOL_SOCKET, SO_LINGER, &value, sizeof value, "Error getting linger time socket option - ");
	return std::chrono::seconds(value.l_linger);
}

void TCPHostSocket::SetLingerTime(std::chrono::seconds time) {
	if (time.count() > MaxLinger)
		throw Exception("Invalid linger time parameter - max: " + std::to_string(MaxLinger) +
		                ", given: " + std::to_string(time.count()));
	linger value{};
	GetOption(SOL_SOCKET, SO_LINGER, &value, sizeof value, "Error getting linger time socket option - ");
	value.l_linger = static_cast<int>(time.count());
	SetOption(SOL_SOCKET, SO_LINGER, &value, sizeof value, "Error setting linger time socket option - ");
}

bool TCPHostSocket::GetNoDelay() {
	int value = 0;
	GetOption(IPPROTO_TCP, TCP_NODELAY, &value, sizeof value, "Error getting no delay socket option - ");
	return value != 0;
}

void TCPHostSocket::SetNoDelay(bool noDelay) {
	const int value = noDelay ? 1 : 0;
	SetOption(IPPROTO_TCP, TCP_NODELAY, &value, sizeof value, "Error setting no delay socket option - ");
}

Core::Event& TCPHostSocket::GetActivityEvent() { throw Exception("GetActivityEvent not implemented for TCPHostSocket"); }

Socket::State TCPHostSocket::GetState() { throw Exception("GetState not implemented for TCPHostSocket"); }

uint64_t TCPHostSocket::GetAvailableBytes() {
	Use use(*this, "Error getting available bytes of TCP socket - ");
	int count = 0;
	if (::ioctl(use.Descriptor(), FIONREAD, &count) < 0 || count < 0)
		return 0;
	return static_cast<uint64_t>(count);
}

std::pair<std::string, uint16_t> TCPHostSocket::LocalName() {
	return localName.Get([this] { return GetName(); });
}

} // namespace TCPIP
