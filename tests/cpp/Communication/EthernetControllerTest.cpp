// The Ethernet controller: its default processing chain and the chain's two filters, its
// configuration, the bridge to a source's Ethernet driver, controllers a channel makes, and a
// real capture through a bridged controller into an ECU's chain, against tshark.

#include "ControllerBridgeSupport.h"
#include "EthernetBusSupport.h"
#include "support/LogCapture.h"
#include "support/TestModule.h"
#include "support/TestPointProcessor.h"
#include "support/TestPhysicalConnector.h"
#include "support/TestSourceHandle.h"

#include "Communication/CommunicationPoint.h"
#include "Communication/ControllerBase.h"
#include "Communication/ECU.h"
#include "Communication/EthernetChannel.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetController.h"
#include "Communication/EthernetDiscoveryProcessor.h"
#include "Communication/Processors/DissectorProcessor.h"
#include "Communication/Processors/DissectorProcessorSupport.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Core/Serialization.h"
#include "Dissector/BuiltinDescriptionSupport.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrame.h"
#include "Frames/FramesTestSupport.h"
#include "Runtime/RuntimeTestSupport.h"
#include "TCPIP/IPDatagramPoint.h"
#include "TCPIP/IPDiscoveryProcessor.h"
#include "TCPIP/IPv4Follower.h"
#include "TCPIP/IPv6Follower.h"
#include "TCPIP/TCPFollower.h"
#include "TCPIP/UDPFollower.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace EthernetBus;
using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;
using Communication::EthernetController;
using Communication::Processors::DissectorProcessor;
using EthernetControllerBase = Communication::ControllerBase<EthernetController, Communication::EthernetConnector,
                                                             Frames::EthernetDriver, Communication::EthernetDiscoveryProcessor>;
using Direction = Runtime::Point::Direction;

std::shared_ptr<Frames::EthernetFrame> Frame(uint8_t marker = 0) {
	Bytes bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, marker};
	return Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), {}, nullptr, nullptr, 0);
}

// The roles of the chain, in the order the controller adds them.
const std::vector<std::string> chainRoles{"Discovery Processor", "Ethernet Dissector", "IPv4 Follower",
                                          "IPv6 Follower",       "TCP Follower",       "UDP Follower",
                                          "IP Discovery Processor", "IPv4 Dissector"};

// A stack that notes the IDs of the processors added to it, in order, and is otherwise the real one.
class OrderStack final : public Communication::Stack {
public:
	void AddPointProcessor(const std::shared_ptr<Communication::PointProcessor>& processor) override {
		added.push_back(processor->ID());
		inner->AddPointProcessor(processor);
	}
	bool RemovePointProcessor(const std::shared_ptr<Communication::PointProcessor>& p) override {
		return inner->RemovePointProcessor(p);
	}
	bool ReleasePointProcessor(const std::shared_ptr<Communication::PointProcessor>& p) override {
		return inner->ReleasePointProcessor(p);
	}
	std::shared_ptr<Communication::PointProcessor> GetPointProcessorByID(const std::string& id) const override {
		return inner->GetPointProcessorByID(id);
	}
	OnPointCallback& OnPoint() override { return inner->OnPoint(); }
	IngressActions SubmitPoint(const Consuming& point) override { return inner->SubmitPoint(point); }
	std::shared_ptr<Runtime::Point> SubmitPointAndGetResponse(const Consuming& point, int64_t timeout) override {
		return inner->SubmitPointAndGetResponse(point, timeout);
	}
	IngressActions SubmitNetworkEvent(const Event& event,
	                                  const std::shared_ptr<Communication::Controller>& controller) override {
		return inner->SubmitNetworkEvent(event, controller);
	}
	void SuppressConfigurationUpdates() override { inner->SuppressConfigurationUpdates(); }
	void UnsuppressConfigurationUpdates() override { inner->UnsuppressConfigurationUpdates(); }
	SerializeResult Serialize() const override { return {}; }

	std::shared_ptr<Communication::Stack> inner = Communication::Stack::New();
	std::vector<std::string> added;
};

// A data-link (or other level) point answering the attributes the test gives.
class LevelPoint final : public Communication::CommunicationPoint {
public:
	LevelPoint(Runtime::PointLevel level, std::unordered_map<Core::Tag, Runtime::Value> attributes)
	    : CommunicationPoint(Direction::Receive, level, nullptr, nullptr), attributes(std::move(attributes)) {}
	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (auto it = attributes.find(type); it != attributes.end())
			return it->second;
		return CommunicationPoint::GetAttribute(type);
	}
	std::unordered_map<Core::Tag, Runtime::Value> attributes;
};

