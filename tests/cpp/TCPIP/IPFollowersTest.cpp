// The IP datagram point and the IPv4, IPv6 and UDP followers: datagrams out of frame points,
// IPv4 reassembly (vectors checked with scapy's fragment/defragment), refusals of malformed
// headers, and the bounds on what fragments can make the follower keep.

#include "FollowerKit.h"
#include "support/LogCapture.h"

#include "TCPIP/IPDatagramPoint.h"
#include "TCPIP/IPv4Follower.h"
#include "TCPIP/IPv6Follower.h"
#include "TCPIP/UDPFollower.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace followertest;
using testsupport::LogCapture;

const Bytes padded = Join(Hex("45 00 00 1e 00 01 00 00 40 11 66 cc 0a 00 00 01 0a 00 00 02 0f a0 00 35 00 0a 00 00 68 69"),
                          Bytes(16, 0));

// The two fragments of a 1028-byte UDP datagram (scapy: fragment(p, fragsize=1000)).
Bytes FragmentA() {
	Bytes udp = Join(Hex("0f a0 00 35 03 f0 60 c3"), Bytes(992, 'A'));
	return Join(Hex("45 00 03 fc 12 34 20 00 40 11 30 bb 0a 00 00 01 0a 00 00 02"), udp);
}
Bytes FragmentB() {
	return Join(Hex("45 00 00 1c 12 34 00 7d 40 11 54 1e 0a 00 00 01 0a 00 00 02"), Bytes(8, 'A'));
}

std::shared_ptr<TCPIP::IPDatagramPoint> Datagram(const std::shared_ptr<Runtime::Point>& p) {
	return std::dynamic_pointer_cast<TCPIP::IPDatagramPoint>(p);
}

TEST(IPDatagramPointTest, EthPayloadJoinsWithoutCopyOnlyWhenAdjacent) {
	auto buffer = Core::BytesView::Copy("HEADpayload", 11);
	auto adjacent = TCPIP::IPDatagramPoint::New(Direction::Receive, {}, buffer.substr(0, 4), buffer.substr(4), true);
	auto joined = adjacent->GetAttribute(Core::Tag("eth.payload"));
	ASSERT_NE(joined.GetBytes(), nullptr);
	EXPECT_EQ(joined.GetBytes()->data(), buffer.data());
	EXPECT_EQ(ToBytes(*joined.GetBytes()), Text("HEADpayload"));

	auto gap = TCPIP::IPDatagramPoint::New(Direction::Receive, {}, buffer.substr(0, 3), buffer.substr(4), false);
	auto copied = gap->GetAttribute(Core::Tag("eth.payload"));
	EXPECT_EQ(ToBytes(*copied.GetBytes()), Text("HEApayload"));
	EXPECT_NE(copied.GetBytes()->data(), buffer.data());

	auto other = Core::BytesView::Copy("xyz", 3);
	auto two = TCPIP::IPDatagramPoint::New(Direction::Receive, {}, buffer.substr(0, 4), other, true);
	EXPECT_EQ(ToBytes(*two->GetAttribute(Core::Tag("eth.payload")).GetBytes()), Text("HEADxyz"));

	EXPECT_EQ(adjacent->GetAttribute(Core::Tag("IsRoutingLayer")), Runtime::Value(Core::Numeric(int32_t{1})));
	EXPECT_EQ(gap->GetAttribute(Core::Tag("IsRoutingLayer")), Runtime::Value(Core::Numeric(int32_t{0})));
	EXPECT_TRUE(adjacent->GetAttribute(Core::Tag("no.such")).IsEmpty());
	EXPECT_EQ(adjacent->Level(), Runtime::PointLevel(Runtime::PointLevel::NetworkPDU, 0));

	// Only bytes set the header; the flag cannot be set.
	EXPECT_FALSE(adjacent->SetAttribute(Runtime::FieldNames::Header, Runtime::Value(Core::Numeric(int32_t{1}))));
	EXPECT_EQ(ToBytes(adjacent->GetHeader()), Text("HEAD"));
	EXPECT_FALSE(adjacent->SetAttribute(Core::Tag("IsRoutingLayer"), Runtime::Value(Core::Numeric(int32_t{0}))));
	EXPECT_TRUE(adjacent->SetAttribute(Runtime::FieldNames::Header, Runtime::Value(other)));
	EXPECT_EQ(ToBytes(adjacent->GetHeader()), Text("xyz"));

	auto records = adjacent->GetAvailableAttributes();
	for (const char* name : {"Header", "Payload", "eth.payload", "IsRoutingLayer"})
		EXPECT_TRUE(records.count(Core::Tag(name))) << name;
}

