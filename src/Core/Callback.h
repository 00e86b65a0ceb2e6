#pragma once
// Multicast events. A callback calls its native handlers and then its Python handlers, each
// Python handler inside the environment that added it. Handler lists are immutable snapshots
// swapped on every change, so no lock is held while a handler runs: a handler may add or
// remove handlers (itself included), and Python code adding a handler never waits for a raise
// that is waiting for the interpreter.
//
// A raise of a list that has not changed takes no lock and writes no memory that another
// thread writes: each thread keeps the snapshots it raised last, validated by the list's
// version (a number no other list ever had), and announces the native handler it is calling
// in a slot of its own (a hazard). Dropping a handle marks the handler removed and waits, in a
// blocking section, until no other thread is inside a call of it; from then on it is never
// called again. Dropped inside its own call on the same thread, it is destroyed when that call
// returns. A Python handler needs no wait: it is called and removed holding the interpreter.
//
// This header stays free of Python headers: the Python side (argument conversion, Add and
// Remove from Python) lives in python/Casters.h and reaches the callback through AddPython,
// RemovePython and the per-signature invoker.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/RecursiveDetector.h"

struct _object;

namespace Core {

class Environment;

// The only strong reference to a registered native handler; dropping it silences the handler.
using CallbackHandle = std::unique_ptr<std::shared_ptr<const void>>;

template <typename Sig>
class Callback;

namespace CallbackDetail {

// How a call hands an argument on: by-value arguments as the call's own copy, references as
// they are.
template <typename A>
using ArgRef = std::add_lvalue_reference_t<A>;

// A Python handler: an owned reference to the callable and the environment that added it. The
// reference is released inside that environment, or abandoned with a Debug line when the
// environment cannot be entered.
class PythonHandler {
public:
	// Takes over one reference to `callable`.
	PythonHandler(const std::shared_ptr<Environment>& environment, _object* callable) noexcept;
	~PythonHandler();
	PythonHandler(const PythonHandler&) = delete;
	PythonHandler& operator=(const PythonHandler&) = delete;

	// Identifies the environment; never followed.
	const Environment* Key() const noexcept { return key; }
	std::shared_ptr<Environment> LockEnvironment() const noexcept { return environment.lock(); }
	// The callable, or null once released; read it only inside the environment.
	_object* Callable() const noexcept { return callable.load(std::memory_order_acquire); }
	bool Holds(const _object* object) const noexcept { return object && Callable() == object; }

	// Releases the reference inside the environment, or leaks it with "Leaking Python callback"
	// when the environment is gone or refuses entry. Does nothing the second time.
	void Release() noexcept;
	// Releases the reference; the calling thread is inside the environment.
	void ReleaseInside() noexcept;

private:
	std::weak_ptr<Environment> environment;
	const Environment* key;
	std::atomic<_object*> callable;
};

// Out-of-line helpers shared by every signature.
bool Enter(Environment& environment);
void Leave(Environment& environment) noexcept;
void LogHandlerFailure(const char* what) noexcept;
void LogPythonHandlerFailure(Environment& environment, const char* what) noexcept;
// Registers `notify` on the environment's destruction callback.
CallbackHandle WatchEnvironment(Environment& environment, std::function<void(Environment*)> notify);

// A new list version: unique across all callbacks of the process, never 0.
uint64_t NextVersion() noexcept;

// What one thread keeps for its raises: the native handlers it is calling now (read by threads
// dropping handles, written only by the owner), and the snapshots it raised last (owner only).
// Records are reused by later threads and never freed.
struct alignas(64) ThreadRecord {
	static constexpr std::size_t MaxDepth = 128;
	static constexpr std::size_t Sets = 64;

	struct Entry {
		const void* key = nullptr;
		uint64_t version = 0;
		std::shared_ptr<const void> lists;
		uint32_t pins = 0;
	};

