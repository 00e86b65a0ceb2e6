// Simulated networks: routing of received points to interfaces, transmit points, life and
// teardown, the TCPIP module and the deserializers of saved networks and interfaces.

#include "HostKit.h"

#include "Communication/CANController.h"
#include "Communication/PDUPoint.h"
#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Core/Serialization.h"
#include "Frames/EthernetFrame.h"
#include "Frames/Identifier.h"
#include "TCPIP/ModuleImpl.h"
#include "support/LogCapture.h"

#include <future>

#include <google/protobuf/any.pb.h>

namespace {

using hostkit::HostFixture;
using Action = TCPIP::Interface::IngressActions;
using Stack = TCPIP::FNETStack;
using Consuming = Runtime::Point::Consuming<Runtime::Point>;

using hostkit::ErrorOf;

// An interface that notes every frame handed to it.
class NotingInterface : public TCPIP::InterfaceImpl {
public:
	NotingInterface(const Configuration& config, std::shared_ptr<std::vector<std::string>> log)
	    : InterfaceImpl(config), log(std::move(log)) {}
	IngressActions Ingress(const std::shared_ptr<Frames::Frame>& frame) override {
		log->push_back(ID());
		return InterfaceImpl::Ingress(frame);
	}
	const std::shared_ptr<std::vector<std::string>> log;
};

// A frame that claims a bus type.
class TypedFrame final : public Frames::Frame {
public:
	TypedFrame(Frames::FrameType::Enum type, std::vector<uint8_t> bytes) : type(type), bytes(std::move(bytes)) {}
	std::shared_ptr<Frames::NetworkEvent> Clone() const override { return std::make_shared<TypedFrame>(type, bytes); }
	Runtime::Timestamp Timestamp() const override { return {}; }
	void SetTimestamp(Runtime::Timestamp) override {}
	std::shared_ptr<Frames::SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<Frames::NetworkIdentifier> GetNetwork() const override { return nullptr; }
	Core::BytesView Data() const override { return Core::BytesView(bytes.data(), bytes.size()); }
	Frames::FrameType GetType() const override { return type; }
	void SetArbitrary(uint16_t) override {}
	uint16_t Arbitrary() const override { return 0; }

private:
	Frames::FrameType::Enum type;
	std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Broadcast() {
	auto bytes = tcpiptest::Hex("ffffffffffff 020000000077 0806 0001 0800 0604 0001 020000000077 0a000063 000000000000 0a000001");
	bytes.resize(60);
	return bytes;
}

Consuming PointOf(std::shared_ptr<Frames::Frame> frame, const std::shared_ptr<Communication::Controller>& controller = nullptr,
                  Runtime::Point::Direction direction = Runtime::Point::Direction::Receive) {
	return Consuming(Communication::DataLinkPDUPoint::NewFromFrame(controller, std::move(frame), direction));
}

std::shared_ptr<Frames::Frame> EthernetBroadcast() {
	const auto bytes = Broadcast();
	return Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), {}, nullptr, nullptr, 0);
}

class NetworkTest : public HostFixture {
protected:
	std::shared_ptr<NotingInterface> Noting(const std::string& id, const std::shared_ptr<Communication::Controller>& controller) {
		auto iface = std::make_shared<NotingInterface>(hostkit::InterfaceConfig("10.0.0.1"), log);
		iface->Initialize(app.get(), id);
		iface->SetController(controller);
		return iface;
	}
	std::shared_ptr<Communication::Controller> Controller(const std::string& id) {
		auto controller = Communication::CANController::New();
		controller->Initialize(app.get(), id);
		controllers.push_back(controller);
		return controller;
	}
	std::vector<std::string> Routed(const std::shared_ptr<TCPIP::NetworkImpl>& network, const Consuming& point, bool* taken = nullptr) {
		log->clear();
		const bool result = network->SubmitPoint(point);
		if (taken)
			*taken = result;
		return *log;
	}

	std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
	std::vector<std::shared_ptr<Communication::Controller>> controllers;
};