// An IP datagram point whose "eth.type" the test gives.
class EtherTypedDatagram final : public TCPIP::IPDatagramPoint {
public:
	EtherTypedDatagram(bool routingLayer, Runtime::Value etherType)
	    : IPDatagramPoint(Direction::Receive, {}, {}, routingLayer), etherType(std::move(etherType)) {}
	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Core::Tag("eth.type") && !etherType.IsEmpty())
			return etherType;
		return IPDatagramPoint::GetAttribute(type);
	}
	Runtime::Value etherType;
};

bool IsConfirmation(const Event& event) { return Frames::InterfaceCast<Frames::Confirmation>(event.get()) != nullptr; }

// What a peer was offered, transmit confirmations left out.
struct Record {
	std::mutex mutex;
	std::vector<Event> events;
	std::vector<Event> Events() {
		std::lock_guard lock(mutex);
		return events;
	}
};

struct Node {
	std::shared_ptr<EthernetController> controller;
	std::shared_ptr<Communication::EthernetConnector> connector;
};

// A physical connector with a saved configuration, as the module keeps them.
class DiscoveryPhysicalConnector final : public TestSupport::TestPhysicalConnector {
public:
	Core::MessagePtr CloneConfiguration() const override {
		auto message = std::make_unique<morvadelle::tarqo::rpc::Communication::PhysicalConnector>();
		message->set_discovery(true);
		return message;
	}
};

class EthernetControllerTest : public ::testing::Test {
protected:
	std::shared_ptr<Communication::EthernetChannel> StartedChannel(const std::string& id = "Eth1") {
		auto channel = Communication::EthernetChannel::New();
		channel->Initialize(app.get(), id);
		channel->StartComponent(scheduler.get(), nullptr);
		return channel;
	}
	// A connector on the channel whose Ingress records what it is offered and answers Received.
	std::shared_ptr<Record> AddPeer(const std::shared_ptr<Communication::EthernetChannel>& channel, const std::string& id) {
		auto connector = Communication::EthernetConnector::New();
		connector->Initialize(app.get(), id);
		auto record = std::make_shared<Record>();
		std::weak_ptr<Record> weak = record;
		connector->Ingress = Communication::Connector::IngressFunction([weak](const Event& event) {
			if (auto r = weak.lock(); r && !IsConfirmation(event)) {
				std::lock_guard lock(r->mutex);
				r->events.push_back(event);
			}
			return Action::Received;
		});
		connector->AttachToChannel(channel, false);
		peers.push_back(connector);
		return record;
	}
	// A controller below its own connector (on the channel when given), both started.
	Node Attach(const std::string& id, const std::shared_ptr<Communication::EthernetChannel>& channel = nullptr,
	            const EthernetController::Configuration& config = {},
	            const std::shared_ptr<Core::ResolverObject>& parent = nullptr) {
		Node node{EthernetController::New(config), nullptr};
		node.controller->Initialize(app.get(), id);
		if (parent)
			parent->LinkChild(node.controller);
		node.connector = std::static_pointer_cast<Communication::EthernetConnector>(node.controller->NewConnector());
		node.connector->Initialize(app.get(), id + " Connector");
		node.connector->LinkChild(node.controller);
		if (channel)
			node.connector->AttachToChannel(channel, false);
		node.connector->InitializeEnvironment(scheduler.get(), nullptr);
		node.connector->StartComponent(scheduler.get(), nullptr);
		return node;
	}