	// Announces a call of `node` before the caller checks whether it was removed.
	void Push(const void* node) {
		if (depth == MaxDepth)
			TooDeep();
		if (depth == used.load(std::memory_order_relaxed))
			used.store(depth + 1, std::memory_order_seq_cst);
		hazards[depth++].store(node, std::memory_order_seq_cst);
	}
	void Pop() noexcept { hazards[--depth].store(nullptr, std::memory_order_release); }
	// Whether this thread is calling `node` (any thread may ask).
	bool Holds(const void* node) const noexcept {
		const std::size_t n = used.load(std::memory_order_seq_cst);
		for (std::size_t i = 0; i < n; ++i)
			if (hazards[i].load(std::memory_order_seq_cst) == node)
				return true;
		return false;
	}
	// The snapshot of `key` at `version` pinned for a raise, or null when the set of the key is
	// taken by raises in progress of other callbacks.
	Entry* Pin(const void* key, uint64_t version) noexcept {
		const std::size_t index = SetOf(key);
		Entry* set = cache[index];
		for (uint8_t way = 0; way < 2; ++way)
			if (set[way].key == key && set[way].version == version) {
				++set[way].pins;
				lastWay[index] = way;
				return &set[way];
			}
		return nullptr;
	}
	// A way of the key's set to refill, or null when both are pinned.
	Entry* Victim(const void* key) noexcept {
		const std::size_t index = SetOf(key);
		Entry* set = cache[index];
		for (int way = 0; way < 2; ++way)
			if (set[way].key == key && set[way].pins == 0)
				return &set[way];
		int way = 1 - lastWay[index];
		if (set[way].pins == 0)
			return &set[way];
		return set[1 - way].pins == 0 ? &set[1 - way] : nullptr;
	}

	static std::size_t SetOf(const void* key) noexcept {
		auto k = reinterpret_cast<std::uintptr_t>(key);
		return ((k >> 4) ^ (k >> 12)) & (Sets - 1);
	}
	[[noreturn]] static void TooDeep();

	std::atomic<const void*> hazards[MaxDepth] = {};
	std::atomic<std::size_t> used{0}; // slots ever used, a bound for the readers of hazards
	std::size_t depth = 0;
	Entry cache[Sets][2];
	uint8_t lastWay[Sets] = {};
	bool free = false;
};

// The calling thread's record, registered on first use.
ThreadRecord& RegisterThread();
inline thread_local ThreadRecord* currentThread = nullptr;
inline ThreadRecord& CurrentThread() {
	if (ThreadRecord* record = currentThread)
		return *record;
	return RegisterThread();
}

// Waits (in a blocking section) until no thread but the calling one is inside a call of
// `node`, which is marked removed already; true when the calling thread is inside one.
bool AwaitCallsOf(const void* node) noexcept;

// A native handler as the lists hold it.
template <typename Handler>
struct NativeNode {
	explicit NativeNode(Handler h) : function(std::move(h)) {}

	// Emptied once removed and no call of it is left, so what it holds goes with its handle.
	Handler function;
	std::atomic<bool> removed{false};
	// Removed by the thread calling it: that thread destroys it when its outermost call ends.
	std::atomic<bool> destroyWhenReturned{false};

	void Retire() noexcept {
		removed.store(true, std::memory_order_seq_cst);
		if (AwaitCallsOf(this))
			destroyWhenReturned.store(true, std::memory_order_relaxed);
		else
			Destroy();
	}
	void Destroy() noexcept {
		try {
			Handler().swap(function);
		} catch (...) {
		}
	}
};

// One call of a native handler, announced in the thread's record for its duration. False from
// Enter when the handler was removed.
template <typename Node>
class NativeCall {
public:
	NativeCall(ThreadRecord& thread, Node& node) : thread(thread), node(node) {}
	bool Enter() {
		thread.Push(&node);
		entered = true;
		return !node.removed.load(std::memory_order_seq_cst);
	}
	~NativeCall() {
		if (!entered)
			return;
		thread.Pop();
		if (node.destroyWhenReturned.load(std::memory_order_relaxed) && !thread.Holds(&node) &&
		    node.destroyWhenReturned.exchange(false, std::memory_order_relaxed))
			node.Destroy();
	}
	NativeCall(const NativeCall&) = delete;
	NativeCall& operator=(const NativeCall&) = delete;

private:
	ThreadRecord& thread;
	Node& node;
	bool entered = false;
};

// Drops a handler's node when its handle goes.
template <typename Node>
struct Retirer {
	std::shared_ptr<Node> node;
	void operator()(const void*) const noexcept { node->Retire(); }
};

} // namespace CallbackDetail

template <typename R, typename... Args>
class Callback<R(Args...)> {
public:
	using Handler = std::function<R(Args...)>;
	// Calls a Python handler with the call's arguments; the thread is inside the handler's
	// environment. Throws only std::exception-derived errors that own their texts.
	using PythonInvoker = void (*)(_object* callable, CallbackDetail::ArgRef<Args>... args);

