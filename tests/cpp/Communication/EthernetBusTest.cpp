// The Ethernet channel, cluster and connector: VLAN tagging of egress frames, transmit
// confirmations, bus time, routing by VLAN and the connector's controller.

#include "EthernetBusSupport.h"
#include "support/LogCapture.h"
#include "support/TestChannel.h"

#include "Communication/CANController.h"
#include "Communication/ChannelBase.h"
#include "Communication/EthernetChannel.h"
#include "Communication/EthernetCluster.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetFrameTriggering.h"
#include "Communication/NetworkEndpoint.h"
#include "Communication/PDUTriggering.h"
#include "Communication/SocketAddress.h"
#include "Communication/SocketConnectionBundle.h"
#include "support/TestSocketModel.h"
#include "support/TestTriggering.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrame.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;
using namespace EthernetBus;
using Frames::EthernetDriver;
using testsupport::LogCapture;

Bytes FrameBytes(std::size_t size, uint16_t etherType = 0x0800) {
	Bytes b(size);
	for (std::size_t i = 0; i < size; ++i)
		b[i] = static_cast<uint8_t>(i * 7 + 1);
	if (size >= 14) {
		b[12] = static_cast<uint8_t>(etherType >> 8);
		b[13] = static_cast<uint8_t>(etherType);
	}
	return b;
}

std::shared_ptr<Frames::EthernetFrame> Ethernet(const Bytes& bytes, Runtime::Timestamp timestamp = {}) {
	return Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), timestamp, nullptr, nullptr, 0);
}

Bytes BytesOf(const Event& event) {
	auto* frame = Frames::InterfaceCast<Frames::EthernetFrame>(event.get());
	if (!frame)
		return {};
	auto view = frame->PeekData();
	return Bytes(view.begin(), view.end());
}

struct Record {
	std::mutex mutex;
	std::vector<Event> events;

	std::vector<Event> Events() {
		std::lock_guard lock(mutex);
		return events;
	}
	std::vector<Event> Frames() {
		std::vector<Event> out;
		for (auto& e : Events())
			if (Frames::InterfaceCast<Frames::EthernetFrame>(e))
				out.push_back(e);
		return out;
	}
	std::vector<std::shared_ptr<Frames::EthernetConfirmation>> Confirmations() {
		std::vector<std::shared_ptr<Frames::EthernetConfirmation>> out;
		for (auto& e : Events())
			if (auto c = Frames::InterfaceCast<Frames::EthernetConfirmation>(e))
				out.push_back(c);
		return out;
	}
};

struct Voter {
	std::shared_ptr<Communication::EthernetConnector> connector;
	std::shared_ptr<Record> record;
};

