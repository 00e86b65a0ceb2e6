// The communication point: its controller, its ancestry walk and the attributes of a dissection.

#include "Communication/CommunicationPoint.h"

#include "Runtime/FieldNames.h"
#include "Runtime/Traceable.h"
#include "support/TestController.h"
#include "support/TestDissection.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Communication::CommunicationPoint;
using Direction = Runtime::Point::Direction;
using TestSupport::TestController;
using TestSupport::TestMessage;

class TestPoint : public CommunicationPoint {
public:
	TestPoint(Direction direction, const std::shared_ptr<Communication::Controller>& controller)
	    : CommunicationPoint(direction, Runtime::PointLevel(Runtime::PointLevel::Primary::DataLinkPDU), nullptr,
	                         controller) {}
	static std::shared_ptr<TestPoint> New(Direction direction = Direction::Receive,
	                                      const std::shared_ptr<Communication::Controller>& controller = nullptr) {
		return std::make_shared<TestPoint>(direction, controller);
	}
};

// A plain point that is no communication point.
class PlainPoint : public Runtime::Point {
public:
	PlainPoint() : Runtime::Point(Direction::Receive, {}, nullptr) {}
};

std::shared_ptr<TestController> NamedController(const std::string& channel) {
	auto controller = TestController::New();
	controller->channelName = channel;
	return controller;
}

std::shared_ptr<Core::Object> ObjectOf(const Runtime::Value& value) {
	auto* ref = value.GetObject();
	return ref ? ref->lock() : nullptr;
}

TEST(CommunicationPointTest, OwnControllerAndChannelName) {
	auto controller = NamedController("CAN1");
	auto point = TestPoint::New(Direction::Receive, controller);
	EXPECT_EQ(point->GetController(), controller);
	EXPECT_EQ(ObjectOf(point->GetAttribute(Runtime::FieldNames::Controller)), controller);
	EXPECT_EQ(*point->GetAttribute(Runtime::FieldNames::ChannelName).GetString(), "CAN1");
}

TEST(CommunicationPointTest, DerivedPointTakesTheUpstreamController) {
	auto controller = NamedController("CAN1");
	auto frame = TestPoint::New(Direction::Receive, controller);
	auto derived = TestPoint::New();
	derived->LinkUpstream(frame);
	EXPECT_EQ(derived->GetController(), controller);
	EXPECT_EQ(*derived->GetAttribute(Runtime::FieldNames::ChannelName).GetString(), "CAN1");
	// The attribute comes from the upstream point's own attribute.
	EXPECT_EQ(ObjectOf(derived->GetAttribute(Runtime::FieldNames::Controller)), controller);
}

TEST(CommunicationPointTest, TwoDifferentUpstreamControllersGiveNone) {
	auto a = TestPoint::New(Direction::Receive, NamedController("A"));
	auto b = TestPoint::New(Direction::Receive, NamedController("B"));
	auto derived = TestPoint::New();
	derived->LinkUpstream(std::vector<std::shared_ptr<Runtime::Point>>{a, b});
	EXPECT_EQ(derived->GetController(), nullptr);
	EXPECT_EQ(*derived->GetAttribute(Runtime::FieldNames::ChannelName).GetString(), "");

	// The same controller twice is no conflict.
	auto shared = NamedController("S");
	auto c = TestPoint::New(Direction::Receive, shared);
	auto d = TestPoint::New(Direction::Receive, shared);
	auto agreeing = TestPoint::New();
	agreeing->LinkUpstream(std::vector<std::shared_ptr<Runtime::Point>>{c, d});
	EXPECT_EQ(agreeing->GetController(), shared);
}

TEST(CommunicationPointTest, OtherDirectionsAndPlainPointsAreIgnored) {
	auto controller = NamedController("X");
	auto transmit = TestPoint::New(Direction::Transmit, controller);
	auto plain = std::make_shared<PlainPoint>();
	auto derived = TestPoint::New();
	derived->LinkUpstream(std::vector<std::shared_ptr<Runtime::Point>>{plain});
	transmit->LinkChild(derived); // a parent of the received point, but of the other direction
	EXPECT_EQ(derived->GetController(), nullptr);
}

TEST(CommunicationPointTest, DeadControllerIsNoObject) {
	auto controller = NamedController("CAN1");
	auto point = TestPoint::New(Direction::Receive, controller);
	controller.reset();
	EXPECT_EQ(point->GetController(), nullptr);
	auto value = point->GetAttribute(Runtime::FieldNames::Controller);
	ASSERT_NE(value.GetObject(), nullptr);
	EXPECT_EQ(ObjectOf(value), nullptr);
	EXPECT_EQ(*point->GetAttribute(Runtime::FieldNames::ChannelName).GetString(), "");
}

std::shared_ptr<TestPoint> Dissected(const std::vector<std::pair<std::string, Core::Numeric>>& ip,
                                     Core::Numeric ethType) {
	auto message = TestMessage::New();
	message->AddProtocol("eth", {{"eth.type", std::move(ethType)}});
	message->AddProtocol("ip", ip);
	auto point = TestPoint::New();
	point->SetDissectorMessage(message);
	return point;
}

