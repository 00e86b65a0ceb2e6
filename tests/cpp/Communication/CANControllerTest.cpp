// The CAN controller: validation of what an ECU sends, the vote on what it observes, channel
// names, stack configuration, its ISO 11898-1 interface and the bridge to a source's driver.

#include "CANBusSupport.h"
#include "ControllerBridgeSupport.h"
#include "Communication/CANController.h"
#include "Communication/CANDiscoveryProcessor.h"
#include "Communication/ControllerBase.h"
#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Communication/Stack.h"
#include "support/TestPointProcessor.h"
#include "Frames/BasicCANFrame.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/ExternalTools.h"
#include "Frames/FramesTestSupport.h"
#include "Core/ObjectModelSupport.h"
#include "support/LogCapture.h"
#include "support/TestModule.h"
#include "support/TestPhysicalConnector.h"
#include "support/TestSourceHandle.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CANBus;
using Communication::CANController;
using Communication::ISO11898::FrameFormats;
using Communication::ISO11898::TransferStatuses;
using CANControllerBase = Communication::ControllerBase<CANController, Communication::CANConnector, Frames::CANDriver,
                                                        Communication::CANDiscoveryProcessor>;

// A frame exactly as given: nothing derived, nothing padded.
std::shared_ptr<Frames::CANFrame> Built(uint32_t id, bool extended, bool fd, bool remote, uint8_t dlc, std::size_t bytes) {
	using F = Frames::BasicCANFrame;
	const uint8_t flags = (extended ? F::Extended : 0) | (fd ? F::CANFD : 0) | (remote ? F::Remote : 0);
	return std::make_shared<F>(Core::BytesView::Owning(std::vector<uint8_t>(bytes, 0xA5)), Runtime::Timestamp(), nullptr,
	                           nullptr, id, 0, dlc, flags);
}

struct Node {
	std::shared_ptr<CANController> controller;
	std::shared_ptr<Communication::CANConnector> connector;
};

class CANControllerTest : public BusFixture {
protected:
	// A controller below its own connector (on the channel when given), both started.
	Node Attach(const std::string& id, const std::shared_ptr<Communication::CANChannel>& channel = nullptr,
	            const CANController::Configuration& config = {},
	            const std::shared_ptr<Core::ResolverObject>& parent = nullptr) {
		Node node{CANController::New(config), nullptr};
		node.controller->Initialize(app.get(), id);
		if (parent)
			parent->LinkChild(node.controller);
		node.connector = std::static_pointer_cast<Communication::CANConnector>(node.controller->NewConnector());
		node.connector->Initialize(app.get(), id + " Connector");
		node.connector->LinkChild(node.controller);
		if (channel)
			node.connector->AttachToChannel(channel, false);
		node.connector->InitializeEnvironment(scheduler.get(), nullptr);
		node.connector->StartComponent(scheduler.get(), nullptr);
		return node;
	}
	// Replaces the connector's Egress by a recorder.
	static std::shared_ptr<Record> Tap(Communication::CANConnector& connector) {
		auto record = std::make_shared<Record>();
		connector.Egress = Communication::Connector::EgressFunction([record](const Event& event) {
			std::lock_guard lock(record->mutex);
			record->events.push_back(event);
		});
		return record;
	}
};