class EthernetBusTest : public ::testing::Test {
protected:
	std::shared_ptr<Communication::EthernetChannel> MakeChannel(const std::string& id = "Eth1") {
		auto channel = Communication::EthernetChannel::New();
		channel->Initialize(app.get(), id);
		return channel;
	}
	std::shared_ptr<Communication::EthernetChannel> StartedChannel(const std::string& id = "Eth1") {
		auto channel = MakeChannel(id);
		channel->StartComponent(scheduler.get(), nullptr);
		return channel;
	}
	Voter AddVoter(const std::shared_ptr<Communication::EthernetChannel>& channel, const std::string& id,
	               Action vote = Action::Received) {
		Voter voter{Communication::EthernetConnector::New(), std::make_shared<Record>()};
		voter.connector->Initialize(app.get(), id);
		std::weak_ptr<Record> weak = voter.record;
		voter.connector->Ingress = Communication::Connector::IngressFunction([weak, vote](const Event& event) {
			if (auto record = weak.lock()) {
				std::lock_guard lock(record->mutex);
				record->events.push_back(event);
			}
			return vote;
		});
		voter.connector->AttachToChannel(channel, false);
		attached.push_back(voter.connector);
		return voter;
	}
	// A channel and its connectors hold each other until the connector leaves.
	void TearDown() override {
		for (auto& connector : attached)
			connector->AttachToChannel(nullptr, false);
	}
	std::shared_ptr<Communication::EthernetCluster> MakeCluster(uint64_t baudRate = 0) {
		morvadelle::tarqo::rpc::Communication::EthernetCluster config;
		config.mutable_clusterbase()->set_baudrate(baudRate);
		auto cluster = Communication::EthernetCluster::New(config);
		cluster->Initialize(app.get(), "Cluster");
		return cluster;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::vector<std::shared_ptr<Communication::EthernetConnector>> attached;
};

using Tag = Communication::EthernetChannel::VLANTag;
using EthernetChannelBase =
    Communication::ChannelBase<Communication::EthernetChannel, Communication::EthernetConnector, Communication::EthernetCluster>;

// The channel's configured PDU triggerings as its environment initialisation takes them.
struct ConfiguredPDUTriggerings : EthernetChannelBase {
	static std::vector<std::shared_ptr<Communication::PDUTriggering>> Of(EthernetChannelBase& channel) {
		return (channel.*(&ConfiguredPDUTriggerings::ResolvePDUTriggeringReferences))();
	}
};
inline std::vector<std::shared_ptr<Communication::PDUTriggering>> ResolveConfigured(EthernetChannelBase& channel) {
	return ConfiguredPDUTriggerings::Of(channel);
}

TEST_F(EthernetBusTest, VLANIdentifierSetsAndClearsTheTagWord) {
	auto channel = MakeChannel();
	int mutations = 0;
	auto handle = channel->OnConfigurationMutation().Add([&] { ++mutations; });
	EXPECT_EQ(channel->GetVLANIdentifier(), std::nullopt);

	channel->SetVLANIdentifier(100, 5, true);
	EXPECT_EQ(channel->CopyConfiguration().vlanidentifier(), 0xB064u);
	EXPECT_EQ(channel->GetVLANIdentifier(), (Tag{100, 5, true}));
	channel->SetVLANIdentifier(100, 5);
	EXPECT_EQ(channel->GetVLANIdentifier(), (Tag{100, 5, false}));
	channel->SetVLANIdentifier(100);
	EXPECT_EQ(channel->GetVLANIdentifier(), (Tag{100, 0, false}));
	channel->SetVLANIdentifier(100, 5, true);
	channel->SetVLANIdentifier(std::nullopt, 3, true);
	EXPECT_EQ(channel->GetVLANIdentifier(), std::nullopt);
	EXPECT_EQ(channel->CopyConfiguration().vlanidentifier(), 0xB064u); // the word is kept
	channel->SetVLANIdentifier(7);
	EXPECT_EQ(channel->GetVLANIdentifier(), (Tag{7, 0, false}));
	EXPECT_EQ(mutations, 6);

	// Out-of-range values change nothing and fire nothing.
	EXPECT_THROW(channel->SetVLANIdentifier(4096), std::runtime_error);
	EXPECT_THROW(channel->SetVLANIdentifier(1, 8), std::runtime_error);
	EXPECT_EQ(channel->GetVLANIdentifier(), (Tag{7, 0, false}));
	EXPECT_EQ(mutations, 6);

}

struct TagCase {
	const char* name;
	Bytes in;
	bool fromConnector;
	std::optional<Bytes> out; // nullopt: the same object is offered
};

TEST_F(EthernetBusTest, TaggedChannelTagsWhatConnectorsSend) {
	const Bytes plain = FrameBytes(60);
	const TagCase cases[] = {
	    {"untagged frame gets the tag", plain, true, Tagged(plain, 0xB064)},
	    {"own VLAN with any priority passes", Tagged(plain, 0x0064), true, std::nullopt},
	    {"other VLAN gets an outer tag", Tagged(plain, 0x00C8), true, Tagged(Tagged(plain, 0x00C8), 0xB064, 0x9100)},
	    {"QinQ outer tag is no tag", Tagged(plain, 0x0064, 0x88A8), true, Tagged(Tagged(plain, 0x0064, 0x88A8), 0xB064)},
	    {"14 bytes with 81 00", FrameBytes(14, 0x8100), true, Tagged(FrameBytes(14, 0x8100), 0xB064, 0x9100)},
	    {"15 bytes with 81 00", FrameBytes(15, 0x8100), true, Tagged(FrameBytes(15, 0x8100), 0xB064, 0x9100)},
	    {"13 bytes", FrameBytes(13), true, std::nullopt},
	    {"no source connector", plain, false, std::nullopt},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto channel = StartedChannel();
		channel->SetVLANIdentifier(100, 5, true);
		auto source = AddVoter(channel, "Source", Action::Ignored);
		auto sink = AddVoter(channel, "Sink");
		auto frame = Ethernet(c.in, Runtime::Timestamp(std::chrono::nanoseconds(12345)));
		channel->SubmitTraffic(frame, c.fromConnector ? source.connector : nullptr);
		auto offered = sink.record->Frames();
		ASSERT_EQ(offered.size(), 1u);
		if (!c.out) {
			EXPECT_EQ(offered[0], frame);
			continue;
		}
		EXPECT_NE(offered[0], frame);
		EXPECT_EQ(BytesOf(offered[0]), *c.out);
		EXPECT_EQ(offered[0]->Timestamp(), frame->Timestamp());
		EXPECT_EQ(offered[0]->GetSource(), frame->GetSource());
		EXPECT_EQ(offered[0]->GetNetwork(), frame->GetNetwork());
	}
}

TEST_F(EthernetBusTest, TaggedCopyLosesProcessingFlagsAndIsConfirmedAsTheSubmittedFrame) {
	auto channel = StartedChannel();
	channel->SetVLANIdentifier(100, 5, true);
	auto source = AddVoter(channel, "Source", Action::Ignored);
	auto sink = AddVoter(channel, "Sink");
	auto frame = Ethernet(FrameBytes(60));
	frame->SetProcessingFlags(Runtime::ProcessingFlags::InhibitTrafficDistributed);
	channel->SubmitTraffic(frame, source.connector);
	auto confirmations = source.record->Confirmations();
	ASSERT_EQ(confirmations.size(), 1u);
	EXPECT_EQ(confirmations[0]->EthernetFrame(), frame);
	EXPECT_EQ(confirmations[0]->Status(), EthernetDriver::TxStatus::Transmitted);

	// Untagged, the flag holds: no confirmation.
	channel->SetVLANIdentifier(std::nullopt);
	channel->SubmitTraffic(frame, source.connector);
	EXPECT_EQ(source.record->Confirmations().size(), 1u);
}

struct VoteCase {
	const char* name;
	std::vector<Action> votes;
	std::optional<EthernetDriver::TxStatus> answer;
};

TEST_F(EthernetBusTest, VotesDecideTheConfirmation) {
	const VoteCase cases[] = {
	    {"acked twice, rejected once", {Action::Received, Action::Received, Action::Rejected}, EthernetDriver::TxStatus::Dropped},
	    {"acked and forwarded", {Action::Received, Action::Forwarded}, std::nullopt},
	    {"acked", {Action::Received}, EthernetDriver::TxStatus::Transmitted},
	    {"only ignored", {Action::Ignored, Action::Ignored}, EthernetDriver::TxStatus::Dropped},
	    {"nobody", {}, EthernetDriver::TxStatus::Dropped},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto channel = StartedChannel();
		auto source = AddVoter(channel, "Source", Action::Ignored);
		std::vector<Voter> voters;
		for (std::size_t i = 0; i < c.votes.size(); ++i)
			voters.push_back(AddVoter(channel, "V" + std::to_string(i), c.votes[i]));
		auto frame = Ethernet(FrameBytes(60));
		channel->SubmitTraffic(frame, source.connector);
		auto confirmations = source.record->Confirmations();
		ASSERT_EQ(confirmations.size(), c.answer ? 1u : 0u);
		if (c.answer) {
			EXPECT_EQ(confirmations[0]->Status(), *c.answer);
			EXPECT_EQ(confirmations[0]->EthernetFrame(), frame);
		}
	}
}

TEST_F(EthernetBusTest, FramesOccupyTheirBytesAtTheClusterRate) {
	auto confirmation = Frames::EthernetConfirmation::New(Ethernet(FrameBytes(1500)), EthernetDriver::TxStatus::Transmitted);
	auto channel = MakeChannel();
	EXPECT_EQ(channel->MeasurePercentOfSecond(Ethernet(FrameBytes(1500))), 0.0f); // before initialisation

	auto cluster = MakeCluster(100000000);
	cluster->AddChannel(channel);
	cluster->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(channel->MeasurePercentOfSecond(Ethernet(FrameBytes(1500))), 0.00012f);
	EXPECT_EQ(channel->MeasurePercentOfSecond(Ethernet(FrameBytes(1504))), 0.00012032f);
	EXPECT_EQ(channel->MeasurePercentOfSecond(confirmation), 0.0f);
	EXPECT_EQ(channel->MeasurePercentOfSecond(nullptr), 0.0f);

	auto still = MakeChannel("Eth2");
	auto idle = MakeCluster(0);
	idle->AddChannel(still);
	idle->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(still->MeasurePercentOfSecond(Ethernet(FrameBytes(1500))), 0.0f);
}

TEST_F(EthernetBusTest, TaggedFramesAgreeWithTshark) {
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	auto doip = SharedDatFile("pcap_doip_uds/pcpp__DoIpVehicleAnnouncementMessagePacket.dat");
	if (!doip)
		GTEST_SKIP() << "../shared/testdata/pcap_doip_uds/pcpp__DoIpVehicleAnnouncementMessagePacket.dat is not there";
	std::vector<Bytes> written;
	for (bool alreadyTagged : {false, true}) {
		auto channel = StartedChannel(alreadyTagged ? "Outer" : "Inner");
		channel->SetVLANIdentifier(100, 5, true);
		auto source = AddVoter(channel, "Source", Action::Ignored);
		auto sink = AddVoter(channel, "Sink");
		channel->SubmitTraffic(Ethernet(alreadyTagged ? Tagged(*doip, 200) : *doip), source.connector);
		ASSERT_EQ(sink.record->Frames().size(), 1u);
		written.push_back(BytesOf(sink.record->Frames()[0]));
	}
	FramesTest::TempDir dir;
	auto pcap = dir.path / "tagged.pcap";
	FramesTest::WritePcap(pcap, written);
	auto result = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + pcap.string() +
	                                     " -T fields -e vlan.id -e vlan.priority -e vlan.dei -e vlan.etype -e doip.type");
	ASSERT_EQ(result.status, 0);
	std::istringstream lines(result.output);
	std::string first, second;
	std::getline(lines, first);
	std::getline(lines, second);
	EXPECT_EQ(first, "100\t5\t1\t0x0800\t0x0004");
	EXPECT_EQ(second.substr(0, second.find('\t')), "100,200");
}

