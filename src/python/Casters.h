#pragma once
// The pybind11 conversions shared by every binding unit. Every unit that binds or calls Python
// includes this header (and no local variant of what it defines), so that all units agree on
// how each type crosses into Python.

#include <array>
#include <string>
#include <utility>

#include <pybind11/chrono.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Core/Callback.h"
#include "Core/Environment.h"
#include "Core/Function.h"

namespace Core::PythonDetail {

// Converts the arguments of a call into Python objects under the automatic-reference policy
// and packs them into a tuple. Every argument is converted before a failure is reported; the
// failure names the zero-based position of the first argument that yielded no object.
template <typename... Args>
pybind11::tuple MakeArgs(Args&... args) {
	constexpr std::size_t count = sizeof...(Args);
	std::array<pybind11::object, count> objects{{pybind11::reinterpret_steal<pybind11::object>(
	    pybind11::detail::make_caster<Args&>::cast(args, pybind11::return_value_policy::automatic_reference,
	                                               nullptr))...}};
	for (std::size_t i = 0; i < count; ++i) {
		if (!objects[i]) {
			// A class without Python registration leaves a TypeError pending; it must not
			// surface in unrelated Python code later.
			PyErr_Clear();
			throw pybind11::cast_error("Unable to convert call argument '" + std::to_string(i) +
			                           "' to Python object (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in "
			                           "debug mode for details)");
		}
	}
	pybind11::tuple tuple(count);
	for (std::size_t i = 0; i < count; ++i)
		PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(i), objects[i].release().ptr());
	return tuple;
}

// Calls `callable` with the tuple as its positional arguments.
inline pybind11::object CallWith(_object* callable, const pybind11::tuple& args) {
	PyObject* result = PyObject_Call(callable, args.ptr(), nullptr);
	if (!result)
		throw pybind11::error_already_set();
	return pybind11::reinterpret_steal<pybind11::object>(result);
}

// The Python side of a function slot; runs inside the callable's environment.
template <typename R, typename... Args>
R InvokeFunction(_object* callable, std::add_lvalue_reference_t<Args>... args) {
	auto keep = pybind11::reinterpret_borrow<pybind11::object>(callable);
	auto result = CallWith(callable, MakeArgs<std::remove_reference_t<Args>...>(args...));
	if constexpr (!std::is_void_v<R>)
		return result.template cast<R>();
}

} // namespace Core::PythonDetail

namespace Core {

template <typename R, typename... Args>
_object* Callback<R(Args...)>::ToPythonArgs(CallbackDetail::ArgRef<Args>... args) {
	return PythonDetail::MakeArgs<std::remove_reference_t<Args>...>(args...).release().ptr();
}

template <typename R, typename... Args>
void Callback<R(Args...)>::InvokePython(_object* callable, CallbackDetail::ArgRef<Args>... args) {
	// Python errors become plain errors here, inside the environment, so that nothing that
	// refers to Python objects travels beyond it.
	try {
		auto keep = pybind11::reinterpret_borrow<pybind11::object>(callable);
		auto tuple = pybind11::reinterpret_steal<pybind11::tuple>(ToPythonArgs(args...));
		PythonDetail::CallWith(callable, tuple);
	} catch (pybind11::error_already_set& e) {
		throw std::runtime_error(e.what());
	}
}

// Python's Add: the handler belongs to the environment of the calling thread. Fails with
// RuntimeError when the thread has none, rather than dropping the handler.
template <typename Sig>
void AddPythonHandler(const Callback<Sig>& callback, const pybind11::object& func) {
	auto environment = CallingThreadEnvironment();
	callback.AddPython(environment, func.inc_ref().ptr(), &Callback<Sig>::InvokePython);
}

template <typename Sig>
void RemovePythonHandler(const Callback<Sig>& callback, const pybind11::object& func) {
	callback.RemovePython(func.ptr());
}

} // namespace Core

namespace pybind11::detail {

// Function slots appear in Python as plain callables: None for an empty slot, the stored object
// itself for a Python callable, a new function object for a native one.
template <typename R, typename... Args>
struct type_caster<Core::Function<R(Args...)>> {
	using Slot = Core::Function<R(Args...)>;
	using ResultName = conditional_t<std::is_same_v<R, void>, void_type, R>;

	PYBIND11_TYPE_CASTER(Slot, const_name("Callable[[") + concat(make_caster<Args>::name...) + const_name("], ") +
	                               make_caster<ResultName>::name + const_name("]"));

	bool load(handle src, bool convert) {
		if (!src)
			return false;
		if (src.is_none()) {
			if (!convert)
				return false;
			value = Slot();
			return true;
		}
		if (!PyCallable_Check(src.ptr()))
			return false;
		Core::PythonCallable holder(Core::CallingThreadEnvironment(), src.inc_ref().ptr());
		Slot loaded(std::move(holder), &Core::PythonDetail::InvokeFunction<R, Args...>);
		value = std::move(loaded);
		return true;
	}

	static handle cast(const Slot& src, return_value_policy policy, handle) {
		if (auto* native = src.NativeTarget())
			return cpp_function(*native, policy).release();
		if (auto* python = src.Python())
			return handle(python->callable).inc_ref();
		return none().release();
	}
};

} // namespace pybind11::detail
