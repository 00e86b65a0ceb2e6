// The follower component on an Ethernet channel: the filter list and mode, VLAN-tagged frames,
// UDP endpoints made once per direction, TCP streams through the inner follower, attaching and
// detaching, and a UDP handler that sends on the same channel from inside its call.

#include "FollowerKit.h"
#include "support/LogCapture.h"

#include "Communication/EthernetChannel.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/EthernetFrame.h"
#include "Runtime/RuntimeTestSupport.h"
#include "TCPIP/Follower.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <gtest/gtest.h>

namespace {

using namespace followertest;
using Mode = TCPIP::Follower::FilterMode;

Bytes Ethernet(const Bytes& ip, uint16_t etherType = 0x0800) {
	Bytes frame = Hex("02 00 00 00 00 02 02 00 00 00 00 01");
	frame.push_back(static_cast<uint8_t>(etherType >> 8));
	frame.push_back(static_cast<uint8_t>(etherType));
	return Join(frame, ip);
}

Bytes Tag(const Bytes& frame, uint16_t tpid, uint16_t tci = 5) {
	Bytes out(frame.begin(), frame.begin() + 12);
	out.push_back(static_cast<uint8_t>(tpid >> 8));
	out.push_back(static_cast<uint8_t>(tpid));
	out.push_back(static_cast<uint8_t>(tci >> 8));
	out.push_back(static_cast<uint8_t>(tci));
	out.insert(out.end(), frame.begin() + 12, frame.end());
	return out;
}

Bytes Cut(Bytes bytes, std::size_t size) {
	bytes.resize(size);
	return bytes;
}

Bytes UDPFrame(const char* src, uint16_t sport, const char* dst, uint16_t dport, const std::string& text) {
	return Ethernet(IPv4Packet(src, dst, 17, UDP(sport, dport, Text(text))));
}

class FollowerComponentTest : public ::testing::Test {
protected:
	void SetUp() override {
		channel->Initialize(app.get(), "Eth1");
		channel->StartComponent(scheduler.get(), nullptr);
		follower->Initialize(app.get(), "F");
		follower->Attach(channel);
		follower->StartComponent(scheduler.get(), nullptr);
	}
	void TearDown() override { follower->StopComponent(); }

	void Send(const Bytes& bytes) {
		channel->SubmitTraffic(Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), {}, nullptr,
		                                                  nullptr, 0),
		                       nullptr);
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<Communication::EthernetChannel> channel = Communication::EthernetChannel::New();
	std::shared_ptr<TCPIP::Follower> follower = TCPIP::Follower::New();
	std::vector<std::pair<std::shared_ptr<TCPIP::TCPUDPEndpoint>, std::string>> udp;
	Core::CallbackHandle udpHandle = follower->OnUDPData().Add(
	    [this](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& e, const Core::BytesView& payload) {
		    udp.emplace_back(e, std::string(payload.begin(), payload.end()));
	    });
	std::vector<std::string> Delivered() const {
		std::vector<std::string> out;
		for (auto& [e, text] : udp)
			out.push_back(e->ToString() + " " + text);
		return out;
	}
};

TEST_F(FollowerComponentTest, UDPFilterSelectsDatagramsToTheServerPort) {
	Send(UDPFrame("10.0.0.1", 40000, "10.0.0.2", 53, "nothing yet")); // no filter, OnlyFilters
	EXPECT_TRUE(udp.empty());
	follower->AddFilter(Core::IPVersion::IPv4, TCPIP::IPProtocol::UDP, "10.0.0.2", 53);
	Send(UDPFrame("10.0.0.1", 40000, "10.0.0.2", 53, "query"));
	Send(UDPFrame("10.0.0.2", 53, "10.0.0.1", 40000, "reply"));
	Send(UDPFrame("10.0.0.3", 40000, "10.0.0.2", 53, "other client"));
	Send(UDPFrame("10.0.0.1", 40000, "10.0.0.2", 53, "again"));
	EXPECT_EQ(Delivered(), (std::vector<std::string>{"10.0.0.1:40000 => 10.0.0.2:53 query",
	                                                 "10.0.0.3:40000 => 10.0.0.2:53 other client",
	                                                 "10.0.0.1:40000 => 10.0.0.2:53 again"}));
	ASSERT_EQ(udp.size(), 3u);
	EXPECT_EQ(udp[0].first, udp[2].first); // one endpoint object per direction
	EXPECT_NE(udp[0].first, udp[1].first);

	try {
		follower->AddFilter(Core::IPVersion::NONE, TCPIP::IPProtocol::UDP, "10.0.0.2", 53);
		ADD_FAILURE();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Unknown IP type");
	}
}

