// The simple socket-adaptor processor reading host sockets on 127.0.0.1 with its receive threads,
// which a running scheduler starts.

#include "AUTOSAR/Classic/SoAd/SimpleSoAdProcessor.h"
#include "Core/ObjectModelSupport.h"
#include "Runtime/Scheduler.h"
#include "SimpleSoAdKit.h"
#include "TCPIP/TCPHostSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace simplesoadtest;
using AUTOSAR::Classic::SimpleSoAdProcessor;
using namespace std::chrono_literals;

// A host socket over a connected descriptor whose ReceiveFrom never waits: it reads only what
// the host says is there.
class LoopbackHostSocket final : public TCPIP::TCPHostSocket {
public:
	LoopbackHostSocket(int fd, TCPIP::IPProtocol protocol, std::shared_ptr<TCPIP::TCPUDPEndpoint> endpoint)
	    : TCPHostSocket(fd), protocol(protocol), endpoint(std::move(endpoint)) {}

	std::optional<ReceivedFrom> ReceiveFrom(uint8_t* buffer, uint64_t size, std::shared_ptr<const void> owner) override {
		const uint64_t available = GetAvailableBytes();
		if (available == 0)
			return std::nullopt;
		auto received = Receive(buffer, std::min(size, available), std::move(owner));
		if (!received)
			throw Exception("Socket closed or network expired");
		return ReceivedFrom{*received, endpoint};
	}
	std::string GetName() override { return endpoint->DestinationAddress.ToString() + ":" + std::to_string(endpoint->DestinationPort); }
	Core::IPVersion GetIPVersion() const override { return Core::IPVersion::IPv4; }
	TCPIP::IPProtocol GetIPProtocol() const override { return protocol; }

	void Bind(const std::string&, std::optional<uint16_t>, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	std::optional<Accepted> Accept() override { Unused(); }
	void Connect(const std::string&, uint16_t, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	std::optional<ReceivedFrom> ReceiveFrom(uint64_t) override { Unused(); }
	uint64_t SendTo(const Core::BytesView&, const std::string&, std::optional<uint16_t>, bool,
	                const std::shared_ptr<TCPIP::Interface>&) override {
		Unused();
	}
	std::string GetPeerName() override { Unused(); }
	void AddMulticastMembership(const std::string&, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	void DropMulticastMembership(const std::string&, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }

private:
	[[noreturn]] static void Unused() { throw std::logic_error("not used by these tests"); }

	TCPIP::IPProtocol protocol;
	std::shared_ptr<TCPIP::TCPUDPEndpoint> endpoint;
};

uint16_t PortOf(int fd) {
	sockaddr_in address{};
	socklen_t length = sizeof address;
	getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
	return ntohs(address.sin_port);
}

sockaddr_in Loopback(uint16_t port) {
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = htons(port);
	return address;
}

// A connected pair of descriptors on 127.0.0.1 (sender, receiver).
std::pair<int, int> LoopbackPair(int type) {
	if (type == SOCK_STREAM) {
		const int listener = socket(AF_INET, SOCK_STREAM, 0);
		auto address = Loopback(0);
		bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
		listen(listener, 1);
		const int sender = socket(AF_INET, SOCK_STREAM, 0);
		address = Loopback(PortOf(listener));
		connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address);
		const int receiver = accept(listener, nullptr, nullptr);
		close(listener);
		return {sender, receiver};
	}
	const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
	auto address = Loopback(0);
	bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
	const int sender = socket(AF_INET, SOCK_DGRAM, 0);
	address = Loopback(PortOf(receiver));
	connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address);
	return {sender, receiver};
}

// The threads of this process that the operating system knows by that name.
int ThreadsNamed(const std::string& name) {
	int count = 0;
	for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream comm(task.path() / "comm");
		std::string line;
		if (std::getline(comm, line) && line == name)
			++count;
	}
	return count;
}

// Waits for the condition; the limit only keeps a failing test from hanging.
bool Eventually(const std::function<bool()>& condition) {
	const auto end = std::chrono::steady_clock::now() + 120s;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(1ms);
	}
	return true;
}

class SimpleSoAdProcessorSockets : public ::testing::Test {
protected:
	void SetUp() override {
		scheduler->Initialize(app.get(), "Scheduler");
		processor->Initialize(app.get(), "P");
		handle = processor->OnPDU.Add(
		    [this](const std::shared_ptr<const TCPIP::TCPUDPEndpoint>&, unsigned int id, const Core::BytesView& payload) {
			    std::lock_guard lock(mutex);
			    seen.emplace_back(id, payload);
		    });
	}
	void TearDown() override {
		scheduler->Stop();
		handle.reset();
		for (int fd : senders)
			close(fd);
	}

