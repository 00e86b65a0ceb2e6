#pragma once

#include <cstdint>
#include <mutex>

namespace Core {

// Represents an ongoing standard deviation compuation: the population standard deviation of the
// samples added so far, each multiplied by a scalar on entry and divided by it again on reading.
class StandardDeviation {
public:
	StandardDeviation() = default;
	StandardDeviation(const StandardDeviation&) = delete;
	StandardDeviation& operator=(const StandardDeviation&) = delete;

	void AddSample(double y);
	// Recomputed only when samples were added since the last reading.
	double StandardDev();
	// Ignored for 0.0; otherwise sets the scalar and discards every sample.
	void SetScalar(double scalar);
	// Discards every sample; the scalar stays.
	void Clear();

private:
	void ClearLocked();

	double mean = 0.0;
	double sumOfSquaredDeviations = 0.0;
	double sumOfSquares = 0.0;
	double sum = 0.0;
	double scalar = 1.0;
	uint64_t count = 0;
	std::mutex mutex;
	bool dirty = false;
	double cached = 0.0;
};

} // namespace Core
