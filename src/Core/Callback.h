#pragma once
// Multicast events. A callback calls its native handlers and then its Python handlers, each
// Python handler inside the environment that added it. Handler lists are immutable snapshots
// swapped on every change, so no lock is held while a handler runs: a handler may add or
// remove handlers (itself included), and Python code adding a handler never waits for a raise
// that is waiting for the interpreter.
//
// This header stays free of Python headers: the Python side (argument conversion, Add and
// Remove from Python) lives in python/Casters.h and reaches the callback through AddPython,
// RemovePython and the per-signature invoker.

#include <algorithm>
#include <atomic>
#include <cstddef>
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
	[[nodiscard]] CallbackHandle Add(Handler handler) const {
		auto function = std::make_shared<Handler>(std::move(handler));
		auto& state = *anchor->state;
		state.Update([&](Lists& lists) { lists.native.push_back(function); });
		return std::make_unique<std::shared_ptr<const void>>(std::move(function));
	}

	// Adds a Python handler owned by `environment` (never null), taking over one reference to
	// `callable`.
	void AddPython(const std::shared_ptr<Environment>& environment, _object* callable, PythonInvoker invoke) const {
		auto handler = std::make_shared<CallbackDetail::PythonHandler>(environment, callable);
		auto& state = *anchor->state;
		state.WatchEnvironment(environment);
		state.Update([&](Lists& lists) { lists.python.push_back({std::move(handler), invoke}); });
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

	// Native entries (expired ones until they are pruned) plus Python entries.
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
		RecursiveDetector guard(&state);
		auto lists = state.Snapshot();
		if (!lists)
			return;
		bool expired = false;
		for (const auto& entry : lists->native) {
			auto function = entry.lock();
			if (!function) {
				expired = true;
				continue;
			}
			try {
				(*function)(args...);
			} catch (const std::exception& e) {
				CallbackDetail::LogHandlerFailure(e.what());
			}
		}
		for (const auto& entry : lists->python)
			CallPython(entry, args...);
		// Only the thread's outermost raise of this callback prunes; what nested raises met is
		// left for it.
		if (expired)
			lists->prunePending.store(true, std::memory_order_relaxed);
		if (guard.IsOutermost() && lists->prunePending.load(std::memory_order_relaxed) &&
		    lists->prunePending.exchange(false, std::memory_order_relaxed)) {
			if (auto owner = lists->owner.lock()) {
				lists.reset();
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
		for (const auto& entry : lists->native)
			if (auto function = entry.lock())
				visit(*function);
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

	struct State;

	// An immutable snapshot of the handlers; only the pruning mark changes.
	struct Lists {
		std::vector<std::weak_ptr<Handler>> native;
		std::vector<PythonEntry> python;
		std::weak_ptr<State> owner;
		mutable std::atomic<bool> prunePending{false};
	};

	// Shared by every copy of the callback and by the calls in progress.
	struct State : std::enable_shared_from_this<State> {
		std::mutex mutex; // guards the swap of `lists` and `watches`, never held while calling out
		std::shared_ptr<const Lists> lists;
		// One registration on the destruction callback of each environment that added handlers.
		std::list<std::pair<std::weak_ptr<Environment>, CallbackHandle>> watches;

		// The registrations on environments go first.
		~State() { watches.clear(); }

		std::shared_ptr<const Lists> Snapshot() {
			std::lock_guard lock(mutex);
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
			}
		}

		void Prune() {
			Update([](Lists& l) {
				auto before = l.native.size();
				std::erase_if(l.native, [](const std::weak_ptr<Handler>& w) { return w.expired(); });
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
	{
		std::lock_guard lock(mutex);
		watches.remove_if([](const auto& w) { return w.first.expired(); });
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
