// The CAN discovery processor (one topology frame per identifier and format, one error-state
// traceable per network, a bound on what traffic can make) and the CAN frame it makes.

#include "CANBusSupport.h"
#include "Communication/CANController.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANDiscoveryProcessor.h"
#include "Communication/CANErrorCountsPoint.h"
#include "Communication/CANFrame.h"
#include "Communication/ECU.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Core/Serialization.h"
#include "Runtime/FieldNames.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/FramesTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestPointProcessor.h"

#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CANBus;
using Communication::CANDataLinkPDUPoint;
using Direction = Runtime::Point::Direction;

class CANDiscoveryTest : public BusFixture {
protected:
	void SetUp() override {
		channel = StartedChannel("Body");
		controller = Communication::CANController::New();
		controller->Initialize(app.get(), "C1");
		connector = std::static_pointer_cast<Communication::CANConnector>(controller->NewConnector());
		connector->Initialize(app.get(), "C1 Connector");
		connector->LinkChild(controller);
		connector->AttachToChannel(channel, false);
		connector->InitializeEnvironment(scheduler.get(), nullptr);
		connector->StartComponent(scheduler.get(), nullptr);
		processor = Communication::CANDiscoveryProcessor::New();
		processor->Initialize(app.get(), "C1 Discovery Processor");
		processor->SetController(controller);
	}

	Runtime::Consuming<CANDataLinkPDUPoint> Point(uint32_t id, bool extended, bool fd, bool brs, bool remote) {
		auto frame = Frame(id, 0, extended, fd, brs);
		frame->RemoteSet(remote);
		return CANDataLinkPDUPoint::New(Direction::Receive, controller, frame);
	}
	// The ID of the traceable the processor gives the point; "" when it tags nothing.
	std::string Tag(const Runtime::Consuming<CANDataLinkPDUPoint>& point) {
		if (!processor->SubmitPoint(point))
			return "";
		auto traceable = point->Traceable();
		return traceable ? traceable->ID() : "<none>";
	}

	std::shared_ptr<Communication::CANChannel> channel;
	std::shared_ptr<Communication::CANController> controller;
	std::shared_ptr<Communication::CANConnector> connector;
	std::shared_ptr<Communication::CANDiscoveryProcessor> processor;
};

TEST_F(CANDiscoveryTest, FramesAreNamedAfterChannelIdentifierAndFormat) {
	struct Case {
		uint32_t id;
		bool extended, fd, brs, remote;
		const char* name; // "" when dropped
		const char* warning = nullptr;
	};
	const Case cases[] = {
	    {0x7DF, false, false, false, false, "Body $7DF"},
	    {0x123, true, true, true, false, "Body x123 (FD)"},
	    {0x123, false, true, false, false, "Body $123 (FD No-BRS)"},
	    {0x123, false, false, false, true, "Body $123 (RTR)"},
	    {0x123, false, false, false, false, "Body $123"},
	    {0x1C4D80A7, true, true, false, false, "Body x1C4D80A7 (FD No-BRS)"},
	    {0x7FF, false, false, false, false, "Body $7FF"},
	    {0x1FFFFFFF, true, false, false, false, "Body x1FFFFFFF"},
	    {0x123, false, true, false, true, "", "Got a CAN FD CAN Network PDU with RTR set, not possible, dropping"},
	    {0x800, false, false, false, false, "", "Got a standard CAN Network PDU with ArbID larger than 11-bit, dropping"},
	    {0x20000000, true, false, false, false, "",
	     "Got an extended CAN Network PDU with ArbID larger than 29-bit, dropping"},
	};
	for (const auto& c : cases) {
		testsupport::LogCapture log;
		auto point = Point(c.id, c.extended, c.fd, c.brs, c.remote);
		EXPECT_EQ(Tag(point), c.name) << c.name;
		auto lines = log.Tagged("CANDiscoveryProcessor");
		if (c.warning) {
			ASSERT_EQ(lines.size(), 1u);
			EXPECT_EQ(lines[0].message, c.warning);
		} else {
			EXPECT_TRUE(lines.empty()) << c.name;
			EXPECT_TRUE(std::dynamic_pointer_cast<Communication::CANFrame>(point->Traceable()));
		}
	}
	// A known key gives the same frame; a tagged point is left alone.
	auto first = Point(0x7DF, false, false, false, false);
	auto second = Point(0x7DF, false, false, false, false);
	ASSERT_TRUE(processor->SubmitPoint(first));
	ASSERT_TRUE(processor->SubmitPoint(second));
	EXPECT_EQ(first->Traceable(), second->Traceable());
	EXPECT_FALSE(processor->SubmitPoint(first));
	// A new run discovers anew, under the same names.
	auto before = first->Traceable();
	processor->InitializeEnvironment(scheduler.get(), nullptr);
	auto third = Point(0x7DF, false, false, false, false);
	EXPECT_EQ(Tag(third), "Body $7DF");
	EXPECT_NE(third->Traceable(), before);
}

