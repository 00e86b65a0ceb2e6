// The TCP follower: connections opened, acknowledged and closed, each direction's bytes
// delivered once and in order with the holes reported as gaps, sequence numbers that wrap,
// bounds on connections and queues, and submissions from several threads and from handlers.

#include "FollowerKit.h"
#include "support/LogCapture.h"

#include "Communication/DataLinkEventPoint.h"
#include "Frames/SimResetEvent.h"
#include "TCPIP/IPv4Follower.h"
#include "TCPIP/SocketStateChangePoint.h"
#include "TCPIP/TCPACKPoint.h"
#include "TCPIP/TCPFollower.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace followertest;
using State = TCPIP::Follower::ConnectionStateChange;
using testsupport::LogCapture;

const char* client = "10.0.0.1";
const char* server = "10.0.0.2";

struct Delivery {
	std::string endpoint;
	Bytes bytes;
	unsigned long gap;
	std::size_t origins;
	bool operator==(const Delivery&) const = default;
};

class TCPFollowerTest : public ::testing::Test {
protected:
	void SetUp() override { ipPoints.downstream.push_back(tcp.get()); }

	// A segment from the client (port 40000) or the server (port 80) through the IPv4 follower.
	bool FromClient(uint32_t seq, uint8_t flags, const Bytes& payload = {}) {
		return Send(client, 40000, server, 80, seq, flags, payload);
	}
	bool FromServer(uint32_t seq, uint8_t flags, const Bytes& payload = {}) {
		return Send(server, 80, client, 40000, seq, flags, payload);
	}
	bool Send(const char* src, uint16_t sport, const char* dst, uint16_t dport, uint32_t seq, uint8_t flags,
	          const Bytes& payload) {
		auto frame = FramePoint(IPv4Packet(src, dst, 6, TCP(sport, dport, seq, flags, payload)));
		frames.push_back(frame);
		ipv4->SubmitPoint(frame);
		return true;
	}
	// The TCP follower's answer for the routing-layer point of a segment.
	bool Submit(const Bytes& packet) {
		auto frame = FramePoint(packet);
		frames.push_back(frame);
		ipPoints.downstream.clear();
		ipv4->SubmitPoint(frame);
		ipPoints.downstream.push_back(tcp.get());
		return tcp->SubmitPoint(Consuming(ipPoints.Points().back()));
	}
	std::vector<std::string> Short(const std::vector<std::shared_ptr<Runtime::Point>>& points) {
		std::vector<std::string> out;
		for (auto& p : points)
			if (!std::dynamic_pointer_cast<TCPIP::IPDatagramPoint>(p))
				out.push_back(Str(p->GetAttribute(Runtime::FieldNames::ShortName)) + " / " +
				              Str(p->GetAttribute(Runtime::FieldNames::Payload)));
		return out;
	}

	std::shared_ptr<TCPIP::IPv4Follower> ipv4 = TCPIP::IPv4Follower::New();
	std::shared_ptr<TCPIP::TCPFollower> tcp = TCPIP::TCPFollower::New();
	Recorder ipPoints{*ipv4};
	Recorder tcpPoints{*tcp};
	std::vector<Consuming> frames;
	std::vector<Delivery> data;
	std::vector<std::pair<std::string, State>> states;
	std::vector<std::string> order; // which callback ran, in order
	Core::CallbackHandle h1 = tcp->OnData.Add([this](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& e,
	                                                 const Core::BytesView& b, unsigned long gap) {
		order.push_back("data");
		data.push_back({e->ToString(), ToBytes(b), gap, 0});
	});
	Core::CallbackHandle h2 = tcp->OnTrackedData.Add([this](const std::shared_ptr<TCPIP::TCPUDPEndpoint>&,
	                                                        const Core::BytesView&, unsigned long,
	                                                        const TCPIP::TCPFollower::Consumings& origins) {
		order.push_back("tracked data " + std::to_string(origins.size()));
	});
	Core::CallbackHandle h3 = tcp->OnConnectionStateChanged.Add(
	    [this](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& e, State s) { states.emplace_back(e->ToString(), s); });
};

