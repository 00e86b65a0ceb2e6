// Sockets of simulated networks: two hosts A (10.0.0.1) and B (10.0.0.2) on one Ethernet
// channel, their stacks polled by a main loop the test runs pass by pass.

#include "HostKit.h"

#include "Core/Event.h"
#include "Frames/EthernetFrame.h"
#include "TCPIP/SocketImpl.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

using TCPIP::Socket;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
	std::vector<uint8_t> v(n);
	for (auto& b : v) {
		seed = seed * 1103515245u + 12345u;
		b = static_cast<uint8_t>(seed >> 16);
	}
	return v;
}

Core::BytesView View(const std::string& text) { return Core::BytesView::Copy(text.data(), text.size()); }
std::string Text(const Core::BytesView& view) { return std::string(view.begin(), view.end()); }

class SocketTest : public hostkit::HostFixture {
protected:
	void SetUp() override {
		a = Host("A", "10.0.0.1");
		b = Host("B", "10.0.0.2");
	}

	// One main-loop pass of both stacks, one millisecond on.
	void Pass() {
		scheduler->Advance(std::chrono::milliseconds(1));
		scheduler->Pass();
	}
	// Passes until the condition holds; false after the bound (a guard against a hang).
	template <typename Condition>
	bool Until(Condition&& condition, int passes = 5000) {
		for (int i = 0; i < passes; ++i) {
			if (condition())
				return true;
			Pass();
		}
		return condition();
	}
	// A connected pair: the client on A, the connection B accepted.
	std::pair<std::shared_ptr<Socket>, std::shared_ptr<Socket>> Connected(bool ipv6, uint16_t port) {
		auto listener = ipv6 ? b->NewIPv6TCPSocket() : b->NewIPv4TCPSocket();
		listener->Bind("", port);
		listener->Listen(4);
		auto client = ipv6 ? a->NewIPv6TCPSocket() : a->NewIPv4TCPSocket();
		client->Connect(ipv6 ? "2001:db8::2" : "10.0.0.2", port);
		std::optional<Socket::Accepted> accepted;
		EXPECT_TRUE(Until([&] { return (accepted = listener->Accept()).has_value(); }));
		listeners.push_back(listener);
		if (!accepted)
			return {client, nullptr};
		return {client, accepted->AcceptedSocket};
	}
	// Sends the data each way at once; true when both sides got exactly what the other sent.
	bool Exchange(Socket& one, Socket& other, const std::vector<uint8_t>& toOther, const std::vector<uint8_t>& toOne) {
		size_t sentOne = 0, sentOther = 0;
		std::vector<uint8_t> gotOne, gotOther;
		const auto step = [](Socket& from, const std::vector<uint8_t>& data, size_t& sent, Socket& to,
		                     std::vector<uint8_t>& got) {
			if (sent < data.size())
				sent += from.Send(Core::BytesView(data.data() + sent, data.size() - sent));
			while (auto in = to.Receive(65536))
				got.insert(got.end(), in->begin(), in->end());
		};
		Until(
		    [&] {
			    step(one, toOther, sentOne, other, gotOther);
			    step(other, toOne, sentOther, one, gotOne);
			    return gotOther.size() >= toOther.size() && gotOne.size() >= toOne.size();
		    },
		    200000);
		return gotOther == toOther && gotOne == toOne;
	}

	std::shared_ptr<TCPIP::NetworkImpl> a, b;
	std::vector<std::shared_ptr<Socket>> listeners;
};

TEST(SocketException, MessagesFollowTheStackCodes) {
	const std::pair<int32_t, const char*> cases[] = {
	    {0, "There is no error"},
	    {2, "No more socket descriptors are available"},
	    {13, "Error 13"},
	    {28, "Bad socket descriptor"},
	    {29, "Socket error 29"},
	    {-3, "Socket error -3"},
	};
	for (const auto& [code, text] : cases) {
		const Socket::Exception e(code);
		EXPECT_STREQ(e.what(), text) << code;
		EXPECT_EQ(e.GetCode(), code);
	}
	EXPECT_EQ(Socket::Exception("plain").GetCode(), 1);
}

