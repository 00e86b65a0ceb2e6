#include "Core/StandardDeviation.h"

#include <cmath>

namespace Core {

void StandardDeviation::AddSample(double y) {
	std::lock_guard lock(mutex);
	const double x = y * scalar;
	++count;
	sum += x;
	sumOfSquares += x * x;
	const double n = static_cast<double>(count);
	mean = sum / n;
	sumOfSquaredDeviations = sumOfSquares - (2 * mean) * sum + n * mean * mean;
	dirty = true;
}

double StandardDeviation::StandardDev() {
	std::lock_guard lock(mutex);
	if (count == 0)
		return 0.0;
	if (dirty) {
		// Rounding can leave the sum slightly negative.
		cached = sumOfSquaredDeviations < 0 ? 0.0
		                                    : std::sqrt(sumOfSquaredDeviations / static_cast<double>(count)) / scalar;
		dirty = false;
	}
	return cached;
}

void StandardDeviation::SetScalar(double value) {
	if (value == 0.0)
		return;
	std::lock_guard lock(mutex);
	scalar = value;
	ClearLocked();
}

void StandardDeviation::Clear() {
	std::lock_guard lock(mutex);
	ClearLocked();
}

void StandardDeviation::ClearLocked() {
	count = 0;
	sum = sumOfSquares = mean = sumOfSquaredDeviations = 0.0;
	dirty = false;
	cached = 0.0;
}

} // namespace Core
