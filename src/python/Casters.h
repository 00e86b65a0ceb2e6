#pragma once
// The pybind11 conversions shared by every binding unit. Every unit that binds or calls Python
// includes this header, and no unit defines a conversion of its own: a type_caster, opaque
// declaration or type hook seen by some units only would make them disagree about how a type
// crosses into Python (a lint test enforces this).
//
// - tq::class_: the class registration every unit uses (shared ownership, docstring as given).
// - Callback handlers and function slots: arguments go to Python under the automatic-reference
//   policy; a function slot (or a shared one) is a plain callable, whose byte pointer parameters
//   take one int each.
// - Core::Object: every object reaches Python as the Python class of its most derived
//   registered type, sharing the native ownership (an existing wrapper is reused).
// - Core::Tag: any object converts through str(); a tag comes back as str.
// - Core::Numeric ("Numeric"): a Python float gives a double, an int (bool included) an int64,
//   else a uint64, else a Bignum of the same value; results are Numeric::ToPython's int or float.
//   std::variant<Core::Numeric, std::string> ("Union[Numeric, str]"): a number first, else a str
//   (UTF-8), bytes or bytearray as text; a text result is decoded as strict UTF-8.
// - Protobuf messages cross as bytes into the generated Python modules (no caster).
// - tq::CheckedDuration<D> ("datetime.timedelta"): a timedelta or a float of seconds, like the
//   standard duration conversion, but a value beyond the signed 64-bit count of D raises
//   OverflowError and a float that is not finite ValueError; an int does not convert.
// - The standard containers with a class of their own in tarqo.std (TQ_BOUND_CONTAINER below):
//   an instance of that class is used as it is, so the class's members act on its own native
//   container; any other argument converts as the standard list or dict conversion does. A
//   vector result is a new Python list, a map result an instance of the map class.
// - A Python error leaving a function slot (a thread function, a read function) that stands for
//   a native exception (the scheduler's stop) is thrown on as that native exception
//   (NativeErrorTranslator). A handler's error is logged by its callback with its text.

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <pybind11/chrono.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Core/Callback.h"
#include "Core/Environment.h"
#include "Core/Function.h"
#include "Core/Numeric.h"
#include "Core/Object.h"
#include "Core/ResolverObject.h"
#include "Core/ScheduledTask.h"
#include "Core/Tag.h"
#include "Runtime/Point.h"
#include "Runtime/Value.h"
#include "python/ModuleFrame.h"

#include <cmath>
#include <ctime>

namespace google::protobuf {
class Message;
}

namespace Runtime {
class Point;
template <typename T>
class Consuming;
} // namespace Runtime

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

// A duration argument whose conversion checks its range (see the header comment).
template <typename Duration>
struct CheckedDuration {
	Duration value{};
};

// Set once by the unit that binds a native exception with a Python class of its own: rethrows
// the native exception when the Python error is of that class, else returns.
inline std::atomic<void (*)(const pybind11::error_already_set&)> NativeErrorTranslator{nullptr};

inline void ThrowNativeError(const pybind11::error_already_set& error) {
	if (auto translate = NativeErrorTranslator.load())
		translate(error);
}

// A Python callable taken as an argument; signatures show it as "Callable".
class Callable : public pybind11::function {
public:
	PYBIND11_OBJECT_DEFAULT(Callable, function, PyCallable_Check)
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

// The point a Python handle object of any Consuming_ class holds (null for an empty handle), or
// nothing when the object is no such handle. Defined with the handle classes.
std::optional<std::shared_ptr<Runtime::Point>> PointOfHandle(pybind11::handle object);

// A naive date and time read as local wall-clock time: whole seconds since the Unix epoch (as
// mktime gives them) and the microseconds within that second.
struct LocalDateTime {
	int64_t seconds = 0;
	int64_t microseconds = 0;
};

// A duration in nanoseconds, wide enough for every timedelta; `representable` is false for a
// float that is not finite or is far beyond any 64-bit count.
struct WideDuration {
	__int128 nanoseconds = 0;
	bool representable = true;
};

} // namespace tq