	Callback() : anchor(std::make_shared<Anchor>()) {}
	// Copies share the handlers.
	Callback(const Callback&) = default;
	Callback& operator=(const Callback&) = default;

	// Registers a native handler; it runs as long as the returned handle lives.
	// Dropping the handle removes the handler: once that returns, no other thread is calling it
	// and it is never called again.
	[[nodiscard]] CallbackHandle Add(Handler handler) const {
		auto node = std::make_shared<Node>(std::move(handler));
		auto& state = *anchor->state;
		state.Update([&](Lists& lists) { lists.native.push_back(node); });
		state.NotifyAdded();
		const Node* raw = node.get();
		return std::make_unique<std::shared_ptr<const void>>(raw, CallbackDetail::Retirer<Node>{std::move(node)});
	}

	// Adds a Python handler owned by `environment` (never null), taking over one reference to
	// `callable`.
	void AddPython(const std::shared_ptr<Environment>& environment, _object* callable, PythonInvoker invoke) const {
		auto handler = std::make_shared<CallbackDetail::PythonHandler>(environment, callable);
		auto& state = *anchor->state;
		state.WatchEnvironment(environment);
		state.Update([&](Lists& lists) { lists.python.push_back({std::move(handler), invoke}); });
		state.NotifyAdded();
	}

	// Runs `observer` on the adding thread, with no lock held, after each handler added from now
	// on (one observer per callback; a new one replaces the old). For owners that stop raising
	// while nobody listens and must resume when somebody does.
	void OnHandlerAdded(std::function<void()> observer) const {
		auto& state = *anchor->state;
		auto shared = std::make_shared<const std::function<void()>>(std::move(observer));
		std::lock_guard lock(state.mutex);
		state.addedObserver = std::move(shared);
		state.hasAddedObserver.store(true, std::memory_order_release);
	}

	// Removes the first Python handler that is this very object; no match is no error.
	void RemovePython(const _object* callable) const {
		std::shared_ptr<CallbackDetail::PythonHandler> removed;
		anchor->state->Update([&](Lists& lists) {
			for (auto it = lists.python.begin(); it != lists.python.end(); ++it) {
				if (it->handler->Holds(callable)) {
					removed = it->handler;
					lists.python.erase(it);
					return true;
				}
			}
			return false;
		});
		if (removed)
			removed->Release();
	}

	// Native entries (removed ones until they are pruned) plus Python entries.
	std::size_t Count() const {
		auto lists = anchor->state->Snapshot();
		return lists ? lists->native.size() + lists->python.size() : 0;
	}

	// Raises the event: every live native handler, then every Python handler inside its
	// environment. Failures of handlers are logged; only a native handler's exception outside
	// the std::exception family reaches the caller.
	void operator()(Args... args) const {
		// The callback may be destroyed by one of its handlers: from here on only the snapshot
		// (which can reach the state weakly) is used.
		State& state = *anchor->state;
		const uint64_t version = state.version.load(std::memory_order_acquire);
		if (version == 0)
			return; // never had a handler
		RecursiveDetector guard(&state);
		auto& thread = CallbackDetail::CurrentThread();
		Pinned pinned(thread, state, version);
		const Lists& lists = *pinned.lists;
		bool expired = false;
		for (const auto& node : lists.native) {
			if (node->removed.load(std::memory_order_relaxed)) {
				expired = true;
				continue;
			}
			CallbackDetail::NativeCall<Node> call(thread, *node);
			if (!call.Enter()) {
				expired = true;
				continue;
			}
			try {
				node->function(args...);
			} catch (const std::exception& e) {
				CallbackDetail::LogHandlerFailure(e.what());
			}
		}
		for (const auto& entry : lists.python)
			CallPython(entry, args...);
		// Only the thread's outermost raise of this callback prunes; what nested raises met is
		// left for it.
		if (expired)
			lists.prunePending.store(true, std::memory_order_relaxed);
		if (guard.IsOutermost() && lists.prunePending.load(std::memory_order_relaxed) &&
		    lists.prunePending.exchange(false, std::memory_order_relaxed)) {
			if (auto owner = lists.owner.lock()) {
				pinned.Release();
				owner->Prune();
			}
		}
	}

	// Calls `visit` with every live native handler, in registration order; for owners that
	// combine the results of their handlers.
	template <typename Visitor>
	void ForEachNative(Visitor&& visit) const {
		auto lists = anchor->state->Snapshot();
		if (!lists)
			return;
		auto& thread = CallbackDetail::CurrentThread();
		for (const auto& node : lists->native) {
			CallbackDetail::NativeCall<Node> call(thread, *node);
			if (call.Enter())
				visit(node->function);
		}
	}

