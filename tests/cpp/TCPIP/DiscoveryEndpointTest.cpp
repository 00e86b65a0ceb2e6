// TCP/UDP endpoints (text and order) and the IP discovery processor: one traceable per
// directional conversation, ephemeral ports coalesced, a fresh set per run, and a bound on what
// a port scan can make it keep.

#include "FollowerKit.h"
#include "support/LogCapture.h"

#include "Core/ObjectModelSupport.h"
#include "Runtime/RuntimeTestSupport.h"
#include "Runtime/Traceable.h"
#include "TCPIP/IPDatagramPoint.h"
#include "TCPIP/IPDiscoveryProcessor.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <gtest/gtest.h>

namespace {

using namespace followertest;
using testsupport::LogCapture;
using TCPIP::TCPUDPEndpoint;

TEST(TCPUDPEndpointTest, TextAndOrder) {
	const Core::IPAddress a("10.0.0.1"), b("10.0.0.2"), v6a("2001:db8::1"), v6b("2001:db8::2");
	EXPECT_EQ(TCPUDPEndpoint().ToString(), " => ");
	EXPECT_EQ(TCPUDPEndpoint(Core::IPVersion::IPv4, TCPIP::IPProtocol::UDP, a, 4000, b, 53).ToString(),
	          "10.0.0.1:4000 => 10.0.0.2:53");
	EXPECT_EQ(TCPUDPEndpoint(Core::IPVersion::IPv6, TCPIP::IPProtocol::TCP, v6a, 13400, v6b, 50123).ToString(),
	          "[2001:db8::1]:13400 => [2001:db8::2]:50123");

	auto e = [](Core::IPVersion v, TCPIP::IPProtocol p, Core::IPAddress s, Core::IPAddress d) {
		return TCPUDPEndpoint(v, p, s, 1, d, 2);
	};
	const auto v4 = Core::IPVersion::IPv4;
	const auto tcp = TCPIP::IPProtocol::TCP;
	// Each pair: first < second, and they differ.
	const std::pair<TCPUDPEndpoint, TCPUDPEndpoint> ordered[] = {
	    {e(v4, tcp, a, b), e(Core::IPVersion::IPv6, tcp, a, b)},
	    {e(v4, tcp, a, b), e(v4, TCPIP::IPProtocol::UDP, a, b)},
	    {e(v4, tcp, a, b), e(v4, tcp, b, a)},
	    {e(v4, tcp, Core::IPAddress(), b), e(v4, tcp, a, b)},
	    {e(v4, tcp, a, b), e(v4, tcp, v6a, b)},
	};
	for (const auto& [low, high] : ordered) {
		SCOPED_TRACE(low.ToString() + " < " + high.ToString());
		EXPECT_TRUE(low < high);
		EXPECT_FALSE(high < low);
		EXPECT_FALSE(low == high);
	}
	EXPECT_TRUE(e(v4, tcp, a, b) == e(v4, tcp, a, b));
}

class IPDiscoveryTest : public ::testing::Test {
protected:
	void SetUp() override { processor->Initialize(app.get(), "Eth1 IP Discovery Processor"); }

