// The text and members of SourceHandle::InvalidStateException.

#include "Communication/SourceHandle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Communication::InvalidStateExceptionImpl;
using Communication::SourceHandle;

// Frames::Source::State values.
constexpr int32_t NotReady = 1, Ready = 2, Open = 4, Online = 5, Disconnected = 7;

TEST(SourceHandleExceptionTest, OneAcceptableStateWas) {
	InvalidStateExceptionImpl e(Ready, {Open});
	EXPECT_STREQ(e.what(), "The current state of the source handle was Ready however only Open was acceptable");
}

TEST(SourceHandleExceptionTest, SeveralAcceptableStatesWereJoinedByOr) {
	InvalidStateExceptionImpl e(Online, {NotReady, Ready, Disconnected});
	EXPECT_STREQ(e.what(), "The current state of the source handle was Online however only Not Ready or Ready or "
	                       "Disconnected were acceptable");
}

TEST(SourceHandleExceptionTest, EveryStateHasItsNameAndOthersAreUnknown) {
	const char* names[] = {"Uninitialized", "Not Ready", "Ready", "Opening", "Open", "Online", "Closing", "Disconnected"};
	for (int32_t state = 0; state < 8; ++state)
		EXPECT_STREQ(InvalidStateExceptionImpl::StateName(state), names[state]);
	EXPECT_STREQ(InvalidStateExceptionImpl::StateName(8), "Unknown");
	EXPECT_STREQ(InvalidStateExceptionImpl::StateName(-1), "Unknown");
	InvalidStateExceptionImpl e(42, {42, Open});
	EXPECT_STREQ(e.what(), "The current state of the source handle was Unknown however only Unknown or Open were acceptable");
}

TEST(SourceHandleExceptionTest, ItIsARuntimeErrorCarryingItsStates) {
	try {
		throw InvalidStateExceptionImpl(Open, {Online});
	} catch (const SourceHandle::InvalidStateException& e) {
		EXPECT_EQ(e.CurrentState(), Open);
		ASSERT_EQ(e.AcceptableStates().size(), 1u);
		EXPECT_EQ(e.AcceptableStates()[0], Online);
		const std::runtime_error& base = e;
		EXPECT_EQ(std::string(base.what()),
		          "The current state of the source handle was Open however only Online was acceptable");
	}
}

TEST(SourceHandleExceptionTest, TheTextLivesAsLongAsTheExceptionAndCopies) {
	std::string text;
	{
		InvalidStateExceptionImpl original(Ready, {Open});
		InvalidStateExceptionImpl copy = original;
		text = copy.what();
		EXPECT_EQ(copy.AcceptableStates(), original.AcceptableStates());
	}
	EXPECT_EQ(text, "The current state of the source handle was Ready however only Open was acceptable");
}

TEST(SourceHandleExceptionTest, NotReadyReasonsHaveThePartsValues) {
	EXPECT_EQ(static_cast<int32_t>(SourceHandle::NotReadyReason::NotApplicable), 0);
	EXPECT_EQ(static_cast<int32_t>(SourceHandle::NotReadyReason::NotFound), 1);
	EXPECT_EQ(static_cast<int32_t>(SourceHandle::NotReadyReason::SourceWentAway), 2);
	EXPECT_EQ(static_cast<int32_t>(SourceHandle::NotReadyReason::Initializing), 3);
	static_assert(sizeof(SourceHandle::NotReadyReason) == 4);
}

} // namespace
