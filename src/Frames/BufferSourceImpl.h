#pragma once

#include "Core/Callback.h"
#include "Core/Event.h"
#include "Frames/BufferSource.h"
#include "Frames/SourceMembers.h"
#include "Runtime/Scheduler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Frames {

class BufferOpener;

// Replays a Buffer as live traffic. Once opened, started (State Online) and started as a
// component of a running scheduler, the replay step (a handler of the scheduler's main callback)
// raises a timestamped copy of each frame on OnNetworkEvent, in index order, when the replay
// clock (the scaled scheduler time of the pass, without paused time and skipped gaps) reaches
// the frame's offset from frame 0. One buffer driver per CAN, Ethernet or FlexRay network passes
// the copies of its network on. With UseSimulationTime the copies are re-based onto scheduler
// time; otherwise the first pass keeps the buffer's own times and each later pass is shifted by
// the distance from frame 0 to the last frame.
//
// Threads: the step and everything it raises run on the main callback's thread, never twice at
// once; the step takes the state lock only to read State and the buffer. The replay settings are
// atomics read and written from any thread. The step publishes the position after each frame it
// raised (a Position set meanwhile by another thread wins) and the distance to the next due frame,
// which the scheduler ticker reads; the ticker never touches the buffer. Open reads and prepares
// the file without the state lock and takes it only to store the buffer, so neither the step nor
// state readers wait for a file being indexed. The tasks hold the source weakly.
class BufferSourceImpl final : public SourceMembers<BufferSource>, public Core::CallbackOwner {
public:
	// Over an open buffer: described by the buffer's identifier, TypeString "Simulation " + the
	// buffer's TypeString, unique identifier its file name; Ready.
	explicit BufferSourceImpl(std::shared_ptr<Frames::Buffer> buffer);
	// Over a path that the opener opens at Open; described by the path; Ready.
	BufferSourceImpl(std::shared_ptr<BufferOpener> opener, const std::string& path);
	~BufferSourceImpl() override;

	const std::type_info& GetTypeInfo() const override { return typeid(BufferSource); }
	const void* GetMostDerived() const override { return static_cast<const BufferSource*>(this); }

	std::shared_ptr<Core::Task<void>> Open() override;
	// Fails "Cannot start Buffer Source, not attached to a scheduler" before InitializeEnvironment.
	std::shared_ptr<Core::Task<void>> Start() override;
	std::shared_ptr<Core::Task<void>> Stop() override;
	// Closing, then Ready; the buffer and the drivers stay.
	std::shared_ptr<Core::Task<void>> Close() override;
	std::shared_ptr<SourceIdentifier> Identifier() const override;
	std::vector<std::shared_ptr<Driver>> AvailableDrivers() const override;

	float TimeMultiplier() const override { return static_cast<float>(timeMultiplier.load()); }
	void TimeMultiplier(float multiplier) override { timeMultiplier.store(multiplier); }
	// The next frame's index over NumberOfFrames. The setter clamps to [0, 1] (NaN is 0).
	float Position() const override;
	void Position(float position) override;
	bool Loop() const override { return loop.load(); }
	void Loop(bool value) override { loop.store(value); }
	bool Paused() const override { return paused.load(); }
	void Paused(bool value) override { paused.store(value); }
	// The explicit choice, else false with a multiplier other than 1.0, else the scheduler's
	// Realtime ("The Buffer Source is not yet initialized" without one). Latched at ComponentStart.
	bool UseSimulationTime() const override;
	void UseSimulationTime(bool use) override { explicitSimulationTime.store(use ? 1 : 0); }
	uint64_t LoopCount() const override { return loopCount.load(); }
	std::shared_ptr<Frames::Buffer> Buffer() const override;
	Core::Event& BufferEndEvent() override { return endEvent; }
	// A ticker over this source for a scheduler in stepped time: it advances scheduler time
	// straight to the next due frame. Needs a shared owner (std::bad_weak_ptr).
	std::shared_ptr<Runtime::SchedulerTicker> MakeSchedulerTicker() override;
	std::chrono::nanoseconds TimeSkipDetectionThreshold() const override {
		return std::chrono::nanoseconds(timeSkipThreshold.load());
	}
	void TimeSkipDetectionThreshold(std::chrono::nanoseconds threshold) override {
		timeSkipThreshold.store(threshold.count());
	}

	// Microseconds from the replay clock to the next due frame, as the step last left them; no
	// value when the next step raises a frame anyway, at the end of the buffer, and when the next
	// frame is due in less than a microsecond (or, after a reposition, is already past).
	std::optional<std::chrono::microseconds> NextAdvance() const;

protected:
	void EnvironmentInitialize() override {}
	// Registers the replay step (none over a buffer without frames). Needs a shared owner.
	void ComponentStart() override;
	void ComponentStop() override;
	void EnvironmentShutdown() override {}

private:
	static constexpr int64_t noAdvance = INT64_MIN;

	void RunOpen(Core::TaskInterface* task);
	void Step(Runtime::Scheduler& scheduler);
	// Frame i, or null when it is missing or cannot be read (logged; the step moves past it).
	std::shared_ptr<NetworkEvent> ReadFrame(Frames::Buffer& buffer, uint64_t index);
	void Raise(const std::shared_ptr<NetworkEvent>& frame, int64_t offset);
	// Ends the pass: end event, loop or pause. Returns the next index.
	uint64_t EndPass(Runtime::Scheduler& scheduler, Frames::Buffer& buffer, uint64_t count);

	// Guarded by the state lock: set once.
	std::vector<std::shared_ptr<Driver>> drivers;
	const std::shared_ptr<BufferOpener> opener;
	std::shared_ptr<Frames::Buffer> buffer;

	Core::Event endEvent;
	std::atomic<uint64_t> loopCount{0};
	std::atomic<uint64_t> position{0};
	std::atomic<double> timeMultiplier{1.0};
	std::atomic<bool> loop{true};
	std::atomic<bool> paused{false};
	std::atomic<int8_t> explicitSimulationTime{-1};
	std::atomic<bool> useSimulationTimeLatched{true};
	std::atomic<int64_t> timeSkipThreshold{1000000000};
	// Published by the step for the ticker: nanoseconds from the replay clock to the next frame.
	std::atomic<int64_t> pendingAdvance{noAdvance};

	// The step's own (and ComponentStart's, before the step is registered).
	int64_t lastTimeSinceStart = 0;
	int64_t baseTimestamp = 0;
	int64_t replayClock = 0;
	int64_t firstTimestamp = 0;
	bool emitNextNow = false;
};

} // namespace Frames