namespace Core {

// The crossing of protobuf messages between native code and the generated Python modules, as
// serialised bytes. A message is named by its package ("morvadelle.tarqo.rpc.Core"), its name
// within the package ("Opaque"; a nested message "Outer.Inner") and the Python module of its
// schema file ("morvadelle.tarqo.rpc.Core.Resolver_pb2"). Both run with the interpreter held.

// The bytes of a Python message object, which must be of the named message type (its
// DESCRIPTOR's full name is package + "." + name; otherwise a cast error with an empty message).
std::string ProtobufFromPython(std::string_view package, std::string_view name, std::string_view module,
                               pybind11::handle object);

// A new Python message object of the named type, parsed from the bytes.
pybind11::object ProtobufToPython(std::string_view package, std::string_view name, std::string_view module,
                                  std::size_t size, const char* data);

} // namespace Core

namespace Core::PythonDetail {

// One argument of a call as a Python object, under the automatic-reference policy. A value of a
// bound class (a byte view, a consuming handle) becomes a new object for every call, also when
// the value is the one a Python object holds.
template <typename A>
_object* ArgumentToPython(A& arg) {
	namespace detail = pybind11::detail;
	using T = std::remove_cv_t<A>;
	if constexpr (std::is_class_v<T> && std::is_copy_constructible_v<T> && !std::is_base_of_v<Core::Object, T> &&
	              std::is_base_of_v<detail::type_caster_base<T>, detail::make_caster<T>>)
		return detail::make_caster<T>::cast(T(arg), pybind11::return_value_policy::move, nullptr).ptr();
	else
		return detail::make_caster<A&>::cast(arg, pybind11::return_value_policy::automatic_reference, nullptr).ptr();
}

// Converts the arguments of a call into Python objects and packs them into a tuple. Every
// argument is converted before a failure is reported; the failure names the zero-based position
// of the first argument that yielded no object.
template <typename... Args>
pybind11::tuple MakeArgs(Args&... args) {
	constexpr std::size_t count = sizeof...(Args);
	std::array<pybind11::object, count> objects{
	    {pybind11::reinterpret_steal<pybind11::object>(pybind11::handle(ArgumentToPython<Args>(args)))...}};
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

// The result of a Python callable as the native result type.
template <typename R>
struct ResultFromPython {
	static R Convert(const pybind11::object& result) { return result.template cast<R>(); }
};

// A handle of any Consuming_ class whose point is a T: a new handle of that point with a
// consumer lock of its own (the Python object keeps its own lock until Python drops it).
template <typename T>
struct ResultFromPython<Runtime::Consuming<T>> {
	static Runtime::Consuming<T> Convert(const pybind11::object& result) {
		auto point = tq::PointOfHandle(result);
		if (!point)
			throw pybind11::cast_error("Unable to cast Python instance of type " +
			                           pybind11::str(pybind11::type::handle_of(result)).template cast<std::string>() +
			                           " to a consuming point handle");
		if (!*point)
			return {};
		auto typed = std::dynamic_pointer_cast<T>(std::move(*point));
		if (!typed)
			throw pybind11::cast_error("The point of the handle is of another kind");
		return Runtime::Consuming<T>(std::move(typed));
	}
};

// The Python side of a function slot; runs inside the callable's environment.
template <typename R, typename... Args>
R InvokeFunction(_object* callable, std::add_lvalue_reference_t<Args>... args) {
	auto keep = pybind11::reinterpret_borrow<pybind11::object>(callable);
	pybind11::object result;
	try {
		result = CallWith(callable, MakeArgs<std::remove_reference_t<Args>...>(args...));
	} catch (const pybind11::error_already_set& e) {
		tq::ThrowNativeError(e);
		throw;
	}
	if constexpr (!std::is_void_v<R>)
		return ResultFromPython<R>::Convert(result);
}

// A native function called from Python takes one int for each byte pointer parameter. The
// function may read as far as any 16-bit length lets it, so it is handed a zero-filled buffer of
// 65536 bytes whose first byte is the one given, and never reads past what was supplied.
inline constexpr std::size_t BytePointerExtent = 65536;

template <typename A>
struct FromPython {
	using type = A;
};
template <>
struct FromPython<const unsigned char*> {
	using type = unsigned char;
};

class ByteArgument {
public:
	explicit ByteArgument(unsigned char first) : bytes(std::make_unique<unsigned char[]>(BytePointerExtent)) {
		bytes[0] = first;
	}
	operator const unsigned char*() const noexcept { return bytes.get(); }

private:
	std::unique_ptr<unsigned char[]> bytes;
};

template <typename A, typename V>
decltype(auto) ToNative(V&& value) {
	if constexpr (std::is_same_v<A, const unsigned char*>)
		return ByteArgument(value);
	else
		return std::forward<V>(value);
}

template <typename R, typename... Args>
auto CallableFromPython(const std::function<R(Args...)>& native) {
	if constexpr ((std::is_same_v<Args, const unsigned char*> || ...))
		return [native](typename FromPython<Args>::type... args) -> R {
			return native(ToNative<Args>(std::move(args))...);
		};
	else
		return native;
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
void AddPythonHandler(const Callback<Sig>& callback, const tq::Callable& func) {
	auto environment = CallingThreadEnvironment();
	callback.AddPython(environment, func.inc_ref().ptr(), &Callback<Sig>::InvokePython);
}

template <typename Sig>
void RemovePythonHandler(const Callback<Sig>& callback, const tq::Callable& func) {
	callback.RemovePython(func.ptr());
}

} // namespace Core

namespace pybind11 {

// The class of an object: its own dynamic type when that has a Python class (so an object made
// in Python comes back as the very wrapper that holds it), else the public class its
// GetTypeInfo reports (implementation classes report their interface).
template <typename T>
struct polymorphic_type_hook<T, detail::enable_if_t<std::is_base_of_v<Core::Object, T>>> {
	static const void* get(const T* src, const std::type_info*& type) {
		if (!src) {
			type = nullptr;
			return nullptr;
		}
		type = &typeid(*src);
		if (detail::get_type_info(*type))
			return dynamic_cast<const void*>(src);
		type = &src->GetTypeInfo();
		return src->GetMostDerived();
	}
};

} // namespace pybind11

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
			return cpp_function(Core::PythonDetail::CallableFromPython(*native), policy).release();
		if (auto* python = src.Python())
			return handle(python->callable).inc_ref();
		return none().release();
	}
};