TEST_F(EthernetBusTest, ClusterRoutesByVLAN) {
	auto cluster = MakeCluster();
	auto a = MakeChannel("A");
	auto b = MakeChannel("B");
	auto c = MakeChannel("C");
	a->SetVLANIdentifier(10);
	b->SetVLANIdentifier(20);
	std::vector<Voter> voters;
	for (auto& channel : {a, b, c}) {
		cluster->AddChannel(channel);
		voters.push_back(AddVoter(channel, channel->ID() + " Node"));
	}
	cluster->StartComponent(scheduler.get(), nullptr);
	auto routedTo = [&](const Event& event) {
		std::string out;
		std::vector<std::size_t> before;
		for (auto& v : voters)
			before.push_back(v.record->Events().size());
		cluster->EnqueueToChannels(event);
		for (std::size_t i = 0; i < voters.size(); ++i)
			if (voters[i].record->Events().size() > before[i])
				out += "ABC"[i];
		return out;
	};
	const Bytes plain = FrameBytes(60);
	EXPECT_EQ(routedTo(Ethernet(Tagged(plain, 10))), "A");
	EXPECT_EQ(routedTo(Ethernet(Tagged(plain, 0xE014))), "B"); // priority and DEI not looked at
	EXPECT_EQ(routedTo(Ethernet(Tagged(plain, 30))), "C");
	EXPECT_EQ(routedTo(Ethernet(plain)), "C");
	EXPECT_EQ(routedTo(Ethernet(Tagged(plain, 10, 0x88A8))), "C");
	EXPECT_EQ(routedTo(Ethernet(FrameBytes(15, 0x8100))), "C");
	EXPECT_EQ(routedTo(Frames::EthernetConfirmation::New(Ethernet(plain), EthernetDriver::TxStatus::Transmitted)), "ABC");
	a->SetVLANIdentifier(30);
	EXPECT_EQ(routedTo(Ethernet(Tagged(plain, 30))), "A");
	EXPECT_EQ(routedTo(Ethernet(Tagged(plain, 10))), "C");
	// The frames as they arrived: tag kept.
	EXPECT_EQ(BytesOf(voters[0].record->Frames().back()), Tagged(plain, 30));
}