TEST_F(CANControllerTest, SubmitEventDropsFramesNoControllerCouldSend) {
	struct Case {
		const char* name;
		Event event;
		const char* line; // nullptr: forwarded
	};
	const Case cases[] = {
	    {"empty", nullptr, "C1 dropped empty event"},
	    {"11-bit", Built(0x800, false, false, false, 0, 0), "C1 dropped Standard CAN frame with >11-bit ArbID 0x800"},
	    {"29-bit", Built(0x20000000, true, false, false, 0, 0),
	     "C1 dropped Extended CAN frame with >29-bit ArbID 0x20000000"},
	    {"FD RTR first", Built(0x20000000, false, true, true, 0, 0),
	     "C1 dropped CAN FD RTR frame (impossible configuration)"},
	    {"DLC 16", Built(0x1, false, false, false, 16, 0), "C1 dropped CAN frame with >4-bit DLC 0x10"},
	    {"truncating DLC", Built(0x1, false, false, false, 2, 5),
	     "C1 dropped CAN frame where the DLC 0x2 would truncate the 5 bytes of data"},
	    {"65 bytes DLC 15", Built(0x1, false, true, false, 15, 65),
	     "C1 dropped CAN frame where the DLC 0xF would truncate the 65 bytes of data"},
	    {"65 bytes DLC 0", Built(0x1, false, true, false, 0, 65),
	     "C1 dropped CAN FD frame with 65 bytes of data, only 64 are allowed"},
	    {"unpadded", Built(0x1, false, true, false, 9, 10),
	     "C1 dropped CAN FD frame with 10 bytes of data, it must be padded"},
	    {"classic 9", Built(0x1, false, false, false, 0, 9),
	     "C1 dropped CAN 2.0 frame with 9 bytes of data, only 8 are allowed"},
	    {"0x7FF", Built(0x7FF, false, false, false, 0, 0), nullptr},
	    {"0x1FFFFFFF", Built(0x1FFFFFFF, true, false, false, 0, 0), nullptr},
	    {"classic DLC 15, 8 bytes", Built(0x1, false, false, false, 15, 8), nullptr},
	    {"DLC 8, 3 bytes", Built(0x1, false, false, false, 8, 3), nullptr},
	    {"DLC 0, 5 bytes", Built(0x1, false, false, false, 0, 5), nullptr},
	    {"FD DLC 9, 12 bytes", Built(0x1, false, true, false, 9, 12), nullptr},
	    {"FD DLC 15, 64 bytes", Built(0x1, true, true, false, 15, 64), nullptr},
	    {"error counts", Frames::CANErrorCountsEvent::New({}, nullptr, nullptr, 1, 2, false), nullptr},
	};
	auto node = Attach("C1");
	auto record = Tap(*node.connector);
	for (const auto& c : cases) {
		testsupport::LogCapture log;
		const auto before = record->Events().size();
		node.controller->SubmitEvent(c.event);
		auto lines = log.Tagged("CANController");
		if (c.line) {
			ASSERT_EQ(lines.size(), 1u) << c.name;
			EXPECT_EQ(lines[0].message, c.line) << c.name;
			EXPECT_EQ(lines[0].level, Core::Logger::Level::Warning);
			EXPECT_EQ(record->Events().size(), before) << c.name;
		} else {
			EXPECT_TRUE(lines.empty()) << c.name;
			ASSERT_EQ(record->Events().size(), before + 1) << c.name;
			EXPECT_EQ(record->Events().back(), c.event);
		}
	}
}

// The DLC conversions the validation relies on are those python-can 4.1 uses.
TEST(CANControllerDLC, TablesMatchPythonCan) {
	if (auto missing = FramesTest::PythonModuleMissing("can"))
		GTEST_SKIP() << *missing;
	auto out = FramesTest::RunPython("import can.util as u\n"
	                                 "print(' '.join(str(u.dlc2len(d)) for d in range(16)))\n"
	                                 "print(' '.join(str(u.len2dlc(n)) for n in range(65)))\n");
	ASSERT_EQ(out.status, 0);
	std::string expected;
	for (uint8_t d = 0; d < 16; ++d)
		expected += (d ? " " : "") + std::to_string(Frames::CANFrameBuilder::CAN_DLCToDL(d, true));
	expected += "\n";
	for (unsigned n = 0; n <= 64; ++n)
		expected += (n ? " " : "") + std::to_string(Frames::CANFrameBuilder::CAN_DLToDLC(n, true));
	expected += "\n";
	EXPECT_EQ(out.output, expected);
}

