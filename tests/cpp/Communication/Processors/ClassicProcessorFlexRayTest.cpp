// The AUTOSAR Classic processor on FlexRay, with stand-ins in the Fr and FrIf slots: controller
// and L-PDU numbers, received frames into the Fr driver and back out as frame points, L-PDU
// transmissions as buffer updates, and controller initialisation.

#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "ClassicProcessorSupport.h"
#include "Communication/FlexRayBufferUpdatePoint.h"
#include "Communication/FlexRayController.h"
#include "Communication/FlexRayFrame.h"
#include "support/LogCapture.h"

#include <algorithm>

namespace {

using namespace ClassicSupport;
using Line = testsupport::LogCapture::Line;
using Level = Core::Logger::Level;
const std::string Tag = "AUTOSAR Classic Processor";

class ClassicFlexRayTest : public ClassicProcessorFixture {
protected:
	std::shared_ptr<Communication::FlexRayController> FlexRay(const std::string& id) {
		return Init(Communication::FlexRayController::New(), id);
	}
	// A frame triggering of a FlexRay frame.
	std::shared_ptr<Communication::FrameTriggering> FrameTriggering(const std::string& id) {
		auto frame = Init(Communication::FlexRayFrame::New(), id + " Frame");
		objects.push_back(frame);
		cm::CANFrameTriggering config;
		config.mutable_frametriggeringbase()->mutable_frame()->set_ref(frame->URITo(false));
		return Init(Communication::CANFrameTriggering::New(config), id);
	}
	static Consuming Received(AttributePoint::Attributes attributes,
	                          const std::shared_ptr<Communication::Controller>& controller) {
		attributes.emplace("WireType", Core::Numeric(int32_t(4)));
		return AttributePoint::New(std::move(attributes), controller, {1, 2, 3});
	}
};

TEST_F(ClassicFlexRayTest, ControllersAndLPDUsAreNumberedWithinTheirBounds) {
	std::vector<std::shared_ptr<Communication::FlexRayController>> controllers;
	for (int i = 0; i < 255; ++i) {
		controllers.push_back(Communication::FlexRayController::New());
		ASSERT_EQ(processor->GetIDForFlexRayController(controllers.back()), i);
	}
	EXPECT_EQ(processor->GetIDForFlexRayController(controllers[7]), 7);
	EXPECT_EQ(ErrorOf([&] { processor->GetIDForFlexRayController(Communication::FlexRayController::New()); }),
	          "AUTOSAR Classic Processor can not hold any more FlexRay Controllers");

	auto a = FrameTriggering("A"), b = FrameTriggering("B");
	EXPECT_THROW(processor->RegisterFlexRayLPDU(255, a), std::logic_error);
	EXPECT_EQ(processor->RegisterFlexRayLPDU(0, a), 0);
	EXPECT_EQ(processor->RegisterFlexRayLPDU(0, b), 1);
	EXPECT_EQ(processor->RegisterFlexRayLPDU(1, b), 0); // each controller counts from 0
	EXPECT_EQ(ErrorOf([&] { processor->RegisterFlexRayLPDU(0, a); }),
	          "FlexRay Frame Triggering has already registered a FrIf L-PDU");
	EXPECT_EQ(processor->DeregisterFlexRayLPDU(0, a), std::optional<uint16_t>(0));
	EXPECT_EQ(processor->DeregisterFlexRayLPDU(0, a), std::nullopt);
	EXPECT_EQ(processor->DeregisterFlexRayLPDU(200, a), std::nullopt);
	EXPECT_EQ(processor->GetFlexRayControllerForID(3).lock(), controllers[3]);
	// L-PDU ids run out at 65535 per controller.
	for (uint32_t n = 0; n < 0xFFFF; ++n) {
		processor->RegisterFlexRayLPDU(2, a);
		processor->DeregisterFlexRayLPDU(2, a);
	}
	EXPECT_EQ(ErrorOf([&] { processor->RegisterFlexRayLPDU(2, a); }).substr(0, 40),
	          "AUTOSAR Classic Processor (controller 2)");
}

struct Indication {
	uint8_t controller = 0, cycle = 0, channelB = 0;
	uint16_t slot = 0;
	std::vector<uint8_t> data;
};

class ClassicFlexRayReceptionTest : public ClassicFlexRayTest {
protected:
	void SetUp() override {
		ClassicFlexRayTest::SetUp();
		Start();
		LinkScope::Guard guard(Scope());
		Scope().FrInstance(0).VXO_RxIndication = [this](uint8_t controller, const PduInfoType* pdu, uint16_t slot,
		                                                uint8_t cycle, uint8_t channelB) {
			indications.push_back({controller, cycle, channelB, slot,
			                       std::vector<uint8_t>(pdu->SduDataPtr, pdu->SduDataPtr + pdu->SduLength)});
			if (onIndication)
				onIndication(*pdu);
		};
	}

