// Context life, stack sections and deferred services, timers and the poll table.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

using namespace tcpiptest;

namespace {

struct Counter {
	int runs = 0;
	static void Run(Stack*, void* argument) { ++static_cast<Counter*>(argument)->runs; }
};

TEST(StackContext, InitRefusesBadParametersAndALiveContextKeepsItsHooks) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");

	Stack::InitParams zeroHeap{nullptr, 0, &Wire::hostHooks, &Wire::timeHooks};
	auto* fresh = static_cast<Stack*>(std::calloc(1, sizeof(Stack)));
	EXPECT_EQ(Stack::Init(&zeroHeap, fresh), -1);
	EXPECT_EQ(Stack::Init(nullptr, fresh), -1);
	EXPECT_EQ(fresh->initialised, 0u);
	Stack::Release(fresh); // a never-initialised context: nothing to do
	std::free(fresh);

	static constexpr Stack::HostHooks other{nullptr, nullptr, nullptr, nullptr};
	Stack::InitParams again{nullptr, UINT64_MAX, &other, &Wire::timeHooks};
	EXPECT_EQ(Stack::Init(&again, &a->context), -1);
	EXPECT_EQ(a->context.hostHooks, &Wire::hostHooks);
	EXPECT_EQ(a->mutexesLive, 2u); // stack and poll-table mutexes, untouched
	EXPECT_EQ(Ping(wire, b, "10.0.0.1", {1, 2, 3}), (std::vector<uint8_t>{1, 2, 3}));
}

int failingCreates = 0;
int FailingCreate(Stack*, void**, const void*) {
	++failingCreates;
	return 1;
}

TEST(StackContext, FailingCreateHookLeavesNoMutexAndReleaseThenInitWorks) {
	static constexpr Stack::HostHooks failing{FailingCreate, Wire::DestroyMutex, Wire::LockMutex, Wire::UnlockMutex};
	auto* h = static_cast<HostState*>(std::calloc(1, sizeof(HostState)));
	Wire wire;
	h->wire = &wire;
	Stack::InitParams params{nullptr, UINT64_MAX, &failing, &Wire::timeHooks};
	EXPECT_EQ(Stack::Init(&params, &h->context), -1);
	EXPECT_EQ(failingCreates, 1);
	EXPECT_EQ(h->context.stackMutex, nullptr);
	EXPECT_EQ(h->mutexesLive, 0u);
	Stack::Release(&h->context);

	Stack::InitParams good{nullptr, UINT64_MAX, &Wire::hostHooks, &Wire::timeHooks};
	ASSERT_EQ(Stack::Init(&good, &h->context), 0);
	EXPECT_EQ(h->mutexesLive, 2u);
	Stack::Release(&h->context);
	EXPECT_EQ(h->mutexesLive, 0u);
	ASSERT_EQ(Stack::Init(&good, &h->context), 0);
	Stack::SocketHandle s = Stack::SocketOpen(&h->context, 1, 2, 0);
	EXPECT_NE(s, nullptr);
	Stack::Release(&h->context);
	EXPECT_EQ(h->mutexesLive, 0u);
	std::free(h);
}

TEST(StackContext, WithoutHostHooksTheContextRunsUnlocked) {
	Wire wire;
	auto* h = static_cast<HostState*>(std::calloc(1, sizeof(HostState)));
	h->wire = &wire;
	Stack::InitParams params{nullptr, UINT64_MAX, nullptr, &Wire::timeHooks};
	ASSERT_EQ(Stack::Init(&params, &h->context), 0);
	EXPECT_NE(Stack::SocketOpen(&h->context, 1, 2, 0), nullptr);
	Stack::Release(&h->context);
	std::free(h);
}

TEST(StackContext, ServiceTriggeredInsideASectionRunsOnceAtTheOutermostLeave) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", nullptr);
	Stack* c = &a->context;
	Counter counter;
	Stack::Lock(c);
	const uint32_t first = Stack::ServiceRegister(c, Counter::Run, &counter);
	const uint32_t second = Stack::ServiceRegister(c, Counter::Run, &counter);
	EXPECT_EQ(second, first + 1);
	Stack::SectionEnter(c);
	Stack::SectionEnter(c);
	Stack::ServiceTrigger(c, first);
	Stack::ServiceTrigger(c, first);
	EXPECT_EQ(Stack::SectionLeave(c), 1u);
	EXPECT_EQ(counter.runs, 0);
	EXPECT_EQ(Stack::SectionLeave(c), 0u);
	EXPECT_EQ(counter.runs, 1);
	Stack::ServiceTrigger(c, first); // outside every section: at once
	EXPECT_EQ(counter.runs, 2);
	Stack::ServiceUnregister(c, first);
	Stack::ServiceUnregister(c, second);
	Stack::Unlock(c);
}