// A shared function slot (an entry of a named table) converts as the slot itself; the shared
// reference keeps the slot alive while it is converted.
template <typename R, typename... Args>
struct type_caster<std::shared_ptr<Core::Function<R(Args...)>>> {
	using Slot = Core::Function<R(Args...)>;
	static constexpr auto name = make_caster<Slot>::name;

	static handle cast(const std::shared_ptr<Slot>& src, return_value_policy policy, handle parent) {
		if (!src)
			return none().release();
		return make_caster<Slot>::cast(*src, policy, parent);
	}
};

// A checked duration: the fields of a timedelta, or a float of seconds, counted in D's unit
// without leaving the signed 64-bit range.
template <typename Rep, typename Period>
class type_caster<tq::CheckedDuration<std::chrono::duration<Rep, Period>>> {
	using Duration = std::chrono::duration<Rep, Period>;
	static_assert(Period::num == 1 && std::is_same_v<Rep, int64_t>);

public:
	PYBIND11_TYPE_CASTER(tq::CheckedDuration<Duration>, const_name("datetime.timedelta"));

	bool load(handle src, bool) {
		if (!src)
			return false;
		if (!PyDateTimeAPI)
			PyDateTime_IMPORT;
		constexpr int64_t perMicro = Period::den / 1000000;
		static_assert(perMicro >= 1);
		if (PyDelta_Check(src.ptr())) {
			const int64_t days = PyDateTime_DELTA_GET_DAYS(src.ptr());
			const int64_t seconds = PyDateTime_DELTA_GET_SECONDS(src.ptr());
			const int64_t micros = PyDateTime_DELTA_GET_MICROSECONDS(src.ptr());
			int64_t count = 0;
			if (__builtin_mul_overflow(days, int64_t(86400), &count) || __builtin_add_overflow(count, seconds, &count) ||
			    __builtin_mul_overflow(count, int64_t(1000000), &count) ||
			    __builtin_add_overflow(count, micros, &count) || __builtin_mul_overflow(count, perMicro, &count))
				throw OutOfRange();
			value.value = Duration(count);
			return true;
		}
		if (PyFloat_Check(src.ptr())) {
			const double seconds = PyFloat_AsDouble(src.ptr());
			if (!std::isfinite(seconds))
				throw value_error("The duration is not a finite number");
			const double count = std::trunc(seconds * double(Period::den));
			// 2^63 is exactly representable; anything at or beyond it does not fit.
			if (!(count < 9223372036854775808.0 && count >= -9223372036854775808.0))
				throw OutOfRange();
			value.value = Duration(static_cast<int64_t>(count));
			return true;
		}
		return false;
	}