TEST_F(TCPFollowerTest, ConnectionLifeAsPointsAndCallbacks) {
	FromClient(999, SYN);
	EXPECT_EQ(Short(tcpPoints.Points()),
	          std::vector<std::string>{"10.0.0.1:40000 => 10.0.0.2:80 (TCP) State Changed / Opened/Detected"});
	ASSERT_EQ(states.size(), 1u);
	EXPECT_EQ(states[0], std::make_pair(std::string("10.0.0.1:40000 => 10.0.0.2:80"), State::OpenedOrDetected));
	auto opened = tcpPoints.Points()[0];
	EXPECT_EQ(opened->GetInteresting(), Runtime::Point::Interesting::No);
	EXPECT_EQ(opened->Level(), Runtime::PointLevel(Runtime::PointLevel::NetworkPDU, 1));

	tcpPoints.Clear();
	FromServer(5000, SYN | ACK);
	FromClient(1000, ACK);
	EXPECT_EQ(Short(tcpPoints.Points()), std::vector<std::string>{"10.0.0.1:40000 => 10.0.0.2:80 (TCP) / ACK"});
	EXPECT_TRUE(data.empty());
	EXPECT_EQ(states.size(), 1u);

	// Out of order: nothing for the later segment, then both in order, each with its origin.
	order.clear();
	FromClient(1100, ACK | PSH, Bytes(100, 'b'));
	EXPECT_TRUE(data.empty());
	FromClient(1000, ACK | PSH, Bytes(100, 'a'));
	const std::vector<Delivery> expected = {{"10.0.0.1:40000 => 10.0.0.2:80", Bytes(100, 'a'), 0, 0},
	                                        {"10.0.0.1:40000 => 10.0.0.2:80", Bytes(100, 'b'), 0, 0}};
	EXPECT_EQ(data, expected);
	EXPECT_EQ(order, (std::vector<std::string>{"tracked data 1", "data", "tracked data 1", "data"}));
	auto stream = std::dynamic_pointer_cast<TCPIP::IPDatagramPoint>(tcpPoints.Points().back());
	ASSERT_NE(stream, nullptr);
	EXPECT_TRUE(stream->GetHeader().empty());
	EXPECT_FALSE(stream->IsRoutingLayer());

	// FIN from one side does not close; from the other it does, once.
	tcpPoints.Clear();
	FromClient(1200, FIN | ACK);
	EXPECT_EQ(states.size(), 1u);
	FromServer(5001, FIN | ACK);
	ASSERT_EQ(states.size(), 2u);
	EXPECT_EQ(states[1], std::make_pair(std::string("10.0.0.1:40000 => 10.0.0.2:80"), State::Closed));
	// The connection is gone: a pure acknowledgement now makes nothing.
	tcpPoints.Clear();
	FromClient(1201, ACK);
	EXPECT_TRUE(tcpPoints.Points().empty());
	// Payload opens it again, seen from the side that sent it.
	FromServer(6000, ACK, Text("again"));
	ASSERT_EQ(states.size(), 3u);
	EXPECT_EQ(states[2], std::make_pair(std::string("10.0.0.2:80 => 10.0.0.1:40000"), State::OpenedOrDetected));
}

