#pragma once
// A scheduler initialised in a test application, and helpers to run code on its threads.

#include "ComponentSupport.h"
#include "Core/Event.h"
#include "Runtime/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace TestSupport {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Sanitizers slow every thread down several times: wall-clock rates are not checked under them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

class SchedulerFixture : public ::testing::Test {
protected:
	void SetUp() override { scheduler->Initialize(app.get(), "Scheduler"); }
	void TearDown() override { scheduler->Stop(); }

	// Adds a handler to the main callback that counts its raises.
	std::shared_ptr<std::atomic<int64_t>> CountMainRaises() {
		auto count = std::make_shared<std::atomic<int64_t>>(0);
		handles.push_back(scheduler->GetMainCallback().Add([count](Runtime::Scheduler*) { ++*count; }));
		return count;
	}
	// Queues a thread function whose end (or failure) the returned future reports.
	std::future<void> Run(std::function<void(Runtime::Scheduler&)> body) {
		auto done = std::make_shared<std::promise<void>>();
		auto future = done->get_future();
		scheduler->QueueThreadFunction([done, body = std::move(body)](Runtime::Scheduler* s) {
			try {
				body(*s);
				done->set_value();
			} catch (...) {
				done->set_exception(std::current_exception());
				throw;
			}
		});
		return future;
	}

	std::shared_ptr<TestApplication> app = TestApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::vector<Core::CallbackHandle> handles;
};

// Seconds of a steady-clock duration, for messages.
inline double Seconds(SteadyClock::duration d) {
	return std::chrono::duration<double>(d).count();
}

} // namespace TestSupport