	static handle cast(const tq::CheckedDuration<Duration>& src, return_value_policy policy, handle parent) {
		return make_caster<Duration>::cast(src.value, policy, parent);
	}

private:
	static error_already_set OutOfRange() {
		PyErr_SetString(PyExc_OverflowError, "The duration is beyond the signed 64-bit range");
		return error_already_set();
	}
};

template <>
struct handle_type_name<tq::Callable> {
	static constexpr auto name = const_name("Callable");
};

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
		// A str() that raises, or a text that cannot be encoded, passes its error on.
		pybind11::str text(src);
		Py_ssize_t size = 0;
		const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
		if (!data)
			throw error_already_set();
		converted.emplace(std::string(data, static_cast<std::size_t>(size)));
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

// Core::Numeric, the "Numeric" of the signatures. Loading ignores the convert
// pass: a float (or subclass) gives the double kind; an int (or subclass, bool included) the
// int64 kind when it fits, else the uint64 kind when it is positive and fits in 64 bits, else a
// Bignum of the same value (through Numeric's own conversion from Python). A read that raises
// a Python error clears it and does not convert; every other object (str, None, complex,
// Decimal) does not convert. Results go through Numeric::ToPython (an int or a float).
template <>
class type_caster<Core::Numeric> {
public:
	static constexpr auto name = const_name("Numeric");

	bool load(handle src, bool) {
		PyObject* o = src.ptr();
		if (!o)
			return false;
		if (PyFloat_Check(o)) {
			const double d = PyFloat_AsDouble(o);
			if (d == -1.0 && PyErr_Occurred()) {
				PyErr_Clear();
				return false;
			}
			value.emplace(d);
			return true;
		}
		if (!PyLong_Check(o))
			return false;
		int overflow = 0;
		const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
		if (overflow == 0) {
			if (v == -1 && PyErr_Occurred()) {
				PyErr_Clear();
				return false;
			}
			value.emplace(static_cast<int64_t>(v));
			return true;
		}
		if (overflow > 0) {
			const unsigned long long u = PyLong_AsUnsignedLongLong(o);
			if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
				value.emplace(static_cast<uint64_t>(u));
				return true;
			}
			PyErr_Clear();
		}
		try {
			value.emplace(reinterpret_borrow<object>(src));
			return true;
		} catch (error_already_set&) {
			// The error was taken out of the interpreter by the exception object.
		} catch (const std::exception&) {
		}
		PyErr_Clear();
		return false;
	}

	static handle cast(const Core::Numeric& src, return_value_policy, handle) { return src.ToPython().release(); }
	static handle cast(const Core::Numeric* src, return_value_policy policy, handle parent) {
		if (!src)
			return none().release();
		return cast(*src, policy, parent);
	}

	operator Core::Numeric*() { return &*value; }
	operator Core::Numeric&() { return *value; }
	operator Core::Numeric&&() && { return std::move(*value); }
	template <typename T>
	using cast_op_type = movable_cast_op_type<T>;

