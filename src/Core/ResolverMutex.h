#pragma once

#include <memory>
#include <shared_mutex>

namespace Core {

// The reader/writer lock of a resolver. Every hold is recorded per thread, so that a thread
// that already holds it (shared or exclusive) can take it again without waiting on itself,
// and so that code running under it (a destructor, for instance) can tell that it must not
// wait for exclusive access. Asking for exclusive access while this thread holds it shared
// fails with std::system_error (resource_deadlock_would_occur) instead of deadlocking.
// Usable with std::unique_lock and std::shared_lock.
class ResolverMutex {
public:
	ResolverMutex() = default;
	ResolverMutex(const ResolverMutex&) = delete;
	ResolverMutex& operator=(const ResolverMutex&) = delete;

	void lock();
	void unlock();
	void lock_shared();
	void unlock_shared();

	// Whether the calling thread holds this lock, in either mode.
	bool HeldByCurrentThread() const noexcept;
	// Whether the calling thread holds this lock exclusively.
	bool HeldExclusivelyByCurrentThread() const noexcept;

	// When the calling thread holds this lock, takes the reference over and drops it right
	// after the thread's outermost hold ends (so that no object dies under the lock) and
	// returns true; otherwise leaves it with the caller and returns false.
	bool ReleaseAfterUnlock(std::shared_ptr<const void>& object);

private:
	void Release() noexcept;

	std::shared_mutex mutex;
};

} // namespace Core