TEST_F(SocketTest, UdpDatagramsCarryTheirSenderAndShareEndpoints) {
	auto server = b->NewIPv4UDPSocket();
	server->Bind("", 5000);
	EXPECT_FALSE(server->Receive(100).has_value());
	EXPECT_FALSE(server->ReceiveFrom(100).has_value());

	while (b->GetActivityEvent().IsSet()) {
	}
	auto client = a->NewIPv4UDPSocket();
	EXPECT_EQ(client->SendTo(View("hello"), "10.0.0.2", 5000), 5u);
	// B learns of the datagram from its activity event.
	ASSERT_TRUE(Until([&] { return b->GetActivityEvent().IsSet(); }));
	const auto first = server->ReceiveFrom(100);
	ASSERT_TRUE(first.has_value());
	EXPECT_EQ(Text(first->Received), "hello");
	ASSERT_TRUE(first->Endpoint);
	const std::string port = client->GetName().substr(client->GetName().rfind(':') + 1);
	EXPECT_EQ(first->Endpoint->ToString(), "10.0.0.1:" + port + " => 10.0.0.2:5000");
	EXPECT_EQ(first->Endpoint->Proto, TCPIP::IPProtocol::UDP);

	client->SendTo(View("again"), "10.0.0.2", 5000);
	std::optional<Socket::ReceivedFrom> second;
	ASSERT_TRUE(Until([&] { return (second = server->ReceiveFrom(100)).has_value(); }));
	EXPECT_EQ(Text(second->Received), "again");
	EXPECT_EQ(second->Endpoint, first->Endpoint);

	// With the addresses resolved, an echo comes back within two main-loop passes.
	client->SendTo(View("ping"), "10.0.0.2", 5000);
	int passes = 0;
	std::optional<Socket::ReceivedFrom> echo;
	while (!echo && passes <= 2) {
		if (auto request = server->ReceiveFrom(100))
			server->SendTo(request->Received, "10.0.0.1", static_cast<uint16_t>(std::stoi(port)));
		if (!(echo = client->ReceiveFrom(100))) {
			Pass();
			++passes;
		}
	}
	ASSERT_TRUE(echo.has_value());
	EXPECT_EQ(Text(echo->Received), "ping");
	EXPECT_EQ(echo->Endpoint->ToString(), "10.0.0.2:5000 => 10.0.0.1:" + port);
}

TEST_F(SocketTest, ReceiveTakesAtMostTheMaximum) {
	auto [client, accepted] = Connected(false, 7001);
	ASSERT_TRUE(accepted);
	client->Send(View("0123456789"));
	std::string got;
	ASSERT_TRUE(Until([&] {
		if (auto in = accepted->Receive(4)) {
			EXPECT_LE(in->size(), 4u);
			got += Text(*in);
		}
		return got.size() == 10;
	}));
	EXPECT_EQ(got, "0123456789");
}

TEST_F(SocketTest, TcpConnectsAndCarriesAMegabyteEachWay) {
	auto listener = b->NewIPv4TCPSocket();
	listener->Bind("", 7000);
	listener->Listen(4);
	EXPECT_EQ(listener->GetState(), Socket::State::LISTENING);
	EXPECT_FALSE(listener->Accept().has_value());

	// Nobody answers for 10.0.0.9: the connection stays in progress.
	auto pending = a->NewIPv4TCPSocket();
	pending->Connect("10.0.0.9", 7000);
	EXPECT_EQ(pending->GetState(), Socket::State::CONNECTING);
	try {
		pending->Connect("10.0.0.9", 7000);
		ADD_FAILURE();
	} catch (const Socket::Exception& e) {
		EXPECT_EQ(e.GetCode(), 22);
	}

	auto client = a->NewIPv4TCPSocket();
	EXPECT_EQ(client->GetState(), Socket::State::CLOSED);
	client->Connect("10.0.0.2", 7000);
	std::optional<Socket::Accepted> accepted;
	ASSERT_TRUE(Until([&] { return (accepted = listener->Accept()).has_value(); }));
	EXPECT_TRUE(Until([&] { return client->GetState() == Socket::State::CONNECTED; }));
	ASSERT_TRUE(accepted->Endpoint);
	// The listener is bound to any address; the endpoint names the one the connection took.
	EXPECT_EQ(accepted->Endpoint->ToString(), client->GetName() + " => 10.0.0.2:7000");
	EXPECT_EQ(client->GetName().rfind("10.0.0.1:", 0), 0u);
	EXPECT_EQ(accepted->Endpoint->Proto, TCPIP::IPProtocol::TCP);
	EXPECT_EQ(accepted->AcceptedSocket->GetPeerName(), client->GetName());
	EXPECT_EQ(client->GetPeerName(), "10.0.0.2:7000");

	EXPECT_TRUE(Exchange(*client, *accepted->AcceptedSocket, Pattern(1 << 20, 1), Pattern(1 << 20, 2)));
}

