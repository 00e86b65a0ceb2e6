#include "Core/RecursiveDetector.h"

#include "Core/Logger.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Core {

namespace {

constexpr size_t kMaximumDepth = 101;

struct ThreadState {
	std::vector<const void*> keys;
	bool disabled = false;
};

thread_local ThreadState threadState;

} // namespace

RecursiveDetector::RecursiveDetector(const void* k) : key(k) {
	auto& state = threadState;
	if (state.disabled) {
		isOutermost = false;
		return;
	}
	if (std::find(state.keys.begin(), state.keys.end(), key) != state.keys.end())
		isOutermost = false;
	if (state.keys.size() >= kMaximumDepth)
		throw std::runtime_error("Recursive detector stack overflow");
	state.keys.push_back(key);
}

RecursiveDetector::~RecursiveDetector() {
	auto& state = threadState;
	if (state.disabled)
		return;
	if (state.keys.empty() || state.keys.back() != key) {
		state.disabled = true;
		Log("Recursive Detector").w() << "Improper usage detected on thread " << std::this_thread::get_id();
		return;
	}
	state.keys.pop_back();
}

} // namespace Core
