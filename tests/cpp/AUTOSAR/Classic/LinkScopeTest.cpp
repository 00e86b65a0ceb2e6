#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/LinkScopeTables.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "Runtime/RuntimeTestSupport.h"

#include "Core/ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace AUTOSAR::Classic;

using TestSupport::Thrown;


TEST(LinkScope, PduIdRegistry) {
	auto scope = LinkScope::New();
	EXPECT_EQ(Thrown<LinkScope::PduIdError>([&] { scope->TranslatePduId("PduR", "r"); }),
	          "Caller requested the local PDU ID in module PduR for global PDU r but no such global PDU exists.");
	scope->RegisterPduId("PduR", "r", 3);
	scope->RegisterPduId("PduR", "r", 3);
	EXPECT_EQ(Thrown<LinkScope::PduIdError>([&] { scope->RegisterPduId("PduR", "r", 4); }),
	          "A local ID for PDU r is already registered for module PduR. Existing PDU ID: 3; new PDU ID: 4");
	EXPECT_EQ(scope->TranslatePduId("PduR", "r"), 3);
	EXPECT_EQ(Thrown<LinkScope::PduIdError>([&] { scope->TranslatePduId("Com", "r"); }),
	          "Caller requested the local PDU ID in module Com for global PDU r but Com has no local ID for that PDU.");
	// A failed translation is not cached.
	scope->RegisterPduId("Com", "r", 9);
	EXPECT_EQ(scope->TranslatePduId("Com", "r"), 9);
	EXPECT_EQ(scope->TranslatePduId("PduR", "r"), 3);
	EXPECT_EQ(scope->LocalPduIds("r").size(), 2u);
}

TEST(LinkScope, TablesAreCreatedOncePerModuleAndInstance) {
	auto scope = LinkScope::New();
	auto& canIf = scope->Ensure<CanIfLinkScope>();
	EXPECT_EQ(&canIf, &scope->Ensure<CanIfLinkScope>());
	EXPECT_FALSE(canIf.Transmit);
	canIf.Transmit = [](uint32_t, const PduInfoType*) -> uint8_t { return 7; };
	EXPECT_EQ(scope->Ensure<CanIfLinkScope>().Transmit(0, nullptr), 7);

	auto& can0 = scope->CanInstance(0);
	auto& can1 = scope->CanInstance(1);
	EXPECT_NE(&can0, &can1);
	EXPECT_EQ(&can0, &scope->CanInstance(0));
	can0.VXO_Detach = [](uint32_t) {};
	EXPECT_FALSE(can1.VXO_Detach);
	EXPECT_EQ(scope->CanInstances().size(), 2u);
	EXPECT_EQ(scope->Ensure<OsLinkScope>().TimeSinceBootCounter, 0u);
}

TEST(LinkScope, PduHooksAreShared) {
	auto scope = LinkScope::New();
	EXPECT_FALSE(scope->FindPduHook("CanIf"));
	auto hook = scope->GetPduHook("CanIf");
	EXPECT_EQ(scope->FindPduHook("CanIf"), hook);
	EXPECT_EQ(&scope->GetPduHook("CanIf"), &scope->GetPduHook("CanIf"));
}

TEST(LinkScope, DeferredActionsRunOnceAfterTheOutermostRelease) {
	auto scope = LinkScope::New();
	int runs = 0;
	bool heldWhileRunning = true;
	int key;
	{
		LinkScope::Guard outer(*scope);
		{
			LinkScope::Guard inner(*scope);
			scope->Defer([&] { ++runs; heldWhileRunning = scope->HeldByThisThread(); }, &key);
			scope->Defer([&] { ++runs; }, &key);
		}
		EXPECT_EQ(runs, 0);
		EXPECT_TRUE(scope->HeldByThisThread());
	}
	EXPECT_EQ(runs, 1);
	EXPECT_FALSE(heldWhileRunning);
	// Without a hold the action runs at once.
	scope->Defer([&] { ++runs; });
	EXPECT_EQ(runs, 2);
}

// Slots replaced while other threads call them: every call and replacement holds the ECU mutex.
TEST(LinkScope, SlotsReplacedWhileThreadsCallThem) {
	auto scope = LinkScope::New();
	auto& pduR = scope->Ensure<PduRLinkScope>();
	const long iterations = TestSupport::StressIterations(2000);
	std::atomic<long> calls{0};
	std::atomic<bool> stop{false};
	scope->RegisterPduId("PduR", "pdu", 1);
	std::vector<std::thread> callers;
	for (int t = 0; t < 4; ++t)
		callers.emplace_back([&] {
			while (!stop.load()) {
				LinkScope::Guard guard(*scope);
				if (pduR.ComTransmit) {
					pduR.ComTransmit(1, nullptr);
					++calls;
				}
				scope->TranslatePduId("PduR", "pdu");
			}
		});
	for (long i = 0; i < iterations; ++i) {
		LinkScope::Guard guard(*scope);
		auto counter = std::make_shared<long>(i);
		pduR.ComTransmit = [counter](uint32_t, const PduInfoType*) -> uint8_t { return static_cast<uint8_t>(*counter); };
	}
	stop = true;
	for (auto& t : callers)
		t.join();
	EXPECT_TRUE(pduR.ComTransmit);
}

TEST(PduInfoType, CopyHoldsAConsumerOfThePoint) {
	auto point = TestSupport::TestPoint::New(TestSupport::TestTraceable::New());
	std::shared_ptr<Runtime::Point> shared = point.Point();
	bool done = false;
	shared->AddOnDoneBeingConsumed([&] { done = true; });
	auto bytes = std::make_shared<std::vector<uint8_t>>(8, 0x11);
	auto info = std::make_unique<PduInfoType>();
	info->Point = Runtime::Consuming<Runtime::Point>(shared);
	info->Owner = bytes;
	info->SduDataPtr = bytes->data();
	info->SduLength = 8;
	point.Reset();
	auto copy = std::make_unique<PduInfoType>(*info);
	info.reset();
	EXPECT_FALSE(done);
	EXPECT_EQ(copy->SduDataPtr[7], 0x11);
	copy.reset();
	EXPECT_TRUE(done);
}