TEST_F(TCPFollowerTest, ReassemblyCases) {
	const std::string c2s = "10.0.0.1:40000 => 10.0.0.2:80", s2c = "10.0.0.2:80 => 10.0.0.1:40000";
	struct Step {
		bool fromClient;
		uint32_t seq;
		uint8_t flags;
		Bytes payload;
	};
	struct Case {
		const char* name;
		std::vector<Step> steps;
		std::vector<Delivery> expected;
	};
	const Bytes a(100, 'a'), b(100, 'b'), c(100, 'c');
	const Case cases[] = {
	    {"retransmission and overlap are cut",
	     {{true, 999, SYN, {}}, {true, 1000, ACK, a}, {true, 1000, ACK, a}, {true, 1050, ACK, Join(Bytes(50, 'a'), Bytes(50, 'x'))}},
	     {{c2s, a, 0, 0}, {c2s, Bytes(50, 'x'), 0, 0}}},
	    {"a hole is released with its gap when the other side sends",
	     {{true, 999, SYN, {}}, {false, 4999, SYN | ACK, {}}, {false, 5000, ACK, Text("hi")}, {true, 1100, ACK, b},
	      {false, 5002, ACK, Text("yo")}},
	     {{s2c, Text("hi"), 0, 0}, {c2s, b, 100, 0}, {s2c, Text("yo"), 0, 0}}},
	    {"a flush orders by sequence and reports each hole once",
	     {{true, 999, SYN, {}}, {false, 5000, ACK, Text("hi")}, {true, 1300, ACK, c}, {true, 1100, ACK, b},
	      {false, 5002, ACK, Text("yo")}},
	     {{s2c, Text("hi"), 0, 0}, {c2s, b, 100, 0}, {c2s, c, 100, 0}, {s2c, Text("yo"), 0, 0}}},
	    {"the close releases the queue before Closed",
	     {{true, 999, SYN, {}}, {false, 5000, ACK, Text("hi")}, {true, 1100, ACK | FIN, b}, {false, 5002, FIN, {}}},
	     {{s2c, Text("hi"), 0, 0}, {c2s, b, 100, 0}}},
	    {"sequence numbers wrap",
	     {{true, 4294967289u, SYN, {}}, {true, 4294967290u, ACK, Bytes(10, 'w')}, {true, 4, ACK, Text("next")}},
	     {{c2s, Bytes(10, 'w'), 0, 0}, {c2s, Text("next"), 0, 0}}},
	    {"SYN with payload starts the stream after the SYN",
	     {{true, 7, SYN, Text("12345")}, {true, 13, ACK, Text("6")}},
	     {{c2s, Text("12345"), 0, 0}, {c2s, Text("6"), 0, 0}}},
	    {"picked up in the middle",
	     {{false, 777, ACK, Text("mid")}, {false, 780, ACK, Text("dle")}},
	     {{s2c, Text("mid"), 0, 0}, {s2c, Text("dle"), 0, 0}}},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.name);
		data.clear();
		EXPECT_TRUE(tcp->SubmitPoint(Consuming(std::make_shared<Communication::SimResetEventPoint>(
		    Frames::SimResetEvent::New({}, nullptr, nullptr), Direction::Receive, nullptr))));
		for (const auto& s : test.steps)
			s.fromClient ? FromClient(s.seq, s.flags, s.payload) : FromServer(s.seq, s.flags, s.payload);
		EXPECT_EQ(data, test.expected);
	}
}

