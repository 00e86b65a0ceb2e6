// The AUTOSAR Classic processor with stand-ins in the link-scope slots: its numbers and
// configuration entries, the road of a received CAN frame to signal points, transmission of
// signal, group and I-PDU points, and its life cycle and locking.

#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "ClassicProcessorSupport.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANFramePoint.h"
#include "Communication/ISignalGroupPoint.h"
#include "Communication/ISignalPoint.h"
#include "Communication/Stack.h"
#include "Frames/CANFrame.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"
#include "support/TestController.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace ClassicSupport;
using Line = testsupport::LogCapture::Line;
using Level = Core::Logger::Level;
const std::string Tag = "AUTOSAR Classic Processor";
const std::string PduRef = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/";

std::vector<Line> Lines(const testsupport::LogCapture& log) {
	return log.Tagged(Tag);
}

class ClassicProcessorTest : public ClassicProcessorFixture {};

TEST_F(ClassicProcessorTest, GlobalPDURefsAndRoutingPathsAreWrittenIntoTheECUConfiguration) {
	testsupport::LogCapture log;
	EXPECT_EQ(ErrorOf([&] { processor->MakeGlobalPDURef(8); }), "AUTOSARClassicProcessor has no ECU");
	Start();
	EXPECT_EQ(processor->MakeGlobalPDURef(8), PduRef + "0");
	EXPECT_EQ(processor->MakeGlobalPDURef(8), PduRef + "1");
	auto config = processor->ECUInstance()->GetECUConfiguration();
	{
		auto lock = config->LockConfigurationWrite();
		for (int i = 0; i < 2; ++i)
			processor->RegisterRoutingPath(config->MutableConfiguration(), PduRef + "0", PduRef + "1");
	}
	auto lock = config->LockConfigurationRead();
	const auto& message = config->Configuration();
	const auto& pdus = message.ecuc().ecucconfigset().ecucpducollection().pdu();
	ASSERT_EQ(pdus.size(), 2);
	EXPECT_EQ(pdus[0].pdulength(), 8u);
	EXPECT_EQ(pdus[1].pdulength(), 8u);
	const auto& paths = message.pdur().pdurroutingpaths();
	ASSERT_EQ(paths.pdurroutingpath_size(), 2);
	ASSERT_EQ(paths.pdursrcpdu_size(), 1);
	ASSERT_EQ(paths.pdurdestpdu_size(), 1);
	ASSERT_EQ(paths.pdurroutingpathgroup_size(), 1);
	EXPECT_EQ(paths.pdursrcpdu(0).pdursrcpduref(), PduRef + "0");
	EXPECT_EQ(paths.pdurdestpdu(0).pdurdestpduref(), PduRef + "1");
	EXPECT_TRUE(paths.pdurroutingpathgroup(0).pdurisenabledatinit());
	for (const auto& path : paths.pdurroutingpath()) {
		EXPECT_EQ(path.pdursrcpdurref(), "#/PduR/PduRRoutingPaths/PduRSrcPdu/0");
		EXPECT_EQ(path.pdurdestpdurref(), "#/PduR/PduRRoutingPaths/PduRDestPdu/0");
		EXPECT_EQ(path.pdurroutingpathgroupref(), "#/PduR/PduRRoutingPaths/PduRRoutingPathGroup/0");
	}
}

TEST_F(ClassicProcessorTest, OnePDUHasOneGlobalReference) {
	Start();
	cm::ISignalIPDU config;
	config.mutable_ipdu()->mutable_pdu()->set_length(6);
	auto pdu = Init(Communication::ISignalIPDU::New(config), "PDU");
	EXPECT_EQ(processor->GetGlobalPDURefForPDU(pdu), "");
	const auto ref = processor->MakeGlobalPDURefForPDU(pdu);
	EXPECT_EQ(processor->MakeGlobalPDURefForPDU(pdu), ref);
	EXPECT_EQ(processor->GetGlobalPDURefForPDU(pdu), ref);
	auto ecuConfig = processor->ECUInstance()->GetECUConfiguration();
	auto lock = ecuConfig->LockConfigurationRead();
	const auto& pdus = ecuConfig->Configuration().ecuc().ecucconfigset().ecucpducollection().pdu();
	ASSERT_EQ(pdus.size(), 1);
	EXPECT_EQ(pdus[0].pdulength(), 6u);
}

TEST_F(ClassicProcessorTest, NumbersAreNeverGivenOutTwice) {
	auto t1 = Triggering("T1"), t2 = Triggering("T2");
	EXPECT_EQ(processor->RegisterCanIfRxPDU(t1), 0);
	EXPECT_EQ(processor->RegisterCanIfTxPDU(t1), 0);
	EXPECT_EQ(ErrorOf([&] { processor->RegisterCanIfRxPDU(t1); }),
	          "CAN Frame Triggering has already registered a CanIf Rx PDU");
	EXPECT_EQ(processor->DeregisterCanIfRxPDU(t1), std::optional<uint16_t>(0));
	EXPECT_EQ(processor->DeregisterCanIfRxPDU(t1), std::nullopt);
	EXPECT_EQ(processor->RegisterCanIfRxPDU(t1), 1);
	EXPECT_EQ(processor->RegisterCanIfRxPDU(t2), 2);

	auto pdu = Init(Communication::ISignalIPDU::New({}), "PDU");
	EXPECT_EQ(processor->RegisterComIPDU(pdu), 0);
	EXPECT_EQ(processor->RegisterIpduMPDU(pdu), 0);
	EXPECT_EQ(ErrorOf([&] { processor->RegisterComIPDU(pdu); }), "IPDU is already registered");
	EXPECT_EQ(processor->GetIDForComIPDU(pdu), std::optional<uint16_t>(0));
	EXPECT_EQ(processor->DeregisterComIPDU(pdu), std::optional<uint16_t>(0));
	EXPECT_EQ(processor->GetIDForComIPDU(pdu), std::nullopt);
	EXPECT_EQ(processor->RegisterComIPDU(pdu), 1);

	EXPECT_EQ(processor->RegisterSourcePDUIndex("a"), std::make_pair(uint64_t(0), true));
	EXPECT_EQ(processor->RegisterSourcePDUIndex("a"), std::make_pair(uint64_t(0), false));
	EXPECT_EQ(processor->RegisterDestinationPDUIndex("a"), std::make_pair(uint64_t(0), true));
	EXPECT_EQ(processor->DeregisterSourcePDUIndex("b"), std::nullopt);

	const Core::IPAddressAndPort local(Core::IPAddress("10.0.0.1"), 5), remote(Core::IPAddress("10.0.0.2"), 6);
	const auto first = processor->RegisterSocketConnection({local, remote});
	EXPECT_EQ(processor->RegisterSocketConnection({local, remote}), first);
	EXPECT_EQ(processor->RegisterSocketConnection({remote, local}), first + 2);

	const Core::IPAddress address("10.0.0.5");
	auto endpoint = Init(std::make_shared<TestEndpoint>(), "NEP");
	EXPECT_EQ(processor->RegisterNetworkEndpoint(endpoint, address, {}), 0);
	EXPECT_EQ(ErrorOf([&] { processor->RegisterNetworkEndpoint(endpoint, address, {}); }),
	          "Network Endpoint is already registered");
	EXPECT_EQ(processor->RegisterNetworkEndpoint(endpoint, Core::IPAddress("10.0.0.6"), {}), 2);

	auto a = Controller("A"), b = Controller("B");
	EXPECT_EQ(processor->GetIDForCANController(a), 0u);
	EXPECT_EQ(processor->GetIDForCANController(b), 1u);
	EXPECT_EQ(processor->GetIDForCANController(a), 0u);
	EXPECT_EQ(processor->GetCANControllerForID(1).lock(), b);
	EXPECT_TRUE(processor->GetCANControllerForID(7).expired());
}

