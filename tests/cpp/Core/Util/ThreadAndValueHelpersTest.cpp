#include "Core/BytesView.h"
#include "Core/Codec.h"
#include "Core/MakePtr.h"
#include "Core/Util/ClampCast.h"
#include "Core/Util/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace {

std::string NameOf(pthread_t thread) {
	char name[32] = {};
	pthread_getname_np(thread, name, sizeof name);
	return name;
}

TEST(Thread, NamesRunningThreadsAndIgnoresObjectsWithoutOne) {
	std::atomic<bool> done{false};
	std::thread worker([&] {
		while (!done)
			std::this_thread::yield();
	});
	Core::Util::Thread::SetThreadName(worker, "a-very-long-thread-name");
	EXPECT_EQ(NameOf(worker.native_handle()), "a-very-long-thr");
	done = true;
	worker.join();
	// Joined, detached and default-made thread objects have no handle: nothing happens.
	Core::Util::Thread::SetThreadName(worker, "late");
	std::thread none;
	Core::Util::Thread::SetThreadName(none, "none");
	std::thread detached([] {});
	detached.detach();
	Core::Util::Thread::SetThreadName(detached, "gone");
}

TEST(Codec, ReadsLittleEndianAndTogglesBitNumbering) {
	const std::array<uint8_t, 5> bytes{0x78, 0x56, 0x34, 0x12, 0xFF};
	EXPECT_EQ(Core::Codec::FromLittleEndianBytesTo<uint32_t>(bytes.data()), 0x12345678u);
	EXPECT_EQ(Core::Codec::FromLittleEndianBytesTo<int32_t>(bytes.data() + 1), static_cast<int32_t>(0xFF123456u));
	EXPECT_EQ(Core::Codec::FromLittleEndianBytesTo<uint16_t>(bytes.data()), 0x5678u);
	EXPECT_EQ(Core::Codec::FromLittleEndianBytesTo<uint8_t>(bytes.data() + 4), 0xFFu);
	EXPECT_EQ(Core::Codec::FromLittleEndianBytesTo<uint64_t>(std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0x80}.data()),
	          0x8000000000000001ull);
	for (uint64_t position : {0ull, 5ull, 13ull, 64ull, ~0ull}) {
		EXPECT_EQ(Core::Codec::ToggleBitCountingMethod(position), position ^ 7);
		EXPECT_EQ(Core::Codec::ToggleBitCountingMethod(Core::Codec::ToggleBitCountingMethod(position)), position);
	}
}

TEST(ClampCast, ClampsToTheTargetRange) {
	EXPECT_EQ((Core::Util::ClampCast<uint32_t, uint64_t>(4294967296ull)), 4294967295u);
	EXPECT_EQ((Core::Util::ClampCast<uint32_t, uint64_t>(12)), 12u);
	EXPECT_EQ((Core::Util::ClampCast<int8_t, int64_t>(-1000)), -128);
	EXPECT_EQ((Core::Util::ClampCast<uint8_t, int32_t>(-1)), 0);
	EXPECT_EQ((Core::Util::ClampCast<int16_t, uint64_t>(~0ull)), 32767);
}

struct Counted {
	static inline int alive = 0;
	int value;
	explicit Counted(int v = 3) : value(v) { ++alive; }
	virtual ~Counted() { --alive; }
};

TEST(PointerFactories, MakeOwnedObjects) {
	{
		auto shared = Core::MakeSharedPtr<Counted>();
		auto unique = Core::MakeUniquePtr<Counted>(9);
		EXPECT_EQ(shared->value, 3);
		EXPECT_EQ(unique->value, 9);
		EXPECT_EQ(Counted::alive, 2);
	}
	EXPECT_EQ(Counted::alive, 0);
}

TEST(BytesView, OnlyViewsIntoOwnBuffersAreWritable) {
	auto owned = Core::BytesView::Copy("abcdef", 6);
	EXPECT_TRUE(owned.InPrivateBuffer());
	EXPECT_TRUE(owned.substr(2, 3).InPrivateBuffer());
	EXPECT_TRUE(Core::BytesView::Owning({}).InPrivateBuffer());
	static const char text[] = "abc";
	EXPECT_FALSE(Core::BytesView(text, 3).InPrivateBuffer());
	auto foreign = std::make_shared<const std::vector<uint8_t>>(4, 0);
	EXPECT_FALSE(Core::BytesView(foreign).InPrivateBuffer());
	EXPECT_FALSE(Core::BytesView(owned.Owner(), text, 3).InPrivateBuffer()); // owner, but not its bytes
}

} // namespace