TEST_F(CANControllerTest, ObserveEventAnswersTheStrongestVote) {
	using A = Action;
	struct Case {
		std::vector<A> votes;
		A expected;
	};
	const Case cases[] = {
	    {{}, A::Ignored},
	    {{A::Received, A::Forwarded}, A::Forwarded},
	    {{A::Received, A::Rejected, A::Forwarded}, A::Rejected},
	    {{A::Ignored, A::Received}, A::Received},
	};
	for (const auto& c : cases) {
		auto controller = CANController::New();
		controller->Initialize(app.get(), "C1");
		std::vector<Core::CallbackHandle> handles;
		for (auto vote : c.votes)
			handles.push_back(controller->OnEvent().Add([vote](const Event&) { return vote; }));
		handles.push_back(controller->OnEvent().Add([](const Event&) -> A { throw std::runtime_error("boom"); }));
		testsupport::LogCapture log;
		EXPECT_EQ(controller->ObserveEvent(Frame()), c.expected);
		ASSERT_EQ(log.Tagged("Callback").size(), 1u);
		EXPECT_EQ(log.Tagged("Callback")[0].message, "Callback failed: boom");
	}
}

TEST_F(CANControllerTest, ChannelNamesAndStackConfiguration) {
	auto none = Attach("C0");
	EXPECT_EQ(none.controller->ChannelName(), std::nullopt);

	auto a = StartedChannel("A");
	auto b = StartedChannel("B");
	auto node = Attach("C1", a);
	EXPECT_EQ(node.controller->ChannelName(), "A");
	auto second = std::static_pointer_cast<Communication::CANConnector>(node.controller->NewConnector());
	second->Initialize(app.get(), "C1 Second");
	second->AttachToChannel(b, false);
	second->LinkChild(node.controller); // followed while the controller runs
	EXPECT_EQ(node.controller->ChannelName(), "A, B");

	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "Stack");
	node.controller->ConfigureStack(stack);
	auto processor = stack->GetPointProcessorByID("C1 Discovery Processor");
	ASSERT_TRUE(processor);
	EXPECT_EQ(processor->GetController(), node.controller);
	EXPECT_EQ(processor->GetPriorityGroup(), Communication::PointProcessor::PriorityGroup::Tagger);
	node.controller->UnconfigureStack(stack);
	EXPECT_EQ(stack->GetPointProcessorByID("C1 Discovery Processor"), nullptr);
}

struct Heard {
	std::vector<std::pair<uint32_t, std::vector<uint8_t>>> indications;
	std::vector<std::pair<uint32_t, TransferStatuses>> confirms;
	std::vector<Core::CallbackHandle> handles;

	explicit Heard(Communication::ISO11898::ISO11898_1Interface& iface) {
		handles.push_back(iface.L_Data_Indication.Add(
		    [this](uint32_t id, FrameFormats, uint8_t, const Core::BytesView& data) {
			    indications.push_back({id, std::vector<uint8_t>(data.begin(), data.end())});
		    }));
		handles.push_back(iface.L_Data_Confirm.Add([this](uint32_t id, TransferStatuses status) {
			confirms.push_back({id, status});
		}));
	}
};