	// The filter of a dissector of the chain that controller "C1" puts into a stack.
	DissectorProcessor::Filter ChainFilter(const std::string& role) {
		auto stack = Communication::Stack::New();
		stack->Initialize(app.get(), "ECU Stack");
		Attach("C1").controller->ConfigureStack(stack);
		auto processor = std::dynamic_pointer_cast<DissectorProcessor>(stack->GetPointProcessorByID("C1 " + role));
		return processor ? processor->AcceptanceFilter() : DissectorProcessor::Filter();
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::vector<std::shared_ptr<Communication::EthernetConnector>> peers;
};

morvadelle::tarqo::rpc::Communication::DissectorProcessor Hooks(const std::vector<std::string>& files, const char* protocol,
                                                                const char* tag, const char* attribute) {
	morvadelle::tarqo::rpc::Communication::DissectorProcessor config;
	for (const auto& file : files)
		config.add_hooks()->set_file("builtin://WDB/ethernet/" + file + ".wdb");
	auto* hijack = config.add_hooks()->mutable_hijack();
	hijack->set_protocol(protocol);
	hijack->set_hijacktag(tag);
	hijack->set_payloadattribute(attribute);
	return config;
}

TEST_F(EthernetControllerTest, ConfigureStackPlacesTheChainOfEachControllerAndUnconfigureTakesItOut) {
	auto stack = std::make_shared<OrderStack>();
	stack->inner->Initialize(app.get(), "ECU Stack");
	auto c1 = Attach("C1");
	auto c2 = Attach("C2");
	c1.controller->ConfigureStack(stack);
	c2.controller->ConfigureStack(stack);

	std::vector<std::string> expected;
	for (const char* id : {"C1", "C2"})
		for (const auto& role : chainRoles)
			expected.push_back(std::string(id) + " " + role);
	EXPECT_EQ(stack->added, expected);
	for (const auto& node : {c1, c2})
		for (const auto& role : chainRoles) {
			auto processor = stack->GetPointProcessorByID(node.controller->ID() + " " + role);
			ASSERT_TRUE(processor) << role;
			EXPECT_EQ(processor->GetController(), node.controller) << role;
		}
	auto is = [&](const std::string& role, auto* typed) {
		using T = std::remove_pointer_t<decltype(typed)>;
		return std::dynamic_pointer_cast<T>(stack->GetPointProcessorByID("C1 " + role)) != nullptr;
	};
	EXPECT_TRUE(is("Discovery Processor", (Communication::EthernetDiscoveryProcessor*)nullptr));
	EXPECT_TRUE(is("IPv4 Follower", (TCPIP::IPv4Follower*)nullptr));
	EXPECT_TRUE(is("IPv6 Follower", (TCPIP::IPv6Follower*)nullptr));
	EXPECT_TRUE(is("TCP Follower", (TCPIP::TCPFollower*)nullptr));
	EXPECT_TRUE(is("UDP Follower", (TCPIP::UDPFollower*)nullptr));
	EXPECT_TRUE(is("IP Discovery Processor", (TCPIP::IPDiscoveryProcessor*)nullptr));

	struct DissectorCase {
		const char* role;
		morvadelle::tarqo::rpc::Communication::DissectorProcessor config;
	};
	const DissectorCase dissectors[] = {
	    {"Ethernet Dissector", Hooks({"double-vlan", "ethernet", "ipv4", "ipv6", "udp", "tcp", "vlan"}, "eth",
	                                 "frame.payload", "Payload")},
	    {"IPv4 Dissector", Hooks({"ethernet", "ipv4", "udp", "tcp"}, "ipv4", "eth.payload", "eth.payload")},
	};
	for (const auto& d : dissectors) {
		auto processor = std::dynamic_pointer_cast<DissectorProcessor>(stack->GetPointProcessorByID(std::string("C1 ") + d.role));
		ASSERT_TRUE(processor) << d.role;
		EXPECT_TRUE(processor->AcceptanceFilter()) << d.role;
		auto config = processor->CloneConfiguration();
		EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*config, d.config))
		    << d.role << ": " << config->ShortDebugString();
	}

	c1.controller->UnconfigureStack(stack);
	for (const auto& role : chainRoles) {
		EXPECT_EQ(stack->GetPointProcessorByID("C1 " + role), nullptr) << role;
		EXPECT_NE(stack->GetPointProcessorByID("C2 " + role), nullptr) << role;
	}
	c2.controller->UnconfigureStack(stack);
	c2.controller->UnconfigureStack(stack); // nothing left to release
	for (const auto& role : chainRoles)
		EXPECT_EQ(stack->GetPointProcessorByID("C2 " + role), nullptr) << role;

	// An uninitialised controller configures nothing.
	EXPECT_THROW(EthernetController::New()->ConfigureStack(stack), Core::ResolverObject::UninitializedException);
}

struct FilterCase {
	const char* name;
	std::shared_ptr<Runtime::Point> point;
	bool accepted;
	const char* error; // nullptr: no exception
};

std::shared_ptr<Runtime::Point> DataLink(std::optional<Runtime::Value> wireType,
                                         Runtime::PointLevel level = Runtime::PointLevel::DataLinkPDU) {
	std::unordered_map<Core::Tag, Runtime::Value> attributes;
	if (wireType)
		attributes[Core::Tag("WireType")] = *wireType;
	return std::make_shared<LevelPoint>(level, std::move(attributes));
}

std::shared_ptr<Runtime::Point> Datagram(Runtime::Value etherType, bool routing = true) {
	return std::make_shared<EtherTypedDatagram>(routing, std::move(etherType));
}