private:
	std::optional<Core::Numeric> value;
};

// A number or a text, the "Union[Numeric, str]" of the signatures: the Numeric
// conversion first, else a str as its UTF-8 bytes (a str that cannot be encoded does not
// convert) or bytes / bytearray as they are. A text result is decoded as strict UTF-8.
template <>
class type_caster<std::variant<Core::Numeric, std::string>> {
	using Value = std::variant<Core::Numeric, std::string>;

public:
	static constexpr auto name = const_name("Union[Numeric, str]");

	bool load(handle src, bool convert) {
		make_caster<Core::Numeric> number;
		if (number.load(src, convert)) {
			value.emplace(std::in_place_index<0>, cast_op<Core::Numeric&&>(std::move(number)));
			return true;
		}
		make_caster<std::string> text;
		if (text.load(src, convert)) {
			value.emplace(std::in_place_index<1>, cast_op<std::string&&>(std::move(text)));
			return true;
		}
		return false;
	}

	static handle cast(const Value& src, return_value_policy policy, handle parent) {
		if (const auto* number = std::get_if<0>(&src))
			return make_caster<Core::Numeric>::cast(*number, policy, parent);
		const auto& text = *std::get_if<1>(&src);
		PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
		if (!decoded)
			throw error_already_set();
		return decoded;
	}

	operator Value*() { return &*value; }
	operator Value&() { return *value; }
	operator Value&&() && { return std::move(*value); }
	template <typename T>
	using cast_op_type = movable_cast_op_type<T>;

private:
	std::optional<Value> value;
};

// Runtime::Value, the "Value" of the signatures (see the header's opening comment). Loading
// ignores the convert pass; a str that cannot be encoded does not convert.
template <>
class type_caster<Runtime::Value> {
public:
	PYBIND11_TYPE_CASTER(Runtime::Value, const_name("Value"));

	bool load(handle src, bool convert) {
		PyObject* o = src.ptr();
		if (!o)
			return false;
		if (PyFloat_Check(o) || PyLong_Check(o)) {
			make_caster<Core::Numeric> number;
			if (!number.load(src, convert))
				return false;
			value = Runtime::Value(cast_op<Core::Numeric&&>(std::move(number)));
			return true;
		}
		if (PyUnicode_Check(o)) {
			Py_ssize_t size = 0;
			const char* data = PyUnicode_AsUTF8AndSize(o, &size);
			if (!data) {
				PyErr_Clear();
				return false;
			}
			value = Runtime::Value(std::string(data, static_cast<std::size_t>(size)));
			return true;
		}
		if (PyBytes_Check(o)) {
			value = Runtime::Value(
			    Core::BytesView::Copy(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o))));
			return true;
		}
		if (src.is_none()) {
			value = Runtime::Value(Runtime::Value::ObjectRef());
			return true;
		}
		copyable_holder_caster<Core::Object, std::shared_ptr<Core::Object>> object;
		try {
			if (!object.load(src, false))
				return false;
		} catch (const cast_error&) {
			// An object Python only refers to (a member view) has no shared owner to refer to.
			return false;
		}
		value = Runtime::Value(Runtime::Value::ObjectRef(static_cast<std::shared_ptr<Core::Object>>(object)));
		return true;
	}

	static handle cast(const Runtime::Value& src, return_value_policy policy, handle parent) {
		switch (src.index()) {
		case Runtime::Value::Number:
			return make_caster<Core::Numeric>::cast(*src.GetNumeric(), policy, parent);
		case Runtime::Value::Text: {
			const auto& text = *src.GetString();
			PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
			if (!decoded)
				throw error_already_set();
			return decoded;
		}
		case Runtime::Value::ByteRange: {
			const auto& range = *src.GetBytes();
			return pybind11::bytes(reinterpret_cast<const char*>(range.data()), range.size()).release();
		}
		case Runtime::Value::Object:
			if (auto object = src.GetObject()->lock())
				return make_caster<std::shared_ptr<Core::Object>>::cast(object, return_value_policy::automatic, {});
			return none().release();
		case Runtime::Value::Address:
			return make_caster<Core::IPAddress>::cast(Core::IPAddress(*src.GetIPAddress()), return_value_policy::move,
			                                          parent);
		default:
			return none().release();
		}
	}
};