TEST_F(CANControllerTest, TheISO11898InterfaceRequestsThroughTheControllerAndHearsTheChannel) {
	auto channel = StartedChannel("Body");
	auto c1 = Attach("C1", channel);
	auto if1 = c1.controller->NewISO11898_1Interface();
	Heard heard1(*if1);
	const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};

	if1->L_Data_Request(0x123, FrameFormats::ClassicalBase, 8, Core::BytesView(data.data(), data.size()));
	EXPECT_TRUE(heard1.indications.empty());
	EXPECT_EQ(heard1.confirms, (std::vector<std::pair<uint32_t, TransferStatuses>>{{0x123, TransferStatuses::Aborted}}));

	auto c2 = Attach("C2", channel);
	auto if2 = c2.controller->NewISO11898_1Interface();
	Heard heard2(*if2);
	heard1.confirms.clear();
	if1->L_Data_Request(0x123, FrameFormats::ClassicalBase, 8, Core::BytesView(data.data(), data.size()));
	ASSERT_EQ(heard2.indications.size(), 1u);
	EXPECT_EQ(heard2.indications[0], (std::pair<uint32_t, std::vector<uint8_t>>{0x123, data}));
	const std::vector<std::pair<uint32_t, TransferStatuses>> complete{{0x123, TransferStatuses::Complete}};
	EXPECT_EQ(heard1.confirms, complete);
	EXPECT_EQ(heard2.confirms, complete);

	// Frames the controller refuses raise nothing.
	heard1.confirms.clear();
	heard2.confirms.clear();
	testsupport::LogCapture log;
	if1->L_Data_Request(0x800, FrameFormats::ClassicalBase, 0, {});
	if1->L_Data_Request(0x123, FrameFormats::ClassicalBase, 2, Core::BytesView(data.data(), 5));
	EXPECT_EQ(log.Tagged("CANController").size(), 2u);
	EXPECT_TRUE(heard1.confirms.empty());
	EXPECT_TRUE(heard2.indications.size() == 1u && heard2.confirms.empty());

	// A lost arbitration is an abort.
	c1.controller->ObserveEvent(
	    Frames::CANConfirmation::New(Frame(0x321), Frames::CANDriver::TxStatus::ArbitrationLost));
	EXPECT_EQ(heard1.confirms, (std::vector<std::pair<uint32_t, TransferStatuses>>{{0x321, TransferStatuses::Aborted}}));
}

TEST_F(CANControllerTest, AChannelMakesAttachedControllers) {
	auto channel = StartedChannel("Body");
	auto [controller, connector] = channel->NewAttachedController("Tester", true);
	EXPECT_EQ(controller->ID(), "Tester Controller");
	EXPECT_EQ(connector->ID(), "Tester Connector");
	auto can = std::dynamic_pointer_cast<CANController>(controller);
	ASSERT_TRUE(can);
	EXPECT_TRUE(can->CopyConfiguration().controllerbase().listenonly());
	EXPECT_EQ(connector->Channel(), channel);
	EXPECT_EQ(connector->Controller(), controller);
}

// A physical connector with a saved configuration, as the module keeps them.
class ConfiguredPhysicalConnector final : public TestSupport::TestPhysicalConnector {
public:
	static std::shared_ptr<ConfiguredPhysicalConnector> New() { return std::make_shared<ConfiguredPhysicalConnector>(); }
	Core::MessagePtr CloneConfiguration() const override {
		auto message = std::make_unique<morvadelle::tarqo::rpc::Communication::PhysicalConnector>();
		message->set_discovery(discovery);
		message->set_blockingress(IngressBlocked());
		message->set_blockegress(EgressBlocked());
		return message;
	}
	bool discovery = true;
};

class CANControllerBridgeTest : public CANControllerTest {
protected:
	void SetUp() override {
		module = TestSupport::Make<TestSupport::TestModule>(*app, "Communication", app->Root());
		handle = TestSupport::Make<TestSupport::TestSourceHandle>(*app, "log SourceHandle", module->SourceHandles());
		handle->SetDriver("CAN 1", driver);
		discovery = ConfiguredPhysicalConnector::New();
		discovery->Initialize(app.get(), "Discovery Connector");
		discovery->SetDriver(driver);
		module->PhysicalConnectors()->LinkChild(discovery);
		config.mutable_controllerbase()->mutable_sourcehandle()->set_ref(handle->URITo(false));
		config.mutable_controllerbase()->set_driverdescription("CAN 1");
	}

	std::shared_ptr<TestSupport::TestModule> module;
	std::shared_ptr<TestSupport::TestSourceHandle> handle;
	std::shared_ptr<FramesTest::TestCANDriver> driver = std::make_shared<FramesTest::TestCANDriver>("CAN 1");
	std::shared_ptr<ConfiguredPhysicalConnector> discovery;
	CANController::Configuration config;
};

