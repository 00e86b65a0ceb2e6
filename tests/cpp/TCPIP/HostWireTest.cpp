// Two simulated hosts on one Ethernet channel under a stepped scheduler: echo and UDP through
// the stacks' socket layers, every sent frame once on the channel, on OnEgress and as a transmit
// point, clean in tshark; and the paths on which callers, handlers and the stack meet on
// several threads.

#include "HostKit.h"

#include "Communication/PDUPoint.h"
#include "Runtime/Scheduler.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <future>
#include <thread>

namespace {

using Stack = TCPIP::FNETStack;
using Consuming = Runtime::Point::Consuming<Runtime::Point>;
using Event = std::shared_ptr<Frames::NetworkEvent>;

class SteppedHosts : public ::testing::Test {
protected:
	void SetUp() override {
		scheduler->Initialize(app.get(), "Scheduler");
		scheduler->Realtime(false);
		channel->Initialize(app.get(), "Eth");
		scheduler->AddComponent(channel);
		a = AddHost("A", "10.0.0.1");
		b = AddHost("B", "10.0.0.2");
		tap = Communication::EthernetConnector::New();
		tap->Initialize(app.get(), "Tap");
		tap->Ingress = Communication::Connector::IngressFunction([this](const Event& event) {
			if (auto frame = Frames::InterfaceCast<Frames::Frame>(event))
				onChannel.Add(frame);
			return Communication::Connector::IngressActions::Ignored;
		});
		tap->AttachToChannel(channel, false);
	}
	void TearDown() override {
		scheduler->Stop();
		tap->AttachToChannel(nullptr, false);
		handles.clear();
	}

	std::shared_ptr<TCPIP::NetworkImpl> AddHost(const std::string& id, const std::string& ip) {
		auto network = std::dynamic_pointer_cast<TCPIP::NetworkImpl>(TCPIP::Network::New());
		network->Initialize(app.get(), id);
		auto iface = TCPIP::Interface::New(hostkit::InterfaceConfig(ip));
		iface->Initialize(app.get(), id + ".eth");
		iface->Attach(channel);
		network->AddInterface(iface);
		scheduler->AddComponent(network);
		return network;
	}
	static std::shared_ptr<TCPIP::Interface> Iface(const std::shared_ptr<TCPIP::NetworkImpl>& n) {
		return n->GetInterfaces().at(0);
	}
	static Stack* Context(const std::shared_ptr<TCPIP::NetworkImpl>& n) { return n->GetStackInstance()->GetContext(); }