	// Builds the argument tuple of one Python handler (a new reference). Defined in
	// python/Casters.h; the calling thread holds the interpreter inside the handler's
	// environment.
	static _object* ToPythonArgs(CallbackDetail::ArgRef<Args>... args);
	// The invoker of this signature; defined in python/Casters.h.
	static void InvokePython(_object* callable, CallbackDetail::ArgRef<Args>... args);

private:
	struct PythonEntry {
		std::shared_ptr<CallbackDetail::PythonHandler> handler;
		PythonInvoker invoke;
	};

	using Node = CallbackDetail::NativeNode<Handler>;
	struct State;

	// An immutable snapshot of the handlers; only the pruning mark changes.
	struct Lists {
		std::vector<std::shared_ptr<Node>> native;
		std::vector<PythonEntry> python;
		std::weak_ptr<State> owner;
		mutable std::atomic<bool> prunePending{false};
	};

	// Shared by every copy of the callback and by the calls in progress.
	struct State : std::enable_shared_from_this<State> {
		// The version of `lists`, 0 while there are none; read without the lock.
		alignas(64) std::atomic<uint64_t> version{0};
		alignas(64) std::mutex mutex; // guards the swap of `lists` and `watches`, never held while calling out
		std::shared_ptr<const Lists> lists;
		// One registration on the destruction callback of each environment that added handlers.
		std::list<std::pair<std::weak_ptr<Environment>, CallbackHandle>> watches;
		std::atomic<bool> hasAddedObserver{false};
		std::shared_ptr<const std::function<void()>> addedObserver;

		void NotifyAdded() {
			if (!hasAddedObserver.load(std::memory_order_acquire))
				return;
			std::shared_ptr<const std::function<void()>> observer;
			{
				std::lock_guard lock(mutex);
				observer = addedObserver;
			}
			if (observer && *observer)
				(*observer)();
		}

		// The registrations on environments go first.
		~State() { watches.clear(); }

		std::shared_ptr<const Lists> Snapshot() {
			std::lock_guard lock(mutex);
			return lists;
		}
		std::shared_ptr<const Lists> Snapshot(uint64_t& at) {
			std::lock_guard lock(mutex);
			at = version.load(std::memory_order_relaxed);
			return lists;
		}

		// Applies `change` to a copy of the lists and publishes it. A change returning false
		// publishes nothing. The replaced lists are dropped after the lock is released.
		template <typename Change>
		void Update(Change&& change) {
			std::shared_ptr<const Lists> old;
			{
				std::lock_guard lock(mutex);
				auto next = std::make_shared<Lists>();
				if (lists) {
					next->native = lists->native;
					next->python = lists->python;
				}
				next->owner = this->weak_from_this();
				if constexpr (std::is_same_v<decltype(change(*next)), bool>) {
					if (!change(*next))
						return;
				} else {
					change(*next);
				}
				old = std::exchange(lists, std::move(next));
				version.store(CallbackDetail::NextVersion(), std::memory_order_release);
			}
		}

		void Prune() {
			Update([](Lists& l) {
				auto before = l.native.size();
				std::erase_if(l.native, [](const std::shared_ptr<Node>& n) { return n->removed.load(); });
				return l.native.size() != before;
			});
		}

		void WatchEnvironment(const std::shared_ptr<Environment>& environment);
		void EnvironmentDestroyed(Environment* environment);
	};

	// Owned by the callback objects alone: when the last copy goes, the Python handlers are
	// released inside their environments (or leaked), whatever calls are still running.
	struct Anchor {
		std::shared_ptr<State> state = std::make_shared<State>();
		~Anchor() {
			if (auto lists = state->Snapshot())
				for (const auto& entry : lists->python)
					entry.handler->Release();
		}
	};

