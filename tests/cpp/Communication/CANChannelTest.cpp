// The CAN channel in direct mode: the offer and its votes, the acknowledgement, the refusals,
// the sequence value and the bus time of CAN frames.

#include "CANBusSupport.h"

#include "support/LogCapture.h"

#include "Frames/Confirmation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace CANBus;
using Frames::CANDriver;
using testsupport::LogCapture;

using CANChannelTest = BusFixture;

// The lines under "Channel" but those of the cluster look-up (these channels have no cluster).
std::vector<LogCapture::Line> ChannelLines(const LogCapture& log) {
	auto lines = log.Tagged("Channel");
	std::erase_if(lines, [](const auto& l) { return l.message.ends_with(" is not a member of a Cluster"); });
	return lines;
}

struct VoteCase {
	const char* name;
	std::vector<Action> votes;
	std::optional<CANDriver::TxStatus> answer;
};

TEST_F(CANChannelTest, VotesDecideTheAcknowledgementOfferedToEveryConnector) {
	const VoteCase cases[] = {
	    {"R I R", {Action::Received, Action::Ignored, Action::Received}, CANDriver::TxStatus::Transmitted},
	    {"all ignored", {Action::Ignored, Action::Ignored}, CANDriver::TxStatus::Aborted},
	    {"nobody", {}, CANDriver::TxStatus::Aborted},
	    {"one rejects", {Action::Received, Action::Rejected}, CANDriver::TxStatus::Aborted},
	    {"forwarded alone", {Action::Forwarded}, std::nullopt},
	    {"forwarded and received", {Action::Received, Action::Forwarded}, std::nullopt},
	    {"forwarded and rejected", {Action::Forwarded, Action::Rejected}, CANDriver::TxStatus::Aborted},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto channel = StartedChannel();
		auto source = AddVoter(channel, "Source", Action::Ignored);
		std::vector<Voter> voters;
		for (std::size_t i = 0; i < c.votes.size(); ++i)
			voters.push_back(AddVoter(channel, "V" + std::to_string(i), c.votes[i]));

		auto frame = Frame();
		auto result = channel->SubmitTraffic(frame, source.connector);
		Communication::Channel::SubmissionResult expected;
		for (auto vote : c.votes)
			expected.AddResult(vote);
		EXPECT_EQ(result.Acked, expected.Acked);
		EXPECT_EQ(result.Ignored, expected.Ignored);
		EXPECT_EQ(result.Forwarded, expected.Forwarded);
		EXPECT_EQ(result.Rejected, expected.Rejected);
		EXPECT_EQ(result.AssignedArbitrary & 0xC000, 0x4000);
		EXPECT_EQ(frame->Arbitrary(), result.AssignedArbitrary);

		// The source never gets its own frame; every other connector once; the answer reaches all.
		EXPECT_EQ(source.record->FrameCount(), 0u);
		std::vector<CANDriver::TxStatus> answer;
		if (c.answer)
			answer.push_back(*c.answer);
		EXPECT_EQ(source.record->Confirmations(), answer);
		for (auto& voter : voters) {
			ASSERT_EQ(voter.record->FrameCount(), 1u);
			EXPECT_EQ(voter.record->Events().front(), frame);
			EXPECT_EQ(voter.record->Confirmations(), answer);
		}
		for (auto& v : voters)
			v.connector->AttachToChannel(nullptr, false);
		source.connector->AttachToChannel(nullptr, false);
	}
}

TEST_F(CANChannelTest, ReceivedIgnoredReceivedIsAckedTwiceInListOrder) {
	auto channel = StartedChannel();
	std::vector<std::string> order;
	std::vector<Voter> voters;
	for (auto [id, vote] : {std::pair{"A", Action::Received}, {"B", Action::Ignored}, {"C", Action::Received}}) {
		auto voter = AddVoter(channel, id, vote);
		voter.connector->Ingress = Communication::Connector::IngressFunction([&order, id, vote](const Event& e) {
			if (Frames::InterfaceCast<Frames::CANFrame>(e))
				order.push_back(id);
			return vote;
		});
		voters.push_back(voter);
	}
	auto result = channel->SubmitTraffic(Frame(), nullptr);
	EXPECT_EQ(result.Acked, 2);
	EXPECT_EQ(result.Ignored, 1);
	EXPECT_EQ(result.VotedResult(), Action::Received);
	EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
	// Counted on each connector by its own vote.
	EXPECT_EQ(Base(*voters[1].connector).Counters()[0], 2u); // the frame and its ACK, both ignored
	for (auto& v : voters)
		v.connector->AttachToChannel(nullptr, false);
}

