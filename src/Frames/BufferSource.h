#pragma once

#include "Core/Callback.h"
#include "Frames/Source.h"
#include "Runtime/Point.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <typeinfo>

namespace Core {
class Event;
}
namespace Runtime {
class SchedulerTicker;
}

namespace Frames {

class Buffer;

// The replay source interface: a source that replays a Buffer under the scheduler as if it were
// live traffic (Part 24.201). The replayed copy of each event gets the flags set with
// SetProcessingFlags added to its own.
class BufferSource : public Source {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(BufferSource); }
	const void* GetMostDerived() const override { return this; }

	virtual float TimeMultiplier() const = 0;
	virtual void TimeMultiplier(float multiplier) = 0;
	// The replay position as a fraction of the buffer.
	virtual float Position() const = 0;
	virtual void Position(float position) = 0;
	virtual bool Loop() const = 0;
	virtual void Loop(bool loop) = 0;
	virtual bool Paused() const = 0;
	virtual void Paused(bool paused) = 0;
	virtual bool UseSimulationTime() const = 0;
	virtual void UseSimulationTime(bool use) = 0;
	virtual uint64_t LoopCount() const = 0;
	virtual std::shared_ptr<Frames::Buffer> Buffer() const = 0;
	virtual Core::Event& BufferEndEvent() = 0;
	virtual std::shared_ptr<Runtime::SchedulerTicker> MakeSchedulerTicker() = 0;
	virtual std::chrono::nanoseconds TimeSkipDetectionThreshold() const = 0;
	virtual void TimeSkipDetectionThreshold(std::chrono::nanoseconds threshold) = 0;

	// Raised at every loop, on the thread of the replay step.
	Core::Callback<void()>& OnLooped() noexcept { return onLooped; }
	// Replaces the flags added to every event replayed afterwards; any thread.
	void SetProcessingFlags(Runtime::ProcessingFlags flags) noexcept {
		processingFlags.store(static_cast<uint8_t>(flags), std::memory_order_relaxed);
	}
	Runtime::ProcessingFlags GetProcessingFlags() const noexcept {
		return static_cast<Runtime::ProcessingFlags>(processingFlags.load(std::memory_order_relaxed));
	}

private:
	Core::Callback<void()> onLooped;
	std::atomic<uint8_t> processingFlags{0};
};

} // namespace Frames
