#include "Core/ResolverMutex.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace Core {

namespace {

struct Hold {
	const ResolverMutex* mutex;
	unsigned depth;
	bool exclusive;
	std::vector<std::shared_ptr<const void>> deferred;
};

// The locks this thread holds; rarely more than one entry. The list lives on the heap behind
// a trivially destructible pointer, so that objects destroyed late in a thread's (or the
// process's) teardown, after the thread's other thread-local objects are gone, can still
// lock: they get a fresh list, which is then left to the process's end.
struct HoldList {
	std::vector<Hold> holds;
};
thread_local HoldList* threadHolds = nullptr;
thread_local bool threadEnding = false;

struct HoldListReaper {
	~HoldListReaper() {
		threadEnding = true;
		HoldList* list = threadHolds;
		threadHolds = nullptr; // references dropped below may lock again
		delete list;
	}
};

std::vector<Hold>& Holds() {
	if (!threadHolds) {
		threadHolds = new HoldList;
		if (!threadEnding) {
			thread_local HoldListReaper reaper;
			(void)reaper;
		}
	}
	return threadHolds->holds;
}

Hold* Find(const ResolverMutex* mutex) noexcept {
	if (!threadHolds)
		return nullptr;
	for (auto& h : threadHolds->holds)
		if (h.mutex == mutex)
			return &h;
	return nullptr;
}

} // namespace

void ResolverMutex::lock() {
	if (auto* h = Find(this)) {
		if (!h->exclusive)
			throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
			                        "Resolver lock requested exclusively while held shared by the same thread");
		++h->depth;
		return;
	}
	auto& holds = Holds();
	holds.reserve(holds.size() + 1);
	mutex.lock();
	holds.push_back({this, 1, true, {}});
}

void ResolverMutex::lock_shared() {
	if (auto* h = Find(this)) {
		++h->depth;
		return;
	}
	auto& holds = Holds();
	holds.reserve(holds.size() + 1);
	mutex.lock_shared();
	holds.push_back({this, 1, false, {}});
}

void ResolverMutex::unlock() {
	Release();
}

void ResolverMutex::unlock_shared() {
	Release();
}

void ResolverMutex::Release() noexcept {
	if (!threadHolds)
		return;
	auto& holds = threadHolds->holds;
	auto it = std::find_if(holds.begin(), holds.end(), [this](const Hold& h) { return h.mutex == this; });
	if (it == holds.end() || --it->depth > 0)
		return;
	bool exclusive = it->exclusive;
	auto deferred = std::move(it->deferred);
	holds.erase(it);
	if (threadEnding && holds.empty()) {
		// A late user at the end of the thread: nothing is held any more.
		delete threadHolds;
		threadHolds = nullptr;
	}
	if (exclusive)
		mutex.unlock();
	else
		mutex.unlock_shared();
	// Objects dropped here may lock again; this thread no longer holds the lock.
	deferred.clear();
}

bool ResolverMutex::ReleaseAfterUnlock(std::shared_ptr<const void>& object) {
	auto* h = Find(this);
	if (!h)
		return false;
	h->deferred.push_back(std::move(object));
	return true;
}

bool ResolverMutex::HeldByCurrentThread() const noexcept {
	return Find(this) != nullptr;
}

bool ResolverMutex::HeldExclusivelyByCurrentThread() const noexcept {
	auto* h = Find(this);
	return h && h->exclusive;
}

} // namespace Core