class IPv4FollowerTest : public ::testing::Test {
protected:
	std::shared_ptr<TCPIP::IPv4Follower> follower = TCPIP::IPv4Follower::New();
	std::shared_ptr<TCPIP::UDPFollower> udp = TCPIP::UDPFollower::New();
	Recorder ipPoints{*follower};
	Recorder udpPoints{*udp};
	std::vector<Bytes> raw;
	Core::CallbackHandle rawHandle =
	    follower->OnRawDatagram.Add([this](const Core::BytesView& v) { raw.push_back(ToBytes(v)); });

	void SetUp() override { ipPoints.downstream.push_back(udp.get()); }
};

TEST_F(IPv4FollowerTest, PaddedNonFragmentBecomesRoutingAndUDPPoints) {
	auto frame = FramePoint(padded, 0x0800, 12345);
	ASSERT_TRUE(follower->SubmitPoint(frame));
	ASSERT_EQ(ipPoints.Points().size(), 1u);
	auto ip = Datagram(ipPoints.Points()[0]);
	ASSERT_NE(ip, nullptr);
	EXPECT_EQ(ip->GetHeader().size(), 20u);
	EXPECT_EQ(ip->GetPayload().size(), 10u);
	EXPECT_TRUE(ip->IsRoutingLayer());
	EXPECT_EQ(ip->Timestamp(), frame->Timestamp());
	ASSERT_EQ(raw.size(), 1u);
	EXPECT_EQ(raw[0], Bytes(padded.begin(), padded.begin() + 30));
	auto eth = ip->GetAttribute(Core::Tag("eth.payload"));
	ASSERT_NE(eth.GetBytes(), nullptr);
	EXPECT_EQ(eth.GetBytes()->data(), ip->GetHeader().data()); // the same buffer, no copy
	EXPECT_EQ(eth.GetBytes()->size(), 30u);

	ASSERT_EQ(udpPoints.Points().size(), 1u);
	auto u = Datagram(udpPoints.Points()[0]);
	EXPECT_EQ(ToBytes(u->GetHeader()), Hex("0f a0 00 35 00 0a 00 00"));
	EXPECT_EQ(ToBytes(u->GetPayload()), Text("hi"));
	EXPECT_EQ(u->Level(), Runtime::PointLevel(Runtime::PointLevel::NetworkPDU, 1));
	EXPECT_EQ(u->GetAttribute(Core::Tag("IsRoutingLayer")), Runtime::Value(Core::Numeric(int32_t{0})));
	// Attributes of the frame are found through the links.
	EXPECT_EQ(u->GetAttribute(Core::Tag("ip.dstport")), Runtime::Value(Core::Numeric(uint16_t{53})));
}

TEST_F(IPv4FollowerTest, FragmentsOutOfOrderReassembleAsScapyDoes) {
	for (bool verify : {false, true}) {
		SCOPED_TRACE(verify);
		ipPoints.Clear();
		follower->SetVerifyChecksums(verify);
		auto a = FramePoint(FragmentA(), 0x0800, 200), b = FramePoint(FragmentB(), 0x0800, 100);
		EXPECT_TRUE(follower->SubmitPoint(b));
		EXPECT_TRUE(ipPoints.Points().empty());
		EXPECT_TRUE(follower->SubmitPoint(a));
		ASSERT_EQ(ipPoints.Points().size(), 1u);
		auto ip = Datagram(ipPoints.Points()[0]);
		auto whole = ToBytes(*ip->GetAttribute(Core::Tag("eth.payload")).GetBytes());
		ASSERT_EQ(whole.size(), 1028u);
		EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 12),
		          verify ? Hex("45 00 04 04 12 34 00 00 40 11 50 b3") : Hex("45 00 04 04 12 34 00 00 40 11 30 bb"));
		EXPECT_EQ(Bytes(whole.begin() + 20, whole.begin() + 28), Hex("0f a0 00 35 03 f0 60 c3"));
		EXPECT_EQ(Bytes(whole.end() - 8, whole.end()), Bytes(8, 'A'));
		// Linked to both frames and timed by the later one.
		std::vector<std::shared_ptr<Runtime::Point>> parents;
		ip->VisitUpstreamPoints([&](const std::shared_ptr<Runtime::Point>& p) {
			parents.push_back(p);
			return true;
		});
		EXPECT_THAT(parents, ::testing::UnorderedElementsAre(a.Point(), b.Point()));
		EXPECT_EQ(ip->Timestamp(), a->Timestamp());
	}
}