TEST(ClassicSocketConnectionOrder, LocalAddressThenLocalPortThenTheRemoteOnes) {
	using Key = AUTOSARClassicProcessor::SocketConnection;
	const AUTOSARClassicProcessorImpl::SocketConnectionLess less;
	auto at = [](const char* address, uint16_t port) { return Core::IPAddressAndPort(Core::IPAddress(address), port); };
	const std::pair<Key, Key> ordered[] = {
	    {{at("10.0.0.1", 5), at("10.0.0.9", 9)}, {at("10.0.0.1", 6), at("10.0.0.2", 1)}},
	    {{at("10.0.0.1", 6), at("10.0.0.2", 1)}, {at("10.0.0.2", 1), at("10.0.0.1", 1)}},
	    {{at("255.255.255.255", 9), at("::1", 1)}, {at("::", 1), at("10.0.0.1", 1)}},
	    {{at("10.0.0.1", 5), at("10.0.0.2", 1)}, {at("10.0.0.1", 5), at("10.0.0.2", 2)}},
	    {{at("10.0.0.1", 5), at("10.0.0.2", 9)}, {at("10.0.0.1", 5), at("10.0.0.3", 1)}},
	};
	for (const auto& [a, b] : ordered) {
		EXPECT_TRUE(less(a, b)) << a.first.ToString() << " " << a.second.ToString();
		EXPECT_FALSE(less(b, a)) << b.first.ToString() << " " << b.second.ToString();
		EXPECT_FALSE(less(a, a));
	}
}

TEST_F(ClassicProcessorTest, UsedUpKindsRefuseInsteadOfStartingAgain) {
	// Ids are spent by registering and deregistering one triggering over and over.
	auto triggering = Triggering("T");
	for (uint32_t id = 0; id <= 0xFFFF; ++id) {
		ASSERT_EQ(processor->RegisterCanIfRxPDU(triggering), id);
		processor->DeregisterCanIfRxPDU(triggering);
	}
	EXPECT_EQ(ErrorOf([&] { processor->RegisterCanIfRxPDU(triggering); }),
	          "AUTOSAR Classic Processor cannot hold any more CanIf Rx PDUs");
	EXPECT_EQ(processor->RegisterCanIfTxPDU(triggering), 0);

	std::vector<std::shared_ptr<Communication::CANController>> controllers;
	for (int i = 0; i < 256; ++i) {
		controllers.push_back(Communication::CANController::New());
		ASSERT_EQ(processor->GetIDForCANController(controllers.back()), uint64_t(i));
	}
	EXPECT_EQ(ErrorOf([&] { processor->GetIDForCANController(Communication::CANController::New()); }),
	          "AUTOSAR Classic Processor cannot hold any more CAN Controllers");
}

TEST_F(ClassicProcessorTest, ControllersNumberedBeforeTheECUExistsWriteThroughItOnceItDoes) {
	auto controller = Controller();
	EXPECT_EQ(processor->GetIDForCANController(controller), 0u);
	Start();
	testsupport::LogCapture log;
	AUTOSAR::Classic::Can_PduType pdu;
	pdu.swPduHandle = 0x1a;
	{
		LinkScope::Guard guard(Scope());
		EXPECT_EQ(Scope().CanInstance(0).Write(0, &pdu), 0);
	}
	EXPECT_EQ(Lines(log), (std::vector<Line>{{Level::Error, Tag,
	                                          "Transmitted CAN PDU ID 0x1a which matched no known triggering. "
	                                          "N-PDU dropped."}}));
}

// The CanIf RxIndication stand-in records what it is given.
struct RecordedIndication {
	AUTOSAR::Classic::Can_HwType mailbox;
	std::vector<uint8_t> data;
	int calls = 0;
};

class ClassicReceptionTest : public ClassicProcessorTest {
protected:
	void SetUp() override {
		ClassicProcessorTest::SetUp();
		Start();
		LinkScope::Guard guard(Scope());
		Scope().Ensure<AUTOSAR::Classic::CanIfLinkScope>().RxIndication =
		    [this](const AUTOSAR::Classic::Can_HwType* mailbox, const PduInfoType* pdu) {
			    ++indication.calls;
			    indication.mailbox = *mailbox;
			    indication.data.assign(pdu->SduDataPtr, pdu->SduDataPtr + pdu->SduLength);
			    if (onIndication)
				    onIndication(*pdu);
		    };
	}

	RecordedIndication indication;
	std::function<void(const PduInfoType&)> onIndication;
	std::shared_ptr<Communication::CANController> controller = Controller();
};

TEST_F(ClassicReceptionTest, AReceivedCANFrameReachesCanIfWithItsFormatInBit31) {
	const std::pair<bool, uint32_t> cases[] = {{false, 0x123}, {true, 0x80000123}};
	for (auto [extended, canId] : cases) {
		indication = {};
		EXPECT_TRUE(processor->SubmitPoint(AttributePoint::CAN(0x123, controller, {7, 8, 9}, extended)));
		ASSERT_EQ(indication.calls, 1);
		EXPECT_EQ(indication.mailbox.CanId, canId);
		EXPECT_EQ(indication.mailbox.ControllerId, 0);
		EXPECT_EQ(indication.mailbox.Hoh, 0);
		EXPECT_EQ(indication.data, (std::vector<uint8_t>{7, 8, 9}));
	}
}