TEST_F(CANControllerBridgeTest, TheDriverIsBridgedAndItsDiscoveryConnectorBlockedForTheRun) {
	auto channel = StartedChannel("Body");
	auto peer = AddVoter(channel, "Peer");
	auto node = Attach("C1", channel, config, module->Topology()->Controllers());
	EXPECT_EQ(std::dynamic_pointer_cast<Frames::CANDriver>(driver), node.controller->Driver());
	EXPECT_TRUE(discovery->IngressBlocked());
	EXPECT_TRUE(discovery->EgressBlocked());

	// What the driver reports leaves through the controller's connectors.
	auto reported = Frame(0x100);
	driver->Raise(reported);
	ASSERT_EQ(peer.record->FrameCount(), 1u);
	EXPECT_EQ(peer.record->Events()[0], reported);
	// What the controller observes goes to the driver, whose answer is the vote.
	ControllerBridge::ExpectDriverAnswersAreVotes(*node.controller, *driver, [] { return Frame(0x200); });
	// A connector linked after the start carries the driver's traffic too.
	auto other = StartedChannel("Chassis");
	auto listener = AddVoter(other, "Chassis Peer");
	auto late = std::static_pointer_cast<Communication::CANConnector>(node.controller->NewConnector());
	late->Initialize(app.get(), "C1 Late");
	late->AttachToChannel(other, false);
	late->LinkChild(node.controller);
	driver->Raise(Frame(0x101));
	EXPECT_EQ(listener.record->FrameCount(), 1u);
	EXPECT_EQ(peer.record->FrameCount(), 2u);
	// ... and one unlinked stops.
	late->UnlinkChild(node.controller);
	driver->Raise(Frame(0x102));
	EXPECT_EQ(listener.record->FrameCount(), 1u);
	EXPECT_EQ(peer.record->FrameCount(), 3u);

	node.connector->StopComponent();
	node.connector->ShutdownEnvironment();
	EXPECT_FALSE(node.controller->Running());
	EXPECT_FALSE(discovery->IngressBlocked());
	EXPECT_FALSE(discovery->EgressBlocked());
	driver->Raise(Frame(0x103));
	EXPECT_EQ(peer.record->FrameCount(), 3u);
}

// The bridge asks the driver held when the event arrives; without one it refuses.
TEST_F(CANControllerTest, ABridgeWithoutADriverRejects) {
	auto node = Attach("C1");
	dynamic_cast<CANControllerBase&>(*node.controller).AttachToDriver(nullptr);
	EXPECT_EQ(node.controller->ObserveEvent(Frame()), Action::Rejected);
}

TEST_F(CANControllerBridgeTest, ADriverOfAnotherBusIsRefused) {
	handle->SetDriver("LIN 1", std::make_shared<FramesTest::TestLINDriver>("LIN 1"));
	config.mutable_controllerbase()->set_driverdescription("LIN 1");
	auto controller = CANController::New(config);
	controller->Initialize(app.get(), "C1");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>(
	              [&] { controller->InitializeEnvironment(scheduler.get(), nullptr); }),
	          "Incorrect driver type hooked up to C1");

	config.mutable_controllerbase()->set_driverdescription("CAN 9");
	auto missing = CANController::New(config);
	missing->Initialize(app.get(), "C2");
	testsupport::LogCapture log;
	missing->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(missing->Driver(), nullptr);
	ASSERT_EQ(log.Tagged("Controller").size(), 1u);
	EXPECT_EQ(log.Tagged("Controller")[0].message, "C2 cannot connect to driver log SourceHandle CAN 9 as it does not exist");
}