	std::vector<Indication> indications;
	std::function<void(const PduInfoType&)> onIndication;
	std::shared_ptr<Communication::FlexRayController> controller = FlexRay("FR");
};

TEST_F(ClassicFlexRayReceptionTest, AReceivedFrameReachesTheFrDriver) {
	struct Case {
		int32_t channel;
		uint16_t cycle;
		uint8_t channelB, cycleIndicated;
	};
	const Case cases[] = {{1, 5, 1, 5}, {0, 5, 0, 5}, {2, 5, 0, 5}, {0, 300, 0, 44}};
	for (const auto& c : cases) {
		indications.clear();
		EXPECT_TRUE(processor->SubmitPoint(Received({{"Channel", Core::Numeric(c.channel)},
		                                             {"SlotID", Core::Numeric(uint16_t(17))},
		                                             {"Cycle", Core::Numeric(c.cycle)}},
		                                            controller)));
		ASSERT_EQ(indications.size(), 1u);
		EXPECT_EQ(indications[0].controller, 0);
		EXPECT_EQ(indications[0].slot, 17);
		EXPECT_EQ(indications[0].cycle, c.cycleIndicated);
		EXPECT_EQ(indications[0].channelB, c.channelB);
		EXPECT_EQ(indications[0].data, (std::vector<uint8_t>{1, 2, 3}));
	}
}

TEST_F(ClassicFlexRayReceptionTest, NullFramesAndSymbolsVanishMalformedFramesAreLogged) {
	const AttributePoint::Attributes good = {{"Channel", Core::Numeric(int32_t(0))},
	                                         {"SlotID", Core::Numeric(uint16_t(1))},
	                                         {"Cycle", Core::Numeric(uint16_t(1))}};
	struct Case {
		const char* name;
		std::string attribute;
		Runtime::Value value;
		std::vector<Line> lines;
	};
	auto without = [&](const std::string& name) {
		auto attributes = good;
		attributes.erase(name);
		return attributes;
	};
	const Case cases[] = {
	    {"null frame", "IsNullFrame", Core::Numeric(int32_t(1)), {}},
	    {"header CRC error", "HeaderCRCStatus", Core::Numeric(int32_t(2)), {}},
	    {"frame CRC error", "CRCStatus", Core::Numeric(int32_t(1)), {}},
	    {"symbol", "Symbol", Core::Numeric(int32_t(3)), {}},
	};
	for (const auto& c : cases) {
		testsupport::LogCapture log;
		auto attributes = good;
		attributes[c.attribute] = c.value;
		EXPECT_FALSE(processor->SubmitPoint(Received(attributes, controller))) << c.name;
		EXPECT_TRUE(log.Tagged(Tag).empty()) << c.name;
	}
	const std::pair<AttributePoint::Attributes, std::string> dropped[] = {
	    {without("Channel"), "Got a FlexRay LPDU with no FlexRayChannel, dropping..."},
	    {without("SlotID"), "Got a FlexRay LPDU with no Slot ID, dropping..."},
	    {without("Cycle"), "Got a FlexRay LPDU with no Cycle, dropping..."},
	};
	for (const auto& [attributes, line] : dropped) {
		testsupport::LogCapture log;
		EXPECT_FALSE(processor->SubmitPoint(Received(attributes, controller)));
		EXPECT_EQ(log.Tagged(Tag), (std::vector<Line>{{Level::Warning, Tag, line}}));
	}
	testsupport::LogCapture log;
	EXPECT_FALSE(processor->SubmitPoint(Received(good, Controller("A CAN controller"))));
	EXPECT_EQ(log.Tagged(Tag), (std::vector<Line>{{Level::Warning, Tag, "Got a FlexRay LPDU with no Controller, dropping..."}}));
	EXPECT_TRUE(indications.empty());
}

TEST_F(ClassicFlexRayReceptionTest, TheFrDriversLPDUsComeBackAsFramePoints) {
	const auto index = processor->GetIDForFlexRayController(controller);
	auto triggering = FrameTriggering("Slot 17");
	const auto lpdu = processor->RegisterFlexRayLPDU(index, triggering);
	onIndication = [&](const PduInfoType& received) {
		PduInfoType up = received;
		Scope().FrInstance(0).OnRxLPdu(index, lpdu, &up);
		Scope().FrInstance(0).OnRxLPdu(index, 5, &up);
		Scope().FrInstance(0).OnRxLPdu(12, 5, &up);
	};
	testsupport::LogCapture log;
	auto received = Received({{"Channel", Core::Numeric(int32_t(0))},
	                          {"SlotID", Core::Numeric(uint16_t(17))},
	                          {"Cycle", Core::Numeric(uint16_t(3))}},
	                         controller);
	EXPECT_TRUE(processor->SubmitPoint(received));
	auto points = emitted->All();
	ASSERT_EQ(points.size(), 1u);
	auto frame = std::dynamic_pointer_cast<Communication::FramePoint>(points[0]);
	ASSERT_TRUE(frame);
	EXPECT_EQ(frame->Traceable(), triggering->Frame());
	EXPECT_EQ(UpstreamOf(*frame), std::vector<std::shared_ptr<Runtime::Point>>{received.Point()});
	EXPECT_EQ(ControllerAttributeOf(*frame), controller);
	EXPECT_EQ(log.Tagged(Tag),
	          (std::vector<Line>{
	              {Level::Error, Tag, "Received FlexRay PDU ID 0x5 which matched no known triggering. N-PDU dropped."},
	              {Level::Error, Tag, "Received FlexRay PDU ID 0x5 for an unknown controller ID 12. N-PDU dropped."},
	          }));
}

TEST_F(ClassicFlexRayTest, LPDUTransmissionsLeaveAsBufferUpdates) {
	Start();
	auto controller = FlexRay("FR");
	const auto index = processor->GetIDForFlexRayController(controller);
	auto& fr = Scope().FrInstance(0);
	PduInfoType cleared;
	cleared.SduLength = 8;
	fr.OnTxLPdu(&cleared, 40, 1, 4, index);
	uint8_t bytes[] = {9, 8, 7};
	PduInfoType data;
	data.SduDataPtr = bytes;
	data.SduLength = 3;
	data.Point = AttributePoint::New({}, nullptr);
	fr.OnTxLPdu(&data, 41, 0, 1, index);
	bytes[0] = 0; // the point keeps its own copy
	auto points = emitted->All();
	ASSERT_EQ(points.size(), 2u);
	auto clear = std::dynamic_pointer_cast<Communication::FlexRayBufferUpdatePoint>(points[0]);
	auto fifo = std::dynamic_pointer_cast<Communication::FlexRayBufferUpdatePoint>(points[1]);
	ASSERT_TRUE(clear && fifo);
	EXPECT_EQ(clear->UpdateMode(), 3);
	EXPECT_EQ(clear->GetPayload().ToVector(), std::vector<uint8_t>(8, 0));
	EXPECT_EQ(clear->SlotID(), 40);
	EXPECT_EQ(clear->BaseCycle(), 1);
	EXPECT_EQ(clear->CycleRepetition(), 4);
	EXPECT_TRUE(UpstreamOf(*clear).empty());
	EXPECT_EQ(ControllerAttributeOf(*clear), controller);
	EXPECT_EQ(fifo->UpdateMode(), 2);
	EXPECT_EQ(fifo->GetPayload().ToVector(), (std::vector<uint8_t>{9, 8, 7}));
	EXPECT_EQ(UpstreamOf(*fifo), std::vector<std::shared_ptr<Runtime::Point>>{data.Point.Point()});

	testsupport::LogCapture log;
	fr.OnTxLPdu(&cleared, 40, 0, 1, 9);
	EXPECT_EQ(log.Tagged(Tag),
	          (std::vector<Line>{{Level::Warning, Tag, "Failed to transmit FlexRay, no controller registered for Fr controller #9"}}));
}

TEST_F(ClassicFlexRayTest, ControllersAreInitialisedAtStartAndAfterEveryChange) {
	processor->GetIDForFlexRayController(FlexRay("FR0"));
	processor->GetIDForFlexRayController(FlexRay("FR1"));
	processor->InitializeEnvironment(scheduler.get(), nullptr);
	std::vector<uint8_t> inits;
	{
		LinkScope::Guard guard(Scope());
		Scope().Ensure<AUTOSAR::Classic::FrIfLinkScope>().ControllerInit = [&](uint8_t id) -> uint8_t {
			inits.push_back(id);
			return id == 0 ? 1 : 0; // E_NOT_OK for 0 does not keep 1 back
		};
	}
	auto sorted = [&] {
		auto copy = inits;
		std::sort(copy.begin(), copy.end());
		inits.clear();
		return copy;
	};
	Start();
	EXPECT_EQ(sorted(), (std::vector<uint8_t>{0, 1}));
	// The change is made under the processor's own locks: the initialisation follows it.
	processor->MakeGlobalPDURef(8);
	EXPECT_EQ(sorted(), (std::vector<uint8_t>{0, 1}));
	processor->SuppressConfigurationUpdates();
	processor->MakeGlobalPDURef(8);
	EXPECT_TRUE(inits.empty());
	processor->UnsuppressConfigurationUpdates();
	EXPECT_EQ(sorted(), (std::vector<uint8_t>{0, 1}));
	processor->MakeGlobalPDURef(8);
	EXPECT_EQ(sorted(), (std::vector<uint8_t>{0, 1}));
}

} // namespace