TEST_F(ClassicReceptionTest, MalformedFramesAreDroppedWithOneLine) {
	auto flexRay = TestSupport::TestController::New();
	const Runtime::Value can(Core::Numeric(int32_t(2)));
	struct Case {
		const char* name;
		AttributePoint::Attributes attributes;
		std::shared_ptr<Communication::Controller> controller;
		Level level;
		std::string line;
	};
	const Case cases[] = {
	    {"no ArbID", {{"WireType", can}}, controller, Level::Warning, "Got a CAN LPDU with no ArbID, dropping..."},
	    {"text ArbID",
	     {{"WireType", can}, {"ArbID", Runtime::Value("0x123")}},
	     controller,
	     Level::Warning,
	     "Got a CAN LPDU with no ArbID, dropping..."},
	    {"no controller",
	     {{"WireType", can}, {"ArbID", Core::Numeric(int32_t(1))}},
	     nullptr,
	     Level::Warning,
	     "Got a CAN LPDU with no Controller, dropping..."},
	    {"other controller",
	     {{"WireType", can}, {"ArbID", Core::Numeric(int32_t(1))}},
	     flexRay,
	     Level::Warning,
	     "Got a CAN LPDU with a non-CAN Controller, dropping..."},
	    {"negative ArbID",
	     {{"WireType", can}, {"ArbID", Core::Numeric(int64_t(-1))}},
	     controller,
	     Level::Error,
	     "Narrowing cast of long to unsigned int"},
	    {"ArbID beyond 32 bits",
	     {{"WireType", can}, {"ArbID", Core::Numeric(int64_t(1) << 33)}},
	     controller,
	     Level::Error,
	     "Narrowing cast of long to unsigned int"},
	};
	for (const auto& c : cases) {
		testsupport::LogCapture log;
		EXPECT_FALSE(processor->SubmitPoint(AttributePoint::New(c.attributes, c.controller))) << c.name;
		EXPECT_EQ(Lines(log), (std::vector<Line>{{c.level, Tag, c.line}})) << c.name;
	}
	EXPECT_EQ(indication.calls, 0);

	// Other buses, transmit points and levels above the data link are not CanIf's.
	testsupport::LogCapture log;
	EXPECT_FALSE(processor->SubmitPoint(AttributePoint::New(
	    {{"WireType", Core::Numeric(int32_t(6))}, {"ArbID", Core::Numeric(int32_t(1))}}, controller)));
	EXPECT_FALSE(processor->SubmitPoint(AttributePoint::New(
	    {{"WireType", can}, {"ArbID", Core::Numeric(int32_t(1))}}, controller, {1}, Direction::Transmit)));
	EXPECT_TRUE(Lines(log).empty());
	EXPECT_EQ(indication.calls, 0);
	// The processor is still usable.
	EXPECT_TRUE(processor->SubmitPoint(AttributePoint::CAN(0x10, controller)));
	EXPECT_EQ(indication.calls, 1);
}

TEST_F(ClassicReceptionTest, AnEmptyCanIfIgnoresFramesSilently) {
	{
		LinkScope::Guard guard(Scope());
		Scope().Ensure<AUTOSAR::Classic::CanIfLinkScope>().RxIndication = {};
	}
	testsupport::LogCapture log;
	EXPECT_FALSE(processor->SubmitPoint(AttributePoint::New({{"WireType", Core::Numeric(int32_t(2))}}, controller)));
	EXPECT_TRUE(log.Lines().empty());
}

// A fake CanIf and Com hand a received frame up: CanIf's hook, Com's hook, then one signal.
class ClassicRoadTest : public ClassicReceptionTest {
protected:
	void SetUp() override {
		ClassicReceptionTest::SetUp();
		Identity("CM");
		signal = Signal("Speed", "CM");
		triggering = Triggering("Frame 0x123");
		pdu = Init(Communication::ISignalIPDU::New({}), "IPDU");
		ASSERT_EQ(processor->RegisterCanIfRxPDU(triggering), 0);
		ASSERT_EQ(processor->RegisterComIPDU(pdu), 0);
		ASSERT_EQ(processor->RegisterComISignalMapping(Mapping("M", "Speed"), pb::ComSignalType_UINT8), 0);
		onIndication = [this](const PduInfoType& received) {
			PduInfoType up = received;
			RaiseHook("CanIf", 0, up);
			RaiseHook("Com", 0, up);
			const uint8_t value = 200;
			Com().SignalReceived(0, &value, 1, true, 0, &up);
		};
	}

	std::shared_ptr<Communication::ISignal> signal;
	std::shared_ptr<Communication::CANFrameTriggering> triggering;
	std::shared_ptr<Communication::ISignalIPDU> pdu;
};

TEST_F(ClassicRoadTest, AFrameComesBackAsFrameIPDUAndSignalPointsLinkedDownward) {
	auto received = AttributePoint::CAN(0x123, controller, {200, 0});
	std::shared_ptr<Runtime::Point> dataLink = received.Point();
	EXPECT_TRUE(processor->SubmitPoint(received));
	auto points = emitted->All();
	ASSERT_EQ(points.size(), 3u);
	auto frame = std::dynamic_pointer_cast<Communication::FramePoint>(points[0]);
	auto ipdu = std::dynamic_pointer_cast<Communication::ISignalIPDUPoint>(points[1]);
	auto value = std::dynamic_pointer_cast<Communication::ISignalPoint>(points[2]);
	ASSERT_TRUE(frame && ipdu && value);
	EXPECT_EQ(UpstreamOf(*frame), std::vector<std::shared_ptr<Runtime::Point>>{dataLink});
	EXPECT_EQ(UpstreamOf(*ipdu), std::vector<std::shared_ptr<Runtime::Point>>{points[0]});
	EXPECT_EQ(UpstreamOf(*value), std::vector<std::shared_ptr<Runtime::Point>>{points[1]});
	EXPECT_EQ(frame->GetPayload().ToVector(), (std::vector<uint8_t>{200, 0}));
	EXPECT_EQ(ControllerAttributeOf(*frame), controller);
	ASSERT_TRUE(value->InternalValue() && value->InternalValue()->GetNumeric());
	EXPECT_EQ(value->InternalValue()->GetNumeric()->index(), 9u); // uint8
	EXPECT_EQ(*value->InternalValue()->GetNumeric(), Core::Numeric(uint8_t(200)));
	EXPECT_EQ(value->Traceable(), signal);
	EXPECT_TRUE(value->Valid());
	// Every hold the road took on the data-link point has been given back.
	received.Reset();
	EXPECT_TRUE(dataLink->IsDoneBeingConsumed());
}

TEST_F(ClassicRoadTest, APointHandlerMayRegisterWithTheProcessor) {
	auto other = Triggering("Other");
	std::optional<uint16_t> registered;
	handles.push_back(processor->OnPoint().Add([&](Consuming point) {
		if (dynamic_cast<Communication::ISignalPoint*>(point.Point().get()))
			registered = processor->RegisterCanIfRxPDU(other);
	}));
	EXPECT_TRUE(processor->SubmitPoint(AttributePoint::CAN(0x123, controller)));
	EXPECT_EQ(registered, std::optional<uint16_t>(1));
}