TEST_F(SocketTest, TcpOverIPv6CarriesAMegabyteEachWay) {
	ASSERT_TRUE(First(a)->BindToIPv6Address(Core::IPv6Address("2001:db8::1")));
	ASSERT_TRUE(First(b)->BindToIPv6Address(Core::IPv6Address("2001:db8::2")));
	// Past duplicate address detection.
	for (int i = 0; i < 3000; ++i)
		Pass();
	auto [client, accepted] = Connected(true, 7002);
	ASSERT_TRUE(accepted);
	EXPECT_EQ(client->GetPeerName(), "[2001:db8::2]:7002");
	EXPECT_EQ(client->GetIPVersion(), Core::IPVersion::IPv6);
	EXPECT_TRUE(Exchange(*client, *accepted, Pattern(1 << 20, 3), Pattern(1 << 20, 4)));

	auto member = b->NewIPv6UDPSocket();
	member->Bind("", 5100);
	member->AddMulticastMembership("ff15::1:2");
	a->NewIPv6UDPSocket()->SendTo(View("to the group"), "ff15::1:2", 5100);
	std::optional<Socket::ReceivedFrom> got;
	ASSERT_TRUE(Until([&] { return (got = member->ReceiveFrom(100)).has_value(); }));
	EXPECT_EQ(Text(got->Received), "to the group");
	EXPECT_EQ(got->Endpoint->SourceAddress.ToString(), "2001:db8::1");
}

TEST_F(SocketTest, FactoriesOpenTheAskedKindOfSocket) {
	struct Case {
		std::shared_ptr<Socket> socket;
		TCPIP::AddressFamily family;
		TCPIP::SocketType type;
		uint16_t protocol;
	};
	const Case cases[] = {
	    {a->NewIPv4TCPSocket(), TCPIP::AddressFamily::IPv4, TCPIP::SocketType::Stream, 6},
	    {a->NewIPv4UDPSocket(), TCPIP::AddressFamily::IPv4, TCPIP::SocketType::Datagram, 17},
	    {a->NewIPv6TCPSocket(), TCPIP::AddressFamily::IPv6, TCPIP::SocketType::Stream, 6},
	    {a->NewIPv6UDPSocket(), TCPIP::AddressFamily::IPv6, TCPIP::SocketType::Datagram, 17},
	    {a->NewRawIPv4Socket(1), TCPIP::AddressFamily::IPv4, TCPIP::SocketType::Raw, 1},
	    {a->NewRawIPv6Socket(89), TCPIP::AddressFamily::IPv6, TCPIP::SocketType::Raw, 89},
	};
	for (const auto& c : cases) {
		auto* impl = dynamic_cast<TCPIP::SocketImpl*>(c.socket.get());
		ASSERT_NE(impl, nullptr);
		EXPECT_EQ(impl->GetAddressFamily(), c.family);
		EXPECT_EQ(impl->GetSocketType(), c.type);
		EXPECT_EQ(impl->GetProtocol(), c.protocol);
		EXPECT_FALSE(c.socket->IsClosed());
		EXPECT_EQ(&c.socket->GetActivityEvent(), &a->GetActivityEvent());
		EXPECT_EQ(c.socket->GetTypeInfo(), typeid(Socket));
	}
	EXPECT_EQ(hostkit::ErrorOf([&] { cases[4].socket->GetIPProtocol(); }), "Not an IP socket");
}