// The frames python-can reads from capture files, raised by a driver bridged into C0, are
// discovered by an ECU's controller on the same channel once per identifier and format.
TEST_F(CANControllerBridgeTest, CapturedTrafficIsDiscoveredOncePerIdentifierAndFormat) {
	if (auto missing = FramesTest::PythonModuleMissing("can"))
		GTEST_SKIP() << *missing;
	std::string paths;
	for (const char* name : {"pythoncan__test_CanFdMessage.asc", "pythoncan__test_CanFdMessage64.asc",
	                         "pythoncan__test_CanRemoteMessage.asc", "pythoncan__test_CanFdRemoteMessage.asc",
	                         "pythoncan__issue_1256.asc"}) {
		auto path = FramesTest::SharedTestData(std::string("asc_blf/") + name);
		if (!path)
			GTEST_SKIP() << "the shared test data is not present";
		paths += " " + FramesTest::Quote(path->string());
	}
	auto dump = FramesTest::RunCommand(std::string(FramesTest::SystemPython) + " -c " + FramesTest::Quote(R"(
import can, sys
for path in sys.argv[1:]:
    for m in can.ASCReader(path):
        if m.is_error_frame:
            continue
        print(m.arbitration_id, int(m.is_extended_id), int(m.is_fd), int(m.bitrate_switch), int(m.is_remote_frame),
              m.dlc, m.data.hex() or '-')
)") + paths);
	ASSERT_EQ(dump.status, 0);

	auto channel = StartedChannel("Body");
	auto c0 = Attach("C0", channel, config);
	auto c1 = Attach("C1", channel);
	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "ECU Stack");
	c1.controller->ConfigureStack(stack);
	auto seen = TestSupport::TestPointProcessor::New(false);
	seen->Initialize(app.get(), "Seen");
	stack->AddPointProcessor(seen);
	std::weak_ptr<CANController> weak = c1.controller;
	auto ecu = c1.controller->OnEvent().Add(
	    [&stack, weak](const Event& event) { return stack->SubmitNetworkEvent(event, weak.lock()); });

	std::set<std::string> expected;
	std::size_t frames = 0;
	testsupport::LogCapture log;
	std::istringstream lines(dump.output);
	uint32_t id;
	int extended, fd, brs, remote;
	unsigned length;
	std::string hex;
	while (lines >> id >> extended >> fd >> brs >> remote >> length >> hex) {
		std::vector<uint8_t> data;
		for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
			data.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
		using F = Frames::BasicCANFrame;
		const uint8_t flags = (extended ? F::Extended : 0) | (fd ? F::CANFD : 0) | (brs ? F::BaudrateSwitchFlag : 0) |
		                      (remote ? F::Remote : 0);
		const uint8_t dlc = Frames::CANFrameBuilder::CAN_DLToDLC(length, fd != 0);
		driver->Raise(std::make_shared<F>(Core::BytesView::Owning(std::move(data)), Runtime::Timestamp(), nullptr, nullptr,
		                                  id, 0, dlc, flags));
		++frames;
		if (fd && remote)
			continue;
		char name[64];
		std::snprintf(name, sizeof(name), "Body %s%X%s%s", extended ? "x" : "$", id,
		              fd ? (brs ? " (FD)" : " (FD No-BRS)") : "", remote ? " (RTR)" : "");
		expected.insert(name);
	}
	EXPECT_GT(frames, 1457u);
	std::set<std::string> discovered;
	for (const auto& point : seen->Submitted())
		if (auto traceable = point->Traceable())
			discovered.insert(traceable->ID());
	EXPECT_EQ(discovered, expected);
	for (const char* name : {"Body $300 (FD)", "Body x1C4D80A7 (FD No-BRS)", "Body $4EE (FD No-BRS)", "Body $100 (RTR)",
	                         "Body $64", "Body $11", "Body $12", "Body $66", "Body $10", "Body $65"})
		EXPECT_TRUE(discovered.contains(name)) << name;
	std::vector<std::string> drops;
	for (const auto& line : log.Tagged("CANController"))
		drops.push_back(line.message);
	EXPECT_EQ(drops, std::vector<std::string>{"C0 dropped CAN FD RTR frame (impossible configuration)"});
}

} // namespace