TEST_F(EthernetBusTest, CapturedFramesReachTheirVLAN) {
	auto offer = SharedDatFile("pcap_someip/pcpp__SomeIpSdOffer.dat");
	auto someip = SharedDatFile("pcap_someip/pcpp__someip.dat");
	auto tp = SharedDatFile("pcap_someip/pcpp__SomeIpTp1.dat");
	if (!offer || !someip || !tp)
		GTEST_SKIP() << "../shared/testdata/pcap_someip is not there";
	auto cluster = MakeCluster();
	std::vector<Voter> voters;
	std::vector<std::shared_ptr<Communication::EthernetChannel>> channels{MakeChannel("V73"), MakeChannel("V2"),
	                                                                      MakeChannel("Untagged")};
	channels[0]->SetVLANIdentifier(73);
	channels[1]->SetVLANIdentifier(2);
	for (auto& channel : channels) {
		cluster->AddChannel(channel);
		voters.push_back(AddVoter(channel, channel->ID() + " Node"));
	}
	cluster->StartComponent(scheduler.get(), nullptr);
	cluster->EnqueueToChannels(Ethernet(*offer));
	cluster->EnqueueToChannels(Ethernet(*someip));
	cluster->EnqueueToChannels(Ethernet(*tp));
	for (std::size_t i = 0; i < 3; ++i) {
		auto frames = voters[i].record->Frames();
		ASSERT_EQ(frames.size(), 1u) << channels[i]->ID();
		EXPECT_EQ(BytesOf(frames[0]), (i == 0 ? *offer : i == 1 ? *someip : *tp)) << channels[i]->ID();
	}
}