void Check(const DissectorProcessor::Filter& filter, const std::vector<FilterCase>& cases) {
	ASSERT_TRUE(filter);
	for (const auto& c : cases) {
		try {
			EXPECT_EQ(filter(c.point), c.accepted) << c.name;
			EXPECT_EQ(c.error, nullptr) << c.name << ": no exception";
		} catch (const Core::Numeric::NarrowingCastException& e) {
			ASSERT_NE(c.error, nullptr) << c.name << ": " << e.what();
			EXPECT_EQ(std::string(e.what()), c.error) << c.name;
		}
	}
}

TEST_F(EthernetControllerTest, TheEthernetDissectorTakesFirstLevelEthernetDataLinkPoints) {
	using N = Core::Numeric;
	const Runtime::PointLevel secondDataLink(Runtime::PointLevel::DataLinkPDU, 1);
	Check(ChainFilter("Ethernet Dissector"),
	      {
	          {"Ethernet", DataLink(N(int32_t{6})), true, nullptr},
	          {"Ethernet as u16", DataLink(N(uint16_t{6})), true, nullptr},
	          {"Ethernet as whole double", DataLink(N(6.0)), true, nullptr},
	          {"CAN", DataLink(N(int32_t{2})), false, nullptr},
	          {"second data-link level", DataLink(N(int32_t{6}), secondDataLink), false, nullptr},
	          {"network level", DataLink(N(int32_t{6}), Runtime::PointLevel::NetworkPDU), false, nullptr},
	          {"no WireType", DataLink(std::nullopt), false, nullptr},
	          {"text", DataLink(Runtime::Value("6")), false, nullptr},
	          {"bytes", DataLink(Runtime::Value(Core::BytesView::Owning(Bytes{6}))), false, nullptr},
	          {"empty point", nullptr, false, nullptr},
	          {"fraction", DataLink(N(6.5)), false, "Narrowing cast of double to Frames::FrameType::Enum"},
	          {"NaN", DataLink(N(std::numeric_limits<double>::quiet_NaN())), false,
	           "Narrowing cast of double to Frames::FrameType::Enum"},
	          {"negative i32", DataLink(N(int32_t{-1})), false, "Narrowing cast of int to Frames::FrameType::Enum"},
	          {"huge u32", DataLink(N(uint32_t{70000})), false, "Narrowing cast of unsigned int to Frames::FrameType::Enum"},
	          {"huge i64", DataLink(N(int64_t{1} << 40)), false, "Narrowing cast of long to Frames::FrameType::Enum"},
	          {"negative i8", DataLink(N(int8_t{-6})), false, "Narrowing cast of signed char to Frames::FrameType::Enum"},
	          // A level that does not matter until the conversion succeeded.
	          {"huge at another level", DataLink(N(uint32_t{70000}), Runtime::PointLevel::NetworkPDU), false,
	           "Narrowing cast of unsigned int to Frames::FrameType::Enum"},
	      });
}

TEST_F(EthernetControllerTest, TheIPv4DissectorTakesRoutingLayerDatagramsThatAreNotIPv6) {
	using N = Core::Numeric;
	Check(ChainFilter("IPv4 Dissector"),
	      {
	          {"IPv4", Datagram(N(uint16_t{0x0800})), true, nullptr},
	          {"IPv4 as i64", Datagram(N(int64_t{0x0800})), true, nullptr},
	          {"IPv6", Datagram(N(uint16_t{0x86DD})), false, nullptr},
	          {"IPv6 as double", Datagram(N(34525.0)), false, nullptr},
	          {"no eth.type", Datagram({}), true, nullptr},
	          {"text", Datagram(Runtime::Value("0x86DD")), true, nullptr},
	          {"transport layer", Datagram(N(uint16_t{0x0800}), false), false, nullptr},
	          {"data-link point", DataLink(N(int32_t{6})), false, nullptr},
	          {"empty point", nullptr, false, nullptr},
	          {"negative i16", Datagram(N(int16_t{-1})), false, "Narrowing cast of short to unsigned short"},
	          {"negative i32", Datagram(N(int32_t{-1})), false, "Narrowing cast of int to unsigned short"},
	          {"fraction", Datagram(N(2048.5)), false, "Narrowing cast of double to unsigned short"},
	          {"huge u32", Datagram(N(uint32_t{70000})), false, "Narrowing cast of unsigned int to unsigned short"},
	          {"huge u64", Datagram(N(std::numeric_limits<uint64_t>::max())), false,
	           "Narrowing cast of unsigned long to unsigned short"},
	          {"huge float", Datagram(N(1e9f)), false, "Narrowing cast of float to unsigned short"},
	      });
}