// The C interface of Python's datetime module, imported on first use.
inline void RequireDateTimeAPI() {
	if (!PyDateTimeAPI) {
		PyDateTime_IMPORT;
		if (!PyDateTimeAPI)
			throw error_already_set();
	}
}

// A datetime.datetime, datetime.date (its local midnight) or datetime.time (that local time on
// 1 January 1970), its fields read as local wall-clock time through mktime, which resolves
// daylight saving itself; time-zone information is not looked at.
template <>
class type_caster<tq::LocalDateTime> {
public:
	PYBIND11_TYPE_CASTER(tq::LocalDateTime, const_name("datetime.datetime"));

	bool load(handle src, bool) {
		if (!src)
			return false;
		RequireDateTimeAPI();
		PyObject* o = src.ptr();
		std::tm parts{};
		parts.tm_isdst = -1;
		int64_t micros = 0;
		if (PyDateTime_Check(o)) {
			parts.tm_year = PyDateTime_GET_YEAR(o) - 1900;
			parts.tm_mon = PyDateTime_GET_MONTH(o) - 1;
			parts.tm_mday = PyDateTime_GET_DAY(o);
			parts.tm_hour = PyDateTime_DATE_GET_HOUR(o);
			parts.tm_min = PyDateTime_DATE_GET_MINUTE(o);
			parts.tm_sec = PyDateTime_DATE_GET_SECOND(o);
			micros = PyDateTime_DATE_GET_MICROSECOND(o);
		} else if (PyDate_Check(o)) {
			parts.tm_year = PyDateTime_GET_YEAR(o) - 1900;
			parts.tm_mon = PyDateTime_GET_MONTH(o) - 1;
			parts.tm_mday = PyDateTime_GET_DAY(o);
		} else if (PyTime_Check(o)) {
			parts.tm_year = 70;
			parts.tm_mday = 1;
			parts.tm_hour = PyDateTime_TIME_GET_HOUR(o);
			parts.tm_min = PyDateTime_TIME_GET_MINUTE(o);
			parts.tm_sec = PyDateTime_TIME_GET_SECOND(o);
			micros = PyDateTime_TIME_GET_MICROSECOND(o);
		} else {
			return false;
		}
		value.seconds = static_cast<int64_t>(std::mktime(&parts));
		value.microseconds = micros;
		return true;
	}

	static handle cast(const tq::LocalDateTime&, return_value_policy, handle) = delete;
};

// A datetime.timedelta (days, seconds and microseconds as Python normalised them) or a float of
// seconds, multiplied out and truncated toward zero.
template <>
class type_caster<tq::WideDuration> {
public:
	PYBIND11_TYPE_CASTER(tq::WideDuration, const_name("datetime.timedelta"));