TEST_F(NetworkTest, ReceivedPointsGoToTheInterfacesOfTheirController) {
	auto network = MakeNetwork("N");
	auto x = Controller("X"), y = Controller("Y"), z = Controller("Z");
	std::vector<std::shared_ptr<NotingInterface>> ifaces{Noting("i1", nullptr), Noting("i2", nullptr), Noting("i3", x),
	                                                     Noting("i4", x), Noting("i5", y)};
	for (auto& iface : ifaces)
		network->AddInterface(iface);
	Start(network);

	bool taken = false;
	EXPECT_EQ(Routed(network, PointOf(EthernetBroadcast()), &taken), (std::vector<std::string>{"i1", "i2"}));
	EXPECT_TRUE(taken);
	EXPECT_EQ(Routed(network, PointOf(EthernetBroadcast(), x), &taken), (std::vector<std::string>{"i3", "i4"}));
	EXPECT_TRUE(taken);
	EXPECT_EQ(Routed(network, PointOf(EthernetBroadcast(), z), &taken), std::vector<std::string>{});
	EXPECT_FALSE(taken);

	// True when any interface took the frame.
	ifaces[1]->StopComponent();
	EXPECT_EQ(Routed(network, PointOf(EthernetBroadcast()), &taken), (std::vector<std::string>{"i1", "i2"}));
	EXPECT_TRUE(taken);
	ifaces[0]->StopComponent();
	Routed(network, PointOf(EthernetBroadcast()), &taken);
	EXPECT_FALSE(taken);
}

TEST_F(NetworkTest, RefusesPointsThatAreNoReceivedEthernetFrames) {
	auto network = MakeNetwork("N");
	network->AddInterface(Noting("i1", nullptr));
	Start(network);
	const Consuming refused[] = {
	    PointOf(EthernetBroadcast(), nullptr, Runtime::Point::Direction::Transmit),
	    Consuming(TestSupport::TestPoint::Make(Runtime::Point::Direction::Receive, Runtime::PointLevel::Primary::NetworkPDU)),
	    PointOf(std::make_shared<TypedFrame>(Frames::FrameType::CAN, Broadcast())),
	    Consuming(TestSupport::TestPoint::Make(Runtime::Point::Direction::Receive, Runtime::PointLevel::Primary::DataLinkPDU)),
	};
	for (const auto& point : refused) {
		bool taken = true;
		EXPECT_EQ(Routed(network, point, &taken), std::vector<std::string>{});
		EXPECT_FALSE(taken);
	}
}

TEST_F(NetworkTest, SentFramesBecomeTransmitPointsOnce) {
	auto network = MakeNetwork("N");
	auto x = Controller("X");
	auto iface = MakeInterface("N.eth", "10.0.0.1");
	iface->SetController(x);
	network->AddInterface(iface);
	network->AddInterface(iface);
	Start(network);
	std::vector<Consuming> points;
	handles.push_back(network->OnPoint().Add([&](Consuming p) { points.push_back(std::move(p)); }));
	auto egress = RecordEgress(iface);

	iface->SendARPRequest("10.0.0.99");
	ASSERT_EQ(egress->Count(), 1u);
	ASSERT_EQ(points.size(), 1u);
	auto* point = dynamic_cast<Communication::DataLinkPDUPoint*>(points[0].Point().get());
	ASSERT_NE(point, nullptr);
	EXPECT_EQ(point->PointDirection(), Runtime::Point::Direction::Transmit);
	EXPECT_EQ(point->Frame(), egress->Frames()[0]);
	EXPECT_EQ(Communication::ControllerAttributeOf(*point), x);
	EXPECT_EQ(network->GetInterfaces().size(), 1u);
	// The frame names the interface as its source and network.
	auto frame = egress->Frames()[0];
	EXPECT_EQ(frame->GetSource()->ToString(), "N.eth");
	EXPECT_EQ(frame->GetNetwork()->ToString(), "N.eth");
	EXPECT_EQ(iface->Ingress(frame), Action::Rejected);
}

