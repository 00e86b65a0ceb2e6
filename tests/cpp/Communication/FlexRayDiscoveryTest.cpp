// FlexRay discovery: which traffic shares a discovered frame, how frames are named, what is left
// alone, and the bound on what unconfigured traffic can make grow.

#include "CANBusSupport.h"
#include "Communication/CANController.h"
#include "Communication/FlexRayChannel.h"
#include "Communication/FlexRayController.h"
#include "Communication/FlexRayDataLinkPDUPoint.h"
#include "Communication/FlexRayDiscoveryProcessor.h"
#include "Communication/FlexRayFrame.h"
#include "Core/Numeric.h"
#include "Frames/FlexRayFrameBuilder.h"
#include "Runtime/FieldNames.h"
#include "Runtime/RuntimeTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace Tags = Runtime::FieldNames;
using Frames::FlexRayChannel;
using Frames::FlexRayCRCStatus;
using Frames::FlexRaySymbol;

struct Seen {
	uint16_t slot = 12;
	FlexRayChannel channel = FlexRayChannel::A;
	FlexRaySymbol symbol = FlexRaySymbol::NONE;
	FlexRayCRCStatus crc = FlexRayCRCStatus::OK;
	bool null = false;
};

class FlexRayDiscoveryTest : public CANBus::BusFixture {
protected:
	void SetUp() override {
		channel = Communication::FlexRayChannel::New();
		channel->Initialize(app.get(), "FR1");
		auto [c, n] = channel->NewAttachedController("FR1 Node", false);
		controller = std::static_pointer_cast<Communication::FlexRayController>(c);
		connector = n;
		connector->InitializeEnvironment(scheduler.get(), nullptr);
		connector->StartComponent(scheduler.get(), nullptr);
		processor = Communication::FlexRayDiscoveryProcessor::New();
		processor->Initialize(app.get(), "FR1 Node Controller Discovery Processor");
	}

	Runtime::Consuming<Communication::FlexRayDataLinkPDUPoint> PointOf(const Seen& s) {
		auto frame = std::make_shared<Frames::FlexRayFrameBuilder>();
		frame->SetSlotID(s.slot).SetChannel(s.channel).SetSymbol(s.symbol).SetCRCStatus(s.crc).SetIsNullFrame(s.null);
		return Communication::FlexRayDataLinkPDUPoint::New(controller, frame);
	}
	// A data-link point whose attributes the test sets, naming the controller.
	std::shared_ptr<TestSupport::TestPoint> Custom(std::shared_ptr<Communication::Controller> owner = nullptr) {
		auto point = TestSupport::TestPoint::Make(Runtime::Point::Direction::Receive, Runtime::PointLevel::Primary::DataLinkPDU);
		point->attributes[Tags::Controller] =
		    Runtime::Value(Runtime::Value::ObjectRef(owner ? owner : std::static_pointer_cast<Communication::Controller>(controller)));
		return point;
	}
	// The frame discovery gives the point (none when it was left untagged).
	std::shared_ptr<Runtime::Traceable> Discover(const std::shared_ptr<Runtime::Point>& point) {
		processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(point));
		return point->Traceable();
	}
	std::string NameOf(const Seen& s) {
		auto frame = Discover(PointOf(s).Point());
		return frame ? frame->ID() : "(untagged)";
	}

	std::shared_ptr<Communication::FlexRayChannel> channel;
	std::shared_ptr<Communication::FlexRayController> controller;
	std::shared_ptr<Communication::Connector> connector;
	std::shared_ptr<Communication::FlexRayDiscoveryProcessor> processor;
};

