#pragma once

#include "Runtime/Component.h"

#include <cstdint>
#include <memory>

namespace Runtime {

class SystemSignal;

// Represents channel utilization statistics: the share of time a channel's medium is busy, in
// percent, published as the synchronously read system signal "Utilization %". Each read of
// that signal's trace takes one sample over the scheduler time since the previous sample; the
// published value is the mean of the latest samples.
class Utilization : public Component {
public:
	static constexpr uint64_t DefaultAverageSamples = 10;

	// Not yet initialised as a resolver object; Initialize creates the signal.
	static std::shared_ptr<Utilization> New();
	static std::shared_ptr<Utilization> New(uint64_t averageSamples);

	const std::type_info& GetTypeInfo() const override;

	// Adds the share of one second that a piece of traffic occupied the medium (0.001 for a frame
	// of 1 ms). Safe from any number of threads at once.
	virtual void AddUtilized(float percentOfSecond) = 0;
	// Null before Initialize.
	virtual std::shared_ptr<SystemSignal> Signal() = 0;
};

} // namespace Runtime
