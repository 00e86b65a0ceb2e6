#pragma once
// Registers one instantiation of Core::Callback as a Python class. Each instantiation is
// registered exactly once, under its name from Core/PythonNames.h.

#include <string>

#include "python/Casters.h"

namespace Core {

template <typename Sig>
struct CallbackBinding;

template <typename R, typename... Args>
struct CallbackBinding<R(Args...)> {
	using Bound = Callback<R(Args...)>;
	using Class = tq::class_<Bound>;

	// `constructible` classes can be created from Python, empty, and document their call.
	// `extra` goes to the class.
	template <typename... Extra>
	static Class Bind(pybind11::handle scope, const char* name, bool constructible, const Extra&... extra) {
		return Define(scope, name, constructible,
		              constructible ? "Call all handlers\n\n :Parameter args: arguments to each handler\n\t \n\n" : nullptr,
		              extra...);
	}

	// A class that Python can create, whose call carries the given docstring ("" for an empty
	// one).
	template <typename... Extra>
	static Class BindConstructible(pybind11::handle scope, const char* name, const char* callDoc, const Extra&... extra) {
		return Define(scope, name, true, callDoc, extra...);
	}

private:
	template <typename>
	static pybind11::arg CallArgument() {
		return pybind11::arg("args");
	}

	template <typename... Extra>
	static Class Define(pybind11::handle scope, const char* name, bool constructible, const char* callDoc,
	                    const Extra&... extra) {
		namespace py = pybind11;
		Class cls(scope, name, "", extra...);
		if (constructible)
			cls.def(py::init<>());
		// The interpreter is released while the handlers run: native handlers may wait for
		// object locks, and Python handlers enter their own environments.
		auto call = [](const Bound& callback, Args... args) { callback(std::forward<Args>(args)...); };
		if (callDoc)
			cls.def("__call__", call, CallArgument<Args>()..., py::call_guard<py::gil_scoped_release>(), callDoc);
		else
			cls.def("__call__", call, CallArgument<Args>()..., py::call_guard<py::gil_scoped_release>());
		cls.def("Add", &AddPythonHandler<R(Args...)>, py::arg("func"), "");
		cls.def("Remove", &RemovePythonHandler<R(Args...)>, py::arg("func"), "");
		cls.def(
		    "__str__",
		    [](const Bound& callback) { return "Callback, " + std::to_string(callback.Count()) + " registered"; }, "");
		return cls;
	}
};

} // namespace Core