TEST(CommunicationPointTest, IPAddressesFromDissectedFields) {
	auto v4 = Dissected({{"ip.src", Core::Numeric(uint32_t{3232235521u})}}, Core::Numeric(uint16_t{2048}));
	EXPECT_EQ(v4->GetAttribute(Core::Tag("ip.src")).GetIPAddress()->ToString(), "192.168.0.1");

	auto v6 = Dissected({{"ip.dst", Core::Numeric(uint32_t{1})}, {"ip.src", Core::Numeric(int32_t{0})}},
	                    Core::Numeric(uint16_t{0x86DD}));
	EXPECT_EQ(v6->GetAttribute(Core::Tag("ip.dst")).GetIPAddress()->ToString(), "::1");
	EXPECT_EQ(v6->GetAttribute(Core::Tag("ip.src")).GetIPAddress()->ToString(), "::");

	// Beyond 32 bits the address is IPv6 whatever the EtherType says.
	auto wide = Dissected({{"ip.src", Core::Numeric(uint64_t{0x100000001ull})}}, Core::Numeric(uint16_t{2048}));
	EXPECT_EQ(wide->GetAttribute(Core::Tag("ip.src")).GetIPAddress()->ToString(), "::1:0:1");
}

TEST(CommunicationPointTest, AddressesThatDoNotFitThrow) {
	auto negative = Dissected({{"ip.src", Core::Numeric(int32_t{-1})}}, Core::Numeric(uint16_t{2048}));
	try {
		negative->GetAttribute(Core::Tag("ip.src"));
		FAIL() << "no exception";
	} catch (const Core::Numeric::NarrowingCastException& e) {
		EXPECT_STREQ(e.what(), "Narrowing cast of int to unsigned int");
	}
	auto floating = Dissected({{"ip.dst", Core::Numeric(1.5)}}, Core::Numeric(uint16_t{0x86DD}));
	try {
		floating->GetAttribute(Core::Tag("ip.dst"));
		FAIL() << "no exception";
	} catch (const Core::Numeric::InvalidCastException& e) {
		EXPECT_STREQ(e.what(), "Cannot cast double to Core::Bignum");
	}
}

TEST(CommunicationPointTest, OtherLeavesKeepTheirNumericType) {
	auto point = Dissected({{"ip.ttl", Core::Numeric(uint8_t{64})}}, Core::Numeric(uint16_t{2048}));
	auto ethType = point->GetAttribute(Core::Tag("eth.type"));
	ASSERT_NE(ethType.GetNumeric(), nullptr);
	EXPECT_TRUE(std::holds_alternative<uint16_t>(static_cast<const Core::NumericValue&>(*ethType.GetNumeric())));
	EXPECT_EQ(ethType.GetNumeric()->To<uint16_t>(), 2048);
	auto ttl = point->GetAttribute(Core::Tag("ip.ttl"));
	EXPECT_TRUE(std::holds_alternative<uint8_t>(static_cast<const Core::NumericValue&>(*ttl.GetNumeric())));

	// A field without a value and an unknown tag fall back to the point (empty here).
	auto message = TestMessage::New();
	message->AddProtocol("eth", {})->Add(TestSupport::TestFieldInstance::New("eth.src"));
	auto bare = TestPoint::New();
	bare->SetDissectorMessage(message);
	EXPECT_TRUE(bare->GetAttribute(Core::Tag("eth.src")).IsEmpty());
	EXPECT_TRUE(bare->GetAttribute(Core::Tag("no.such")).IsEmpty());
	EXPECT_EQ(bare->GetAttributeAsUInt16(Core::Tag("eth.type")), std::nullopt);
}

TEST(CommunicationPointTest, AvailableAttributesListLeavesOnly) {
	auto plain = TestPoint::New();
	auto base = plain->GetAvailableAttributes();
	EXPECT_TRUE(base.contains(Runtime::FieldNames::Controller));
	EXPECT_TRUE(base.contains(Runtime::FieldNames::ChannelName));

	auto point = Dissected({{"ip.src", Core::Numeric(uint32_t{1})}, {"ip.dst", Core::Numeric(uint32_t{2})}},
	                       Core::Numeric(uint16_t{2048}));
	auto records = point->GetAvailableAttributes();
	EXPECT_EQ(records.size(), base.size() + 3);
	for (const char* leaf : {"eth.type", "ip.src", "ip.dst"}) {
		ASSERT_TRUE(records.contains(Core::Tag(leaf))) << leaf;
		const auto& record = records.at(Core::Tag(leaf));
		EXPECT_TRUE(record.Inheritable);
		EXPECT_FALSE(record.Inherited);
		EXPECT_FALSE(record.Dynamic);
	}
	EXPECT_FALSE(records.contains(Core::Tag("ip")));
	EXPECT_FALSE(records.contains(Core::Tag("eth")));
}

} // namespace