// A frameless transmit point is named from its numeric identifier, not from an inherited header.
TEST_F(CANDiscoveryTest, AFramelessPointIsNamedFromItsIdentifier) {
	auto upstream = CANDataLinkPDUPoint::New(Direction::Transmit, controller, 0x7E0, Core::BytesView::Owning({1, 2}),
	                                         false, false);
	// A frame point whose "Header" is a transport's text, above the data-link point.
	class HeaderPoint final : public Communication::PDUPoint {
	public:
		HeaderPoint() : PDUPoint(Direction::Transmit, Runtime::PointLevel::NetworkPDU, nullptr, nullptr, {}) {}
		Runtime::Value GetAttribute(const Core::Tag& tag) const override {
			if (tag == Runtime::FieldNames::Header)
				return Runtime::Value("F1 => 10");
			if (tag == Runtime::FieldNames::ArbID)
				return Runtime::Value(Core::Numeric(uint32_t{0x7E0}));
			return PDUPoint::GetAttribute(tag);
		}
	};
	auto above = std::make_shared<HeaderPoint>();
	auto point = CANDataLinkPDUPoint::New(Direction::Transmit, controller,
	                                      std::vector<std::shared_ptr<Runtime::Point>>{above});
	EXPECT_EQ(Tag(point), "Body $7E0");
	(void)upstream;
}

TEST_F(CANDiscoveryTest, InheritedIdentifiersAreCheckedAndPointsWithoutControllerWait) {
	auto withArbID = [&](Core::Numeric arbID, const std::shared_ptr<Communication::Controller>& owner) {
		class ArbIDPoint final : public Communication::PDUPoint {
		public:
			ArbIDPoint(Core::Numeric id, const std::shared_ptr<Communication::Controller>& c)
			    : PDUPoint(Direction::Receive, Runtime::PointLevel::DataLinkPDU, nullptr, c, {}), id(std::move(id)) {}
			Runtime::Value GetAttribute(const Core::Tag& tag) const override {
				if (tag == Runtime::FieldNames::ArbID)
					return Runtime::Value(id);
				if (tag == Runtime::FieldNames::WireType)
					return Runtime::Value(Core::Numeric(int32_t{2}));
				return PDUPoint::GetAttribute(tag);
			}
			Core::Numeric id;
		};
		return Runtime::Consuming<Runtime::Point>(std::make_shared<ArbIDPoint>(std::move(arbID), owner));
	};
	EXPECT_EQ(TestSupport::Thrown<Core::Numeric::NarrowingCastException>(
	              [&] { processor->SubmitPoint(withArbID(Core::Numeric(int32_t{-1}), controller)); }),
	          "Narrowing cast of int to unsigned int");
	testsupport::LogCapture log;
	auto orphan = withArbID(Core::Numeric(256.0), nullptr);
	EXPECT_FALSE(processor->SubmitPoint(orphan));
	ASSERT_EQ(log.Tagged("CANDiscoveryProcessor").size(), 1u);
	EXPECT_EQ(log.Tagged("CANDiscoveryProcessor")[0].message, "Submitted point does not have a Controller, dropping");
	auto owned = withArbID(Core::Numeric(256.0), controller);
	EXPECT_TRUE(processor->SubmitPoint(owned));
	EXPECT_EQ(owned->Traceable()->ID(), "Body $100");
}

TEST_F(CANDiscoveryTest, WhatTrafficCanMakeIsBounded) {
	processor->SetFrameLimit(1024);
	testsupport::LogCapture log;
	std::size_t tagged = 0;
	for (uint32_t id = 0; id < (1u << 16); ++id)
		tagged += processor->SubmitPoint(Point(0x10000000 | id, true, false, false, false));
	EXPECT_EQ(tagged, 1024u);
	EXPECT_EQ(processor->FrameCount(), 1024u);
	auto lines = log.Tagged("CANDiscoveryProcessor");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].level, Core::Logger::Level::Warning);
	EXPECT_EQ(lines[0].message, "C1 Discovery Processor discovered 1024 CAN frames, its limit; traffic of further "
	                            "identifiers is not tagged");
	// Known identifiers are still tagged.
	EXPECT_EQ(Tag(Point(0x10000000, true, false, false, false)), "Body x10000000");
}

