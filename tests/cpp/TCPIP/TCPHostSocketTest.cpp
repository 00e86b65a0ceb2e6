// The host TCP socket over a real TCP connection on 127.0.0.1: options, timeouts, a broken
// connection and closing.

#include "HostKit.h"

#include "TCPIP/TCPHostSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using TCPIP::Socket;

// A host socket with the family-dependent operations left out.
class LoopbackSocket final : public TCPIP::TCPHostSocket {
public:
	explicit LoopbackSocket(int fd) : TCPHostSocket(fd) {}

	void Bind(const std::string&, std::optional<uint16_t>, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	std::optional<Accepted> Accept() override { Unused(); }
	void Connect(const std::string&, uint16_t, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	std::optional<ReceivedFrom> ReceiveFrom(uint64_t) override { Unused(); }
	std::optional<ReceivedFrom> ReceiveFrom(uint8_t*, uint64_t, std::shared_ptr<const void>) override { Unused(); }
	uint64_t SendTo(const Core::BytesView&, const std::string&, std::optional<uint16_t>, bool,
	                const std::shared_ptr<TCPIP::Interface>&) override {
		Unused();
	}
	std::string GetName() override { return "127.0.0.1:1"; }
	std::string GetPeerName() override { Unused(); }
	void AddMulticastMembership(const std::string&, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	void DropMulticastMembership(const std::string&, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	Core::IPVersion GetIPVersion() const override { return Core::IPVersion::IPv4; }
	TCPIP::IPProtocol GetIPProtocol() const override { Unused(); }

private:
	[[noreturn]] static void Unused() { throw std::logic_error("not used by these tests"); }
};

using hostkit::ErrorOf;

Core::BytesView View(const std::string& text) { return Core::BytesView::Copy(text.data(), text.size()); }

class TCPHostSocketTest : public ::testing::Test {
protected:
	// A TCP connection on 127.0.0.1: the socket under test holds one end, peer the other.
	void SetUp() override {
		const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
		ASSERT_GE(listener, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof address;
		ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
		ASSERT_EQ(::listen(listener, 1), 0);
		ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
		const int client = ::socket(AF_INET, SOCK_STREAM, 0);
		ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
		peer = ::accept(listener, nullptr, nullptr);
		::close(listener);
		ASSERT_GE(peer, 0);
		socket = std::make_shared<LoopbackSocket>(client);
	}
	void TearDown() override {
		socket.reset();
		if (peer >= 0)
			::close(peer);
	}

	std::shared_ptr<LoopbackSocket> socket;
	int peer = -1;
};

TEST_F(TCPHostSocketTest, TimeoutsReadBackAndRefuseTooLargeValues) {
	socket->SetReceiveTimeout(std::chrono::milliseconds(1500));
	EXPECT_EQ(socket->GetReceiveTimeout(), std::chrono::milliseconds(1500));
	EXPECT_EQ(ErrorOf([&] { socket->SetReceiveTimeout(std::chrono::milliseconds(2147483648)); }),
	          "Invalid receive timeout parameter - max: 2147483647, given: 2147483648");
	EXPECT_EQ(socket->GetReceiveTimeout(), std::chrono::milliseconds(1500));
	socket->SetSendTimeout(std::chrono::milliseconds(2000));
	EXPECT_EQ(socket->GetSendTimeout(), std::chrono::milliseconds(2000));
	EXPECT_EQ(ErrorOf([&] { socket->SetSendTimeout(std::chrono::milliseconds(2147483648)); }),
	          "Invalid send timeout parameter - max: 2147483647, given: 2147483648");
}

TEST_F(TCPHostSocketTest, LingerKeepAliveAndNoDelay) {
	EXPECT_EQ(ErrorOf([&] { socket->SetLingerTime(std::chrono::seconds(65536)); }),
	          "Invalid linger time parameter - max: 65535, given: 65536");
	socket->SetLinger(true);
	socket->SetLingerTime(std::chrono::seconds(5));
	EXPECT_TRUE(socket->GetLinger());
	EXPECT_EQ(socket->GetLingerTime(), std::chrono::seconds(5));

	socket->SetKeepAlive(true, 30, 5, 4);
	int set = 0, idle = 0, interval = 0, count = 0;
	socket->GetKeepAlive(set, idle, interval, count);
	EXPECT_EQ((std::array{set, idle, interval, count}), (std::array{1, 30, 5, 4}));
	socket->SetKeepAlive(false, 10, 10, 3);
	socket->GetKeepAlive(set, idle, interval, count);
	EXPECT_EQ((std::array{set, idle, interval, count}), (std::array{0, 30, 5, 4}));

	socket->SetNoDelay(true);
	EXPECT_TRUE(socket->GetNoDelay());
	socket->SetNoDelay(false);
	EXPECT_FALSE(socket->GetNoDelay());

	EXPECT_EQ(ErrorOf([&] { socket->GetState(); }), "GetState not implemented for TCPHostSocket");
	EXPECT_EQ(ErrorOf([&] { socket->GetActivityEvent(); }), "GetActivityEvent not implemented for TCPHostSocket");
}

TEST_F(TCPHostSocketTest, DataFlowsAndThePeersCloseEndsIt) {
	EXPECT_EQ(socket->Send(View("hello")), 5u);
	char buffer[16];
	ASSERT_EQ(::recv(peer, buffer, sizeof buffer, 0), 5);
	ASSERT_EQ(::send(peer, "world!", 6, 0), 6);
	std::string got;
	while (got.size() < 6) {
		auto in = socket->Receive(64);
		ASSERT_TRUE(in.has_value());
		got.append(in->begin(), in->end());
	}
	EXPECT_EQ(got, "world!");
	EXPECT_EQ(socket->GetAvailableBytes(), 0u);
	::close(peer);
	peer = -1;
	EXPECT_FALSE(socket->Receive(64).has_value());
}

TEST_F(TCPHostSocketTest, ShutdownWithNeitherSideShutsBoth) {
	socket->Shutdown(false, false);
	char byte;
	EXPECT_EQ(::recv(peer, &byte, 1, 0), 0); // the peer sees the end of the stream
	EXPECT_NE(ErrorOf([&] { socket->Send(View("x")); }), "");
}

// With SIGPIPE at its default (ending the process), a send on a reset connection raises.
TEST_F(TCPHostSocketTest, SendOnAResetConnectionRaisesAndTheProcessLives) {
	struct sigaction previous{}, defaults{};
	defaults.sa_handler = SIG_DFL;
	sigemptyset(&defaults.sa_mask);
	ASSERT_EQ(sigaction(SIGPIPE, &defaults, &previous), 0);
	const linger abort{1, 0};
	::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
	::close(peer); // sends a reset
	peer = -1;
	std::string error;
	for (int i = 0; i < 100 && error.empty(); ++i) {
		error = ErrorOf([&] { socket->Send(View("data")); });
		if (error.empty())
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_EQ(error.rfind("Error sending data to TCP socket - ", 0), 0u) << error;
	struct sigaction now{};
	sigaction(SIGPIPE, nullptr, &now);
	EXPECT_EQ(now.sa_handler, SIG_DFL);
	sigaction(SIGPIPE, &previous, nullptr);
}

// A closed socket holds no descriptor: a descriptor the process opens next (most likely under
// the same number) is never reached.
TEST_F(TCPHostSocketTest, AClosedSocketNeverReachesADescriptor) {
	socket->Close();
	socket->Close();
	EXPECT_TRUE(socket->IsClosed());
	int pipe[2];
	ASSERT_EQ(::pipe(pipe), 0);
	for (const auto& use : std::vector<std::function<void()>>{
	         [&] { socket->Send(View("x")); }, [&] { socket->Receive(8); }, [&] { socket->Listen(1); },
	         [&] { socket->SetNoDelay(true); }, [&] { socket->GetAvailableBytes(); }})
		EXPECT_NE(ErrorOf(use).find("Bad file descriptor"), std::string::npos);
	socket->Shutdown(true, true);
	int queued = -1;
	ASSERT_EQ(::ioctl(pipe[0], FIONREAD, &queued), 0);
	EXPECT_EQ(queued, 0);
	::close(pipe[0]);
	::close(pipe[1]);
}

// Close while another thread waits in Receive: the waiting call ends and Close returns.
TEST_F(TCPHostSocketTest, CloseEndsAWaitingReceive) {
	std::atomic<bool> ended{false};
	std::thread reader([&] {
		try {
			socket->Receive(16);
		} catch (const Socket::Exception&) {
		}
		ended = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	socket->Close();
	reader.join();
	EXPECT_TRUE(ended);
	EXPECT_TRUE(socket->IsClosed());
}

} // namespace
