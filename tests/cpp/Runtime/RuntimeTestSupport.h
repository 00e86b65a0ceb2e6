#pragma once
// Concrete traceables and points for the run-time tests.

#include "Core/ObjectModelSupport.h"
#include "Runtime/Component.h"
#include "Runtime/FieldNames.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Signal.h"
#include "Runtime/SignalPoint.h"
#include "Runtime/Point.h"
#include "Runtime/Traceable.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

namespace TestSupport {

// Iterations of the stress tests: a few in ordinary runs, the full count when
// TARQO_STRESS_ITERATIONS asks for it (the ThreadSanitizer run).
inline long StressIterations(long ordinary) {
	if (const char* text = std::getenv("TARQO_STRESS_ITERATIONS"))
		return std::atol(text);
	return ordinary;
}

class TestTraceable : public Runtime::Traceable {
public:
	static std::shared_ptr<TestTraceable> New(std::string longName = {}, std::string description = {}) {
		auto t = std::make_shared<TestTraceable>();
		t->longName = std::move(longName);
		t->description = std::move(description);
		return t;
	}
	SerializeResult Serialize() const override { return {}; }
	UpdateMethods UpdateMethod() const override { return method; }
	ReadFunctionType ReadFunction() const override { return read; }
	std::string LongName() const override { return longName; }
	std::string Description() const override { return description; }

	UpdateMethods method = UpdateMethods::AsynchronouslyUpdated;
	ReadFunctionType read;
	std::string longName, description;
};

class TestSignal : public Runtime::Signal {
public:
	static std::shared_ptr<TestSignal> New(ReadFunctionType read = {}) {
		auto signal = std::make_shared<TestSignal>();
		if (read) {
			signal->read = std::move(read);
			signal->method = UpdateMethods::SynchronousRead;
		}
		return signal;
	}
	SerializeResult Serialize() const override { return {}; }
	UpdateMethods UpdateMethod() const override { return method; }
	ReadFunctionType ReadFunction() const override { return read; }
	std::string LongName() const override { return {}; }
	std::string Description() const override { return {}; }
	std::shared_ptr<Runtime::DataDefinition> Definition() const override { return nullptr; }

	UpdateMethods method = UpdateMethods::AsynchronouslyUpdated;
	ReadFunctionType read;
};

// A value of a signal.
class TestSignalPoint : public Runtime::SignalPoint {
public:
	TestSignalPoint(const std::shared_ptr<Runtime::Traceable>& signal, std::optional<Runtime::Value> physical, bool valid)
	    : SignalPoint(Direction::Receive, Runtime::PointLevel::Primary::Signal, signal), physical(std::move(physical)),
	      valid(valid) {}

	static Consuming<Runtime::Point> New(const std::shared_ptr<Runtime::Traceable>& signal,
	                                     std::optional<Runtime::Value> physical, Runtime::Timestamp at,
	                                     bool valid = true) {
		auto point = std::make_shared<TestSignalPoint>(signal, std::move(physical), valid);
		point->TimestampSet(at);
		return Consuming<Runtime::Point>(std::move(point));
	}

	bool Valid() const override { return valid; }
	const std::optional<Runtime::Value>& PhysicalValue() const override { return physical; }
	const std::optional<Runtime::Value>& InternalValue() const override { return internal; }

	std::optional<Runtime::Value> physical, internal;
	bool valid;
};

class TestComponent : public Runtime::Component {
public:
	SerializeResult Serialize() const override { return {}; }
};

// A scheduler whose time moves only when the test advances it; it runs no threads.
class TestScheduler : public Runtime::Scheduler {
public:
	static std::shared_ptr<TestScheduler> New() { return std::make_shared<TestScheduler>(); }

	void Advance(std::chrono::nanoseconds by) { sinceStart.fetch_add(by.count()); }

	SerializeResult Serialize() const override { return {}; }
	TimingCallback GetTimingCallback(std::chrono::microseconds, const std::shared_ptr<Runtime::Component>&) override {
		return {};
	}
	TimingCallback GetMainCallback(const std::shared_ptr<Runtime::Component>&) override { return {}; }
	std::pair<uint64_t, bool> QueueThreadFunction(ThreadFunction) override { return {0, false}; }
	bool CancelQueuedThreadFunction(uint64_t) override { return false; }
	void NewThread(Core::Function<void(Runtime::Scheduler*)>) override {}
	std::chrono::nanoseconds TimeSinceStart() const override { return std::chrono::nanoseconds(sinceStart.load()); }
	Runtime::Timestamp Now() const override { return start + TimeSinceStart(); }
	void Wait(Core::Event&) override {}
	void WaitFor(std::chrono::nanoseconds) override {}
	bool WaitFor(std::chrono::nanoseconds, Core::Event&) override { return false; }
	void WaitUntil(const Runtime::Timestamp&) override {}
	bool WaitUntil(const Runtime::Timestamp&, Core::Event&) override { return false; }
	float TimeScale() const override { return 1.0f; }
	void TimeScale(float) override {}
	bool Realtime() const override { return false; }
	void Realtime(bool) override {}
	void Ticker(std::shared_ptr<Runtime::SchedulerTicker>) override {}
	std::shared_ptr<Runtime::SchedulerTicker> Ticker() const override { return nullptr; }
	void Start() override {}
	void Stop() override {}
	bool IsRunning() const override { return true; }
	Core::Callback<void()>& OnStarted() override { return started; }
	Core::Log Log(std::string_view tag) const override { return Core::Log(std::string(tag)); }

	const Runtime::Timestamp start{std::chrono::seconds(1)};

private:
	std::atomic<int64_t> sinceStart{0};
	Core::Callback<void()> started;
};

// A point whose payload and further attributes the test sets.
class TestPoint : public Runtime::Point {
public:
	TestPoint(Direction d, Runtime::PointLevel l, const std::shared_ptr<Runtime::Traceable>& t) : Point(d, l, t) {}

	static std::shared_ptr<TestPoint> Make(Direction d = Direction::Receive, Runtime::PointLevel l = {},
	                                       const std::shared_ptr<Runtime::Traceable>& t = nullptr) {
		return std::make_shared<TestPoint>(d, l, t);
	}
	static Consuming<TestPoint> New(const std::shared_ptr<Runtime::Traceable>& t, Runtime::Value payload = {}) {
		auto p = Make(Direction::Receive, Runtime::PointLevel::Primary::Signal, t);
		p->payload = std::move(payload);
		return Consuming<TestPoint>(p);
	}

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Runtime::FieldNames::Payload && !payload.IsEmpty())
			return payload;
		if (auto it = attributes.find(type); it != attributes.end())
			return it->second;
		return Point::GetAttribute(type);
	}
	void GetAvailableAttributes(AttributeMap& out) const override {
		Point::GetAvailableAttributes(out);
		for (auto& [tag, value] : attributes)
			out[tag] = AttributeRecord::MakeBuiltIn(true);
	}
	using Point::GetAvailableAttributes;

	Runtime::Value payload;
	std::unordered_map<Core::Tag, Runtime::Value> attributes;
};

inline Runtime::Value Bytes(std::initializer_list<uint8_t> bytes) {
	return Runtime::Value(Core::BytesView::Owning(std::vector<uint8_t>(bytes)));
}

} // namespace TestSupport