TEST_F(EthernetControllerTest, TheConfigurationIsCopiedAndItsMACAddressKept) {
	EXPECT_EQ(EthernetController::New()->MACAddress(), "");
	EthernetController::Configuration config;
	config.set_macaddress("02:00:00:00:00:01");
	config.mutable_controllerbase()->set_driverdescription("Ethernet 1");
	auto controller = EthernetController::New(config);
	config.set_macaddress("changed");
	EXPECT_EQ(controller->MACAddress(), "02:00:00:00:00:01");
	EXPECT_EQ(controller->DriverDescription(), "Ethernet 1");
	EXPECT_EQ(controller->GetTypeInfo(), typeid(EthernetController));

	// A saved controller is made again from its configuration.
	google::protobuf::Any any;
	any.PackFrom(controller->CopyConfiguration());
	const auto& deserializers = Core::Serialization::Deserializers();
	auto found = deserializers.find(any.type_url());
	ASSERT_NE(found, deserializers.end());
	auto restored = std::dynamic_pointer_cast<EthernetController>(found->second(&any));
	ASSERT_TRUE(restored);
	EXPECT_EQ(restored->MACAddress(), "02:00:00:00:00:01");
}

class EthernetControllerBridgeTest : public EthernetControllerTest {
protected:
	void SetUp() override {
		module = TestSupport::Make<TestSupport::TestModule>(*app, "Communication", app->Root());
		handle = TestSupport::Make<TestSupport::TestSourceHandle>(*app, "log SourceHandle", module->SourceHandles());
		handle->SetDriver("Ethernet 1", driver);
		discovery = std::make_shared<DiscoveryPhysicalConnector>();
		discovery->Initialize(app.get(), "Discovery Connector");
		discovery->SetDriver(driver);
		module->PhysicalConnectors()->LinkChild(discovery);
		config.mutable_controllerbase()->mutable_sourcehandle()->set_ref(handle->URITo(false));
		config.mutable_controllerbase()->set_driverdescription("Ethernet 1");
	}
	EthernetControllerBase& Base(const Node& node) { return dynamic_cast<EthernetControllerBase&>(*node.controller); }

	std::shared_ptr<TestSupport::TestModule> module;
	std::shared_ptr<TestSupport::TestSourceHandle> handle;
	std::shared_ptr<FramesTest::TestEthernetDriver> driver = std::make_shared<FramesTest::TestEthernetDriver>("Ethernet 1");
	std::shared_ptr<DiscoveryPhysicalConnector> discovery;
	EthernetController::Configuration config;
};

TEST_F(EthernetControllerBridgeTest, TheDriverIsBridgedBothWaysAndItsDiscoveryConnectorBlockedForTheRun) {
	auto channel = StartedChannel("Eth1");
	auto peer = AddPeer(channel, "Peer");
	auto node = Attach("C1", channel, config, module->Topology()->Controllers());
	EXPECT_EQ(Base(node).HeldDriver(), driver);
	EXPECT_TRUE(discovery->IngressBlocked());
	EXPECT_TRUE(discovery->EgressBlocked());
	EXPECT_EQ(node.controller->ChannelName(), "Eth1");

	auto reported = Frame(1);
	driver->Raise(reported);
	ASSERT_EQ(peer->Events().size(), 1u);
	EXPECT_EQ(peer->Events()[0], reported);

	ControllerBridge::ExpectDriverAnswersAreVotes(*node.controller, *driver, [] { return Frame(2); });

	// A connector linked after the start carries the driver's traffic; one unlinked stops.
	auto other = StartedChannel("Eth2");
	auto listener = AddPeer(other, "Eth2 Peer");
	auto late = std::static_pointer_cast<Communication::EthernetConnector>(node.controller->NewConnector());
	late->Initialize(app.get(), "C1 Late");
	late->AttachToChannel(other, false);
	late->LinkChild(node.controller);
	EXPECT_EQ(node.controller->ChannelName(), "Eth1, Eth2");
	driver->Raise(Frame(3));
	EXPECT_EQ(listener->Events().size(), 1u);
	EXPECT_EQ(peer->Events().size(), 2u);
	late->UnlinkChild(node.controller);
	driver->Raise(Frame(4));
	EXPECT_EQ(listener->Events().size(), 1u);
	EXPECT_EQ(peer->Events().size(), 3u);

	node.connector->StopComponent();
	node.connector->ShutdownEnvironment();
	EXPECT_FALSE(discovery->IngressBlocked());
	EXPECT_FALSE(discovery->EgressBlocked());
	EXPECT_EQ(Base(node).HeldDriver(), nullptr);
	driver->Raise(Frame(5));
	EXPECT_EQ(peer->Events().size(), 3u);
}