TEST_F(IPv4FollowerTest, CoveredFragmentsAndChecksums) {
	// A fragment wholly inside another still completes; the datagram ends with the last one.
	Bytes body(1008, 'x');
	auto piece = [&](uint16_t offset, std::size_t length, bool more) {
		return IPv4Packet("10.0.0.1", "10.0.0.2", 17, Bytes(body.begin() + offset, body.begin() + offset + length), 7,
		                  static_cast<uint16_t>((more ? 0x2000 : 0) | offset / 8));
	};
	follower->SubmitPoint(FramePoint(piece(0, 1000, true)));
	follower->SubmitPoint(FramePoint(piece(96, 104, true)));
	follower->SubmitPoint(FramePoint(piece(1000, 8, false)));
	ASSERT_EQ(raw.size(), 1u);
	EXPECT_EQ(raw[0].size(), 1028u);

	// A wrong header checksum is followed unless verifying, and then dropped silently.
	Bytes bad = padded;
	bad[10] ^= 1;
	LogCapture log;
	EXPECT_TRUE(follower->SubmitPoint(FramePoint(bad)));
	EXPECT_EQ(raw.size(), 2u);
	follower->SetVerifyChecksums(true);
	EXPECT_TRUE(follower->GetVerifyChecksums());
	EXPECT_TRUE(follower->SubmitPoint(FramePoint(bad)));
	EXPECT_EQ(raw.size(), 2u);
	EXPECT_TRUE(log.Lines().empty());
}

TEST_F(IPv4FollowerTest, PointsNotForTheFollowerAreDeclined) {
	EXPECT_FALSE(follower->SubmitPoint(FramePoint(padded, 0x86DD)));
	auto transmitted = std::make_shared<FakeFramePoint>(Direction::Transmit, Runtime::PointLevel::DataLinkPDU,
	                                                    Dissect(padded, 0x0800));
	EXPECT_FALSE(follower->SubmitPoint(Consuming(transmitted)));
	auto network = std::make_shared<FakeFramePoint>(Direction::Receive, Runtime::PointLevel::NetworkPDU,
	                                                Dissect(padded, 0x0800));
	EXPECT_FALSE(follower->SubmitPoint(Consuming(network)));
	auto noPayload = Dissect(padded, 0x0800);
	noPayload.erase("eth.payload");
	EXPECT_FALSE(follower->SubmitPoint(
	    Consuming(std::make_shared<FakeFramePoint>(Direction::Receive, Runtime::PointLevel::DataLinkPDU, noPayload))));
	EXPECT_TRUE(ipPoints.Points().empty());
}

