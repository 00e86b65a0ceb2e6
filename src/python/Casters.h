#pragma once
// The pybind11 conversions shared by every binding unit. Every unit includes this header, and
// no unit defines a conversion of its own: a type_caster, opaque declaration or type hook seen
// by some units only would make them disagree about how a type crosses into Python.
//
// - tq::class_: the class registration every unit uses (shared ownership, docstring as given).
// - Core::Tag: any object converts through str(); a tag comes back as str.
// - Protobuf messages cross as bytes into the generated Python modules (no caster).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Core/Tag.h"
#include "python/ModuleFrame.h"

namespace google::protobuf {
class Message;
}

namespace tq __attribute__((visibility("hidden"))) {

// A Python class over T held by std::shared_ptr<T>, so that Python and native code share one
// object. The docstring is set exactly as given ("" gives an empty docstring, the overload
// without one none at all).
template <typename T, typename... Bases>
class class_ : public pybind11::class_<T, Bases..., std::shared_ptr<T>> {
public:
	using Base = pybind11::class_<T, Bases..., std::shared_ptr<T>>;

	class_(pybind11::handle scope, const char* name) : Base(scope, name) {}
	template <typename... Extra>
	class_(pybind11::handle scope, const char* name, const char* doc, const Extra&... extra)
	    : Base(scope, name, doc, extra...) {}
};

// The generated Python module of a message's schema file:
// "morvadelle.tarqo.rpc.<Area>.<File>_pb2".
std::string ProtobufModuleName(const google::protobuf::Message& message);

// A new object of the message's generated Python class, filled from its bytes. `module` names
// the Python module to take the class from (by default the one of its schema file).
pybind11::object ProtobufToPython(const google::protobuf::Message& message);
pybind11::object ProtobufToPython(const google::protobuf::Message& message, const std::string& module);

// Fills `message` from a Python message object of the same type (its SerializeToString()).
// Another type fails with a cast error; bytes that do not parse with std::runtime_error
// "Error deserializing protobuf object".
void ProtobufFromPython(pybind11::handle object, google::protobuf::Message& message);

template <typename Message>
Message ProtobufFromPython(pybind11::handle object) {
	Message message;
	ProtobufFromPython(object, message);
	return message;
}

} // namespace tq

namespace pybind11::detail {

// Core::Tag: a bound Tag stands for itself (so methods of the Tag class work on the instance);
// anything else converts through str() when conversion is allowed, and a str always does.
// Tags returned to Python are plain str.
template <>
class type_caster<Core::Tag> : public type_caster_base<Core::Tag> {
	using Base = type_caster_base<Core::Tag>;

public:
	static constexpr auto name = const_name("Tag");

	bool load(handle src, bool convert) {
		if (Base::load(src, convert))
			return true;
		if (!src || (!convert && !PyUnicode_Check(src.ptr())))
			return false;
		converted.emplace(pybind11::str(src).cast<std::string>());
		value = &*converted;
		return true;
	}

	static handle cast(const Core::Tag& tag, return_value_policy, handle) {
		return pybind11::str(tag.Text()).release();
	}
	static handle cast(const Core::Tag* tag, return_value_policy policy, handle parent) {
		if (!tag)
			return none().release();
		return cast(*tag, policy, parent);
	}

	template <typename T>
	using cast_op_type = movable_cast_op_type<T>;

private:
	std::optional<Core::Tag> converted;
};

} // namespace pybind11::detail
