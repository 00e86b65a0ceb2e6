#pragma once

#include "Core/EnvironmentProvider.h"

#include <mutex>

namespace Frames {

// Takes the mutex; a thread that has to wait gives up the interpreter meanwhile, so a Python
// caller never waits for a lock with the interpreter held. A failed lock is reported as
// std::system_error.
inline std::unique_lock<std::mutex> LockBlocking(std::mutex& mutex) {
	std::unique_lock lock(mutex, std::try_to_lock);
	if (!lock.owns_lock()) {
		Core::BlockingSection blocking;
		lock.lock();
	}
	return lock;
}

} // namespace Frames
