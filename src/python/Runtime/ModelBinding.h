#pragma once
// The members every configured class of the system data model shows in Python, registered the
// same way by each binding unit of tarqo.Runtime:
// - OnConfigurationMutation: a read-only property, the object's own Callback_634bd5c449 by
//   reference (reference_internal: the callback keeps the object alive);
// - New(config): the object made from a Python configuration message of the class's own
//   message type (RuntimeError with an empty text for another message, TypeError for a
//   SerializeToString() that gives no bytes, RuntimeError "Error deserializing protobuf object"
//   for bytes that do not parse); the object is not initialised;
// - CloneConfiguration(): a new Python message, copied under the configuration lock with the
//   interpreter released and built after the lock is let go (so no Python code ever runs
//   while the object is locked).
// Every member that may wait for an object or resolver lock releases the interpreter first.

#include "python/Casters.h"

#include "Core/Callback.h"
#include "Core/MessagePtr.h"

#include <memory>
#include <string>
#include <utility>

namespace tq::RuntimeModel {

namespace py = pybind11;

using Unlocked = py::call_guard<py::gil_scoped_release>;

// A None where the native operation needs an object: TypeError before the call.
inline void RequireObject(const void* object, const char* member, const char* argument) {
	if (!object)
		throw py::type_error(std::string(member) + ": " + argument + " must not be None");
}

// A read-only property whose getter runs with the interpreter released.
template <typename Class, typename Getter>
Class& DefUnlockedProperty(Class& cls, const char* name, Getter&& getter, const char* doc = "") {
	cls.def_property_readonly(name, py::cpp_function(std::forward<Getter>(getter), Unlocked()),
	                          py::return_value_policy::reference_internal, doc);
	return cls;
}

// Hooks of ConfiguredClass: no members, or the constructor without arguments.
inline constexpr auto NoMembers = [](auto&) {};
inline constexpr auto Constructible = [](auto& cls) { cls.def(py::init<>(), ""); };

// The Python class of a configured model class T with the Python base Base, its members in
// this order: `before` (members of its own), OnConfigurationMutation, `between` (members of its
// own), New(config), CloneConfiguration.
template <typename T, typename Base, typename Before = decltype(NoMembers), typename Between = decltype(NoMembers)>
tq::class_<T, Base> ConfiguredClass(py::handle scope, const char* name, const char* doc, Before before = NoMembers,
                                    Between between = NoMembers) {
	tq::class_<T, Base> cls(scope, name, doc);
	before(cls);
	cls.def_property_readonly(
	    "OnConfigurationMutation", [](T& self) -> Core::Callback<void()>& { return self.OnConfigurationMutation(); },
	    py::return_value_policy::reference_internal, "");
	between(cls);
	cls.def_static(
	    "New",
	    [](py::object config) -> std::shared_ptr<T> {
		    return T::New(tq::ProtobufFromPython<typename T::Configuration>(config));
	    },
	    py::arg("config"), "");
	cls.def(
	    "CloneConfiguration",
	    [](const T& self) -> py::object {
		    Core::MessagePtr configuration;
		    {
			    py::gil_scoped_release unlocked;
			    configuration = self.CloneConfiguration();
		    }
		    if (!configuration)
			    return py::none();
		    return tq::ProtobufToPython(*configuration);
	    },
	    "");
	return cls;
}

} // namespace tq::RuntimeModel