	std::shared_ptr<LoopbackHostSocket> Open(int type) {
		auto [sender, receiver] = LoopbackPair(type);
		senders.push_back(sender);
		const bool stream = type == SOCK_STREAM;
		return std::make_shared<LoopbackHostSocket>(
		    receiver, stream ? TCPIP::IPProtocol::TCP : TCPIP::IPProtocol::UDP,
		    Endpoint(stream ? TCPIP::IPProtocol::TCP : TCPIP::IPProtocol::UDP, "127.0.0.1", 1, "127.0.0.1", PortOf(receiver)));
	}
	std::size_t Seen() {
		std::lock_guard lock(mutex);
		return seen.size();
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<SimpleSoAdProcessor> processor = SimpleSoAdProcessor::New();
	std::vector<int> senders;
	std::mutex mutex;
	std::vector<std::pair<unsigned int, Core::BytesView>> seen;
	Core::CallbackHandle handle;
};

TEST_F(SimpleSoAdProcessorSockets, AStreamArrivesWholeInOrderAndDetachEndsItsOneThread) {
	auto socket = Open(SOCK_STREAM);
	// Attached twice: one receive thread.
	processor->Attach(socket);
	processor->Attach(socket);
	scheduler->AddComponent(processor);
	scheduler->Start();

	std::mt19937 random(108);
	Bytes stream;
	std::vector<std::pair<unsigned int, Bytes>> expected;
	for (unsigned int id = 0; id < 10000; ++id) {
		Bytes payload(random() % 1500);
		for (auto& byte : payload)
			byte = uint8_t(random());
		const auto pdu = Pdu(id, payload);
		stream.insert(stream.end(), pdu.begin(), pdu.end());
		expected.emplace_back(id, std::move(payload));
	}
	std::thread sender([&, fd = senders[0]] {
		std::mt19937 sizes(7);
		for (std::size_t at = 0; at < stream.size();) {
			const ssize_t sent = send(fd, stream.data() + at, std::min<std::size_t>(1 + sizes() % 3000, stream.size() - at), 0);
			if (sent <= 0)
				return;
			at += std::size_t(sent);
		}
	});
	const bool all = Eventually([&] { return Seen() >= expected.size(); });
	sender.join();
	ASSERT_TRUE(all) << Seen() << " PDUs arrived";
	{
		std::lock_guard lock(mutex);
		ASSERT_EQ(seen.size(), expected.size());
		for (std::size_t i = 0; i < expected.size(); ++i) {
			ASSERT_EQ(seen[i].first, expected[i].first);
			ASSERT_EQ(seen[i].second.ToVector(), expected[i].second) << i;
		}
	}
	// "SimpleSoAdProcessor Rx 127.0.0.1:<port>", cut to the platform's 15 characters.
	EXPECT_EQ(ThreadsNamed("SimpleSoAdProce"), 1);
	processor->Detach(socket);
	EXPECT_TRUE(Eventually([] { return ThreadsNamed("SimpleSoAdProce") == 0; }));
	// Attached again, a new thread reads on.
	processor->Attach(socket);
	const auto more = Pdu(10000, {1, 2, 3});
	ASSERT_EQ(send(senders[0], more.data(), more.size(), 0), ssize_t(more.size()));
	EXPECT_TRUE(Eventually([&] { return Seen() == expected.size() + 1; }));
	processor->Detach();
	EXPECT_TRUE(Eventually([] { return ThreadsNamed("SimpleSoAdProce") == 0; }));
}

TEST_F(SimpleSoAdProcessorSockets, DatagramPdusKeptByAHandlerKeepTheirBytes) {
	auto socket = Open(SOCK_DGRAM);
	scheduler->AddComponent(processor);
	scheduler->Start();
	processor->Attach(socket); // while running: the thread starts at once
	std::vector<std::pair<unsigned int, Bytes>> expected;
	for (unsigned int i = 0; i < 20; ++i) {
		const Bytes first(1 + i, uint8_t(i)), second(40, uint8_t(0x80 + i));
		const auto datagram = Concat({Pdu(2 * i, first), Pdu(2 * i + 1, second)});
		ASSERT_EQ(send(senders[0], datagram.data(), datagram.size(), 0), ssize_t(datagram.size()));
		expected.emplace_back(2 * i, first);
		expected.emplace_back(2 * i + 1, second);
	}
	ASSERT_TRUE(Eventually([&] { return Seen() >= expected.size(); }));
	std::lock_guard lock(mutex);
	ASSERT_EQ(seen.size(), expected.size());
	for (std::size_t i = 0; i < expected.size(); ++i) {
		EXPECT_EQ(seen[i].first, expected[i].first);
		EXPECT_EQ(seen[i].second.ToVector(), expected[i].second) << i;
	}
}

TEST_F(SimpleSoAdProcessorSockets, StoppingDetachingAndAttachingAFollowerEndTheThreads) {
	const std::vector<std::pair<std::string, std::function<void()>>> enders{
	    {"Detach()", [&] { processor->Detach(); }},
	    {"Attach(follower)", [&] { processor->Attach(std::make_shared<StandInFollower>()); }},
	    {"stop", [&] { processor->StopComponent(); }},
	};
	scheduler->AddComponent(processor);
	scheduler->Start();
	std::vector<std::shared_ptr<LoopbackHostSocket>> sockets;
	for (const auto& [name, end] : enders) {
		SCOPED_TRACE(name);
		processor->StopComponent();
		sockets = {Open(SOCK_STREAM), Open(SOCK_DGRAM)};
		processor->Attach(sockets[0]);
		processor->Attach(sockets[1]);
		processor->StartComponent(nullptr, nullptr);
		ASSERT_TRUE(Eventually([] { return ThreadsNamed("SimpleSoAdProce") == 2; }));
		end();
		EXPECT_TRUE(Eventually([] { return ThreadsNamed("SimpleSoAdProce") == 0; }));
	}
}

} // namespace
