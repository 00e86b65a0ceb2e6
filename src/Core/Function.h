#pragma once
// A replaceable slot for one function: empty, a native function, or a Python callable together
// with the environment it was stored in. A Python callable is only ever called, and released
// when the slot ends, inside that environment. Python conversions live in python/Casters.h.

#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

struct _object;

namespace Core {

class Environment;

// An owned reference to a Python callable and a shared reference to its environment. Copying,
// assigning and destroying change reference counts on the calling thread without entering the
// environment: only threads that may run Python code may do so.
class PythonCallable {
public:
	PythonCallable() noexcept = default;
	// Takes over one reference to `callable`.
	PythonCallable(std::shared_ptr<Environment> environment, _object* callable) noexcept
	    : environment(std::move(environment)), callable(callable) {}
	PythonCallable(const PythonCallable& other);
	PythonCallable(PythonCallable&& other) noexcept
	    : environment(std::move(other.environment)), callable(std::exchange(other.callable, nullptr)) {}
	PythonCallable& operator=(const PythonCallable& other);
	PythonCallable& operator=(PythonCallable&& other) noexcept;
	~PythonCallable();

	std::shared_ptr<Environment> environment;
	_object* callable = nullptr;
};

namespace FunctionDetail {

bool Enter(Environment& environment);
void Leave(Environment& environment) noexcept;
[[noreturn]] void ThrowUnableToEnter(Environment& environment);
[[noreturn]] void ThrowEmpty();
[[noreturn]] void ThrowNoEnvironment();
// Releases the holder's callable inside its environment, or abandons it with "Leaking Python
// function" when the environment refuses entry.
void Release(PythonCallable& holder) noexcept;

} // namespace FunctionDetail

template <typename Sig>
class Function;

template <typename R, typename... Args>
class Function<R(Args...)> {
public:
	using Native = std::function<R(Args...)>;
	// Calls a Python callable with the slot's arguments and converts its result; the calling
	// thread is inside the callable's environment.
	using Invoker = R (*)(_object* callable, std::add_lvalue_reference_t<Args>... args);

	Function() noexcept = default;
	Function(Native native) : target(std::in_place_index<1>, std::move(native)) {}
	template <typename F>
	    requires(!std::is_same_v<std::decay_t<F>, Function> && !std::is_same_v<std::decay_t<F>, Native> &&
	             std::is_invocable_r_v<R, F&, Args...>)
	Function(F&& f) : Function(Native(std::forward<F>(f))) {}
	// A holder without environment is refused: the callable could never be called or released.
	Function(PythonCallable holder, Invoker invoke) {
		if (!holder.environment)
			FunctionDetail::ThrowNoEnvironment();
		target.template emplace<2>(PythonTarget{std::move(holder), invoke});
	}
	Function(const Function&) = default;
	// The moved-from slot is left empty.
	Function(Function&& other) noexcept : target(std::move(other.target)) { other.target.template emplace<0>(); }
	Function& operator=(const Function& other) {
		if (this != &other)
			target = other.target;
		return *this;
	}
	// Exchanges the contents; what this slot held ends with the other one.
	Function& operator=(Function&& other) noexcept {
		target.swap(other.target);
		return *this;
	}
	~Function() {
		if (auto* python = std::get_if<2>(&target))
			FunctionDetail::Release(python->holder);
	}

	explicit operator bool() const noexcept { return target.index() == 1 || target.index() == 2; }

	// Calls the target. A Python target whose environment refuses entry is skipped by a slot
	// without result and fails with "Unable to enter " + description otherwise.
	R operator()(Args... args) const { return Call(false, args...); }
	// As the call operator, but a refused environment fails for a slot without result too.
	R CallEntered(Args... args) const { return Call(true, args...); }

	const Native* NativeTarget() const noexcept { return std::get_if<1>(&target); }
	const PythonCallable* Python() const noexcept {
		auto* python = std::get_if<2>(&target);
		return python ? &python->holder : nullptr;
	}

private:
	struct PythonTarget {
		PythonCallable holder;
		Invoker invoke;
	};

	R Call(bool requireEntry, std::add_lvalue_reference_t<Args>... args) const {
		switch (target.index()) {
		case 1:
			return std::get<1>(target)(std::forward<Args>(args)...);
		case 2: {
			const auto& python = std::get<2>(target);
			// Kept for the whole call: the slot may be replaced from inside the callable.
			std::shared_ptr<Environment> environment = python.holder.environment;
			if (!FunctionDetail::Enter(*environment)) {
				if constexpr (std::is_void_v<R>) {
					if (!requireEntry)
						return;
				}
				FunctionDetail::ThrowUnableToEnter(*environment);
			}
			struct Leaving {
				Environment& environment;
				~Leaving() { FunctionDetail::Leave(environment); }
			} leaving{*environment};
			return python.invoke(python.holder.callable, args...);
		}
		default:
			FunctionDetail::ThrowEmpty();
		}
	}

	std::variant<std::monostate, Native, PythonTarget> target;
};

} // namespace Core