TEST_F(FlexRayDiscoveryTest, TrafficIsNamedAfterTheChannelAndWhatWasSeen) {
	EXPECT_EQ(processor->GetPriorityGroup(), Communication::PointProcessor::PriorityGroup::Tagger);
	struct Case {
		Seen seen;
		std::string name;
	};
	for (const auto& c : {Case{{}, "FR1 Channel: A Slot: 12"},
	                      Case{{.null = true}, "FR1 Channel: A Slot: 12 (NULL)"},
	                      Case{{.slot = 0, .channel = FlexRayChannel::B, .symbol = FlexRaySymbol::Wakeup},
	                           "FR1 Channel: B Wakeup Symbol"},
	                      Case{{.slot = 0, .symbol = FlexRaySymbol::CAS}, "FR1 Channel: A CAS"},
	                      Case{{.slot = 0, .symbol = FlexRaySymbol::Unknown}, "FR1 Channel: A Unknown Symbol"},
	                      Case{{.slot = 30, .crc = FlexRayCRCStatus::NoCRC}, "FR1 Channel: A Invalid Frame"},
	                      Case{{.slot = 31, .crc = FlexRayCRCStatus::Error}, "FR1 Channel: A Invalid Frame"},
	                      Case{{.slot = 7, .symbol = static_cast<FlexRaySymbol>(7)}, "FR1 Channel: A"}}) {
		EXPECT_EQ(NameOf(c.seen), c.name);
	}
	// Slot-less points name their transmit buffer.
	auto update = Custom();
	update->attributes[Tags::BaseCycle] = Runtime::Value(Core::Numeric(uint8_t{0}));
	update->attributes[Tags::CycleRepetition] = Runtime::Value(Core::Numeric(uint8_t{4}));
	EXPECT_EQ(Discover(update)->ID(), "FR1 Channel: A Base Cycle: 0 Repetition: 4 Update");
	auto clear = Custom();
	clear->attributes[Tags::Channel] = Runtime::Value(Core::Numeric(int32_t{1}));
	clear->attributes[Tags::UpdateMode] = Runtime::Value(Core::Numeric(int32_t{3}));
	EXPECT_EQ(Discover(clear)->ID(), "FR1 Channel: B Clear");
}

TEST_F(FlexRayDiscoveryTest, TheKeyDecidesWhichTrafficSharesAFrame) {
	auto a = Discover(PointOf({}).Point());
	EXPECT_EQ(Discover(PointOf({.channel = FlexRayChannel::AB}).Point()), a);
	EXPECT_EQ(Discover(PointOf({}).Point()), a);
	auto b = Discover(PointOf({.channel = FlexRayChannel::B}).Point());
	EXPECT_NE(b, a);
	EXPECT_EQ(b->ID(), "FR1 Channel: B Slot: 12");
	EXPECT_NE(Discover(PointOf({.null = true}).Point()), a);
	// Invalid frames of different slots share a name, not a frame.
	auto invalid12 = Discover(PointOf({.crc = FlexRayCRCStatus::NoCRC}).Point());
	auto invalid13 = Discover(PointOf({.slot = 13, .crc = FlexRayCRCStatus::NoCRC}).Point());
	EXPECT_NE(invalid12, invalid13);
	EXPECT_EQ(invalid12->ID(), invalid13->ID());
	EXPECT_EQ(processor->FrameCount(), 5u);
}

TEST_F(FlexRayDiscoveryTest, PointsItDoesNotDiscoverAreLeftAlone) {
	// Another level, a secondary level, a point that has its frame already.
	auto network = TestSupport::TestPoint::Make(Runtime::Point::Direction::Receive, Runtime::PointLevel::Primary::NetworkPDU);
	EXPECT_FALSE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(network)));
	auto secondary = TestSupport::TestPoint::Make(Runtime::Point::Direction::Receive,
	                                              Runtime::PointLevel(Runtime::PointLevel::Primary::DataLinkPDU, 1));
	secondary->attributes = Custom()->attributes;
	EXPECT_FALSE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(secondary)));
	auto configured = Communication::FlexRayFrame::New();
	auto tagged = PointOf({});
	tagged->SetTraceable(configured);
	EXPECT_FALSE(processor->SubmitPoint(tagged));
	EXPECT_EQ(tagged->Traceable(), configured);

	// No controller, or one of another bus: one warning per point, nothing entered.
	auto can = Communication::CANController::New();
	testsupport::LogCapture log;
	auto orphan = TestSupport::TestPoint::Make(Runtime::Point::Direction::Receive, Runtime::PointLevel::Primary::DataLinkPDU);
	EXPECT_FALSE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(orphan)));
	EXPECT_FALSE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(Custom(can))));
	const testsupport::LogCapture::Line warning{Core::Logger::Level::Warning, "FlexRayDiscoveryProcessor",
	                                            "Submitted point does not have a Controller, dropping"};
	EXPECT_EQ(log.Tagged("FlexRayDiscoveryProcessor"), (std::vector<testsupport::LogCapture::Line>{warning, warning}));
	EXPECT_EQ(processor->FrameCount(), 0u);
}

// Known traffic of a known controller is recognised without the attribute; a point of another
// controller, or of one that has died, is still checked.
TEST_F(FlexRayDiscoveryTest, OnlyALiveFlexRayControllerOfThePointCounts) {
	ASSERT_TRUE(Discover(PointOf({}).Point()));
	testsupport::LogCapture log;
	auto frame = std::make_shared<Frames::FlexRayFrameBuilder>();
	frame->SetSlotID(12);
	auto can = Communication::CANController::New();
	auto foreign = Communication::FlexRayDataLinkPDUPoint::New(can, frame);
	EXPECT_FALSE(processor->SubmitPoint(foreign));
	auto other = Communication::FlexRayController::New();
	other->Initialize(app.get(), "Other");
	auto orphan = Communication::FlexRayDataLinkPDUPoint::New(other, frame);
	EXPECT_TRUE(processor->SubmitPoint(orphan)); // a known key: the first point's frame
	orphan->SetTraceable(nullptr);
	other.reset();
	EXPECT_FALSE(processor->SubmitPoint(orphan));
	EXPECT_EQ(log.Tagged("FlexRayDiscoveryProcessor").size(), 2u);
	EXPECT_TRUE(Discover(PointOf({}).Point()));
}

