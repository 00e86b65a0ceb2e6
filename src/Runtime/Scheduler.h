#pragma once

#include "Runtime/Component.h"
#include "Runtime/Timestamp.h"

#include <atomic>
#include <chrono>

namespace Runtime {

class Scheduler : public Component {
public:
	static std::shared_ptr<Scheduler> New() { return std::make_shared<Scheduler>(); }
	SerializeResult Serialize() const override { return {}; }
	std::chrono::nanoseconds TimeSinceStart() const { return std::chrono::nanoseconds(since.load()); }
	Timestamp Now() const { return Timestamp(std::chrono::nanoseconds(start + since.load())); }
	void Advance(std::chrono::nanoseconds d) { since += d.count(); }
	int64_t start = 1000000000;
	std::atomic<int64_t> since{0};
};

} // namespace Runtime
