#include "Core/RingBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Ring = Core::RingBuffer<std::string>;

namespace {

std::vector<std::string> Held(const Ring& r) { return std::vector<std::string>(r.begin(), r.end()); }

TEST(RingBuffer, PushOverwritesTheOldest) {
	Ring r(3);
	EXPECT_TRUE(r.Empty());
	EXPECT_TRUE(Held(r).empty());
	for (const char* s : {"a", "b", "c"})
		r.Push(s);
	EXPECT_TRUE(r.Full());
	EXPECT_EQ(r.Position(), 0u);
	EXPECT_EQ(Held(r), (std::vector<std::string>{"a", "b", "c"}));
	r.Push("d");
	EXPECT_EQ(r.Size(), 3u);
	EXPECT_EQ(r.Position(), 1u);
	EXPECT_EQ(r.Front(), "b");
	EXPECT_EQ(r.Back(), "d");
	EXPECT_EQ(Held(r), (std::vector<std::string>{"b", "c", "d"}));
	EXPECT_EQ(r[3], "b"); // indices wrap

	r.BackErase(1);
	EXPECT_EQ(r.Position(), 0u);
	r.Push("e");
	EXPECT_EQ(Held(r), (std::vector<std::string>{"b", "c", "e"}));
}

TEST(RingBuffer, EraseAndCopy) {
	Ring r(3);
	const std::string in[] = {"a", "b", "c", "d"};
	r.Push(in, 4);
	std::string out[5];
	EXPECT_EQ(r.CopyTo(out, 5), 3u);
	EXPECT_EQ(out[0] + out[1] + out[2], "bcd");
	EXPECT_EQ(r.CopyToAndErase(out, 2), 2u);
	EXPECT_EQ(Held(r), (std::vector<std::string>{"d"}));
	size_t position = r.Position();
	EXPECT_EQ(r.CopyToAndErase(out, 10), 1u);
	EXPECT_TRUE(r.Empty());
	EXPECT_EQ(r.Position(), position); // taking everything keeps the write slot

	r.Push(in, 3);
	r.FrontErase(1);
	EXPECT_EQ(r.Front(), "b");
	r.FrontErase(5);
	EXPECT_TRUE(r.Empty());
	EXPECT_EQ(r.Position(), 0u);
	r.Pop(); // nothing on an empty ring
	EXPECT_EQ(r.Size(), 0u);
	r.Push("x");
	r.Clear();
	EXPECT_EQ(r[0], "x"); // a cleared slot keeps its value until overwritten
}

TEST(RingBuffer, ResizeKeepsTheHeldEntriesInOrder) {
	Ring r(3);
	for (const char* s : {"a", "b", "c", "d"})
		r.Push(s);
	r.Resize(5);
	EXPECT_EQ(Held(r), (std::vector<std::string>{"b", "c", "d"}));
	EXPECT_EQ(r.Position(), 3u);
	r.Resize(2); // fewer slots than entries: the newest stay
	EXPECT_EQ(Held(r), (std::vector<std::string>{"c", "d"}));
	EXPECT_TRUE(r.Full());
	EXPECT_EQ(r.Position(), 0u);
	r.Resize(0);
	EXPECT_TRUE(r.Empty());
	EXPECT_TRUE(r.Full());
	r.Push("ignored");
	EXPECT_EQ(r.Size(), 0u);
	EXPECT_THROW(r.Front(), std::out_of_range);
}

TEST(RingBuffer, CopiesShareEntriesAndStartAtSlotZero) {
	Core::RingBuffer<std::shared_ptr<int>> r(3);
	for (int i = 0; i < 4; ++i)
		r.Push(std::make_shared<int>(i));
	Core::RingBuffer<std::shared_ptr<int>> copy(r);
	EXPECT_EQ(copy.Position(), 0u);
	EXPECT_EQ(copy.Front(), r.Front()); // the same object
	EXPECT_EQ(*copy[2], 3);

	Core::RingBuffer<std::shared_ptr<int>> other(7);
	other = r;
	EXPECT_EQ(other.MaxSize(), 3u);
	EXPECT_EQ(*other.Back(), 3);
	other = other;
	EXPECT_EQ(other.Size(), 3u);

	Core::RingBuffer<std::shared_ptr<int>> moved(std::move(other));
	EXPECT_EQ(moved.Size(), 3u);
	EXPECT_EQ(other.MaxSize(), 0u);
}

} // namespace
