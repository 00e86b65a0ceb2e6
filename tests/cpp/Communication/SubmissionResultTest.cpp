// The votes of the connectors on one channel submission.

#include "Communication/Channel.h"
#include "Communication/Connector.h"

#include <gtest/gtest.h>

namespace {

using Communication::Channel;
using Action = Communication::Connector::IngressActions;
using Result = Channel::SubmissionResult;

Result Votes(int received, int forwarded, int rejected, int ignored) {
	Result result;
	for (int i = 0; i < received; ++i)
		result.AddResult(Action::Received);
	for (int i = 0; i < forwarded; ++i)
		result.AddResult(Action::Forwarded);
	for (int i = 0; i < rejected; ++i)
		result.AddResult(Action::Rejected);
	for (int i = 0; i < ignored; ++i)
		result.AddResult(Action::Ignored);
	return result;
}

TEST(SubmissionResultTest, TheActionsHaveThePartsValues) {
	EXPECT_EQ(static_cast<int>(Action::Ignored), 0);
	EXPECT_EQ(static_cast<int>(Action::Received), 1);
	EXPECT_EQ(static_cast<int>(Action::Forwarded), 2);
	EXPECT_EQ(static_cast<int>(Action::Rejected), 3);
}

TEST(SubmissionResultTest, ADefaultResultHasEveryFieldZeroInThePartsOrder) {
	Result result;
	EXPECT_EQ(result.Acked, 0);
	EXPECT_EQ(result.Ignored, 0);
	EXPECT_EQ(result.Forwarded, 0);
	EXPECT_EQ(result.Rejected, 0);
	EXPECT_EQ(result.AssignedArbitrary, 0);
	static_assert(sizeof(Result) == 5 * sizeof(uint16_t));
	static_assert(offsetof(Result, Acked) < offsetof(Result, Ignored));
	static_assert(offsetof(Result, Ignored) < offsetof(Result, Forwarded));
	static_assert(offsetof(Result, Forwarded) < offsetof(Result, Rejected));
	static_assert(offsetof(Result, Rejected) < offsetof(Result, AssignedArbitrary));
}

TEST(SubmissionResultTest, EachVoteCountsInItsOwnField) {
	auto result = Votes(5, 1, 0, 2);
	EXPECT_EQ(result.Acked, 5);
	EXPECT_EQ(result.Forwarded, 1);
	EXPECT_EQ(result.Rejected, 0);
	EXPECT_EQ(result.Ignored, 2);
	EXPECT_EQ(result.AssignedArbitrary, 0);
}

TEST(SubmissionResultTest, FiveReceivedAndOneForwardedVoteForwarded) {
	EXPECT_EQ(Votes(5, 1, 0, 0).VotedResult(), Action::Forwarded);
}

TEST(SubmissionResultTest, OneRejectedAmongAnyOtherVotesVotesRejected) {
	EXPECT_EQ(Votes(5, 1, 1, 0).VotedResult(), Action::Rejected);
	EXPECT_EQ(Votes(0, 0, 1, 0).VotedResult(), Action::Rejected);
	EXPECT_EQ(Votes(100, 7, 1, 9).VotedResult(), Action::Rejected);
}

TEST(SubmissionResultTest, ReceivedAloneVotesReceived) {
	EXPECT_EQ(Votes(1, 0, 0, 3).VotedResult(), Action::Received);
}

TEST(SubmissionResultTest, OnlyIgnoredOrNoVotesVoteIgnored) {
	EXPECT_EQ(Votes(0, 0, 0, 4).VotedResult(), Action::Ignored);
	EXPECT_EQ(Result{}.VotedResult(), Action::Ignored);
}

TEST(SubmissionResultTest, AssignedArbitraryPlaysNoPartInTheVote) {
	Result result;
	result.AssignedArbitrary = 77;
	EXPECT_EQ(result.VotedResult(), Action::Ignored);
	result.AddResult(Action::Received);
	EXPECT_EQ(result.AssignedArbitrary, 77);
}

TEST(SubmissionResultTest, AnActionOutsideTheEnumerationChangesNothing) {
	auto result = Votes(2, 1, 0, 3);
	result.AssignedArbitrary = 9;
	const auto before = result;
	result.AddResult(static_cast<Action>(4));
	result.AddResult(static_cast<Action>(-1));
	result.AddResult(static_cast<Action>(1000));
	EXPECT_EQ(result, before);
}

TEST(SubmissionResultTest, RejectIsOneRejectedAndNothingElse) {
	constexpr Result reject = Result::Reject();
	EXPECT_EQ(reject.Acked, 0);
	EXPECT_EQ(reject.Ignored, 0);
	EXPECT_EQ(reject.Forwarded, 0);
	EXPECT_EQ(reject.Rejected, 1);
	EXPECT_EQ(reject.AssignedArbitrary, 0);
	EXPECT_EQ(reject.VotedResult(), Action::Rejected);
}

TEST(SubmissionResultTest, ResultsCopyByValue) {
	auto result = Votes(1, 2, 0, 0);
	result.AssignedArbitrary = 3;
	Result copy = result;
	copy.AddResult(Action::Rejected);
	EXPECT_EQ(result.Rejected, 0);
	EXPECT_EQ(copy.Rejected, 1);
	EXPECT_EQ(copy.AssignedArbitrary, 3);
}

// 70,000 Received votes: Acked wraps at 65,536 (70,000 - 65,536 = 4,464); no other field moves.
TEST(SubmissionResultTest, CountersWrapAt65536WithoutTouchingAnotherField) {
	Result result;
	result.Ignored = 11;
	result.Forwarded = 12;
	result.Rejected = 13;
	result.AssignedArbitrary = 14;
	for (int i = 0; i < 70000; ++i)
		result.AddResult(Action::Received);
	EXPECT_EQ(result.Acked, 70000 - 65536);
	EXPECT_EQ(result.Ignored, 11);
	EXPECT_EQ(result.Forwarded, 12);
	EXPECT_EQ(result.Rejected, 13);
	EXPECT_EQ(result.AssignedArbitrary, 14);

	Result rejected;
	for (int i = 0; i < 65536; ++i)
		rejected.AddResult(Action::Rejected);
	// A wrapped counter reads 0 and so no longer votes: the counters simply wrap.
	EXPECT_EQ(rejected.Rejected, 0);
	EXPECT_EQ(rejected.VotedResult(), Action::Ignored);
}

} // namespace