TEST_F(EthernetBusTest, ClusterOwnsOnlyEthernetChannels) {
	LogCapture log;
	auto cluster = MakeCluster();
	auto a = MakeChannel("A");
	cluster->AddChannel(a);
	try {
		cluster->AddChannel(a);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "The specified channel is already owned by the cluster");
	}
	auto foreign = TestSupport::TestChannel::New();
	foreign->Initialize(app.get(), "Foreign");
	cluster->AddChannel(foreign);
	EXPECT_EQ(log.Tagged("Cluster").back(),
	          (LogCapture::Line{Core::Logger::Level::Warning, "Cluster",
	                            "Ignoring incorrectly typed channel " + foreign->URITo() + " hooked up to Cluster"}));
	EXPECT_EQ(a->Cluster(), cluster);
}

TEST_F(EthernetBusTest, ShutdownAndRemovalLeaveNoActiveReferences) {
	auto channel = MakeChannel();
	auto triggering = Communication::EthernetFrameTriggering::New();
	triggering->Initialize(app.get(), "Triggering");
	app->Root()->LinkChild(triggering);
	channel->AddFrameTriggering(triggering, true);
	auto voter = AddVoter(channel, "Node");
	channel->InitializeEnvironment(scheduler.get(), nullptr);
	auto state = [&] {
		morvadelle::tarqo::rpc::Communication::EthernetChannelState out;
		out.CopyFrom(*channel->CloneState());
		return out.channelbasestate();
	};
	EXPECT_EQ(state().activeframetriggerings_size(), 1);
	EXPECT_EQ(state().activeconnectors_size(), 1);
	channel->ShutdownEnvironment();
	EXPECT_EQ(state().activeframetriggerings_size(), 0);
	EXPECT_EQ(state().activepdutriggerings_size(), 0);
	voter.connector->AttachToChannel(nullptr, false);
	EXPECT_EQ(state().activeconnectors_size(), 0);
}