TEST_F(NetworkTest, AnInterfaceBelongsToOneNetwork) {
	auto a = MakeNetwork("A");
	auto b = MakeNetwork("B");
	auto iface = MakeInterface("shared", "10.0.0.1");
	a->AddInterface(iface);
	b->AddInterface(iface);
	EXPECT_EQ(iface->GetNetwork(), nullptr);
	EXPECT_EQ(ErrorOf([&] { Start(a); }), "Interface shared is attached to too many networks");
	EXPECT_EQ(ErrorOf([&] { iface->StartComponent(scheduler.get(), nullptr); }),
	          "Interface shared is attached to too many networks");
	auto lonely = MakeInterface("lonely", "10.0.0.2");
	EXPECT_EQ(ErrorOf([&] { lonely->StartComponent(scheduler.get(), nullptr); }), "Interface lonely not attached to a network");
}

TEST_F(NetworkTest, AnInterfaceOutlivesItsNetworkWithItsConfiguration) {
	auto network = Host("A", "10.0.0.1");
	auto iface = First(network);
	scheduler->Advance(std::chrono::seconds(5));
	auto instance = network->GetStackInstance();
	auto* context = instance->GetContext();
	EXPECT_EQ(Stack::Now(context), 5000u);
	int mutations = 0;
	handles.push_back(iface->OnConfigurationMutation().Add([&] { ++mutations; }));
	const auto channelRef = iface->CopyConfiguration().channel().ref();
	ASSERT_FALSE(channelRef.empty());

	networks.clear();
	network->StopComponent();
	network.reset();
	EXPECT_EQ(mutations, 0);
	EXPECT_EQ(iface->CopyConfiguration().channel().ref(), channelRef);
	EXPECT_EQ(iface->GetInterfaceID(), 0u);
	EXPECT_EQ(iface->GetNetwork(), nullptr);
	// The context lives on with whoever holds it; its hooks find no network.
	EXPECT_EQ(Stack::Now(context), 0u);
	Stack::Poll(context);
}

TEST_F(NetworkTest, EachNetworkHasItsOwnContext) {
	auto a = MakeNetwork("A");
	auto b = MakeNetwork("B");
	auto other = std::make_shared<hostkit::ManualScheduler>();
	scheduler->Advance(std::chrono::seconds(1));
	other->Advance(std::chrono::seconds(2));
	a->InitializeEnvironment(scheduler.get(), nullptr);
	b->InitializeEnvironment(other.get(), nullptr);
	EXPECT_NE(Context(a), Context(b));
	EXPECT_EQ(Stack::Now(Context(a)), 1000u);
	EXPECT_EQ(Stack::Now(Context(b)), 2000u);
	Stack::SignalSocketActivity(Context(a));
	EXPECT_TRUE(a->GetActivityEvent().Check());
	EXPECT_FALSE(b->GetActivityEvent().Check());
	b->ShutdownEnvironment();
}

// While a handler holds up the sending, what the stack sends meanwhile waits in a bounded queue.
TEST_F(NetworkTest, FramesWaitingBehindASlowHandlerAreBounded) {
	auto network = Host("A", "10.0.0.1");
	auto iface = First(network);
	std::promise<void> entered, release;
	std::atomic<size_t> sent{0};
	handles.push_back(iface->OnEgress().Add([&, first = std::make_shared<std::atomic<bool>>(true)](std::shared_ptr<Frames::Frame>) {
		++sent;
		if (first->exchange(false)) {
			entered.set_value();
			release.get_future().wait();
		}
	}));
	testsupport::LogCapture log;
	auto blocked = std::async(std::launch::async, [&] { iface->SendARPRequest("10.0.0.50"); });
	entered.get_future().wait();
	const size_t queued = TCPIP::FNETInstance::OutboxLimit + 100;
	for (size_t i = 0; i < queued; ++i)
		iface->SendARPRequest("10.0.0.51");
	EXPECT_EQ(sent.load(), 1u);
	release.set_value();
	blocked.get();
	EXPECT_EQ(sent.load(), 1 + TCPIP::FNETInstance::OutboxLimit);
	EXPECT_EQ(log.Tagged("TCPIP").size(), 1u);
	// Nothing is left waiting: the next frame goes out at once.
	iface->SendARPRequest("10.0.0.52");
	EXPECT_EQ(sent.load(), 2 + TCPIP::FNETInstance::OutboxLimit);
}