TEST_F(EthernetControllerBridgeTest, DriversThatCannotBeBridgedAreReported) {
	// Without a driver the bridge refuses what it observes.
	auto bare = Attach("C0");
	Base(bare).AttachToDriver(nullptr);
	EXPECT_EQ(bare.controller->ObserveEvent(Frame()), Action::Rejected);

	handle->SetDriver("CAN 1", std::make_shared<FramesTest::TestCANDriver>("CAN 1"));
	auto wrongConfig = config;
	wrongConfig.mutable_controllerbase()->set_driverdescription("CAN 1");
	auto wrong = EthernetController::New(wrongConfig);
	wrong->Initialize(app.get(), "C1");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { wrong->InitializeEnvironment(scheduler.get(), nullptr); }),
	          "Incorrect driver type hooked up to C1");

	auto missingConfig = config;
	missingConfig.mutable_controllerbase()->set_driverdescription("Ethernet 9");
	auto missing = EthernetController::New(missingConfig);
	missing->Initialize(app.get(), "C2");
	{
		testsupport::LogCapture log;
		missing->InitializeEnvironment(scheduler.get(), nullptr);
		missing->StartComponent(scheduler.get(), nullptr);
		EXPECT_TRUE(missing->Running());
		auto lines = log.Tagged("Controller");
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].level, Core::Logger::Level::Warning);
		EXPECT_EQ(lines[0].message, "C2 cannot connect to driver log SourceHandle Ethernet 9 as it does not exist");
	}

	// Outside the module's topology the driver is bridged all the same, and no connector blocked.
	auto channel = StartedChannel("Eth1");
	auto peer = AddPeer(channel, "Peer");
	testsupport::LogCapture log;
	auto outside = Attach("C3", channel, config);
	auto lines = log.Tagged("Controller");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].level, Core::Logger::Level::Debug);
	EXPECT_EQ(lines[0].message, "C3 is not in the main Topology");
	EXPECT_FALSE(discovery->IngressBlocked());
	driver->Raise(Frame());
	EXPECT_EQ(peer->Events().size(), 1u);
}

// What a driver raises is the channel's to judge: an empty event is dropped there, an event of
// another bus carried like any other.
TEST_F(EthernetControllerBridgeTest, OddEventsFromTheDriverAreLeftToTheChannel) {
	auto channel = StartedChannel("Eth1");
	auto peer = AddPeer(channel, "Peer");
	auto node = Attach("C1", channel, config, module->Topology()->Controllers());
	testsupport::LogCapture log;
	driver->Raise(nullptr);
	EXPECT_TRUE(peer->Events().empty());
	auto lines = log.Tagged("Channel");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].message, "Dropped empty frame on Eth1");
	auto can = std::make_shared<Frames::CANFrameBuilder>();
	driver->Raise(can);
	ASSERT_EQ(peer->Events().size(), 1u);
	EXPECT_EQ(peer->Events()[0], can);
}

// The bridge holds the controller weakly: a controller let go while its driver raises on another
// thread is never used after it is freed (run under AddressSanitizer to see it).
TEST_F(EthernetControllerBridgeTest, AControllerFreedWhileItsDriverRaisesIsNotUsedAfterward) {
	auto channel = StartedChannel("Eth1");
	auto peer = AddPeer(channel, "Peer");
	for (int round = 0; round < 20; ++round) {
		auto node = Attach("C" + std::to_string(round), channel, config, module->Topology()->Controllers());
		std::atomic<bool> stop{false};
		std::atomic<int> raised{0};
		std::thread raiser([&] {
			auto frame = Frame();
			while (!stop.load()) {
				driver->Raise(frame);
				raised.fetch_add(1);
			}
		});
		while (raised.load() < 10)
			std::this_thread::yield();
		module->Topology()->Controllers()->UnlinkChild(node.controller);
		node.connector->UnlinkChild(node.controller);
		node.connector->AttachToChannel(nullptr, false);
		std::weak_ptr<EthernetController> freed = node.controller;
		node = {};
		const int after = raised.load();
		while (raised.load() < after + 10)
			std::this_thread::yield();
		stop = true;
		raiser.join();
		EXPECT_TRUE(freed.expired()) << "round " << round;
	}
}