	bool load(handle src, bool) {
		if (!src)
			return false;
		RequireDateTimeAPI();
		PyObject* o = src.ptr();
		if (PyDelta_Check(o)) {
			value.nanoseconds = __int128(PyDateTime_DELTA_GET_DAYS(o)) * 86400000000000 +
			                    __int128(PyDateTime_DELTA_GET_SECONDS(o)) * 1000000000 +
			                    __int128(PyDateTime_DELTA_GET_MICROSECONDS(o)) * 1000;
			value.representable = true;
			return true;
		}
		if (PyFloat_Check(o)) {
			const double nanos = PyFloat_AsDouble(o) * 1e9;
			value.representable = std::isfinite(nanos) && std::fabs(nanos) < 1e30;
			value.nanoseconds = value.representable ? static_cast<__int128>(nanos) : 0;
			return true;
		}
		return false;
	}

	static handle cast(const tq::WideDuration&, return_value_policy, handle) = delete;
};

// A standard container that has a Python class of its own (see the header comment). Pointer
// results (a slice of a vector class) are instances of the class.
template <typename Container, typename Standard, bool resultAsInstance>
class bound_container_caster {
	using Bound = type_caster_base<Container>;

public:
	static constexpr auto name = Standard::name;

	bool load(handle src, bool convert) {
		auto* info = get_type_info(typeid(Container));
		if (src && info && PyObject_TypeCheck(src.ptr(), info->type)) {
			Bound instance;
			if (instance.load(src, false) && instance.value) {
				target = static_cast<Container*>(instance.value);
				return true;
			}
		}
		if (!standard.load(src, convert))
			return false;
		target = &static_cast<Container&>(standard);
		return true;
	}

	static handle cast(const Container& src, return_value_policy policy, handle parent) {
		if constexpr (resultAsInstance)
			return Bound::cast(src, return_value_policy::copy, parent);
		else
			return Standard::cast(src, policy, parent);
	}
	static handle cast(Container&& src, return_value_policy policy, handle parent) {
		if constexpr (resultAsInstance)
			return Bound::cast(std::move(src), return_value_policy::move, parent);
		else
			return Standard::cast(std::move(src), policy, parent);
	}
	static handle cast(const Container* src, return_value_policy policy, handle parent) {
		return Bound::cast(src, policy, parent);
	}

	operator Container*() { return target; }
	operator Container&() { return *target; }
	operator Container&&() && { return std::move(*target); }
	template <typename T>
	using cast_op_type = movable_cast_op_type<T>;

private:
	Standard standard;
	Container* target = nullptr;
};

#define TQ_BOUND_VECTOR(...)                                                                                          \
	template <>                                                                                                    \
	class type_caster<std::vector<__VA_ARGS__>>                                                                    \
	    : public bound_container_caster<std::vector<__VA_ARGS__>,                                                  \
	                                    list_caster<std::vector<__VA_ARGS__>, __VA_ARGS__>, false> {};

// The containers bound in tarqo.std, one line each.
TQ_BOUND_VECTOR(unsigned char)
TQ_BOUND_VECTOR(unsigned short)
TQ_BOUND_VECTOR(unsigned int)
TQ_BOUND_VECTOR(std::variant<Core::Numeric, std::string>)
TQ_BOUND_VECTOR(std::pair<unsigned int, unsigned int>)
TQ_BOUND_VECTOR(std::vector<unsigned char>)
TQ_BOUND_VECTOR(std::string)
TQ_BOUND_VECTOR(std::shared_ptr<Core::ScheduledTaskBase>)
TQ_BOUND_VECTOR(std::shared_ptr<Core::Linkable>)
TQ_BOUND_VECTOR(std::shared_ptr<Core::ResolverObject>)
TQ_BOUND_VECTOR(Runtime::Consuming<Runtime::Point>)
TQ_BOUND_VECTOR(std::shared_ptr<Runtime::Point>)
#undef TQ_BOUND_VECTOR

template <>
class type_caster<std::map<std::string, std::string>>
    : public bound_container_caster<std::map<std::string, std::string>,
                                    map_caster<std::map<std::string, std::string>, std::string, std::string>, true> {};

} // namespace pybind11::detail