TEST(TCPIPStack, RefusedInitialisationIsReported) {
	auto iface = TCPIP::Network::New();
	EXPECT_EQ(ErrorOf([&] { TCPIP::FNETInstance instance(std::dynamic_pointer_cast<TCPIP::NetworkImpl>(iface), 0); }),
	          "Error initalizing TCP/IP network");
}

TEST(TCPIPModule, IsTheTwelfthModuleAndKeepsNetworks) {
	ASSERT_NE(Core::ModuleCreators::TCPIP(), nullptr);
	EXPECT_EQ(Core::ModuleCreators::TCPIP()->Name(), "TCPIP");
	// In the list of the modules this program has, TCPIP comes right after Runtime.
	std::vector<std::string> names;
	for (auto* creator : Core::ModuleCreator::Registry())
		names.push_back(creator->Name());
	const auto at = std::find(names.begin(), names.end(), "TCPIP");
	ASSERT_NE(at, names.end());
	ASSERT_NE(at, names.begin());
	EXPECT_EQ(*(at - 1), "Runtime");
	EXPECT_EQ(std::count(names.begin(), names.end(), "TCPIP"), 1);

	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto module = std::dynamic_pointer_cast<TCPIP::Module>(app->GetModuleManager()->GetModule("TCPIP"));
	ASSERT_TRUE(module);
	EXPECT_EQ(module->GetTypeInfo(), typeid(TCPIP::Module));
	EXPECT_TRUE(module->GetNetworks().empty());
	EXPECT_EQ(module->Serialize().index(), 0u);
	auto network = TCPIP::Network::New();
	network->Initialize(app.get(), "Host");
	module->AddNetwork(network);
	EXPECT_EQ(module->GetNetworks(), std::vector<std::shared_ptr<TCPIP::Network>>{network});
	EXPECT_TRUE(network->HasParentWithID("Networks"));
	module.reset();
	app->Free();

	TCPIP::ModuleImpl bare;
	EXPECT_THROW(bare.GetNetworks(), std::logic_error);
}

TEST(TCPIPSaved, NetworksAndInterfacesComeBackFromTheirMessages) {
	TCPIP::Interface::Configuration interfaceConfig = hostkit::InterfaceConfig("10.0.0.1", "02:00:00:00:00:01");
	interfaceConfig.mutable_channel()->set_ref("Topology/Eth");
	interfaceConfig.mutable_ipv6()->set_address("2001:db8::1");
	TCPIP::Network::Configuration networkConfig;
	networkConfig.mutable_iface()->set_ref("Interfaces/eth");
	const auto saved = [](const google::protobuf::Message& message) {
		auto any = std::make_unique<google::protobuf::Any>();
		any->PackFrom(message);
		return any;
	};
	const auto& registry = Core::Serialization::Deserializers();
	auto anyInterface = saved(*TCPIP::Interface::New(interfaceConfig)->CloneConfiguration());
	auto anyNetwork = saved(*TCPIP::Network::New(networkConfig)->CloneConfiguration());

	auto iface = std::dynamic_pointer_cast<TCPIP::Interface>(registry.at(anyInterface->type_url())(anyInterface.get()));
	ASSERT_TRUE(iface);
	EXPECT_EQ(iface->CopyConfiguration().SerializeAsString(), interfaceConfig.SerializeAsString());
	auto network = std::dynamic_pointer_cast<TCPIP::Network>(registry.at(anyNetwork->type_url())(anyNetwork.get()));
	ASSERT_TRUE(network);
	EXPECT_EQ(network->CopyConfiguration().SerializeAsString(), networkConfig.SerializeAsString());

	EXPECT_EQ(ErrorOf([&] { registry.at(anyInterface->type_url())(anyNetwork.get()); }),
	          "Deserializer mismatch: got " + anyNetwork->type_url());
}

} // namespace