TEST_F(EthernetControllerTest, AChannelMakesAttachedControllersThatOutliveASchedulerRestart) {
	auto channel = StartedChannel("Eth1");
	auto [controller, connector] = channel->NewAttachedController("Tester", true);
	EXPECT_EQ(controller->ID(), "Tester Controller");
	EXPECT_EQ(connector->ID(), "Tester Connector");
	auto ethernet = std::dynamic_pointer_cast<EthernetController>(controller);
	ASSERT_TRUE(ethernet);
	EXPECT_TRUE(ethernet->CopyConfiguration().controllerbase().listenonly());
	EXPECT_EQ(connector->Channel(), channel);
	EXPECT_EQ(connector->Controller(), controller);
	auto listed = channel->Connectors();
	EXPECT_NE(std::find(listed.begin(), listed.end(), connector), listed.end());
	EXPECT_EQ(controller->ChannelName(), "Eth1");

	std::atomic<int> observed{0};
	auto handle = controller->OnEvent().Add([&](const Event& event) {
		observed += !IsConfirmation(event);
		return Action::Received;
	});
	auto sender = Attach("Sender", channel);
	sender.controller->SubmitEvent(Frame());
	EXPECT_EQ(observed.load(), 1);

	// The scheduler stops and starts the channel's tree again.
	channel->StopComponent();
	channel->ShutdownEnvironment();
	channel->InitializeEnvironment(scheduler.get(), nullptr);
	channel->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(connector->Channel(), channel);
	EXPECT_TRUE(controller->Running());
	sender.controller->SubmitEvent(Frame());
	EXPECT_EQ(observed.load(), 2);
	EXPECT_EQ(controller->ChannelName(), "Eth1");
}

// An ECU joined to an Ethernet channel gets an Ethernet controller whose chain is in its stack,
// and a peer's frame is named after its flow there.
TEST_F(EthernetControllerTest, AnECUOnAChannelPlacesTheChainAndNamesItsTraffic) {
	auto channel = StartedChannel("Eth1");
	auto peer = Communication::EthernetConnector::New();
	peer->Initialize(app.get(), "Peer");
	peer->AttachToChannel(channel, false);
	morvadelle::tarqo::rpc::Communication::ECU config;
	config.set_mode(morvadelle::tarqo::rpc::Communication::Active);
	auto ecu = Communication::ECU::New(config);
	ecu->Initialize(app.get(), "Gateway");
	auto [controller, connector] = ecu->ConnectToChannel(channel, false);
	ASSERT_TRUE(std::dynamic_pointer_cast<EthernetController>(controller));
	connector->InitializeEnvironment(scheduler.get(), nullptr);
	connector->StartComponent(scheduler.get(), nullptr);
	auto stack = ecu->Stack();
	ASSERT_TRUE(stack);
	for (const auto& role : chainRoles)
		EXPECT_TRUE(stack->GetPointProcessorByID("Gateway Eth1 Controller " + role)) << role;
	auto seen = TestSupport::TestPointProcessor::New(false);
	seen->Initialize(app.get(), "Seen");
	stack->AddPointProcessor(seen);

	peer->Egress(Frame());
	std::vector<std::string> names;
	for (const auto& point : seen->Submitted())
		if (auto traceable = point->Traceable())
			names.push_back(traceable->ID());
	EXPECT_EQ(names, std::vector<std::string>{"Eth1 02:00:00:00:00:01 => FF:FF:FF:FF:FF:FF (0x0806: ARP)"});
}

// tshark's fields of every frame of a capture, one line each, tab-separated.
std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& capture, const std::string& fields) {
	std::istringstream text(dissectortest::CommandOutput("/usr/bin/tshark -n -r '" + capture.string() + "' -T fields " +
	                                                     fields + " 2>/dev/null"));
	std::vector<std::vector<std::string>> rows;
	for (std::string line; std::getline(text, line);) {
		std::vector<std::string> row;
		std::istringstream cells(line);
		for (std::string cell; std::getline(cells, cell, '\t');)
			row.push_back(cell);
		rows.push_back(std::move(row));
	}
	return rows;
}

std::string Upper(std::string text) {
	for (auto& c : text)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	return text;
}