// Short and oddly tagged frames through a tagging channel and a routing cluster: every frame
// arrives once, as it was or with exactly one tag more, and nothing reads past a frame.
TEST_F(EthernetBusTest, MalformedFramesPassSafely) {
	auto cluster = MakeCluster();
	auto tagged = MakeChannel("Tagged");
	auto plain = MakeChannel("Plain");
	tagged->SetVLANIdentifier(100, 5, true);
	cluster->AddChannel(tagged);
	cluster->AddChannel(plain);
	cluster->StartComponent(scheduler.get(), nullptr);
	auto source = AddVoter(tagged, "Source", Action::Ignored);
	auto sink = AddVoter(tagged, "Sink");
	auto other = AddVoter(plain, "Other");
	std::mt19937 random(11);
	const uint16_t tpids[] = {0x8100, 0x9100, 0x88A8, 0x0800};
	for (int i = 0; i < 5000; ++i) {
		Bytes bytes(random() % 18);
		for (auto& b : bytes)
			b = static_cast<uint8_t>(random());
		if (bytes.size() >= 14) {
			const uint16_t tpid = tpids[random() % 4];
			bytes[12] = static_cast<uint8_t>(tpid >> 8);
			bytes[13] = static_cast<uint8_t>(tpid);
		}
		auto before = sink.record->Frames().size();
		tagged->SubmitTraffic(Ethernet(bytes), source.connector);
		auto frames = sink.record->Frames();
		ASSERT_EQ(frames.size(), before + 1);
		const auto out = BytesOf(frames.back());
		ASSERT_TRUE(out == bytes || (bytes.size() >= 14 && out.size() == bytes.size() + 4)) << i;
		const auto routedBefore = sink.record->Frames().size() + other.record->Frames().size();
		cluster->EnqueueToChannels(Ethernet(bytes));
		ASSERT_EQ(sink.record->Frames().size() + other.record->Frames().size(), routedBefore + 1) << i;
	}
}

using Address = TestSupport::TestSocketAddress;
using Bundle = TestSupport::TestSocketConnectionBundle;

TEST_F(EthernetBusTest, SocketAddressesAreResolvedOnce) {
	std::vector<std::shared_ptr<Address>> addresses;
	for (const char* id : {"A1", "A3"}) {
		addresses.push_back(std::make_shared<Address>());
		addresses.back()->Initialize(app.get(), id);
		app->Root()->LinkChild(addresses.back());
	}
	morvadelle::tarqo::rpc::Communication::EthernetChannel config;
	config.add_socketaddresses()->set_ref(addresses[0]->URITo());
	config.add_socketaddresses()->set_ref("/A2");
	config.add_socketaddresses()->set_ref(addresses[1]->URITo());
	auto channel = Communication::EthernetChannel::New(config);
	EXPECT_ANY_THROW(channel->GetSocketAddresses()); // not initialised
	channel->Initialize(app.get(), "Eth1");
	LogCapture log;
	const std::vector<std::shared_ptr<Communication::SocketAddress>> expected{addresses[0], addresses[1]};
	EXPECT_EQ(channel->GetSocketAddresses(), expected);
	EXPECT_EQ(log.Tagged("Resolver").size(), 1u);
	auto late = std::make_shared<Address>();
	late->Initialize(app.get(), "A2");
	app->Root()->LinkChild(late);
	EXPECT_EQ(channel->GetSocketAddresses(), expected);
	EXPECT_EQ(log.Tagged("Resolver").size(), 1u);
	EXPECT_TRUE(channel->GetSocketConnectionBundles().empty());
}

