// Raises and registrations at once, meant to run under ThreadSanitizer as well: 16 threads raise
// one callback while 2 threads add and remove handlers, some of which remove themselves from
// inside a call. Checks that no handler is called once its removal has returned and that the
// handlers present for the whole run see every raise. Bounded by time (about 2 s), no timing
// asserts.

#include "Core/Callback.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRaisers = 16;
constexpr int kChurners = 2;
constexpr int kPermanent = 3;
const auto kRunTime = std::chrono::seconds(2);

// A handler that comes and goes; its calls after `removed` is set are violations.
struct Transient {
	std::atomic<bool> removed{false};
	std::atomic<bool> ready{false};   // `handle` is set
	std::atomic<bool> claimed{false}; // someone removes it
	std::atomic<long> calls{0};
	Core::CallbackHandle handle;
};

TEST(CallbackStress, RaisesWhileHandlersComeAndGoAndRemoveThemselves) {
	Core::Callback<void(int)> callback;
	std::atomic<long> violations{0};
	std::atomic<long> selfRemovals{0};

	// Each raising thread counts its raises and, per permanent handler, the calls it saw; every
	// counter is written by one thread only.
	std::array<long, kRaisers> raises{};
	std::array<std::array<long, kRaisers>, kPermanent> seen{};
	std::vector<Core::CallbackHandle> permanent;
	for (int h = 0; h < kPermanent; ++h)
		permanent.push_back(callback.Add([&seen, h](int raiser) { ++seen[h][raiser]; }));

	std::atomic<bool> stop{false};
	std::atomic<int> running{0};
	std::vector<std::thread> threads;
	for (int r = 0; r < kRaisers; ++r)
		threads.emplace_back([&, r] {
			++running;
			while (!stop.load(std::memory_order_relaxed)) {
				callback(r);
				++raises[r];
			}
		});
	for (int c = 0; c < kChurners; ++c)
		threads.emplace_back([&, c] {
			++running;
			for (unsigned round = 0; !stop.load(std::memory_order_relaxed); ++round) {
				auto transient = std::make_shared<Transient>();
				const bool removesItself = round % 3 == 0;
				// A weak reference: the handler must not keep its own state alive through itself.
				transient->handle = callback.Add([&violations, &selfRemovals, removesItself,
				                                  weak = std::weak_ptr<Transient>(transient)](int) {
					auto t = weak.lock();
					if (!t)
						return;
					if (t->removed.load())
						++violations;
					++t->calls;
					if (removesItself && t->ready.load() && !t->claimed.exchange(true)) {
						t->handle.reset(); // waits for the other raising threads inside this handler
						t->removed.store(true);
						++selfRemovals;
					}
				});
				// Now and then a handler added from inside a raise, on the raising thread.
				std::shared_ptr<Core::CallbackHandle> nested = std::make_shared<Core::CallbackHandle>();
				if (round % 5 == 1) {
					auto once = std::make_shared<std::atomic<bool>>(false);
					*nested = callback.Add([&callback, once, transient = std::weak_ptr<Transient>(transient)](int) {
						if (once->exchange(true))
							return;
						// Added and removed again at once, inside a raise.
						auto inner = callback.Add([](int) {});
						inner.reset();
					});
				}
				transient->ready.store(true);
				for (unsigned spin = 0; spin < 50 + (c * 37u + round) % 200; ++spin)
					std::this_thread::yield();
				if (!transient->claimed.exchange(true)) {
					transient->handle.reset();
					transient->removed.store(true);
				}
				nested->reset();
				// Give late calls (violations) a chance to show.
				std::this_thread::yield();
			}
		});
	while (running.load() < kRaisers + kChurners)
		std::this_thread::yield();
	std::this_thread::sleep_for(kRunTime);
	stop = true;
	for (auto& t : threads)
		t.join();

	EXPECT_EQ(violations.load(), 0);
	EXPECT_GT(selfRemovals.load(), 0);
	for (int h = 0; h < kPermanent; ++h)
		for (int r = 0; r < kRaisers; ++r)
			EXPECT_EQ(seen[h][r], raises[r]) << "permanent handler " << h << ", raising thread " << r;
	// Removed handlers go with the next raise; only the permanent ones stay.
	callback(0);
	EXPECT_EQ(callback.Count(), static_cast<std::size_t>(kPermanent));
}

} // namespace
