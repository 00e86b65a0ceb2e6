#include "Core/Callback.h"

#include <Python.h>

#include "Core/Environment.h"
#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Core::CallbackDetail {

PythonHandler::PythonHandler(const std::shared_ptr<Environment>& env, _object* object) noexcept
    : environment(env), key(env.get()), callable(object) {}

PythonHandler::~PythonHandler() { Release(); }

void PythonHandler::ReleaseInside() noexcept {
	if (PyObject* object = callable.exchange(nullptr))
		Py_DECREF(object);
}

void PythonHandler::Release() noexcept {
	if (!Callable())
		return;
	if (auto env = environment.lock()) {
		bool entered = false;
		try {
			entered = env->Enter();
		} catch (...) {
		}
		if (entered) {
			ReleaseInside();
			env->Leave();
			return;
		}
	}
	if (callable.exchange(nullptr)) {
		try {
			Log("Callback").d() << "Leaking Python callback";
		} catch (...) {
		}
	}
}

bool Enter(Environment& environment) { return environment.Enter(); }

void Leave(Environment& environment) noexcept { environment.Leave(); }

void LogHandlerFailure(const char* what) noexcept {
	try {
		Log("Callback").e() << "Callback failed: " << what;
	} catch (...) {
	}
}

void LogPythonHandlerFailure(Environment& environment, const char* what) noexcept {
	try {
		Log("Callback").e() << "Callback failed in environment " << environment.Description() << ": "
		                    << (what ? what : "Unknown error");
	} catch (...) {
	}
}

CallbackHandle WatchEnvironment(Environment& environment, std::function<void(Environment*)> notify) {
	return environment.OnDestroyed().Add(std::move(notify));
}

} // namespace Core::CallbackDetail

namespace Core::CallbackDetail {

namespace {

std::atomic<uint64_t> lastVersion{0};

// Every record ever made; a record of an ended thread waits in `spare` for the next thread.
struct Registry {
	std::mutex mutex;
	std::vector<ThreadRecord*> records;
	std::vector<ThreadRecord*> spare;
};

Registry& TheRegistry() {
	static Registry* registry = new Registry; // outlives every thread's exit
	return *registry;
}

thread_local bool exited = false;

// Hands the thread's record back when the thread ends.
struct ThreadExit {
	~ThreadExit() {
		ThreadRecord* record = currentThread;
		if (!record)
			return;
		exited = true;
		// The snapshots are released after the record is consistent; their destructors may
		// raise callbacks, which then take a record that is never handed back.
		std::vector<std::shared_ptr<const void>> snapshots;
		for (auto& set : record->cache)
			for (auto& entry : set) {
				if (entry.lists)
					snapshots.push_back(std::move(entry.lists));
				entry = ThreadRecord::Entry{};
			}
		currentThread = nullptr;
		if (record->depth == 0) {
			auto& registry = TheRegistry();
			std::lock_guard lock(registry.mutex);
			record->free = true;
			registry.spare.push_back(record);
		}
		snapshots.clear();
	}
};

thread_local ThreadExit threadExit;

} // namespace

uint64_t NextVersion() noexcept { return lastVersion.fetch_add(1, std::memory_order_relaxed) + 1; }

ThreadRecord& RegisterThread() {
	auto& registry = TheRegistry();
	ThreadRecord* record = nullptr;
	{
		std::lock_guard lock(registry.mutex);
		if (!registry.spare.empty()) {
			record = registry.spare.back();
			registry.spare.pop_back();
			record->free = false;
		}
	}
	if (!record) {
		record = new ThreadRecord;
		std::lock_guard lock(registry.mutex);
		registry.records.push_back(record);
	}
	currentThread = record;
	if (!exited)
		[[maybe_unused]] ThreadExit* volatile hook = &threadExit; // constructs the thread's exit hook
	return *record;
}

void ThreadRecord::TooDeep() { throw std::runtime_error("Callback calls nested too deeply"); }

bool AwaitCallsOf(const void* node) noexcept {
	ThreadRecord* self = currentThread;
	bool mine = self && self->Holds(node);
	std::vector<ThreadRecord*> records;
	try {
		auto& registry = TheRegistry();
		std::lock_guard lock(registry.mutex);
		records = registry.records;
	} catch (...) {
		return mine;
	}
	std::optional<BlockingSection> blocking;
	for (ThreadRecord* record : records) {
		if (record == self)
			continue;
		for (unsigned round = 0; record->Holds(node); ++round) {
			if (round < 64)
				continue;
			if (!blocking) {
				try {
					blocking.emplace();
				} catch (...) {
				}
			}
			if (round < 256)
				std::this_thread::yield();
			else
				std::this_thread::sleep_for(std::chrono::microseconds(50));
		}
	}
	return mine;
}

} // namespace Core::CallbackDetail