TEST_F(ClassicRoadTest, UnknownIdsAreLoggedAndDropped) {
	testsupport::LogCapture log;
	onIndication = [this](const PduInfoType& received) {
		PduInfoType up = received;
		RaiseHook("CanIf", 0x1a, up);
		RaiseHook("Com", 0x1b, up);
		const uint8_t value = 1;
		Com().SignalReceived(0x1c, &value, 1, true, 0x1b, &up);
	};
	EXPECT_TRUE(processor->SubmitPoint(AttributePoint::CAN(0x123, controller)));
	EXPECT_TRUE(emitted->All().empty());
	// A handle of an unknown type, and one of a group, make no signal point either.
	auto odd = Signal("Odd");
	auto group = Init(Communication::ISignalGroup::New({}), "Grp");
	ASSERT_EQ(processor->RegisterComISignalMapping(Mapping("MO", "Odd"), pb::ComSignalTypeEnumType(13)), 1);
	ASSERT_EQ(processor->RegisterComISignalMapping(Mapping("MG", "Grp", true), pb::ComSignalType_UINT8), 2);
	PduInfoType up;
	const uint8_t value = 1;
	Com().SignalReceived(1, &value, 1, true, 0, &up);
	Com().SignalReceived(2, &value, 1, true, 0, &up);
	EXPECT_TRUE(emitted->All().empty());
	EXPECT_EQ(Lines(log), (std::vector<Line>{
	                          {Level::Error, Tag, "Received CAN PDU ID 0x1a which matched no known triggering. N-PDU dropped."},
	                          {Level::Error, Tag, "Received Com PDU ID 0x1b which matched no ISignalIPDU. PDU dropped."},
	                          {Level::Warning, Tag,
	                           "Received Com Signal ID 0x1c in PDU ID 0x1b which was not mapped to a known ISignal"},
	                          {Level::Warning, Tag, "Received Com Signal ID 0x1 in PDU ID 0x0 with unknown ComSignalType 13"},
	                          {Level::Warning, Tag, "Received Com Signal ID 0x2 in PDU ID 0x0 which was mapped to an ISignalGroup"},
	                      }));
}

TEST_F(ClassicRoadTest, AnIPDUOfAnotherKindIsRefused) {
	auto general = Init(Communication::GeneralPurposeIPDU::New({}), "GP");
	ASSERT_EQ(processor->RegisterIpduMPDU(general), 0);
	testsupport::LogCapture log;
	PduInfoType up;
	bool accepted = true;
	Scope().FindPduHook("IpduM")->ForEachNative([&](const auto& handler) { accepted = handler(0, &up); });
	EXPECT_FALSE(accepted);
	EXPECT_EQ(Lines(log), (std::vector<Line>{{Level::Warning, Tag, "Unknown I-PDU type in OnPDUReceived, dropping"}}));
}