TEST_F(SocketTest, AMulticastGroupJoinedReceivesDatagramsToIt) {
	auto member = b->NewIPv4UDPSocket();
	member->Bind("", 5100);
	member->AddMulticastMembership("239.1.2.3");
	auto sender = a->NewIPv4UDPSocket();
	sender->SendTo(View("to the group"), "239.1.2.3", 5100);
	std::optional<Socket::ReceivedFrom> got;
	ASSERT_TRUE(Until([&] { return (got = member->ReceiveFrom(100)).has_value(); }));
	EXPECT_EQ(Text(got->Received), "to the group");
	EXPECT_EQ(got->Endpoint->DestinationAddress.ToString(), "239.1.2.3");
	member->DropMulticastMembership("239.1.2.3");

	// Joining through a named interface takes that interface.
	member->AddMulticastMembership("239.1.2.4", First(b));
	sender->SendTo(View("again"), "239.1.2.4", 5100);
	EXPECT_TRUE(Until([&] { return (got = member->ReceiveFrom(100)).has_value(); }));

	auto tcp = b->NewIPv4TCPSocket();
	EXPECT_EQ(hostkit::ErrorOf([&] { tcp->AddMulticastMembership("239.1.2.3"); }), "Socket closed or network expired");
}

TEST_F(SocketTest, RefusalsRaiseTheStackCodes) {
	auto udp = a->NewIPv4UDPSocket();
	EXPECT_EQ(hostkit::ErrorOf([&] { udp->Bind("10.0.0.300", 1); }), "Unable to bind to 10.0.0.300");
	EXPECT_EQ(hostkit::ErrorOf([&] { udp->Connect("nowhere", 1); }), "Unable to connect to nowhere");
	EXPECT_EQ(hostkit::ErrorOf([&] { udp->SetKeepAlive(true); }), "SetKeepAlive not implemented");
	try {
		udp->GetReceiveTimeout();
		ADD_FAILURE();
	} catch (const Socket::Exception&) {
		ADD_FAILURE() << "not a socket exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "GetReceiveTimeout not implemented");
	}

	auto tcp = a->NewIPv4TCPSocket();
	tcp->Bind("", 7100);
	tcp->Listen(2);
	try {
		tcp->Connect("10.0.0.2", 7100);
		ADD_FAILURE();
	} catch (const Socket::Exception& e) {
		EXPECT_EQ(e.GetCode(), 11);
	}

	auto unspecified = a->NewSocket(TCPIP::AddressFamily::Unspecified, TCPIP::SocketType::Datagram, 17);
	EXPECT_EQ(unspecified->GetName(), "");
	EXPECT_EQ(hostkit::ErrorOf([&] { unspecified->Bind("10.0.0.1", 1); }), "Unable to bind to 10.0.0.1");
}

TEST_F(SocketTest, LingerAndNoDelayReadBack) {
	auto tcp = a->NewIPv4TCPSocket();
	tcp->SetLinger(true);
	tcp->SetLingerTime(std::chrono::seconds(5));
	EXPECT_TRUE(tcp->GetLinger());
	EXPECT_EQ(tcp->GetLingerTime(), std::chrono::seconds(5));
	EXPECT_THROW(tcp->SetLingerTime(std::chrono::seconds(65536)), Socket::Exception);
	EXPECT_EQ(tcp->GetLingerTime(), std::chrono::seconds(5));
	tcp->SetNoDelay(true);
	EXPECT_TRUE(tcp->GetNoDelay());
	tcp->SetNoDelay(false);
	EXPECT_FALSE(tcp->GetNoDelay());
}