	// Waits for the condition between polls of its own; a bound against a hang, not a timing.
	template <typename Condition>
	static bool Eventually(Condition&& condition) {
		for (int i = 0; i < 20000; ++i) {
			if (condition())
				return true;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		return condition();
	}

	bool Ping(const std::shared_ptr<TCPIP::NetworkImpl>& from, const char* to, uint16_t id) {
		auto* c = Context(from);
		auto s = Stack::SocketOpen(c, Stack::FamilyIPv4, 3, 1);
		if (s == nullptr)
			return false;
		const auto request = tcpiptest::EchoRequest(id, 1, {'e', 'c', 'h', 'o'});
		auto dest = tcpiptest::SockAddr(to, 0);
		Stack::SocketSendTo(c, s, request.data(), request.size(), 0, &dest, sizeof dest);
		std::vector<uint8_t> buffer(2048);
		const bool answered = Eventually([&] {
			for (int n; (n = Stack::SocketReceive(c, s, buffer.data(), buffer.size(), 0)) > 0;)
				if (n >= 8 && buffer[0] == 0 && tcpiptest::Be16(buffer.data() + 4) == id)
					return true;
			return false;
		});
		Stack::SocketClose(c, s);
		return answered;
	}

	static Stack::SocketHandle OpenUdp(Stack* context, uint16_t port) {
		auto s = Stack::SocketOpen(context, Stack::FamilyIPv4, 2, 0);
		auto local = tcpiptest::SockAddr("0.0.0.0", port);
		return s != nullptr && Stack::SocketBind(context, s, &local, sizeof local) == 0 ? s : nullptr;
	}

	// A UDP datagram from one host to the other's port and its echo back.
	bool UdpExchange(const std::shared_ptr<TCPIP::NetworkImpl>& from, const std::shared_ptr<TCPIP::NetworkImpl>& to,
	                 const char* toAddress, uint16_t port) {
		auto server = OpenUdp(Context(to), port);
		auto client = OpenUdp(Context(from), 0);
		if (server == nullptr || client == nullptr)
			return false;
		const std::string hello = "hello " + std::to_string(port);
		auto dest = tcpiptest::SockAddr(toAddress, port);
		Stack::SocketSendTo(Context(from), client, hello.data(), hello.size(), 0, &dest, sizeof dest);
		std::vector<uint8_t> buffer(2048);
		Stack::SocketAddress source{};
		bool echoed = Eventually([&] {
			uint64_t length = sizeof source;
			const int n = Stack::SocketReceiveFrom(Context(to), server, buffer.data(), buffer.size(), 0, &source, &length,
			                                       nullptr, nullptr);
			return n == static_cast<int>(hello.size());
		});
		if (echoed) {
			Stack::SocketSendTo(Context(to), server, buffer.data(), hello.size(), 0, &source, sizeof source);
			echoed = Eventually([&] {
				return Stack::SocketReceive(Context(from), client, buffer.data(), buffer.size(), 0) ==
				       static_cast<int>(hello.size());
			});
		}
		Stack::SocketClose(Context(from), client);
		Stack::SocketClose(Context(to), server);
		return echoed && std::string(buffer.begin(), buffer.begin() + hello.size()) == hello;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<Communication::EthernetChannel> channel = Communication::EthernetChannel::New();
	std::shared_ptr<TCPIP::NetworkImpl> a, b;
	std::shared_ptr<Communication::EthernetConnector> tap;
	hostkit::Recorder onChannel;
	std::vector<Core::CallbackHandle> handles;
};

TEST_F(SteppedHosts, EchoAndUdpCrossTheChannelOnceOnEveryPath) {
	hostkit::Recorder egress;
	std::mutex pointsMutex;
	std::vector<Consuming> points;
	handles.push_back(Iface(a)->OnEgress().Add([&](std::shared_ptr<Frames::Frame> f) { egress.Add(std::move(f)); }));
	handles.push_back(a->OnPoint().Add([&](Consuming p) {
		std::lock_guard lock(pointsMutex);
		points.push_back(std::move(p));
	}));
	scheduler->Start();

	EXPECT_TRUE(Ping(a, "10.0.0.2", 0x101));
	EXPECT_TRUE(UdpExchange(a, b, "10.0.0.2", 5000));
	EXPECT_TRUE(UdpExchange(b, a, "10.0.0.1", 5001));
	std::string mac = Iface(b)->GetMACAddress();
	std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
	EXPECT_EQ(Iface(a)->GetARPTableEntry("10.0.0.2"), mac);
	scheduler->Stop();

	const auto sent = egress.Frames();
	ASSERT_GE(sent.size(), 4u); // ARP, echo, UDP, UDP echo reply at least
	const auto carried = onChannel.Frames();
	std::lock_guard lock(pointsMutex);
	ASSERT_EQ(points.size(), sent.size());
	for (size_t i = 0; i < sent.size(); ++i) {
		EXPECT_EQ(std::count(carried.begin(), carried.end(), sent[i]), 1) << i;
		auto* point = dynamic_cast<Communication::DataLinkPDUPoint*>(points[i].Point().get());
		ASSERT_NE(point, nullptr);
		EXPECT_EQ(point->Frame(), sent[i]);
		EXPECT_EQ(point->PointDirection(), Runtime::Point::Direction::Transmit);
	}
	const auto fromA = std::count_if(carried.begin(), carried.end(), [&](const auto& f) {
		return f->GetSource() && f->GetSource()->Equals(*sent[0]->GetSource());
	});
	EXPECT_EQ(static_cast<size_t>(fromA), sent.size());

	if (!tcpiptest::HaveTshark())
		GTEST_SKIP() << "tshark is not installed: the capture check is skipped";
	char path[] = "/tmp/tarqo-hosts-XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	hostkit::WritePcap(path, sent);
	std::string expert, count;
	tcpiptest::RunCommand(std::string("tshark -r ") + path +
	                          " -q -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -o icmp.check_checksum:TRUE"
	                          " -z expert,error 2>&1",
	                      &expert);
	tcpiptest::RunCommand(std::string("tshark -r ") + path + " -Y 'icmp.type==8 || udp' 2>/dev/null | wc -l", &count);
	unlink(path);
	EXPECT_EQ(expert.find("Error"), std::string::npos) << expert;
	EXPECT_GE(std::atoi(count.c_str()), 3);
}

// A TCP transfer needs the stacks' timers, which run on scheduler time from the main loop.
TEST_F(SteppedHosts, TcpTransferRunsOnSchedulerTime) {
	scheduler->Start();
	auto* ca = Context(a);
	auto* cb = Context(b);
	auto listener = Stack::SocketOpen(cb, Stack::FamilyIPv4, 1, 0);
	auto any = tcpiptest::SockAddr("0.0.0.0", 7000);
	ASSERT_EQ(Stack::SocketBind(cb, listener, &any, sizeof any), 0);
	ASSERT_EQ(Stack::SocketListen(cb, listener, 2), 0);
	auto client = Stack::SocketOpen(ca, Stack::FamilyIPv4, 1, 0);
	auto server = tcpiptest::SockAddr("10.0.0.2", 7000);
	ASSERT_EQ(Stack::SocketConnect(ca, client, &server, sizeof server), 0);
	Stack::SocketHandle accepted = nullptr;
	ASSERT_TRUE(Eventually([&] {
		Stack::SocketAddress peer{};
		uint64_t length = sizeof peer;
		accepted = Stack::SocketAccept(cb, listener, &peer, &length);
		return accepted != nullptr;
	}));
	std::vector<uint8_t> data(200000);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<uint8_t>(i * 31 + 7);
	std::vector<uint8_t> received;
	size_t offset = 0;
	std::vector<uint8_t> buffer(65536);
	EXPECT_TRUE(Eventually([&] {
		if (offset < data.size()) {
			const int n = Stack::SocketSend(ca, client, data.data() + offset, data.size() - offset, 0);
			if (n > 0)
				offset += static_cast<size_t>(n);
		}
		for (int n; (n = Stack::SocketReceive(cb, accepted, buffer.data(), buffer.size(), 0)) > 0;)
			received.insert(received.end(), buffer.begin(), buffer.begin() + n);
		return received.size() == data.size();
	}));
	EXPECT_TRUE(received == data);
	Stack::SocketClose(ca, client);
	Stack::SocketClose(cb, accepted);
	Stack::SocketClose(cb, listener);
}

// A handler that sends into the other host on the same thread, while both hosts send at once.
TEST_F(SteppedHosts, EgressHandlerFeedingTheChannelDoesNotDeadlock) {
	handles.push_back(Iface(a)->OnEgress().Add([this](std::shared_ptr<Frames::Frame> f) {
		channel->SubmitTraffic(f->Clone(), nullptr);
	}));
	scheduler->Start();
	auto fromA = std::async(std::launch::async, [&] {
		int answered = 0;
		for (uint16_t i = 0; i < 20; ++i)
			answered += Ping(a, "10.0.0.2", static_cast<uint16_t>(0x200 + i));
		return answered;
	});
	auto fromB = std::async(std::launch::async, [&] {
		int answered = 0;
		for (uint16_t i = 0; i < 20; ++i)
			answered += Ping(b, "10.0.0.1", static_cast<uint16_t>(0x300 + i));
		return answered;
	});
	ASSERT_EQ(fromA.wait_for(std::chrono::seconds(120)), std::future_status::ready);
	ASSERT_EQ(fromB.wait_for(std::chrono::seconds(120)), std::future_status::ready);
	EXPECT_EQ(fromA.get(), 20);
	EXPECT_EQ(fromB.get(), 20);
}

// A handler that waits for another thread's call into the same stack.
TEST_F(SteppedHosts, EgressHandlerWaitingForAnotherStackCallDoesNotDeadlock) {
	std::atomic<bool> once{false};
	std::future<void> other;
	handles.push_back(Iface(a)->OnEgress().Add([&](std::shared_ptr<Frames::Frame>) {
		if (once.exchange(true))
			return;
		other = std::async(std::launch::async, [&] { Iface(a)->SendARPRequest("10.0.0.77"); });
		ASSERT_EQ(other.wait_for(std::chrono::seconds(120)), std::future_status::ready);
	}));
	scheduler->Start();
	EXPECT_TRUE(Ping(a, "10.0.0.2", 0x401));
	EXPECT_TRUE(once.load());
}

TEST_F(SteppedHosts, InterfacesAddedWhileFramesFlow) {
	scheduler->Start();
	std::atomic<bool> flowing{true};
	auto traffic = std::async(std::launch::async, [&] {
		int answered = 0;
		for (uint16_t i = 0; flowing.load() || i < 5; ++i)
			answered += Ping(i % 2 ? a : b, i % 2 ? "10.0.0.2" : "10.0.0.1", static_cast<uint16_t>(0x500 + i));
		return answered;
	});
	std::vector<std::shared_ptr<TCPIP::Interface>> added;
	std::mutex addedMutex;
	std::vector<std::thread> adders;
	for (int t = 0; t < 4; ++t)
		adders.emplace_back([&, t] {
			for (int i = 0; i < 5; ++i) {
				auto iface = TCPIP::Interface::New(hostkit::InterfaceConfig("10.1." + std::to_string(t) + "." + std::to_string(i + 1)));
				iface->Initialize(app.get(), "A.extra" + std::to_string(t) + "." + std::to_string(i));
				iface->Attach(channel);
				a->AddInterface(iface);
				std::lock_guard lock(addedMutex);
				added.push_back(iface);
			}
		});
	for (auto& adder : adders)
		adder.join();
	flowing.store(false);
	ASSERT_EQ(traffic.wait_for(std::chrono::seconds(120)), std::future_status::ready);
	EXPECT_GE(traffic.get(), 5);
	EXPECT_EQ(a->GetInterfaces().size(), 21u);
	std::vector<uint32_t> ids;
	for (auto& iface : a->GetInterfaces())
		ids.push_back(iface->GetInterfaceID());
	std::sort(ids.begin(), ids.end());
	for (uint32_t i = 0; i < ids.size(); ++i)
		EXPECT_EQ(ids[i], i + 1);
}

} // namespace