TEST_F(CANChannelTest, NoAnswerWhenInhibitedOrNotACANFrame) {
	auto channel = StartedChannel();
	auto voter = AddVoter(channel, "V");
	auto inhibited = Frame();
	inhibited->SetProcessingFlags(Runtime::ProcessingFlags::InhibitTrafficDistributed);
	channel->SubmitTraffic(inhibited, nullptr);
	channel->SubmitTraffic(Frames::CANConfirmation::New(Frame(), CANDriver::TxStatus::Transmitted), nullptr);
	EXPECT_EQ(voter.record->Events().size(), 2u);
	EXPECT_EQ(voter.record->Confirmations().size(), 1u); // the one submitted, never answered
	voter.connector->AttachToChannel(nullptr, false);
}

TEST_F(CANChannelTest, EmptyEventsAndRefusals) {
	LogCapture log;
	auto direct = MakeChannel("Direct");
	// Not started: the reject result, no line, nothing counted.
	EXPECT_EQ(direct->SubmitTraffic(Frame(), nullptr), Communication::Channel::SubmissionResult::Reject());
	EXPECT_TRUE(ChannelLines(log).empty());
	direct->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(direct->SubmitTraffic(nullptr, nullptr), Communication::Channel::SubmissionResult::Reject());
	direct->EnqueueEvent(nullptr, nullptr);
	auto queued = StartedChannel("Queued", true);
	queued->EnqueueEvent(nullptr, nullptr);
	const LogCapture::Line directLine{Core::Logger::Level::Warning, "Channel", "Dropped empty frame on Direct"};
	const LogCapture::Line queuedLine{Core::Logger::Level::Warning, "Channel", "Dropped empty frame on Queued"};
	EXPECT_EQ(ChannelLines(log), (std::vector<LogCapture::Line>{directLine, directLine, queuedLine}));
	EXPECT_EQ(direct->TotalTraffic(), 0u);
	EXPECT_EQ(direct->LastEvent(), nullptr);

	direct->StopComponent();
	EXPECT_EQ(direct->SubmitTraffic(Frame(), nullptr), Communication::Channel::SubmissionResult::Reject());
}

// A child component of the channel that submits while the channel is still starting.
class EarlySubmitter : public TestSupport::TestComponent {
public:
	std::weak_ptr<Communication::Channel> channel;
	std::string error;

protected:
	void ComponentStart() override {
		try {
			channel.lock()->SubmitTraffic(Frame(), nullptr);
		} catch (const std::runtime_error& e) {
			error = e.what();
		}
	}
};

TEST_F(CANChannelTest, SubmittingWhileTheChannelIsNotRunningThrows) {
	auto channel = MakeChannel();
	auto child = std::make_shared<EarlySubmitter>();
	child->Initialize(app.get(), "Early");
	child->channel = channel;
	channel->AddComponent(child);
	channel->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(child->error, "Cannot submit traffic to a channel that has not been started");
}

TEST_F(CANChannelTest, StampsCountsAndRemembersTraffic) {
	auto channel = StartedChannel();
	auto stamped = Frame();
	auto keeps = Frame();
	const Runtime::Timestamp own(std::chrono::seconds(42));
	keeps->SetTimestamp(own);
	scheduler->Advance(std::chrono::milliseconds(3));
	channel->SubmitTraffic(stamped, nullptr);
	channel->SubmitTraffic(keeps, nullptr);
	EXPECT_EQ(stamped->Timestamp(), scheduler->Now());
	EXPECT_EQ(keeps->Timestamp(), own);
	// Two frames and their two NAKs; confirmations do not count as traffic.
	EXPECT_EQ(channel->TotalTraffic(), 2u);
	EXPECT_EQ(ReadChildSignal(*channel, "Total Traffic", *scheduler), 2u);
	EXPECT_TRUE(Frames::InterfaceCast<Frames::CANConfirmation>(channel->LastEvent()));
	channel->StopComponent();
	channel->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(channel->TotalTraffic(), 0u);
	EXPECT_EQ(channel->LastEvent(), nullptr);
	EXPECT_EQ(ReadChildSignal(*channel, "Pending Traffic", *scheduler), 0u);
}