TEST_F(SocketTest, AClosedSocketRefusesUse) {
	auto tcp = a->NewIPv4TCPSocket();
	tcp->Close();
	EXPECT_TRUE(tcp->IsClosed());
	EXPECT_EQ(hostkit::ErrorOf([&] { tcp->Listen(1); }), "Socket closed or network expired");
	EXPECT_EQ(hostkit::ErrorOf([&] { tcp->Close(); }), "Socket closed or network expired");
	try {
		tcp->Send(View("x"));
		ADD_FAILURE();
	} catch (const Socket::Exception& e) {
		EXPECT_EQ(e.GetCode(), 28);
		EXPECT_STREQ(e.what(), "Bad socket descriptor");
	}
}

TEST_F(SocketTest, ASocketOutlivingItsNetworkRefusesUse) {
	auto network = TCPIP::Network::New();
	network->Initialize(app.get(), "Gone");
	auto socket = network->NewIPv4UDPSocket();
	network.reset();
	EXPECT_FALSE(socket->IsClosed());
	EXPECT_EQ(socket->GetIPVersion(), Core::IPVersion::IPv4);
	for (const auto& use : std::vector<std::function<void()>>{
	         [&] { socket->Bind("", 1); }, [&] { socket->Send(View("x")); }, [&] { socket->Receive(10); },
	         [&] { socket->GetActivityEvent(); }, [&] { socket->Close(); }})
		EXPECT_EQ(hostkit::ErrorOf(use), "Socket closed or network expired");
	socket.reset(); // raises nothing

	auto uninitialised = TCPIP::Network::New();
	EXPECT_EQ(hostkit::ErrorOf([&] { uninitialised->NewIPv4TCPSocket(); }), "Socket closed or network expired");
}

// A close on one thread while four others send and receive on the same socket: every call
// either works or raises, none reaches a freed or reused stack socket.
TEST_F(SocketTest, CloseWhileOtherThreadsUseTheSocket) {
	for (int round = 0; round < 20; ++round) {
		auto server = b->NewIPv4UDPSocket();
		server->Bind("", 5300);
		auto socket = a->NewIPv4UDPSocket();
		socket->Bind("", 5301);
		std::atomic<bool> go{false};
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; ++t)
			threads.emplace_back([&, t] {
				while (!go)
					std::this_thread::yield();
				for (int i = 0; i < 200; ++i) {
					try {
						if (t % 2 == 0)
							socket->SendTo(View("data"), "10.0.0.2", 5300);
						else
							socket->ReceiveFrom(64);
					} catch (const Socket::Exception&) {
					}
				}
			});
		go = true;
		std::thread closer([&] {
			// A socket opened meanwhile may take the closed one's stack slot.
			socket->Close();
			auto reuse = a->NewIPv4UDPSocket();
			reuse->Bind("", 5302);
		});
		closer.join();
		for (auto& t : threads)
			t.join();
		EXPECT_TRUE(socket->IsClosed());
	}
}

// The frames of a UDP exchange and a TCP connection (handshake, data each way, close) are
// clean in tshark's eyes, checksums included.
TEST_F(SocketTest, TheFramesPassTshark) {
	auto recorder = std::make_shared<hostkit::Recorder>();
	for (const auto& network : {a, b})
		handles.push_back(First(network)->OnEgress().Add([recorder](const std::shared_ptr<Frames::Frame>& f) { recorder->Add(f); }));
	auto server = b->NewIPv4UDPSocket();
	server->Bind("", 5000);
	a->NewIPv4UDPSocket()->SendTo(View("hello"), "10.0.0.2", 5000);
	ASSERT_TRUE(Until([&] { return server->ReceiveFrom(100).has_value(); }));
	{
		auto [client, accepted] = Connected(false, 7000);
		ASSERT_TRUE(accepted);
		EXPECT_TRUE(Exchange(*client, *accepted, Pattern(20000, 5), Pattern(30000, 6)));
		client->Close();
		accepted->Close();
		for (int i = 0; i < 100; ++i)
			Pass();
	}

	if (!tcpiptest::HaveTshark())
		GTEST_SKIP() << "tshark is not installed: the capture check is skipped";
	char path[] = "/tmp/tarqo-sockets-XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	hostkit::WritePcap(path, recorder->Frames());
	std::string expert, flags;
	tcpiptest::RunCommand(std::string("tshark -r ") + path +
	                          " -q -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -o tcp.check_checksum:TRUE"
	                          " -z expert,error 2>&1",
	                      &expert);
	tcpiptest::RunCommand(std::string("tshark -r ") + path + " -Y tcp -T fields -e tcp.flags 2>/dev/null", &flags);
	unlink(path);
	EXPECT_EQ(expert.find("Error"), std::string::npos) << expert;
	// The three-way handshake: one SYN, one SYN+ACK, then acknowledgements. (A frame sent in
	// answer on the same thread is recorded before the frame it answers.)
	std::vector<unsigned long> segments;
	for (const char* p = flags.c_str(); *p != 0;) {
		char* end;
		segments.push_back(std::strtoul(p, &end, 16) & 0x3F);
		p = *end != 0 ? end + 1 : end;
	}
	ASSERT_GE(segments.size(), 3u) << flags;
	EXPECT_EQ(std::count(segments.begin(), segments.end(), 0x02u), 1) << flags;
	EXPECT_EQ(std::count(segments.begin(), segments.end(), 0x12u), 1) << flags;
	EXPECT_EQ(segments[2] & 0x12u, 0x10u) << flags;
}