// A capture raised by a driver bridged into C0 reaches C1's ECU stack on the same channel: every
// frame is named after its flow, dissected to tshark's EtherType and followed into IPv4.
TEST(EthernetControllerCapture, ACapturedExchangeIsDissectedAndFollowedByTheDefaultChain) {
	auto capture = FramesTest::SharedTestData("pcap_doip_uds/scapy__doip.pcap");
	if (!capture)
		GTEST_SKIP() << "the shared test data is not present";
	if (!std::filesystem::exists("/usr/bin/tshark"))
		GTEST_SKIP() << "tshark is not installed";
	const auto expected = TsharkFields(*capture, "-e eth.src -e eth.dst -e eth.type -e ip.version");
	const auto records = dissectortest::EthernetPcapRecords(*capture);
	ASSERT_EQ(records.size(), 172u);
	ASSERT_EQ(expected.size(), records.size());

	processortest::UseStagedBuiltins();
	auto app = processortest::NewApplication();
	auto scheduler = TestSupport::TestScheduler::New();
	auto channel = Communication::EthernetChannel::New();
	channel->Initialize(app.get(), "Eth1");
	channel->StartComponent(scheduler.get(), nullptr);
	auto attach = [&](const std::string& id) {
		auto [controller, connector] = channel->NewAttachedController(id, false);
		connector->InitializeEnvironment(scheduler.get(), nullptr);
		connector->StartComponent(scheduler.get(), nullptr);
		return std::pair{controller, connector};
	};
	auto [c0, n0] = attach("C0");
	auto [c1, n1] = attach("C1");
	auto driver = std::make_shared<FramesTest::TestEthernetDriver>("Ethernet 1");
	dynamic_cast<EthernetControllerBase&>(*c0).AttachToDriver(driver);

	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "ECU Stack");
	c1->ConfigureStack(stack);
	stack->InitializeEnvironment(scheduler.get(), nullptr);
	stack->StartComponent(scheduler.get(), nullptr);
	std::mutex mutex;
	std::vector<std::shared_ptr<Runtime::Point>> seen;
	auto seenHandle = stack->OnPoint().Add([&](const std::shared_ptr<Runtime::Point>& point) {
		std::lock_guard lock(mutex);
		seen.push_back(point);
	});
	std::weak_ptr<Communication::Controller> weak = c1;
	auto ecu = c1->OnEvent().Add([&stack, weak](const Event& event) { return stack->SubmitNetworkEvent(event, weak.lock()); });

	testsupport::LogCapture log;
	std::size_t expectedIPv4 = 0;
	for (std::size_t i = 0; i < records.size(); ++i) {
		{
			std::lock_guard lock(mutex);
			seen.clear();
		}
		const auto& bytes = records[i];
		driver->Raise(Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), {}, nullptr, nullptr, 0));
		std::lock_guard lock(mutex);
		const auto& row = expected[i];
		ASSERT_GE(row.size(), 3u) << "frame " << i + 1;
		std::shared_ptr<Runtime::Point> frame;
		std::size_t ipv4 = 0;
		for (const auto& point : seen) {
			if (point->Level() == Runtime::PointLevel(Runtime::PointLevel::DataLinkPDU) && !frame)
				frame = point;
			if (auto* d = dynamic_cast<TCPIP::IPDatagramPoint*>(point.get()); d && d->IsRoutingLayer() &&
			                                                                 !d->GetHeader().empty() &&
			                                                                 (d->GetHeader()[0] >> 4) == 4) {
				++ipv4;
				EXPECT_TRUE(d->DissectorMessage()) << "frame " << i + 1 << ": the IPv4 dissector passed it over";
			}
		}
		ASSERT_TRUE(frame) << "frame " << i + 1;
		ASSERT_TRUE(frame->Traceable()) << "frame " << i + 1;
		EXPECT_EQ(frame->Traceable()->ID(),
		          "Eth1 " + Upper(row[0]) + " => " + Upper(row[1]) + " (0x" + Upper(row[2].substr(2)) + ": IPv4)")
		    << "frame " << i + 1;
		auto etherType = frame->GetAttribute(Core::Tag("eth.type"));
		ASSERT_TRUE(etherType.GetNumeric()) << "frame " << i + 1;
		EXPECT_EQ(etherType.GetNumeric()->ToDouble(), std::stoul(row[2], nullptr, 16)) << "frame " << i + 1;
		expectedIPv4 += row.size() > 3 && row[3] == "4";
		EXPECT_EQ(ipv4, row.size() > 3 && row[3] == "4" ? 1u : 0u) << "frame " << i + 1;
	}
	EXPECT_GT(expectedIPv4, 0u);
	// The channel has no cluster, and confirms C0's frames to every connector, which C1's stack
	// cannot match; nothing else may warn.
	const std::set<std::string> expectedWarnings{"Eth1 is not a member of a Cluster",
	                                             "Received unexpected confirmation, ignoring"};
	for (const auto& line : log.Lines()) {
		if (!expectedWarnings.contains(line.message)) {
			EXPECT_LT(line.level, Core::Logger::Level::Warning) << line.tag << ": " << line.message;
		}
	}
	c1->UnconfigureStack(stack);
	stack->StopComponent();
	stack->ShutdownEnvironment();
}

} // namespace
