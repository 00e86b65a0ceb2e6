#pragma once

#include "Core/RingBuffer.h"
#include "Runtime/Point.h"
#include "Runtime/Utilization.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>

namespace Runtime {

class UtilizationImpl : public Utilization {
public:
	explicit UtilizationImpl(uint64_t averageSamples);
	~UtilizationImpl() override;

	const void* GetMostDerived() const override;
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	SerializeResult Serialize() const override;

	void AddUtilized(float percentOfSecond) override;
	std::shared_ptr<SystemSignal> Signal() override;

	// One sample as a point, or an empty handle when none can be taken: no scheduler yet, a
	// scheduler other than this component's, no environment, no scheduler time elapsed since the
	// previous sample, or no sample slots. The signal's read function.
	Consuming<Point> Sample(Scheduler* scheduler, Environment* environment);

protected:
	void ComponentStart() override;

private:
	// Added to by the traffic threads and taken by sampling, both without a lock. Threads add to
	// the slot their thread picked, each slot on a cache line of its own, so traffic threads of
	// one channel do not take turns on one line; a sample takes every slot.
	static constexpr std::size_t AccumulatorSlots = 16;
	struct alignas(64) Accumulator {
		std::atomic<double> value{0.0};
	};
	Accumulator accumulated[AccumulatorSlots];
	double TakeAccumulated();
	// Guards the samples and the time of the last sample.
	std::mutex sampleMutex;
	Core::RingBuffer<float> samples;
	uint64_t lastSampleNanos = 0;
	mutable std::mutex signalMutex;
	std::shared_ptr<SystemSignal> signal;
};

} // namespace Runtime