TEST_F(ClassicRoadTest, AByteArraySignalKeepsItsBytesWhenComReusesItsBuffer) {
	auto blob = Signal("Blob");
	ASSERT_EQ(processor->RegisterComISignalMapping(Mapping("MB", "Blob"), pb::ComSignalType_UINT8_N), 1);
	PduInfoType up;
	uint8_t buffer[3] = {1, 2, 3};
	Com().SignalReceived(1, buffer, 3, true, 0, &up);
	std::memset(buffer, 0xEE, sizeof buffer);
	auto points = emitted->All();
	ASSERT_EQ(points.size(), 1u);
	auto value = std::dynamic_pointer_cast<Communication::ISignalPoint>(points[0]);
	ASSERT_TRUE(value && value->PhysicalValue() && value->PhysicalValue()->GetBytes());
	EXPECT_EQ(value->PhysicalValue()->GetBytes()->ToVector(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ClassicRoadTest, ReceivedValuesArePhysicalThroughTheCompuMethodOrInvalid) {
	// Internal 0 to 100 halves; anything else has no physical value.
	morvadelle::tarqo::rpc::Runtime::CompuMethod config;
	auto* scale = config.add_internaltophysical();
	scale->mutable_limits()->mutable_lowerlimit()->set_value("0");
	scale->mutable_limits()->mutable_upperlimit()->set_value("100");
	scale->mutable_rational()->add_numerator(0);
	scale->mutable_rational()->add_numerator(1);
	scale->mutable_rational()->set_denominator(2);
	objects.push_back(Init(Runtime::CompuMethod::New(config), "Half"));
	auto halved = Signal("Halved", "Half");
	ASSERT_EQ(processor->RegisterComISignalMapping(Mapping("MH", "Halved"), pb::ComSignalType_UINT8), 1);
	PduInfoType up;
	for (uint8_t value : {uint8_t(10), uint8_t(200)})
		Com().SignalReceived(1, &value, 1, true, 0, &up);
	auto points = emitted->All();
	ASSERT_EQ(points.size(), 2u);
	auto converted = std::dynamic_pointer_cast<Communication::ISignalPoint>(points[0]);
	auto outside = std::dynamic_pointer_cast<Communication::ISignalPoint>(points[1]);
	ASSERT_TRUE(converted && outside);
	EXPECT_EQ(*converted->PhysicalValue()->GetNumeric(), Core::Numeric(5.0));
	EXPECT_EQ(*converted->InternalValue()->GetNumeric(), Core::Numeric(uint8_t(10)));
	EXPECT_TRUE(converted->Valid());
	EXPECT_FALSE(outside->Valid());
	EXPECT_EQ(*outside->PhysicalValue()->GetNumeric(), Core::Numeric(uint8_t(200)));
	EXPECT_EQ(*outside->InternalValue()->GetNumeric(), Core::Numeric(uint8_t(200)));
}

TEST_F(ClassicRoadTest, AReceivedGroupIsTheGroupPointThenItsSignalsInComOrder) {
	std::vector<std::shared_ptr<Communication::ISignal>> members;
	cm::ISignalGroup groupConfig;
	for (int i = 0; i < 3; ++i) {
		members.push_back(Signal("G" + std::to_string(i)));
		groupConfig.add_isignals()->set_ref("G" + std::to_string(i));
	}
	auto group = Init(Communication::ISignalGroup::New(groupConfig), "Group");
	const auto groupId = processor->RegisterComISignalMapping(Mapping("MG", "Group", true), pb::ComSignalType_UINT8);
	std::vector<uint16_t> ids;
	for (int i = 0; i < 3; ++i)
		ids.push_back(processor->RegisterComISignalMapping(Mapping("M" + std::to_string(i), "G" + std::to_string(i)),
		                                                   pb::ComSignalType_UINT8));
	{
		LinkScope::Guard guard(Scope());
		Com().ReceiveSignalGroup = [](uint16_t) -> uint8_t { return 0; };
		Com().ReceiveSignal = [](uint16_t id, void* out) -> uint8_t {
			*static_cast<uint8_t*>(out) = static_cast<uint8_t>(10 + id);
			return 0;
		};
	}
	// Com's order is the reverse of the group's.
	const std::vector<uint16_t> comOrder(ids.rbegin(), ids.rend());
	auto ipduPoint = Communication::ISignalIPDUPoint::New(Direction::Receive, {}, pdu, {});
	PduInfoType up;
	up.Point = ipduPoint;
	Com().SignalGroupReceived(groupId, true, 0, &up, comOrder);
	auto points = emitted->All();
	ASSERT_EQ(points.size(), 4u);
	ASSERT_TRUE(std::dynamic_pointer_cast<Communication::ISignalGroupPoint>(points[0]));
	EXPECT_EQ(points[0]->Traceable(), group);
	EXPECT_EQ(UpstreamOf(*points[0]), std::vector<std::shared_ptr<Runtime::Point>>{ipduPoint.Point()});
	for (int i = 0; i < 3; ++i) {
		auto value = std::dynamic_pointer_cast<Communication::ISignalPoint>(points[1 + i]);
		ASSERT_TRUE(value);
		EXPECT_EQ(value->Traceable(), members[2 - i]);
		EXPECT_EQ(*value->InternalValue()->GetNumeric(), Core::Numeric(uint8_t(10 + comOrder[i])));
		EXPECT_EQ(UpstreamOf(*value), std::vector<std::shared_ptr<Runtime::Point>>{points[0]});
	}

	auto values = processor->ReceiveSignalGroup(group);
	ASSERT_EQ(values.size(), 3u);
	EXPECT_EQ(values[0].first, members[0]);
	EXPECT_EQ(*values[0].second.GetNumeric(), Core::Numeric(uint8_t(10 + ids[0])));
	processor->RegisterComISignalMapping(Mapping("MG2", "Group", true), pb::ComSignalType_UINT8);
	EXPECT_EQ(ErrorOf([&] { processor->ReceiveSignalGroup(group); }),
	          "Cannot receive signal group " + group->URITo(false) +
	              " as it has multiple registered mappings (see [constr_3514])");
}

TEST_F(ClassicProcessorTest, ReceiveSignalReadsComsValueInItsType) {
	Start();
	uint8_t stored = 0;
	int calls = 0;
	{
		LinkScope::Guard guard(Scope());
		Com().ReceiveSignal = [&](uint16_t, void* out) -> uint8_t {
			++calls;
			*static_cast<uint8_t*>(out) = stored;
			return 0;
		};
	}
	struct Case {
		pb::ComSignalTypeEnumType type;
		uint8_t byte;
		Core::Numeric expected;
	};
	const Case cases[] = {
	    {pb::ComSignalType_SINT8, 0xC8, Core::Numeric(int8_t(-56))},
	    {pb::ComSignalType_BOOLEAN, 2, Core::Numeric(int32_t(2))},
	    {pb::ComSignalType_UINT8, 200, Core::Numeric(uint8_t(200))},
	};
	int n = 0;
	for (const auto& c : cases) {
		const std::string id = "S" + std::to_string(n++);
		auto signal = Signal(id);
		processor->RegisterComISignalMapping(Mapping("M" + id, id), c.type);
		stored = c.byte;
		auto value = processor->ReceiveSignal(signal);
		ASSERT_TRUE(value.GetNumeric());
		EXPECT_EQ(value.GetNumeric()->index(), c.expected.index()) << id;
		EXPECT_EQ(*value.GetNumeric(), c.expected) << id;
	}
	// A known mapping keeps its id and its type; a deregistered one is no longer read.
	auto known = Signal("Known");
	auto mapping = Mapping("MK", "Known");
	const auto id = processor->RegisterComISignalMapping(mapping, pb::ComSignalType_SINT8);
	EXPECT_EQ(processor->RegisterComISignalMapping(mapping, pb::ComSignalType_UINT8), id);
	stored = 0xC8;
	EXPECT_EQ(*processor->ReceiveSignal(known).GetNumeric(), Core::Numeric(int8_t(-56)));
	EXPECT_EQ(processor->DeregisterComISignalMapping(mapping), std::optional<uint16_t>(id));
	EXPECT_EQ(processor->DeregisterComISignalMapping(mapping), std::nullopt);
	EXPECT_EQ(ErrorOf([&] { processor->ReceiveSignal(known); }),
	          "Cannot receive signal " + known->URITo(false) + " as it does not have a registered mapping");

	auto array = Signal("Array");
	processor->RegisterComISignalMapping(Mapping("MA", "Array"), pb::ComSignalType_UINT8_N);
	calls = 0;
	EXPECT_EQ(ErrorOf([&] { processor->ReceiveSignal(array); }),
	          "Tried to receive array signalArray but this is currently unsupported");
	EXPECT_EQ(calls, 0);
	auto unmapped = Signal("Unmapped");
	EXPECT_EQ(ErrorOf([&] { processor->ReceiveSignal(unmapped); }),
	          "Cannot receive signal " + unmapped->URITo(false) + " as it does not have a registered mapping");
}

// Number of an attribute, or none.
std::optional<Core::Numeric> NumberOf(const Runtime::Point& point, const char* name) {
	auto value = point.GetAttribute(Core::Tag(name));
	if (const auto* number = value.GetNumeric())
		return *number;
	return std::nullopt;
}

class ClassicTransmissionTest : public ClassicProcessorTest {
protected:
	void SetUp() override {
		ClassicProcessorTest::SetUp();
		Start();
		ASSERT_EQ(processor->GetIDForCANController(controller), 0u);
		LinkScope::Guard guard(Scope());
		Com().SendSignal = [this](uint16_t id, const void* value) -> uint8_t {
			const auto* bytes = static_cast<const uint8_t*>(value);
			sent.emplace_back(id, std::vector<uint8_t>(bytes, bytes + 8));
			return sendResult;
		};
	}
	// Calls the Can driver's Write as CanIf does.
	uint8_t Write(uint16_t swPduHandle, uint32_t id, std::vector<uint8_t> data) {
		AUTOSAR::Classic::Can_PduType pdu;
		pdu.id = id;
		pdu.length = static_cast<uint8_t>(data.size());
		pdu.sdu = data.data();
		pdu.swPduHandle = swPduHandle;
		LinkScope::Guard guard(Scope());
		return Scope().CanInstance(0).Write(0, &pdu);
	}

	std::shared_ptr<Communication::CANController> controller = Controller();
	std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sent;
	uint8_t sendResult = 0;
};

TEST_F(ClassicTransmissionTest, WhatTheCanDriverIsGivenLeavesAsACANFramePoint) {
	{
		testsupport::LogCapture log;
		EXPECT_EQ(Write(0x1a, 0x10, {1}), 0);
		EXPECT_EQ(Lines(log), (std::vector<Line>{{Level::Error, Tag,
		                                          "Transmitted CAN PDU ID 0x1a which matched no known triggering. "
		                                          "N-PDU dropped."}}));
		EXPECT_TRUE(emitted->All().empty());
	}
	struct Case {
		cm::CANFrameTriggering::AddressingModes addressing;
		cm::CANFrameTriggering::RxBehaviors rx;
		cm::CANFrameTriggering::TxBehaviors tx;
		uint32_t id;
		bool canFD, extended;
		uint32_t arbId;
	};
	const Case cases[] = {
	    {cm::CANFrameTriggering::Standard, cm::CANFrameTriggering::RxCANFD, cm::CANFrameTriggering::TxCAN20, 0x123, true,
	     false, 0x123},
	    {cm::CANFrameTriggering::Standard, cm::CANFrameTriggering::RxAny, cm::CANFrameTriggering::TxCAN20, 0x123, false,
	     false, 0x123},
	    {cm::CANFrameTriggering::Extended, cm::CANFrameTriggering::RxAny, cm::CANFrameTriggering::TxCANFD, 0x18FF00F1,
	     true, true, 0x18FF00F1},
	    // AUTOSAR's format flags in the identifier: bit 31 extended, bit 30 CAN FD.
	    {cm::CANFrameTriggering::Standard, cm::CANFrameTriggering::RxAny, cm::CANFrameTriggering::TxCAN20, 0xC0000123,
	     true, true, 0x123},
	};
	int n = 0;
	for (const auto& c : cases) {
		cm::CANFrameTriggering config;
		config.set_addressingmode(c.addressing);
		config.set_rxbehavior(c.rx);
		config.set_txbehavior(c.tx);
		auto triggering = Triggering("T" + std::to_string(n++), config);
		const auto id = processor->RegisterCanIfTxPDU(triggering);
		emitted->points.clear();
		EXPECT_EQ(Write(id, c.id, {5, 6}), 0);
		auto points = emitted->All();
		ASSERT_EQ(points.size(), 1u) << n;
		auto frame = std::dynamic_pointer_cast<Communication::CANFramePoint>(points[0]);
		ASSERT_TRUE(frame) << n;
		EXPECT_EQ(frame->PointDirection(), Direction::Transmit);
		EXPECT_EQ(frame->Traceable(), triggering->Frame());
		EXPECT_EQ(ControllerAttributeOf(*frame), controller);
		EXPECT_EQ(frame->GetPayload().ToVector(), (std::vector<uint8_t>{5, 6}));
		EXPECT_EQ(NumberOf(*frame, "ArbID"), Core::Numeric(uint32_t(c.arbId))) << n;
		EXPECT_EQ(NumberOf(*frame, "IsCANFD")->IsNonZero(), c.canFD) << n;
		EXPECT_EQ(NumberOf(*frame, "IsExtended")->IsNonZero(), c.extended) << n;
		EXPECT_TRUE(UpstreamOf(*frame).empty());
	}
}

// A rebuild of the ECU's modules resets the Can driver's Write; the processor takes it back after
// every rebuild, whether a configuration change or the end of suppression caused it.
TEST_F(ClassicTransmissionTest, TheCanDriverWritesThroughTheProcessorAfterEveryRebuild) {
	auto config = processor->ECUInstance()->GetECUConfiguration();
	auto writesReachTheProcessor = [&] {
		testsupport::LogCapture log;
		Write(0x1a, 0x10, {1});
		return Lines(log).size() == 1;
	};
	{
		auto lock = config->LockConfigurationWrite();
		auto* can = config->MutableConfiguration().add_can();
		can->mutable_cangeneral();
		can->mutable_canconfigset()->add_cancontroller();
	}
	EXPECT_TRUE(writesReachTheProcessor());
	processor->SuppressConfigurationUpdates();
	{
		auto lock = config->LockConfigurationWrite();
		config->MutableConfiguration().mutable_pdur()->mutable_pdurroutingpaths()->set_pdurconfigurationid(1);
	}
	EXPECT_TRUE(writesReachTheProcessor());
	processor->UnsuppressConfigurationUpdates();
	EXPECT_TRUE(writesReachTheProcessor());
	// A change made inside a call into the ECU is followed up when that call returns.
	{
		LinkScope::Guard guard(Scope());
		auto lock = config->LockConfigurationWrite();
		config->MutableConfiguration().mutable_pdur()->mutable_pdurroutingpaths()->set_pdurconfigurationid(2);
	}
	EXPECT_TRUE(writesReachTheProcessor());
}

TEST_F(ClassicTransmissionTest, ATransmitCANFramePointGoesDownAsADataLinkPoint) {
	auto triggering = Triggering("T");
	processor->RegisterCanIfTxPDU(triggering);
	Write(0, 0x123, {1, 2, 3});
	auto frame = emitted->All().at(0);
	emitted->points.clear();
	EXPECT_FALSE(processor->SubmitPoint(frame));
	auto points = emitted->All();
	ASSERT_EQ(points.size(), 1u);
	auto dataLink = std::dynamic_pointer_cast<Communication::CANDataLinkPDUPoint>(points[0]);
	ASSERT_TRUE(dataLink);
	EXPECT_EQ(dataLink->PointDirection(), Direction::Transmit);
	EXPECT_EQ(UpstreamOf(*dataLink), std::vector<std::shared_ptr<Runtime::Point>>{frame});
	EXPECT_EQ(NumberOf(*dataLink, "ArbID"), Core::Numeric(uint32_t(0x123)));
}

TEST_F(ClassicTransmissionTest, SignalValuesGoIntoComOnlyWhenTheirTypeHoldsThemExactly) {
	Identity("CM");
	struct Case {
		pb::ComSignalTypeEnumType type;
		Core::Numeric internal;
		std::vector<uint8_t> bytes; // the value's bytes when sent
		std::string error;          // else the error
	};
	auto bytesOf = [](auto value) {
		std::vector<uint8_t> out(8, 0);
		std::memcpy(out.data(), &value, sizeof value);
		return out;
	};
	const Case cases[] = {
	    {pb::ComSignalType_UINT8, Core::Numeric(int64_t(255)), bytesOf(uint8_t(255)), ""},
	    {pb::ComSignalType_UINT8, Core::Numeric(int64_t(256)), {}, "Narrowing cast of long to unsigned char"},
	    {pb::ComSignalType_UINT8, Core::Numeric(int64_t(-1)), {}, "Narrowing cast of long to unsigned char"},
	    {pb::ComSignalType_SINT16, Core::Numeric(2.0), bytesOf(int16_t(2)), ""},
	    {pb::ComSignalType_SINT16, Core::Numeric(2.5), {}, "Narrowing cast of double to short"},
	    {pb::ComSignalType_FLOAT32, Core::Numeric(0.1), {}, "Narrowing cast of double to float"},
	    {pb::ComSignalType_FLOAT32, Core::Numeric(0.5), bytesOf(0.5f), ""},
	    {pb::ComSignalType_UINT8, Core::Numeric(Core::Bignum(int64_t(300))), {}, "Bignum out of range for type conversion"},
	    {pb::ComSignalType_FLOAT64, Core::Numeric(Core::Bignum(int64_t(3))), {}, "Cannot cast N4Core6BignumE to d"},
	    {pb::ComSignalType_BOOLEAN, Core::Numeric(int64_t(3)), bytesOf(uint8_t(1)), ""},
	    {pb::ComSignalType_BOOLEAN, Core::Numeric(0.0), bytesOf(uint8_t(0)), ""},
	    {pb::ComSignalType_UINT8_N, Core::Numeric(int64_t(1)), {}, "Tried to transmit array signalS11 but this is currently unsupported"},
	    {pb::ComSignalTypeEnumType(13), Core::Numeric(int64_t(1)), {}, "Tried to transmit unsupported signal type 13, cannot continue"},
	};
	int n = 0;
	for (const auto& c : cases) {
		const std::string id = "S" + std::to_string(n++);
		auto signal = Signal(id, "CM");
		const auto handle = processor->RegisterComISignalMapping(Mapping("M" + id, id), c.type);
		sent.clear();
		testsupport::LogCapture log;
		const bool handled = processor->SubmitPoint(
		    signal->NewPoint(Direction::Transmit, {}, std::nullopt, nullptr, Runtime::Value(c.internal), true));
		if (c.error.empty()) {
			EXPECT_TRUE(handled) << id;
			EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{handle, c.bytes}})) << id;
			EXPECT_TRUE(Lines(log).empty()) << id;
		} else {
			EXPECT_FALSE(handled) << id;
			EXPECT_TRUE(sent.empty()) << id;
			EXPECT_EQ(Lines(log), (std::vector<Line>{{Level::Error, Tag, c.error}})) << id;
		}
	}
}