TEST_F(TCPFollowerTest, SegmentsNotFollowed) {
	LogCapture log;
	struct Case {
		const char* name;
		Bytes packet;
	};
	Bytes fragment = IPv4Packet(client, server, 6, TCP(40000, 80, 1, ACK, Text("x")), 3, 0x2000);
	Bytes offset4 = IPv4Packet(client, server, 6, TCP(40000, 80, 1, SYN, Text("abcd"), 4));
	Bytes extension = IPv6Packet("2001:db8::1", "2001:db8::2", 0, Join(Bytes{6, 0, 0, 0, 0, 0, 0, 0}, TCP(1, 2, 3, SYN)));
	const Case cases[] = {
	    {"data offset below 5", offset4},
	    {"pure ACK of no connection", IPv4Packet(client, server, 6, TCP(40000, 80, 1, ACK))},
	    {"RST of no connection", IPv4Packet(client, server, 6, TCP(40000, 80, 1, RST))},
	    {"shorter than a TCP header", IPv4Packet(client, server, 6, Bytes(19, 0))},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_FALSE(Submit(c.packet));
	}
	// Raw datagrams whose lengths disagree, fragments and extension headers make nothing.
	Bytes longer = IPv4Packet(client, server, 6, TCP(40000, 80, 1, SYN));
	Put16(longer, 2, 100);
	Bytes shorter = longer;
	Put16(shorter, 2, 10);
	for (const Bytes& raw : {longer, shorter, fragment, offset4})
		tcp->ProcessIPDatagram(Core::IPVersion::IPv4, Core::BytesView(raw.data(), raw.size()));
	tcp->ProcessIPDatagram(Core::IPVersion::IPv6, Core::BytesView(extension.data(), extension.size()));
	tcp->ProcessIPDatagram(Core::IPVersion::NONE, Core::BytesView(longer.data(), longer.size()));
	EXPECT_TRUE(states.empty());
	EXPECT_TRUE(data.empty());
	EXPECT_TRUE(log.Lines().empty());

	// IPv6 without extension headers is followed.
	Bytes v6 = IPv6Packet("2001:db8::1", "2001:db8::2", 6, TCP(13400, 50123, 1, SYN));
	tcp->ProcessIPDatagram(Core::IPVersion::IPv6, Core::BytesView(v6.data(), v6.size()));
	ASSERT_EQ(states.size(), 1u);
	EXPECT_EQ(states[0].first, "[2001:db8::1]:13400 => [2001:db8::2]:50123");
}

TEST_F(TCPFollowerTest, QueuesAndConnectionsAreBounded) {
	LogCapture log;
	// 5000 one-byte segments ahead of a hole: the queue is released with its gap at the bound.
	FromClient(999, SYN);
	for (uint32_t i = 0; i < 5000; ++i)
		FromClient(1100 + i, ACK, Bytes{static_cast<uint8_t>(i)});
	ASSERT_FALSE(data.empty());
	EXPECT_EQ(data[0].gap, 100u);
	std::size_t delivered = 0;
	for (auto& d : data)
		delivered += d.bytes.size();
	EXPECT_EQ(delivered, 5000u);
	EXPECT_EQ(log.Tagged("TCP Follower").size(), 1u);

	// A scan of 16,400 connections keeps the newest 16,384.
	log.Clear();
	for (uint32_t port = 1; port <= 16400; ++port)
		tcp->ProcessIPDatagram(Core::IPVersion::IPv4, [&] {
			static Bytes keep;
			keep = IPv4Packet("10.0.9.9", server, 6, TCP(static_cast<uint16_t>(port), 80, 1, SYN));
			return Core::BytesView::Copy(keep.data(), keep.size());
		}());
	EXPECT_EQ(log.Tagged("TCP Follower").size(), 1u);
}

TEST_F(TCPFollowerTest, ReversedSegmentsAreDeliveredInOrder) {
	FromClient(0, SYN);
	for (uint32_t i = 2000; i >= 1; --i)
		FromClient(i, ACK, Bytes{static_cast<uint8_t>(i)});
	ASSERT_EQ(data.size(), 2000u);
	for (uint32_t i = 0; i < 2000; ++i)
		ASSERT_EQ(data[i].bytes, Bytes{static_cast<uint8_t>(i + 1)});
}

TEST(TCPFollowerThreads, SubmissionsFromThreadsAndHandlersAreSerialised) {
	auto tcp = TCPIP::TCPFollower::New();
	std::atomic<std::size_t> bytes{0};
	std::atomic<int> inside{0}, overlapped{0};
	std::atomic<bool> fedBack{false};
	const Bytes echo = IPv4Packet("10.1.0.1", "10.1.0.2", 6, TCP(7, 7, 1, SYN, Text("echo")));
	auto handle = tcp->OnData.Add([&](const std::shared_ptr<TCPIP::TCPUDPEndpoint>&, const Core::BytesView& b, unsigned long) {
		if (inside.fetch_add(1) != 0)
			overlapped.fetch_add(1);
		bytes.fetch_add(b.size());
		// A handler feeding the follower again is queued, not nested.
		if (!fedBack.exchange(true))
			tcp->ProcessIPDatagram(Core::IPVersion::IPv4, Core::BytesView(echo.data(), echo.size()));
		inside.fetch_sub(1);
	});
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&, t] {
			const std::string src = "10.0.1." + std::to_string(t + 1);
			for (uint32_t i = 0; i < 500; ++i) {
				auto p = IPv4Packet(src, "10.0.0.2", 6, TCP(40000, 80, 1000 + i * 10, ACK, Bytes(10, 'x')));
				tcp->ProcessIPDatagram(Core::IPVersion::IPv4, Core::BytesView(p.data(), p.size()));
			}
		});
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(bytes.load(), 4u * 500 * 10 + 4);
	EXPECT_EQ(overlapped.load(), 0);
}