// Datagrams from more senders than the endpoint cache keeps: the latest keep their endpoint
// objects, the oldest are given new ones.
TEST_F(SocketTest, TheEndpointCacheKeepsTheMostRecentSenders) {
	auto server = b->NewIPv4UDPSocket();
	server->Bind("", 5400);
	auto client = a->NewIPv4UDPSocket();
	// Receives one datagram from the given port and answers its endpoint.
	const auto from = [&](uint16_t port) -> std::shared_ptr<TCPIP::TCPUDPEndpoint> {
		auto sender = a->NewIPv4UDPSocket();
		sender->Bind("", port);
		sender->SendTo(View("x"), "10.0.0.2", 5400);
		std::optional<Socket::ReceivedFrom> got;
		if (!Until([&] { return (got = server->ReceiveFrom(16)).has_value(); }, 50))
			return nullptr;
		EXPECT_EQ(got->Endpoint->SourcePort, port);
		return got->Endpoint;
	};
	const auto oldest = from(20000);
	ASSERT_TRUE(oldest);
	std::shared_ptr<TCPIP::TCPUDPEndpoint> latest;
	for (uint16_t i = 1; i < 2000; ++i)
		ASSERT_TRUE(latest = from(static_cast<uint16_t>(20000 + i)));
	EXPECT_EQ(from(static_cast<uint16_t>(21999)), latest);
	EXPECT_NE(from(20000), oldest);
}