TEST_F(ClassicTransmissionTest, ASignalPointNeedsACompuMethodAValueAndAMapping) {
	Identity("CM");
	auto bare = Signal("Bare");
	auto unmapped = Signal("Unmapped", "CM");
	auto mapped = Signal("Mapped", "CM");
	processor->RegisterComISignalMapping(Mapping("MM", "Mapped"), pb::ComSignalType_UINT16);
	const Runtime::Value number(Core::Numeric(int64_t(7)));
	struct Case {
		std::shared_ptr<Communication::ISignal> signal;
		std::optional<Runtime::Value> physical, internal;
		std::string error;
	};
	const Case cases[] = {
	    {bare, std::nullopt, number, "ISignal Bare has no CompuMethod and cannot be set by value"},
	    {unmapped, number, std::nullopt, "Tried to transmit unknown I-SIGNAL Unmapped in AUTOSAR stack"},
	    {mapped, Runtime::Value(Core::BytesView::Owning({1})), number,
	     "ISignal Mapped can not be set with a value of this type"},
	    {mapped, std::nullopt, Runtime::Value("seven"), "ISignal Mapped can not be set with an internal value of this type"},
	    {mapped, std::nullopt, std::nullopt, "ISignal Mapped Point could not be conveted to an internal value"},
	};
	for (const auto& c : cases) {
		testsupport::LogCapture log;
		EXPECT_FALSE(processor->SubmitPoint(
		    c.signal->NewPoint(Direction::Transmit, {}, c.physical, nullptr, c.internal, true)));
		EXPECT_EQ(Lines(log), (std::vector<Line>{{Level::Error, Tag, c.error}}));
	}
	EXPECT_TRUE(sent.empty());
	// The physical value wins over the internal one.
	EXPECT_TRUE(processor->SubmitPoint(mapped->NewPoint(Direction::Transmit, {}, Runtime::Value(Core::Numeric(int64_t(9))),
	                                                    nullptr, Runtime::Value("ignored"), true)));
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].second[0], 9);
}