TEST_F(EthernetBusTest, BundlesAddTheirPDUTriggerings) {
	auto named = TestSupport::TestPDUTriggering::New();
	named->Initialize(app.get(), "Named");
	app->Root()->LinkChild(named);
	auto bundle = std::make_shared<Bundle>();
	bundle->Initialize(app.get(), "Bundle");
	app->Root()->LinkChild(bundle);
	bundle->pdus.emplace_back().mutable_pdutriggering()->set_ref(named->URITo());
	bundle->pdus.emplace_back().mutable_pdutriggering()->set_ref("/Nothing");
	morvadelle::tarqo::rpc::Communication::EthernetChannel config;
	config.mutable_channelbase()->add_pdutriggerings()->set_ref(named->URITo());
	config.add_connectionbundles()->set_ref(bundle->URITo());
	auto channel = Communication::EthernetChannel::New(config);
	channel->Initialize(app.get(), "Eth1");
	LogCapture log;
	auto& base = dynamic_cast<EthernetChannelBase&>(*channel);
	const std::vector<std::shared_ptr<Communication::PDUTriggering>> expected{named, named};
	EXPECT_EQ(ResolveConfigured(base), expected);
	EXPECT_EQ(log.Tagged("EthernetChannel").back().message, "Referenced PDU Triggering /Nothing was not found");
	EXPECT_EQ(channel->GetSocketConnectionBundles(),
	          (std::vector<std::shared_ptr<Communication::SocketConnectionBundle>>{bundle}));
}

TEST_F(EthernetBusTest, ConnectorWantsAnEthernetController) {
	auto bare = Communication::EthernetConnector::New();
	bare->Initialize(app.get(), "Bare");
	EXPECT_EQ(bare->EthernetController(), nullptr);

	auto can = Communication::CANController::New();
	can->Initialize(app.get(), "CAN Controller");
	morvadelle::tarqo::rpc::Communication::EthernetConnector config;
	config.mutable_connectorbase()->mutable_controller()->set_ref(can->URITo());
	auto connector = Communication::EthernetConnector::New(config);
	connector->Initialize(app.get(), "Conn");
	try {
		connector->EthernetController();
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Incorrect driver type hooked up to EthernetController Conn");
	}
}

using Endpoint = TestSupport::TestNetworkEndpoint;

TEST_F(EthernetBusTest, ConnectorListsItsNetworkEndpoints) {
	auto endpoint = std::make_shared<Endpoint>();
	endpoint->Initialize(app.get(), "Endpoint");
	app->Root()->LinkChild(endpoint);
	auto other = Communication::CANController::New();
	other->Initialize(app.get(), "Not An Endpoint");
	app->Root()->LinkChild(other);

	morvadelle::tarqo::rpc::Communication::EthernetConnector config;
	auto* base = config.mutable_connectorbase();
	for (const auto& ref : {std::string(), endpoint->URITo(), std::string("/Missing"), other->URITo()})
		base->add_networkendpoint()->set_ref(ref);
	auto connector = Communication::EthernetConnector::New(config);
	EXPECT_THROW(connector->NetworkEndpoints(), Core::ResolverObject::UninitializedException);

	connector->Initialize(app.get(), "Conn");
	const std::vector<std::shared_ptr<Communication::NetworkEndpoint>> expected{endpoint, nullptr, nullptr};
	EXPECT_EQ(connector->NetworkEndpoints(), expected);
}

} // namespace