TEST_F(FollowerComponentTest, AllButFiltersFollowsUpToTwoVLANTags) {
	follower->SetFilterMode(Mode::AllButFilters);
	EXPECT_EQ(follower->GetFilterMode(), Mode::AllButFilters);
	const Bytes plain = UDPFrame("10.0.0.1", 1, "10.0.0.2", 2, "x");
	struct Case {
		const char* name;
		Bytes frame;
		bool followed;
	};
	const Case cases[] = {
	    {"untagged", plain, true},
	    {"0x88A8 then 0x8100", Tag(Tag(plain, 0x8100), 0x88A8), true},
	    {"0x9100", Tag(plain, 0x9100), true},
	    {"three tags", Tag(Tag(Tag(plain, 0x8100), 0x8100), 0x88A8), false},
	    {"IPv6", Ethernet(IPv6Packet("2001:db8::1", "2001:db8::2", 17, UDP(1, 2, Text("x"))), 0x86DD), false},
	    {"19 bytes of IPv4", Cut(plain, 33), false},
	    {"tag cut short", Cut(Tag(plain, 0x8100), 17), false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		udp.clear();
		Send(c.frame);
		EXPECT_EQ(udp.size(), c.followed ? 1u : 0u);
	}
	// A filter now excludes its conversation.
	follower->AddFilter(Core::IPVersion::IPv4, TCPIP::IPProtocol::UDP, "10.0.0.2", 2);
	udp.clear();
	Send(plain);
	EXPECT_TRUE(udp.empty());
}

TEST_F(FollowerComponentTest, TCPStreamsBothWaysBetweenFilteredAddresses) {
	follower->AddFilter(Core::IPVersion::IPv4, TCPIP::IPProtocol::TCP, "10.0.0.2", 80, std::string("10.0.0.1"));
	std::vector<std::string> stream;
	auto h = follower->OnTCPData().Add([&](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& e, const Core::BytesView& b,
	                                        unsigned long gap) {
		stream.push_back(e->ToString() + " " + std::string(b.begin(), b.end()) + " " + std::to_string(gap));
	});
	std::vector<TCPIP::Follower::ConnectionStateChange> states;
	auto s = follower->OnTCPConnectionStateChanged().Add(
	    [&](const std::shared_ptr<TCPIP::TCPUDPEndpoint>&, TCPIP::Follower::ConnectionStateChange c) { states.push_back(c); });
	Send(Ethernet(IPv4Packet("10.0.0.1", "10.0.0.2", 6, TCP(40000, 80, 99, SYN))));
	Send(Ethernet(IPv4Packet("10.0.0.1", "10.0.0.2", 6, TCP(40000, 80, 100, ACK, Text("GET")))));
	Send(Ethernet(IPv4Packet("10.0.0.2", "10.0.0.1", 6, TCP(80, 40000, 500, ACK, Text("OK")))));
	Send(Ethernet(IPv4Packet("10.0.0.3", "10.0.0.2", 6, TCP(40001, 80, 7, ACK, Text("not me")))));
	EXPECT_EQ(stream, (std::vector<std::string>{"10.0.0.1:40000 => 10.0.0.2:80 GET 0", "10.0.0.2:80 => 10.0.0.1:40000 OK 0"}));
	EXPECT_EQ(states.size(), 1u);

	// Adding the key again without a second address widens it to any peer.
	follower->AddFilter(Core::IPVersion::IPv4, TCPIP::IPProtocol::TCP, "10.0.0.2", 80);
	Send(Ethernet(IPv4Packet("10.0.0.3", "10.0.0.2", 6, TCP(40001, 80, 7, ACK, Text("me too")))));
	EXPECT_EQ(stream.size(), 3u);

	// ClearFilters: handlers of the replaced follower hear nothing more.
	follower->ClearFilters();
	follower->SetFilterMode(Mode::AllButFilters);
	Send(Ethernet(IPv4Packet("10.0.0.1", "10.0.0.2", 6, TCP(40000, 80, 103, ACK, Text("more")))));
	EXPECT_EQ(stream.size(), 3u);
	std::size_t fresh = 0;
	auto h2 = follower->OnTCPData().Add(
	    [&](const std::shared_ptr<TCPIP::TCPUDPEndpoint>&, const Core::BytesView&, unsigned long) { ++fresh; });
	Send(Ethernet(IPv4Packet("10.0.0.1", "10.0.0.2", 6, TCP(40000, 80, 107, ACK, Text("most")))));
	EXPECT_EQ(fresh, 1u);
}

TEST_F(FollowerComponentTest, DetachStopsTrafficUntilTheNextStart) {
	follower->SetFilterMode(Mode::AllButFilters);
	const Bytes frame = UDPFrame("10.0.0.1", 1, "10.0.0.2", 2, "x");
	Send(frame);
	EXPECT_EQ(udp.size(), 1u);
	follower->Detach();
	Send(frame);
	follower->Attach(channel);
	Send(frame);
	EXPECT_EQ(udp.size(), 1u);
	follower->StopComponent();
	follower->StartComponent(scheduler.get(), nullptr);
	Send(frame);
	EXPECT_EQ(udp.size(), 2u);
}

TEST_F(FollowerComponentTest, UDPEndpointsAreBounded) {
	follower->SetFilterMode(Mode::AllButFilters);
	testsupport::LogCapture log;
	Send(UDPFrame("10.0.0.1", 1, "10.0.0.2", 2, "first"));
	auto first = udp.back().first;
	Send(UDPFrame("10.0.0.1", 1, "10.0.0.2", 2, "kept while recently used"));
	EXPECT_EQ(udp.back().first, first);
	for (uint16_t port = 100; port < 100 + 4096; ++port)
		Send(UDPFrame("10.0.0.9", port, "10.0.0.2", 2, "scan"));
	EXPECT_EQ(log.Tagged("Follower").size(), 1u);
	Send(UDPFrame("10.0.0.1", 1, "10.0.0.2", 2, "evicted, so a new endpoint"));
	EXPECT_NE(udp.back().first, first);
	EXPECT_EQ(*udp.back().first, *first);
}

TEST_F(FollowerComponentTest, AHandlerMaySendOnTheSameChannel) {
	follower->SetFilterMode(Mode::AllButFilters);
	bool answered = false;
	auto h = follower->OnUDPData().Add([&](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& e, const Core::BytesView&) {
		if (e->DestinationPort == 53 && !answered) {
			answered = true;
			Send(UDPFrame("10.0.0.2", 53, "10.0.0.1", 40000, "answer"));
			EXPECT_EQ(udp.size(), 1u); // delivered after this handler returns
		}
	});
	Send(UDPFrame("10.0.0.1", 40000, "10.0.0.2", 53, "question"));
	EXPECT_EQ(Delivered(), (std::vector<std::string>{"10.0.0.1:40000 => 10.0.0.2:53 question",
	                                                 "10.0.0.2:53 => 10.0.0.1:40000 answer"}));
}

} // namespace