struct Chain {
	uint32_t other = 0;
	int runs = 0;
	static void Run(Stack* c, void* argument) {
		auto* self = static_cast<Chain*>(argument);
		++self->runs;
		if (self->other != 0)
			Stack::ServiceTrigger(c, self->other);
	}
};

TEST(StackContext, AServiceTriggeredByAServiceRunsBeforeTheSameLeaveReturns) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", nullptr);
	Stack* c = &a->context;
	Stack::Lock(c);
	Chain older, newer;
	older.other = 0;
	const uint32_t olderId = Stack::ServiceRegister(c, Chain::Run, &older);
	newer.other = olderId;
	const uint32_t newerId = Stack::ServiceRegister(c, Chain::Run, &newer);
	Chain reverse;
	reverse.other = newerId;
	const uint32_t firstId = Stack::ServiceRegister(c, Chain::Run, &reverse);
	Stack::SectionEnter(c);
	Stack::ServiceTrigger(c, firstId);
	Stack::SectionLeave(c);
	EXPECT_EQ(reverse.runs, 1);
	EXPECT_EQ(newer.runs, 1);
	EXPECT_EQ(older.runs, 1);
	for (uint32_t id : {olderId, newerId, firstId})
		Stack::ServiceUnregister(c, id);
	Stack::Unlock(c);
}

TEST(StackTimers, PeriodMeasuredFromTheLastRunAcrossTheClockWrap) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", nullptr);
	Stack* c = &a->context;
	wire.clock = 0xFFFFFF00u; // wraps during the test
	Counter counter;
	Stack::Lock(c);
	Stack::Timer* timer = Stack::TimerAdd(c, 500, Counter::Run, &counter);
	EXPECT_EQ(Stack::TimerAdd(c, 0, Counter::Run, &counter), nullptr);
	Stack::Unlock(c);
	for (int poll = 1; poll <= 3; ++poll) {
		wire.clock += 200;
		Stack::Poll(c);
		EXPECT_EQ(counter.runs, poll == 3 ? 1 : 0) << poll;
	}
	wire.clock += 400; // 400 ms after the run at 600
	Stack::Poll(c);
	EXPECT_EQ(counter.runs, 1);
	wire.clock += 100;
	Stack::Poll(c);
	EXPECT_EQ(counter.runs, 2);
	Stack::Lock(c);
	Stack::TimerRemove(c, timer);
	Stack::Unlock(c);
}

TEST(StackPollTable, ThirteenthEntryRefusedAndEntriesRunOnPoll) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", nullptr);
	int calls = 0;
	auto function = [](void* argument) { ++*static_cast<int*>(argument); };
	std::vector<Stack::PollTableEntry*> entries;
	for (int i = 0; i < 12; ++i)
		entries.push_back(Stack::PollTableAdd(&a->context, function, &calls));
	EXPECT_EQ(Stack::PollTableAdd(&a->context, function, &calls), nullptr);
	Stack::Poll(&a->context);
	EXPECT_EQ(calls, 12);
	Stack::PollTableRemove(&a->context, entries[3]);
	Stack::Poll(&a->context);
	EXPECT_EQ(calls, 23);
}

TEST(StackLibrary, ByteOrderAndBoundedStringCopy) {
	EXPECT_EQ(Stack::HostToNet16(0xABCD1234u), 0xABCD3412u);
	EXPECT_EQ(Stack::HostToNet32(0x01020304u), 0x04030201u);
	char buffer[8];
	EXPECT_NE(Stack::CopyString(buffer, "abcdef", 4), 0);
	EXPECT_STREQ(buffer, "abc");
	EXPECT_EQ(Stack::CopyString(buffer, "abcdef", 7), 0);
	EXPECT_STREQ(buffer, "abcdef");
}

} // namespace