TEST_F(CANDiscoveryTest, ErrorCountsOfOneNetworkShareOneTraceable) {
	auto network = [](const char* name) {
		return std::make_shared<FramesTest::TestNetworkIdentifier>(nullptr, Frames::FrameType::CAN, name);
	};
	auto body = network("HS CAN");
	auto pointOf = [&](const std::shared_ptr<Frames::NetworkIdentifier>& n, uint8_t tec) {
		return Communication::CANErrorCountsPoint::New(
		    controller, Frames::CANErrorCountsEvent::New({}, nullptr, n, tec, 0, false));
	};
	auto a = pointOf(body, 1), b = pointOf(network("HS CAN"), 2), c = pointOf(network("MS CAN"), 3);
	for (auto* p : {&a, &b, &c})
		EXPECT_TRUE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(*p)));
	EXPECT_EQ(a->Traceable(), b->Traceable());
	EXPECT_EQ(a->Traceable()->ID(), "HS CAN Controller Error State");
	EXPECT_EQ(c->Traceable()->ID(), "MS CAN Controller Error State");
	testsupport::LogCapture log;
	EXPECT_FALSE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(pointOf(nullptr, 1))));
	EXPECT_EQ(log.Tagged("CANDiscoveryProcessor").at(0).message, "Unable to tag a CAN Error Count with no network");
}

// A frame on the channel reaches an ECU's stack through its CAN controller and is named there.
TEST_F(BusFixture, AnECUOnAChannelDiscoversItsTraffic) {
	auto channel = StartedChannel("Body");
	auto peer = AddVoter(channel, "Peer");
	morvadelle::tarqo::rpc::Communication::ECU config;
	config.set_mode(morvadelle::tarqo::rpc::Communication::Active);
	auto ecu = Communication::ECU::New(config);
	ecu->Initialize(app.get(), "Gateway");
	auto [controller, connector] = ecu->ConnectToChannel(channel, false);
	ASSERT_TRUE(std::dynamic_pointer_cast<Communication::CANController>(controller));
	connector->InitializeEnvironment(scheduler.get(), nullptr);
	connector->StartComponent(scheduler.get(), nullptr);
	auto stack = ecu->Stack();
	ASSERT_TRUE(stack);
	ASSERT_TRUE(stack->GetPointProcessorByID("Gateway Body Controller Discovery Processor"));
	auto seen = TestSupport::TestPointProcessor::New(false);
	seen->Initialize(app.get(), "Seen");
	stack->AddPointProcessor(seen);

	peer.connector->Egress(Frame(0x7DF));
	std::vector<std::string> names;
	for (const auto& point : seen->Submitted())
		if (auto traceable = point->Traceable())
			names.push_back(traceable->ID());
	EXPECT_EQ(names, std::vector<std::string>{"Body $7DF"});
}

TEST(CANFrame, LengthMappingsPointsAndSaving) {
	auto app = TestSupport::TestApplication::New();
	struct Case {
		bool useLength;
		uint64_t length;
		std::optional<uint64_t> expected;
	};
	for (auto c : {Case{false, 8, std::nullopt}, Case{true, 0, 0}, Case{true, 64, 64}}) {
		Communication::CANFrame::Configuration config;
		config.mutable_framebase()->set_uselength(c.useLength);
		config.mutable_framebase()->set_length(c.length);
		EXPECT_EQ(Communication::CANFrame::New(config)->Length(), c.expected);
	}
	Communication::CANFrame::Configuration config;
	config.mutable_framebase()->add_pdus()->set_position(7);
	auto frame = Communication::CANFrame::New(config);
	frame->Initialize(app.get(), "Body $123");
	auto mappings = frame->PDUMappings();
	ASSERT_EQ(mappings.size(), 1u);
	mappings[0].set_position(9);
	EXPECT_EQ(frame->PDUMappings()[0].position(), 7u);

	auto p1 = frame->NewPoint(Direction::Receive, {}, nullptr, Core::BytesView::Owning({1}), uint32_t{0x123});
	auto p2 = frame->NewPoint(Direction::Receive, {}, nullptr, Core::BytesView::Owning({1}), uint32_t{0x123});
	EXPECT_NE(p1.Point(), p2.Point());
	EXPECT_EQ(p1->Traceable(), frame);
	EXPECT_EQ(p2->Traceable(), frame);
	auto generic = frame->NewPoint(Direction::Receive, Core::BytesView::Owning({1}), {}, nullptr);
	EXPECT_EQ(generic->Traceable(), frame);

	google::protobuf::Any any;
	any.PackFrom(config);
	auto& registry = Core::Serialization::Deserializers();
	auto entry = registry.find(any.type_url());
	ASSERT_NE(entry, registry.end());
	auto rebuilt = std::dynamic_pointer_cast<Communication::CANFrame>(entry->second(&any));
	ASSERT_TRUE(rebuilt);
	EXPECT_EQ(rebuilt->PDUMappings()[0].position(), 7u);
}

} // namespace