	// A datagram point of the given layer over a dissected frame (kept alive by the test).
	Consuming Point(const Bytes& packet, bool routing, uint16_t etherType = 0x0800) {
		auto frame = FramePoint(packet, etherType);
		frames.push_back(frame);
		const std::size_t header = etherType == 0x0800 ? 20 : 40;
		auto view = Core::BytesView::Copy(packet.data(), packet.size());
		return TCPIP::IPDatagramPoint::New(Direction::Receive, {frame.Point()}, view.substr(0, header),
		                                   view.substr(header), routing);
	}
	Consuming V4(uint8_t proto, const char* src, uint16_t sport, const char* dst, uint16_t dport) {
		auto transport = proto == 6 ? TCP(sport, dport, 1, SYN) : UDP(sport, dport, {});
		return Point(IPv4Packet(src, dst, proto, transport), false);
	}
	std::shared_ptr<Runtime::Traceable> Traced(const Consuming& point) {
		return processor->SubmitPoint(point) ? point->Traceable() : nullptr;
	}
	std::string Name(const Consuming& point) {
		auto t = Traced(point);
		return t ? t->ID() : "";
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<TCPIP::IPDiscoveryProcessor> processor = TCPIP::IPDiscoveryProcessor::New();
	std::vector<Consuming> frames;
};

TEST_F(IPDiscoveryTest, ConversationsAreNamedAndEphemeralPortsCoalesced) {
	EXPECT_EQ(processor->GetPriorityGroup(), Communication::PointProcessor::PriorityGroup::Tagger);
	struct Case {
		const char* name;
		Consuming point;
		std::string id;
	};
	const Case cases[] = {
	    {"client port coalesced", V4(6, "192.0.2.10", 51000, "192.0.2.20", 80), "192.0.2.10 (ephemeral) => 192.0.2.20:80 (TCP)"},
	    {"reply direction", V4(6, "192.0.2.20", 80, "192.0.2.10", 51000), "192.0.2.20:80 => 192.0.2.10 (ephemeral) (TCP)"},
	    {"neither ephemeral", V4(17, "192.0.2.10", 30490, "192.0.2.20", 30490), "192.0.2.10:30490 => 192.0.2.20:30490 (UDP)"},
	    {"both ephemeral", V4(17, "192.0.2.10", 40000, "192.0.2.20", 50000), "192.0.2.10:40000 => 192.0.2.20:50000 (UDP)"},
	    {"min is ephemeral", V4(6, "192.0.2.11", 32768, "192.0.2.20", 80), "192.0.2.11 (ephemeral) => 192.0.2.20:80 (TCP)"},
	    {"below min is not", V4(6, "192.0.2.12", 32767, "192.0.2.20", 80), "192.0.2.12:32767 => 192.0.2.20:80 (TCP)"},
	    {"IPv6", Point(IPv6Packet("2001:db8::1", "2001:db8::2", 6, TCP(13400, 50123, 1, SYN)), false, 0x86DD),
	     "[2001:db8::1]:13400 => 2001:db8::2 (ephemeral) (TCP)"},
	    {"routing layer", Point(IPv4Packet("192.0.2.10", "192.0.2.20", 1, Bytes(8, 0)), true),
	     "192.0.2.10 => 192.0.2.20 (Routing Layer)"},
	    {"ICMP transport point", Point(IPv4Packet("192.0.2.10", "192.0.2.20", 1, Bytes(8, 0)), false), ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(Name(c.point), c.id);
	}
	// Another client port reaches the same object; UDP between the same pairs shares it too.
	auto first = V4(6, "192.0.2.10", 51000, "192.0.2.20", 80);
	auto traceable = Traced(first);
	EXPECT_EQ(Traced(V4(6, "192.0.2.10", 51001, "192.0.2.20", 80)), traceable);
	EXPECT_EQ(Traced(V4(17, "192.0.2.10", 51002, "192.0.2.20", 80)), traceable);
	// A point that already carries a live traceable keeps it.
	EXPECT_FALSE(processor->SubmitPoint(first));

	// A new run makes new objects under the same names.
	processor->InitializeEnvironment(scheduler.get(), nullptr);
	auto again = Traced(V4(6, "192.0.2.10", 51000, "192.0.2.20", 80));
	ASSERT_NE(again, nullptr);
	EXPECT_NE(again, traceable);
	EXPECT_EQ(again->ID(), traceable->ID());
}

TEST_F(IPDiscoveryTest, RangeAndMissingInformation) {
	EXPECT_EQ(processor->GetEphemeralPortRange(), std::make_optional(std::make_pair<uint16_t, uint16_t>(32768, 65535)));
	try {
		processor->SetEphemeralPortRange(std::make_pair<uint16_t, uint16_t>(100, 99));
		ADD_FAILURE();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Invalid ephemeral port range");
	}
	EXPECT_EQ(processor->GetEphemeralPortRange()->first, 32768);
	processor->SetEphemeralPortRange(std::nullopt);
	EXPECT_EQ(Name(V4(6, "192.0.2.10", 51000, "192.0.2.20", 80)), "192.0.2.10:51000 => 192.0.2.20:80 (TCP)");

	LogCapture log;
	auto noPort = V4(6, "192.0.2.10", 51000, "192.0.2.20", 80);
	static_cast<FakeFramePoint&>(*frames.back()).attributes.erase("ip.dstport");
	EXPECT_FALSE(processor->SubmitPoint(noPort));
	auto noProto = V4(6, "192.0.2.10", 51000, "192.0.2.20", 80);
	static_cast<FakeFramePoint&>(*frames.back()).attributes.erase("ip.proto");
	EXPECT_FALSE(processor->SubmitPoint(noProto));
	auto noSource = V4(6, "192.0.2.10", 51000, "192.0.2.20", 80);
	static_cast<FakeFramePoint&>(*frames.back()).attributes.erase("ip.src");
	EXPECT_FALSE(processor->SubmitPoint(noSource));
	const std::vector<std::string> expected = {"TCP/UDP Point received without port information, dropping",
	                                           "TCP/UDP Point received without protocol information, dropping"};
	std::vector<std::string> lines;
	for (auto& line : log.Tagged("IPDiscoveryProcessor")) {
		EXPECT_EQ(line.level, Core::Logger::Level::Debug);
		lines.push_back(line.message);
	}
	EXPECT_EQ(lines, expected);
}

TEST_F(IPDiscoveryTest, APortScanStopsTracingAtTheBound) {
	processor->SetEphemeralPortRange(std::nullopt);
	LogCapture log;
	std::size_t traced = 0;
	for (uint32_t port = 1; port <= 8300; ++port)
		traced += Traced(V4(6, "192.0.2.66", static_cast<uint16_t>(port), "192.0.2.20", 80)) != nullptr;
	frames.clear();
	EXPECT_EQ(traced, 8192u);
	EXPECT_EQ(log.Tagged("IPDiscoveryProcessor").size(), 1u);
	EXPECT_EQ(log.Tagged("IPDiscoveryProcessor")[0].level, Core::Logger::Level::Warning);
}

} // namespace