TEST_F(ClassicTransmissionTest, GroupAndIPDUPointsAskComToSend) {
	std::vector<uint16_t> groups;
	uint8_t triggerResult = 0;
	std::vector<uint16_t> triggered;
	{
		LinkScope::Guard guard(Scope());
		Com().SendSignalGroup = [&](uint16_t id) -> uint8_t {
			groups.push_back(id);
			return id == 0 ? 1 : 0;
		};
		Com().TriggerIPDUSend = [&](uint16_t id) -> uint8_t {
			triggered.push_back(id);
			return triggerResult;
		};
	}
	auto group = Init(Communication::ISignalGroup::New({}), "Grp");
	processor->RegisterComISignalMapping(Mapping("G1", "Grp", true), pb::ComSignalType_UINT8);
	processor->RegisterComISignalMapping(Mapping("G2", "Grp", true), pb::ComSignalType_UINT8);
	// The first id is refused, the second is still sent.
	EXPECT_FALSE(processor->SubmitPoint(group->NewPoint(Direction::Transmit, {}, true)));
	std::sort(groups.begin(), groups.end());
	EXPECT_EQ(groups, (std::vector<uint16_t>{0, 1}));

	auto pdu = Init(Communication::ISignalIPDU::New({}), "IPDU");
	auto other = Init(Communication::ISignalIPDU::New({}), "Other");
	processor->RegisterComIPDU(pdu);
	testsupport::LogCapture log;
	EXPECT_TRUE(processor->SubmitPoint(Communication::ISignalIPDUPoint::New(Direction::Transmit, {}, pdu, {})));
	EXPECT_TRUE(Lines(log).empty());
	EXPECT_TRUE(processor->SubmitPoint(
	    Communication::ISignalIPDUPoint::New(Direction::Transmit, {}, pdu, Core::BytesView::Owning({1}))));
	triggerResult = 1;
	EXPECT_FALSE(processor->SubmitPoint(Communication::ISignalIPDUPoint::New(Direction::Transmit, {}, pdu, {})));
	EXPECT_FALSE(processor->SubmitPoint(Communication::ISignalIPDUPoint::New(Direction::Transmit, {}, other, {})));
	EXPECT_EQ(triggered, (std::vector<uint16_t>{0, 0, 0}));
	const auto uri = pdu->URITo(false);
	EXPECT_EQ(Lines(log),
	          (std::vector<Line>{
	              {Level::Warning, Tag, "ISignalIPDUPoint for " + uri + " contains data that will not be serialized into the outgoing PDU"},
	              {Level::Output, Tag,
	               "ISignalIPDUPoint for " + uri +
	                   " was not transmitted by the AUTOSAR stack, potentially it is not set to active or the minimum "
	                   "time has not elapsed"},
	              {Level::Warning, Tag,
	               "ISignalIPDUPoint has a Traceable " + other->URITo(false) +
	                   " that is not registered with AUTOSAR Classic Processor and cannot be sent"},
	          }));
}