	// The snapshot one raise uses: the thread's cached one when it is current, else a fresh one
	// cached for the next raise, else (both ways of the cache set in use by outer raises) a
	// reference of the raise's own.
	class Pinned {
	public:
		Pinned(CallbackDetail::ThreadRecord& thread, State& state, uint64_t version) {
			entry = thread.Pin(&state, version);
			if (entry) {
				lists = static_cast<const Lists*>(entry->lists.get());
				return;
			}
			uint64_t at = 0;
			auto fresh = state.Snapshot(at);
			if ((entry = thread.Victim(&state))) {
				std::shared_ptr<const void> old = std::move(entry->lists);
				entry->key = &state;
				entry->version = at;
				entry->lists = std::move(fresh);
				entry->pins = 1;
				lists = static_cast<const Lists*>(entry->lists.get());
				// `old` may hold the last reference to an old snapshot; dropped with the entry
				// already consistent.
			} else {
				own = std::move(fresh);
				lists = own.get();
			}
		}
		~Pinned() { Release(); }
		void Release() noexcept {
			if (entry) {
				--entry->pins;
				entry = nullptr;
			}
			own.reset();
		}
		Pinned(const Pinned&) = delete;
		Pinned& operator=(const Pinned&) = delete;

		const Lists* lists = nullptr;

	private:
		CallbackDetail::ThreadRecord::Entry* entry = nullptr;
		std::shared_ptr<const Lists> own;
	};

	static void CallPython(const PythonEntry& entry, CallbackDetail::ArgRef<Args>... args) {
		auto environment = entry.handler->LockEnvironment();
		if (!environment)
			return;
		bool entered = false;
		try {
			entered = CallbackDetail::Enter(*environment);
		} catch (const std::exception& e) {
			CallbackDetail::LogPythonHandlerFailure(*environment, e.what());
			return;
		}
		if (!entered)
			return;
		try {
			if (auto callable = entry.handler->Callable())
				entry.invoke(callable, args...);
		} catch (const std::exception& e) {
			CallbackDetail::Leave(*environment);
			CallbackDetail::LogPythonHandlerFailure(*environment, e.what());
			return;
		} catch (...) {
			CallbackDetail::Leave(*environment);
			CallbackDetail::LogPythonHandlerFailure(*environment, nullptr);
			return;
		}
		CallbackDetail::Leave(*environment);
	}

	std::shared_ptr<Anchor> anchor;
};

template <typename R, typename... Args>
void Callback<R(Args...)>::State::WatchEnvironment(const std::shared_ptr<Environment>& environment) {
	auto watching = [&] {
		for (const auto& w : watches)
			if (!w.first.owner_before(environment) && !environment.owner_before(w.first) && !w.first.expired())
				return true;
		return false;
	};
	// Registrations on environments that are gone are dropped with no lock held: dropping one
	// waits for a call of it that may be waiting for this lock.
	decltype(watches) ended;
	{
		std::lock_guard lock(mutex);
		for (auto it = watches.begin(); it != watches.end();) {
			auto next = std::next(it);
			if (it->first.expired())
				ended.splice(ended.end(), watches, it);
			it = next;
		}
		if (watching())
			return;
	}
	// Registered outside the lock: the environment's callback has a lock of its own.
	CallbackHandle handle = CallbackDetail::WatchEnvironment(
	    *environment, [self = this->weak_from_this()](Environment* ending) {
		    if (auto state = self.lock())
			    state->EnvironmentDestroyed(ending);
	    });
	std::lock_guard lock(mutex);
	if (!watching())
		watches.emplace_back(environment, std::move(handle));
}

template <typename R, typename... Args>
void Callback<R(Args...)>::State::EnvironmentDestroyed(Environment* environment) {
	auto owned = [environment](const PythonEntry& e) { return e.handler->Key() == environment; };
	if (auto current = Snapshot(); !current || std::none_of(current->python.begin(), current->python.end(), owned))
		return;
	try {
		if (!CallbackDetail::Enter(*environment))
			return;
	} catch (const std::exception&) {
		return;
	}
	std::vector<std::shared_ptr<CallbackDetail::PythonHandler>> removed;
	Update([&](Lists& l) {
		for (auto& e : l.python)
			if (owned(e))
				removed.push_back(e.handler);
		std::erase_if(l.python, owned);
		return !removed.empty();
	});
	for (auto& handler : removed)
		handler->ReleaseInside();
	removed.clear();
	CallbackDetail::Leave(*environment);
}

// Registers an owner's handlers and drops them all at once; an owner calls ReleaseCallbacks as
// the first step of its destructor. Not thread-safe: the owner serialises its use.
class CallbackOwner {
public:
	template <typename Sig, typename F>
	void Register(const Callback<Sig>& callback, F&& handler) {
		registrations.push_back(callback.Add(typename Callback<Sig>::Handler(std::forward<F>(handler))));
	}

	void ReleaseCallbacks() noexcept { registrations.clear(); }

protected:
	std::list<CallbackHandle> registrations;
};

} // namespace Core
