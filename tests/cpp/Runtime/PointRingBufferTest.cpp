// The ring buffer the point cache keeps its recent points in, with real points: every point
// leaves when its slot is overwritten, the storage is replaced or the buffer goes.
#include "Core/RingBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/RuntimeTestSupport.h"

namespace {

using Points = Core::RingBuffer<std::shared_ptr<Runtime::Point>>;

struct Made {
	std::vector<std::weak_ptr<Runtime::Point>> watched;

	std::shared_ptr<Runtime::Point> New() {
		auto p = TestSupport::TestPoint::Make();
		watched.push_back(p);
		return p;
	}
	std::vector<bool> Alive() const {
		std::vector<bool> alive;
		for (const auto& w : watched)
			alive.push_back(!w.expired());
		return alive;
	}
};

TEST(PointRingBuffer, OverwrittenPointsAreReleased) {
	Made made;
	auto ring = std::make_unique<Points>(3);
	for (int i = 0; i < 5; ++i)
		ring->Push(made.New());
	EXPECT_EQ(made.Alive(), (std::vector<bool>{false, false, true, true, true}));
	EXPECT_EQ(ring->Front(), made.watched[2].lock());

	// Erasing only moves the indices: the slots keep their points until overwritten.
	ring->FrontErase(2);
	ring->Pop();
	EXPECT_TRUE(ring->Empty());
	EXPECT_EQ(made.Alive(), (std::vector<bool>{false, false, true, true, true}));
	ring->Push(made.New()); // into the slot after the last one written
	EXPECT_EQ(made.Alive(), (std::vector<bool>{false, false, false, true, true, true}));

	// A copy shares the points; the source keeps them after the copy goes.
	auto copy = std::make_unique<Points>(*ring);
	copy->Push(made.New());
	copy.reset();
	EXPECT_EQ(made.Alive(), (std::vector<bool>{false, false, false, true, true, true, false}));

	// New storage releases every old slot, counted or not; the held entry moves along.
	ring->Resize(2);
	EXPECT_EQ(made.Alive(), (std::vector<bool>{false, false, false, false, false, true, false}));
	Points other(4);
	other.Push(made.New());
	*ring = other;
	EXPECT_EQ(made.Alive(), (std::vector<bool>{false, false, false, false, false, false, false, true}));
	ring.reset();
	other.Clear();
	EXPECT_EQ(made.Alive().back(), true); // a cleared slot keeps its point
	other.Resize(0);
	EXPECT_EQ(made.Alive().back(), false);

	// A buffer without slots keeps nothing.
	Points none(0);
	none.Push(made.New());
	EXPECT_TRUE(none.Empty() && none.Full());
	EXPECT_FALSE(made.Alive().back());
}

} // namespace
