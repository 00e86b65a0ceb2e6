#include "Core/ResolverMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

namespace {

TEST(ResolverMutex, ReentrantForItsHolderAndRefusesUpgrade) {
	Core::ResolverMutex m;
	{
		std::unique_lock outer(m);
		std::shared_lock inner(m);
		EXPECT_TRUE(m.HeldExclusivelyByCurrentThread());
	}
	EXPECT_FALSE(m.HeldByCurrentThread());
	std::shared_lock shared(m);
	EXPECT_THROW(std::unique_lock upgrade(m), std::system_error);
	EXPECT_TRUE(m.HeldByCurrentThread());
}

TEST(ResolverMutex, DeferredReferencesDieAfterTheOutermostHold) {
	Core::ResolverMutex m;
	auto object = std::make_shared<int>(1);
	std::weak_ptr<int> watch = object;
	{
		std::shared_lock outer(m);
		{
			std::shared_lock inner(m);
			std::shared_ptr<const void> ref = std::move(object);
			EXPECT_TRUE(m.ReleaseAfterUnlock(ref));
		}
		EXPECT_FALSE(watch.expired());
	}
	EXPECT_TRUE(watch.expired());
}

// An object destroyed at the very end of a thread (as static objects are at process exit)
// may still take the lock after the thread's own bookkeeping was torn down.
TEST(ResolverMutex, UsableWhileAThreadIsEnding) {
	static Core::ResolverMutex m;
	std::thread([] {
		struct LateUser {
			~LateUser() {
				std::unique_lock exclusive(m);
				std::shared_lock again(m);
			}
		};
		thread_local LateUser late; // constructed before the lock's bookkeeping, destroyed after it
		std::shared_lock first(m);
	}).join();
	std::unique_lock afterwards(m);
	SUCCEED();
}

} // namespace