TEST(TCPPointsTest, StateChangeAndAcknowledgementPoints) {
	auto endpoint = [](TCPIP::IPProtocol proto) {
		return std::make_shared<TCPIP::TCPUDPEndpoint>(Core::IPVersion::IPv4, proto, Core::IPAddress("10.0.0.1"), 4000,
		                                               Core::IPAddress("10.0.0.2"), 53);
	};
	struct Case {
		TCPIP::IPProtocol proto;
		State state;
		const char* name;
		const char* payload;
	};
	const Case cases[] = {
	    {TCPIP::IPProtocol::TCP, State::OpenedOrDetected, "10.0.0.1:4000 => 10.0.0.2:53 (TCP) State Changed", "Opened/Detected"},
	    {TCPIP::IPProtocol::UDP, State::Closed, "10.0.0.1:4000 => 10.0.0.2:53 (UDP) State Changed", "Closed"},
	    {static_cast<TCPIP::IPProtocol>(1), State::Error, "10.0.0.1:4000 => 10.0.0.2:53 State Changed", "Error"},
	    {TCPIP::IPProtocol::TCP, static_cast<State>(7), "10.0.0.1:4000 => 10.0.0.2:53 (TCP) State Changed", "Unknown"},
	};
	auto upstream = TCPIP::IPDatagramPoint::New(Direction::Receive, {}, Core::BytesView::Copy("h", 1), {}, true);
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto p = TCPIP::SocketStateChangePoint::New(Direction::Receive, {upstream.Point()}, c.state, endpoint(c.proto));
		EXPECT_EQ(Str(p->GetAttribute(Runtime::FieldNames::ShortName)), c.name);
		EXPECT_EQ(Str(p->GetAttribute(Runtime::FieldNames::Payload)), c.payload);
		EXPECT_TRUE(p->GetAttribute(Runtime::FieldNames::Header).IsEmpty()); // not the upstream's header
		EXPECT_FALSE(p->GetAvailableAttributes().count(Runtime::FieldNames::Header));
		EXPECT_EQ(p->Level(), Runtime::PointLevel(Runtime::PointLevel::NetworkPDU, 1));
	}
	auto ack = TCPIP::TCPACKPoint::New(Direction::Receive, {}, endpoint(TCPIP::IPProtocol::UDP));
	EXPECT_EQ(Str(ack->GetAttribute(Runtime::FieldNames::ShortName)), "10.0.0.1:4000 => 10.0.0.2:53 (TCP)");
	EXPECT_EQ(Str(ack->GetAttribute(Runtime::FieldNames::Payload)), "ACK");
	EXPECT_EQ(ack->Level(), Runtime::PointLevel(Runtime::PointLevel::NetworkPDU, 0));
	EXPECT_FALSE(ack->SetAttribute(Runtime::FieldNames::Payload, Runtime::Value("x")));

	try {
		TCPIP::TCPACKPoint::New(Direction::Receive, {}, nullptr);
		ADD_FAILURE();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Can't make a TCPACKPoint with a null endpoint");
	}
	try {
		TCPIP::SocketStateChangePoint::New(Direction::Receive, {}, State::Closed, nullptr);
		ADD_FAILURE();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Can't make a SocketStateChangePoint with a null endpoint");
	}
}

} // namespace