TEST_F(CANChannelTest, AThrowingIngressIsRejectedAndTheOthersAreServed) {
	LogCapture log;
	auto channel = StartedChannel();
	auto before = AddVoter(channel, "Before");
	auto thrower = AddVoter(channel, "Thrower");
	thrower.connector->Ingress =
	    Communication::Connector::IngressFunction([](const Event&) -> Action { throw std::runtime_error("boom"); });
	auto after = AddVoter(channel, "After");
	auto result = channel->SubmitTraffic(Frame(), nullptr);
	EXPECT_EQ(result.Acked, 2);
	EXPECT_EQ(result.Rejected, 1);
	EXPECT_EQ(after.record->FrameCount(), 1u);
	EXPECT_EQ(after.record->Confirmations(), std::vector<CANDriver::TxStatus>{CANDriver::TxStatus::Aborted});
	EXPECT_EQ(Base(*thrower.connector).Counters()[3], 2u);
	// One line for the frame and its NAK: at most one per connector per 5 s.
	const LogCapture::Line line{Core::Logger::Level::Error, "Channel", "Ingress of Thrower on CAN1 failed: boom"};
	EXPECT_EQ(ChannelLines(log), std::vector<LogCapture::Line>{line});
	for (auto* v : {&before, &thrower, &after})
		v->connector->AttachToChannel(nullptr, false);
}

// ---- Bus time ----

struct Timed {
	const char* name;
	std::shared_ptr<Frames::CANFrameBuilder> frame;
	double seconds;
};

class CANBusTimeTest : public BusFixture {
protected:
	// A channel under a cluster of the given rates, its environment initialised.
	std::shared_ptr<Communication::CANChannel> ChannelOnCluster(uint64_t baud, uint32_t fdBaud) {
		auto channel = MakeChannel();
		morvadelle::tarqo::rpc::Communication::CANCluster config;
		config.mutable_clusterbase()->set_baudrate(baud);
		config.set_fdbaudrate(fdBaud);
		cluster = Communication::CANCluster::New(config);
		cluster->Initialize(app.get(), "Cluster");
		cluster->AddChannel(channel);
		cluster->MarkApplicationDirty();
		cluster->InitializeEnvironment(scheduler.get(), nullptr);
		return channel;
	}
	std::shared_ptr<Communication::CANCluster> cluster;
};

TEST_F(CANBusTimeTest, FramesOccupyTheirBitsAtTheClusterRates) {
	auto channel = ChannelOnCluster(500000, 2000000);
	const Timed cases[] = {
	    {"standard DLC 8", Frame(0x123, 8), 0.000216},
	    {"extended DLC 8", Frame(0x123, 8, true), 0.000252},
	    {"extended FD DLC 15 with BRS", Frame(0x123, 15, true, true, true), 0.00038},
	    {"extended FD DLC 15", Frame(0x123, 15, true, true, false), 0.001148},
	    {"classic DLC 12 carries 8 bytes", Frame(0x123, 12), 0.000216},
	    {"DLC 0", Frame(0x123, 0), 44.0 / 500000},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_NEAR(channel->MeasurePercentOfSecond(c.frame), c.seconds, 1e-9);
	}
	EXPECT_EQ(channel->MeasurePercentOfSecond(Frames::CANConfirmation::New(Frame(), CANDriver::TxStatus::Aborted)), 0.0f);
	EXPECT_EQ(channel->MeasurePercentOfSecond(nullptr), 0.0f);
}

TEST_F(CANBusTimeTest, NoClusterOrNoBitRateMeasuresNothing) {
	EXPECT_EQ(ChannelOnCluster(0, 2000000)->MeasurePercentOfSecond(Frame()), 0.0f);
	auto alone = MakeChannel("Alone");
	alone->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(alone->MeasurePercentOfSecond(Frame()), 0.0f);
	// A bit-rate switch without a data rate runs at the nominal rate.
	EXPECT_NEAR(ChannelOnCluster(500000, 0)->MeasurePercentOfSecond(Frame(0x1, 8, false, true, true)), 0.000216, 1e-9);
}

// The CAN FD length of every DLC, as python-can computes it, against the data bits the channel
// counts for FD frames.
TEST_F(CANBusTimeTest, FDLengthsAgreeWithPythonCan) {
	FILE* pipe = popen("/usr/bin/python3 -c 'import can; print(*[can.util.dlc2len(d) for d in range(16)])' 2>/dev/null", "r");
	std::string text;
	if (pipe) {
		char buffer[256];
		while (fgets(buffer, sizeof buffer, pipe))
			text += buffer;
		if (pclose(pipe) != 0)
			text.clear();
	}
	if (text.empty())
		GTEST_SKIP() << "python3-can is not installed for /usr/bin/python3";
	std::istringstream in(text);
	std::vector<unsigned> lengths;
	for (unsigned n; in >> n;)
		lengths.push_back(n);
	ASSERT_EQ(lengths.size(), 16u);
	auto channel = ChannelOnCluster(1000000, 1000000);
	for (uint8_t dlc = 0; dlc < 16; ++dlc) {
		const double bits = channel->MeasurePercentOfSecond(Frame(0x1, dlc, false, true)) * 1e6 - 44;
		EXPECT_NEAR(bits, lengths[dlc] * 8.0, 1e-3) << "DLC " << int(dlc);
	}
}

} // namespace