// Floods from a host that is not there (10.0.0.50): SYNs from 10,000 ports at a listener with a
// backlog of 4, resets, oversized and fragmented datagrams, and datagrams from 100,000 senders.
// The sockets answer with nothing or a mapped exception, their caches keep their bounds, and
// A and B go on talking.
TEST_F(SocketTest, FloodsLeaveTheSocketsWorking) {
	auto [client, accepted] = Connected(false, 7000);
	ASSERT_TRUE(accepted);
	auto listener = listeners.back();
	auto udp = b->NewIPv4UDPSocket();
	udp->Bind("", 5000);
	auto* udpImpl = dynamic_cast<TCPIP::SocketImpl*>(udp.get());

	uint8_t bMac[6];
	ASSERT_EQ(TCPIP::FNETStack::MacFromText(First(b)->GetMACAddress().c_str(), bMac), 0);
	const uint8_t fakeMac[6] = {0x02, 0, 0, 0, 0, 0x50};
	const uint32_t fake = tcpiptest::Addr("10.0.0.50"), bAddress = tcpiptest::Addr("10.0.0.2");
	const auto inject = [&](std::vector<uint8_t> bytes) {
		Channel()->SubmitTraffic(
		    Frames::EthernetFrame::New(Core::BytesView::Owning(std::move(bytes)), {}, nullptr, nullptr, 0), nullptr);
	};
	const auto udpTo = [](uint16_t from, uint16_t to, size_t length) {
		std::vector<uint8_t> d(8 + length, 'u');
		d[0] = static_cast<uint8_t>(from >> 8);
		d[1] = static_cast<uint8_t>(from);
		d[2] = static_cast<uint8_t>(to >> 8);
		d[3] = static_cast<uint8_t>(to);
		d[4] = static_cast<uint8_t>(d.size() >> 8);
		d[5] = static_cast<uint8_t>(d.size());
		d[6] = d[7] = 0; // no checksum
		return d;
	};

	for (uint16_t i = 0; i < 10000; ++i) {
		tcpiptest::TcpSegment syn;
		syn.sourcePort = static_cast<uint16_t>(10000 + i);
		syn.destinationPort = 7000;
		syn.sequence = i * 7919u;
		syn.flags = TCPIP::FNETStack::TcpSyn;
		inject(tcpiptest::Ip4Frame(fakeMac, bMac, fake, bAddress, 6, syn.Bytes(fake, bAddress)));
		tcpiptest::TcpSegment reset = syn;
		reset.destinationPort = static_cast<uint16_t>(7000 + i % 3);
		reset.flags = TCPIP::FNETStack::TcpRst | TCPIP::FNETStack::TcpAck;
		inject(tcpiptest::Ip4Frame(fakeMac, bMac, fake, bAddress, 6, reset.Bytes(fake, bAddress)));
		if (i % 100 == 0)
			Pass();
	}
	size_t taken = 0;
	while (listener->Accept())
		++taken;
	EXPECT_LE(taken, 4u);

	// A datagram larger than the receive buffer, in fragments, and fragments reaching past
	// 65535 bytes.
	const auto big = udpTo(40000, 5000, 3000);
	inject(tcpiptest::Ip4Frame(fakeMac, bMac, fake, bAddress, 17, {big.begin(), big.begin() + 1480}, 77, 0x2000));
	inject(tcpiptest::Ip4Frame(fakeMac, bMac, fake, bAddress, 17, {big.begin() + 1480, big.end()}, 77, 1480 / 8));
	inject(tcpiptest::Ip4Frame(fakeMac, bMac, fake, bAddress, 17, std::vector<uint8_t>(1480, 'x'), 78, 0x2000 | 8100));
	inject(tcpiptest::Ip4Frame(fakeMac, bMac, fake, bAddress, 17, std::vector<uint8_t>(1000, 'x'), 78, 8185));
	// A datagram longer than the reader's buffer raises.
	inject(tcpiptest::Ip4Frame(fakeMac, bMac, fake, bAddress, 17, udpTo(40001, 5000, 1000)));
	Pass();
	try {
		while (udp->ReceiveFrom(16)) {
		}
		ADD_FAILURE() << "a datagram longer than the buffer was taken";
	} catch (const Socket::Exception& e) {
		EXPECT_EQ(e.GetCode(), 8) << e.what();
	}

	for (uint32_t i = 0; i < 100000; ++i) {
		const uint32_t source = tcpiptest::Addr("10.1.0.0") + __builtin_bswap32(i & 0xFFFF);
		inject(tcpiptest::Ip4Frame(fakeMac, bMac, source, bAddress, 17, udpTo(static_cast<uint16_t>(1024 + i / 0x10000), 5000, 4)));
		while (udp->ReceiveFrom(64)) {
		}
	}
	EXPECT_LE(udpImpl->CachedEndpoints(), TCPIP::SocketImpl::EndpointCacheLimit);
	EXPECT_GE(udpImpl->CachedEndpoints(), TCPIP::SocketImpl::EndpointCacheLimit / 2);

	EXPECT_TRUE(Exchange(*client, *accepted, Pattern(50000, 7), Pattern(50000, 8)));
	a->NewIPv4UDPSocket()->SendTo(View("still here"), "10.0.0.2", 5000);
	std::optional<Socket::ReceivedFrom> got;
	ASSERT_TRUE(Until([&] { return (got = udp->ReceiveFrom(64)).has_value(); }));
	EXPECT_EQ(Text(got->Received), "still here");
}

} // namespace