TEST_F(IPv4FollowerTest, MalformedHeadersAreRefusedWithoutOverread) {
	struct Case {
		const char* name;
		Bytes packet;
		bool warns;
	};
	Bytes tooShortTotal = Join(Hex("45 00 00 0a 00 01 00 00 40 11 00 00 0a 00 00 01 0a 00 00 02"), Bytes(10, 0));
	Bytes fragmentTotal16 = Join(Hex("45 00 00 10 00 02 20 00 40 11 00 00 0a 00 00 01 0a 00 00 02"), Bytes(10, 0));
	Bytes ihl4 = Join(Hex("44 00 00 1e 00 03 00 00 40 11 00 00 0a 00 00 01 0a 00 00 02"), Bytes(10, 0));
	Bytes beyond = Join(Hex("45 00 00 24 00 04 3f ff 40 11 00 00 0a 00 00 01 0a 00 00 02"), Bytes(16, 0));
	Bytes truncated = Hex("45 00 00 1e 00 01 00 00 40 11 66 cc 0a 00 00 01");
	Bytes version6 = padded;
	version6[0] = 0x65;
	const Case cases[] = {
	    {"Total Length below the header", tooShortTotal, true},
	    {"fragment with Total Length 16", fragmentTotal16, false},
	    {"IHL 4", ihl4, false},
	    {"fragment ending beyond 65535", beyond, true},
	    {"fewer than 20 bytes", truncated, false},
	    {"version 6 in an IPv4 frame", version6, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		LogCapture log;
		raw.clear();
		EXPECT_TRUE(follower->SubmitPoint(FramePoint(c.packet)));
		follower->ProcessDatagram(Core::BytesView(c.packet.data(), c.packet.size()));
		EXPECT_TRUE(raw.empty());
		EXPECT_EQ(!log.Tagged("IPv4 Follower").empty(), c.warns);
	}
	LogCapture log;
	follower->SubmitPoint(FramePoint(tooShortTotal));
	ASSERT_EQ(log.Tagged("IPv4 Follower").size(), 1u);
	EXPECT_EQ(log.Tagged("IPv4 Follower")[0].message, "Non fragment was too small, dropped.");
	EXPECT_EQ(log.Tagged("IPv4 Follower")[0].level, Core::Logger::Level::Warning);
}

TEST_F(IPv4FollowerTest, ReassemblyIsBounded) {
	LogCapture log;
	// 300 unfinished datagrams: the first 44 make room for later ones and are gone.
	std::vector<Consuming> frames;
	for (uint16_t id = 0; id < 300; ++id) {
		frames.push_back(FramePoint(IPv4Packet("10.0.0.1", "10.0.0.2", 17, Bytes(8, 1), id, 0x2000)));
		follower->SubmitPoint(frames.back());
	}
	EXPECT_EQ(log.Tagged("IPv4 Follower").size(), 1u);
	// A dropped fragment releases its frame; a waiting one keeps it.
	std::weak_ptr<Runtime::Point> dropped = frames[0].Point(), waiting = frames[299].Point();
	frames.clear();
	EXPECT_TRUE(dropped.expired());
	EXPECT_FALSE(waiting.expired());
	auto last = [&](uint16_t id) {
		follower->SubmitPoint(FramePoint(IPv4Packet("10.0.0.1", "10.0.0.2", 17, Bytes(8, 2), id, 1)));
	};
	last(0); // dropped long ago
	EXPECT_TRUE(raw.empty());
	last(299);
	EXPECT_EQ(raw.size(), 1u);

	// More than 64 fragments of one datagram drop it; a datagram silent for 30 s of point time
	// is forgotten.
	log.Clear();
	for (uint16_t i = 0; i < 70; ++i)
		follower->SubmitPoint(FramePoint(IPv4Packet("10.0.0.3", "10.0.0.2", 17, Bytes(8, 1), 9, 0x2000 | (i + 2))));
	EXPECT_EQ(log.Tagged("IPv4 Follower").size(), 1u);
	raw.clear();
	const int64_t second = 1'000'000'000;
	follower->SubmitPoint(FramePoint(IPv4Packet("10.0.0.4", "10.0.0.2", 17, Bytes(8, 1), 5, 0x2000), 0x0800, 1 * second));
	follower->SubmitPoint(FramePoint(IPv4Packet("10.0.0.4", "10.0.0.2", 17, Bytes(8, 1), 6, 0x2000), 0x0800, 40 * second));
	follower->SubmitPoint(FramePoint(IPv4Packet("10.0.0.4", "10.0.0.2", 17, Bytes(8, 2), 5, 1), 0x0800, 41 * second));
	follower->SubmitPoint(FramePoint(IPv4Packet("10.0.0.4", "10.0.0.2", 17, Bytes(8, 2), 6, 1), 0x0800, 41 * second));
	ASSERT_EQ(raw.size(), 1u);
	EXPECT_EQ(raw[0][5], 6);
}

TEST_F(IPv4FollowerTest, ProcessDatagramGivesAnUnlinkedPoint) {
	follower->ProcessDatagram(Core::BytesView(padded.data(), padded.size()));
	ASSERT_EQ(ipPoints.Points().size(), 1u);
	EXPECT_EQ(ipPoints.Points()[0]->Level(), Runtime::PointLevel(Runtime::PointLevel::NetworkPDU, 0));
	int parents = 0;
	ipPoints.Points()[0]->VisitUpstreamPoints([&](const std::shared_ptr<Runtime::Point>&) { return ++parents, true; });
	EXPECT_EQ(parents, 0);
	EXPECT_EQ(raw.size(), 1u);
}

TEST(IPv6FollowerTest, SplitsTheFixedHeaderAndCutsToTheLength) {
	auto follower = TCPIP::IPv6Follower::New();
	Recorder points(*follower);
	const Bytes udp = UDP(13400, 50123, Text("hello"));
	const Bytes packet = IPv6Packet("2001:db8::1", "2001:db8::2", 17, udp);
	struct Case {
		const char* name;
		Bytes bytes;
		std::optional<uint16_t> length; // "ipv6.len"
		bool result;
		std::size_t payload;
		const char* warning;
	};
	const Case cases[] = {
	    {"exact", packet, uint16_t(udp.size()), true, udp.size(), nullptr},
	    {"padded", Join(packet, Bytes(20, 0)), uint16_t(udp.size()), true, udp.size(), nullptr},
	    {"shorter than stated", packet, uint16_t(500), true, udp.size(), nullptr},
	    {"header only", Bytes(packet.begin(), packet.begin() + 40), uint16_t(0), true, 0, nullptr},
	    {"39 bytes", Bytes(packet.begin(), packet.begin() + 39), uint16_t(0), false, 0, "Packet was too small, dropped"},
	    {"no length", Join(packet, Bytes(4, 0)), std::nullopt, true, udp.size() + 4,
	     "Packet had no ipv6.len and may be oversized"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		points.Clear();
		LogCapture log;
		auto attributes = Dissect(c.bytes, 0x86DD);
		if (c.length)
			attributes["ipv6.len"] = Runtime::Value(Core::Numeric(*c.length));
		else
			attributes.erase("ipv6.len");
		Consuming frame(std::make_shared<FakeFramePoint>(Direction::Receive, Runtime::PointLevel::DataLinkPDU, attributes));
		EXPECT_EQ(follower->SubmitPoint(frame), c.result);
		auto lines = log.Tagged("IPv6 Follower");
		if (c.warning) {
			ASSERT_EQ(lines.size(), 1u);
			EXPECT_EQ(lines[0].message, c.warning);
		} else {
			EXPECT_TRUE(lines.empty());
		}
		if (!c.result) {
			EXPECT_TRUE(points.Points().empty());
			continue;
		}
		ASSERT_EQ(points.Points().size(), 1u);
		auto ip = Datagram(points.Points()[0]);
		EXPECT_EQ(ip->GetHeader().size(), 40u);
		EXPECT_EQ(ip->GetPayload().size(), c.payload);
		EXPECT_TRUE(ip->IsRoutingLayer());
	}
	EXPECT_FALSE(follower->SubmitPoint(FramePoint(padded, 0x0800)));
}

TEST(UDPFollowerTest, TakesOnlyRoutingLayerUDP) {
	auto udp = TCPIP::UDPFollower::New();
	Recorder points(*udp);
	std::vector<Consuming> frames; // a received point holds its frame weakly
	auto routing = [&](const Bytes& packet, const char* proto, std::size_t cut = 20) {
		auto frame = FramePoint(packet);
		frames.push_back(frame);
		if (proto)
			static_cast<FakeFramePoint&>(*frame).attributes["ip.proto"] = Runtime::Value(Core::Numeric(int32_t{std::atoi(proto)}));
		else
			static_cast<FakeFramePoint&>(*frame).attributes.erase("ip.proto");
		auto view = Core::BytesView::Copy(packet.data(), packet.size());
		Consuming point = TCPIP::IPDatagramPoint::New(Direction::Receive, {frame.Point()}, view.substr(0, cut),
		                                              view.substr(cut), true);
		return point;
	};
	const Bytes eight = IPv4Packet("10.0.0.1", "10.0.0.2", 17, UDP(1, 2, {}));
	Bytes wrongLength = IPv4Packet("10.0.0.1", "10.0.0.2", 17, UDP(1, 2, Text("abc")));
	Put16(wrongLength, 24, 99);
	struct Case {
		const char* name;
		Consuming point;
		bool taken;
		std::size_t payload;
	};
	const Case cases[] = {
	    {"header only", routing(eight, "17"), true, 0},
	    {"length field ignored", routing(wrongLength, "17"), true, 3},
	    {"seven bytes", routing(Bytes(eight.begin(), eight.end() - 1), "17"), false, 0},
	    {"TCP", routing(eight, "6"), false, 0},
	    {"no protocol", routing(eight, nullptr), false, 0},
	    {"transport layer", Consuming(TCPIP::IPDatagramPoint::New(Direction::Receive, {}, {}, Core::BytesView::Copy("12345678", 8), false)), false, 0},
	    {"frame point", FramePoint(eight), false, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		points.Clear();
		EXPECT_EQ(udp->SubmitPoint(c.point), c.taken);
		ASSERT_EQ(points.Points().size(), c.taken ? 1u : 0u);
		if (c.taken) {
			auto u = Datagram(points.Points()[0]);
			EXPECT_EQ(u->GetHeader().size(), 8u);
			EXPECT_EQ(u->GetPayload().size(), c.payload);
			EXPECT_FALSE(u->IsRoutingLayer());
		}
	}
}

} // namespace
