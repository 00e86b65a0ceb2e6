#pragma once

namespace Core {

// A scope guard keyed by an object address that tells whether the same key is already active
// further up the calling thread's stack. At most 101 guards nest on one thread; a guard
// destroyed out of order switches detection off for the rest of the thread's life, after
// which every guard reports IsOutermost false.
class RecursiveDetector {
public:
	// Throws "Recursive detector stack overflow" when 101 guards are already active.
	explicit RecursiveDetector(const void* key);
	~RecursiveDetector();
	RecursiveDetector(const RecursiveDetector&) = delete;
	RecursiveDetector& operator=(const RecursiveDetector&) = delete;

	bool IsOutermost() const noexcept { return isOutermost; }

private:
	const void* key;
	bool isOutermost = true;
};

} // namespace Core