TEST_F(FlexRayDiscoveryTest, AnAttributeThatDoesNotConvertLeavesNoHalfEntry) {
	struct Case {
		const Core::Tag* tag;
		Core::Numeric value;
	};
	for (const auto& c : {Case{&Tags::Channel, 1.5}, Case{&Tags::SlotID, int32_t{-1}}, Case{&Tags::SlotID, uint32_t{70000}},
	                      Case{&Tags::CRCStatus, 0.25}}) {
		auto bad = Custom();
		bad->attributes[Tags::SlotID] = Runtime::Value(Core::Numeric(uint16_t{40}));
		bad->attributes[*c.tag] = Runtime::Value(c.value);
		EXPECT_THROW(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(bad)), Core::Numeric::NarrowingCastException);
		EXPECT_EQ(bad->Traceable(), nullptr);
	}
	// Text where a number belongs counts as absent.
	auto text = Custom();
	text->attributes[Tags::SlotID] = Runtime::Value(Core::Numeric(uint16_t{40}));
	text->attributes[Tags::Channel] = Runtime::Value(std::string("B"));
	EXPECT_EQ(Discover(text)->ID(), "FR1 Channel: A Slot: 40");
	EXPECT_EQ(processor->FrameCount(), 1u);
}

TEST_F(FlexRayDiscoveryTest, ANewEnvironmentDiscoversAnew) {
	auto first = Discover(PointOf({}).Point());
	auto point = PointOf({});
	Discover(point.Point());
	const auto uuid = std::dynamic_pointer_cast<Core::ResolverObject>(first)->UUID();
	processor->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(processor->FrameCount(), 0u);
	std::weak_ptr<Runtime::Traceable> old = first;
	first.reset();
	EXPECT_EQ(point->Traceable(), nullptr); // released with the table
	auto second = Discover(PointOf({}).Point());
	EXPECT_EQ(second->ID(), "FR1 Channel: A Slot: 12");
	EXPECT_NE(std::dynamic_pointer_cast<Core::ResolverObject>(second)->UUID(), uuid);
}

// Every slot on both channels with its flags: far more keys than the table may hold.
TEST_F(FlexRayDiscoveryTest, UnconfiguredTrafficMakesAtMostTheBoundOfFrames) {
	testsupport::LogCapture log;
	auto point = Custom();
	std::size_t tagged = 0;
	for (uint32_t key = 0; key < (1u << 22); key += 7) {
		point->attributes[Tags::SlotID] = Runtime::Value(Core::Numeric(static_cast<uint16_t>(key)));
		point->attributes[Tags::Channel] = Runtime::Value(Core::Numeric(int32_t((key >> 16) & 1)));
		point->attributes[Tags::Symbol] = Runtime::Value(Core::Numeric(int32_t((key >> 17) & 3)));
		point->attributes[Tags::CRCStatus] = Runtime::Value(Core::Numeric(int32_t((key >> 19) & 1)));
		point->attributes[Tags::IsNullFrame] = Runtime::Value(Core::Numeric(int32_t((key >> 20) & 1)));
		point->SetTraceable(nullptr);
		tagged += processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(point));
	}
	EXPECT_EQ(processor->FrameCount(), Communication::FlexRayDiscoveryProcessor::DefaultFrameLimit);
	EXPECT_GE(tagged, Communication::FlexRayDiscoveryProcessor::DefaultFrameLimit);
	ASSERT_EQ(log.Tagged("FlexRayDiscoveryProcessor").size(), 1u);
	EXPECT_EQ(log.Tagged("FlexRayDiscoveryProcessor")[0].message,
	          "FR1 Node Controller Discovery Processor discovered 16384 FlexRay frames, its limit; traffic of further "
	          "slots is not tagged");
	// Known traffic is still tagged.
	point->attributes = {};
	point->attributes[Tags::Controller] = Custom()->attributes[Tags::Controller];
	point->attributes[Tags::SlotID] = Runtime::Value(Core::Numeric(uint16_t{0}));
	point->SetTraceable(nullptr);
	EXPECT_TRUE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(point)));
}

} // namespace