// In an ECU's stack: what the Can driver writes goes down as a CAN frame point and then as the
// data-link point the ECU hands to its controller.
TEST_F(ClassicProcessorTest, InAStackAWriteGoesDownToTheDataLinkLevel) {
	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "Stack");
	stack->StartComponent(scheduler.get(), nullptr);
	stack->AddPointProcessor(processor);
	ASSERT_TRUE(processor->ECUInstance());
	std::vector<std::shared_ptr<Runtime::Point>> out;
	handles.push_back(stack->OnPoint().Add([&](const std::shared_ptr<Runtime::Point>& p) { out.push_back(p); }));
	auto controller = Controller();
	processor->GetIDForCANController(controller);
	cm::CANFrameTriggering config;
	config.set_addressingmode(cm::CANFrameTriggering::Standard);
	const auto id = processor->RegisterCanIfTxPDU(Triggering("T", config));
	uint8_t sdu[] = {0xAB, 0xCD};
	AUTOSAR::Classic::Can_PduType pdu;
	pdu.id = 0x321;
	pdu.length = 2;
	pdu.sdu = sdu;
	pdu.swPduHandle = id;
	{
		LinkScope::Guard guard(Scope());
		Scope().CanInstance(0).Write(0, &pdu);
	}
	// The stack sends a point out after its processors have seen it: the data-link point first.
	ASSERT_EQ(out.size(), 2u);
	auto dataLink = std::dynamic_pointer_cast<Communication::CANDataLinkPDUPoint>(out[0]);
	ASSERT_TRUE(dataLink);
	EXPECT_EQ(UpstreamOf(*dataLink), std::vector<std::shared_ptr<Runtime::Point>>{out[1]});
	EXPECT_TRUE(std::dynamic_pointer_cast<Communication::CANFramePoint>(out[1]));
	EXPECT_EQ(dataLink->PointDirection(), Direction::Transmit);
	EXPECT_EQ(ControllerAttributeOf(*dataLink), controller);
	auto frame = std::dynamic_pointer_cast<Frames::CANFrame>(dataLink->Frame());
	ASSERT_TRUE(frame);
	EXPECT_EQ(*dataLink->GetAttribute(Runtime::FieldNames::ArbID).GetNumeric(), Core::Numeric(uint32_t(0x321)));
	EXPECT_EQ(dataLink->GetPayload().ToVector(), (std::vector<uint8_t>{0xAB, 0xCD}));
	stack->ShutdownEnvironment();
}

TEST_F(ClassicProcessorTest, NothingIsHandledOutsideAnInitialisedEnvironment) {
	testsupport::LogCapture log;
	auto controller = Controller();
	processor->SuppressConfigurationUpdates();
	EXPECT_EQ(log.Tagged("PointProcessor"),
	          (std::vector<Line>{{Level::Debug, "PointProcessor",
	                              "Not suppressing configuration updates, ECUInstance is not yet present"}}));
	EXPECT_FALSE(processor->SubmitPoint(AttributePoint::CAN(1, controller)));
	EXPECT_EQ(processor->ECUInstance(), nullptr);
	Start();
	EXPECT_NE(processor->ECUInstance(), nullptr);
	processor->ShutdownEnvironment();
	EXPECT_EQ(processor->ECUInstance(), nullptr);
	EXPECT_FALSE(processor->SubmitPoint(AttributePoint::CAN(1, controller)));
}

// Two ECUs whose point handlers feed each other's stacks from two threads, while a third thread
// registers: each ECU hands its points out only after its own basic software has returned, so
// neither ever waits for the other while holding its own mutex.
TEST_F(ClassicProcessorTest, TwoECUsFeedingEachOtherOnTwoThreadsNeverWaitForEachOther) {
	auto second = std::static_pointer_cast<AUTOSARClassicProcessorImpl>(AUTOSARClassicProcessor::New());
	second->Initialize(app.get(), "Second");
	std::shared_ptr<AUTOSARClassicProcessorImpl> processors[] = {processor, second};
	std::shared_ptr<Communication::CANController> controllers[] = {Controller("A"), Controller("B")};
	auto triggering = Triggering("T");
	std::atomic<int> frames{0};
	thread_local int hops = 0;
	for (int i = 0; i < 2; ++i) {
		auto& p = processors[i];
		p->StartComponent(scheduler.get(), nullptr);
		ASSERT_EQ(p->RegisterCanIfRxPDU(triggering), 0);
		auto scope = p->ECUInstance()->GetLinkScope();
		{
			LinkScope::Guard guard(*scope);
			scope->Ensure<AUTOSAR::Classic::CanIfLinkScope>().RxIndication = [scope](const AUTOSAR::Classic::Can_HwType*,
			                                                                          const PduInfoType* pdu) {
				PduInfoType up = *pdu;
				scope->FindPduHook("CanIf")->ForEachNative([&](const auto& handler) { handler(0, &up); });
			};
		}
		// A frame received by one ECU is received by the other one, once more.
		auto& other = processors[1 - i];
		auto otherController = controllers[1 - i];
		handles.push_back(p->OnPoint().Add([&frames, other, otherController](Consuming point) {
			if (!dynamic_cast<Communication::FramePoint*>(point.Point().get()))
				return;
			++frames;
			if (hops++ == 0)
				other->SubmitPoint(AttributePoint::CAN(0x10, otherController));
			--hops;
		}));
	}
	constexpr int Rounds = 500;
	std::atomic<bool> feeding{true};
	std::thread registrar([&] {
		std::vector<std::shared_ptr<Communication::CANFrameTriggering>> made;
		// Stays well within the 65,536 CanIf Rx PDU ids.
		for (int n = 0; feeding && n < 30000; ++n) {
			made.push_back(Communication::CANFrameTriggering::New());
			for (auto& p : processors) {
				p->RegisterCanIfRxPDU(made.back());
				p->GetIDForCANController(controllers[n % 2]);
				if (n % 2)
					p->DeregisterCanIfRxPDU(made[n / 2]);
			}
		}
	});
	std::vector<std::thread> feeders;
	for (int i = 0; i < 2; ++i)
		feeders.emplace_back([&, i] {
			for (int n = 0; n < Rounds; ++n)
				processors[i]->SubmitPoint(AttributePoint::CAN(0x10, controllers[i]));
		});
	for (auto& t : feeders)
		t.join();
	feeding = false;
	registrar.join();
	EXPECT_EQ(frames.load(), 2 * 2 * Rounds);
	second->ShutdownEnvironment();
}

} // namespace
