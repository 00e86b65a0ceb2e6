// The Python side of Numeric: a Python int or float in, a Python int or float out.
#include "Core/Numeric.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Core {

namespace {

Numeric FromPython(const py::object& value) {
	PyObject* o = value.ptr();
	if (o && PyLong_Check(o)) {
		int overflow = 0;
		long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
		if (overflow == 0 && !(v == -1 && PyErr_Occurred()))
			return Numeric(static_cast<int64_t>(v));
		PyErr_Clear();
		// Beyond the int64 range: the exact value as a Bignum, through its decimal text.
		PyObject* text = PyObject_Str(o);
		if (!text)
			throw py::error_already_set();
		py::object owner = py::reinterpret_steal<py::object>(text);
		Py_ssize_t size = 0;
		const char* data = PyUnicode_AsUTF8AndSize(text, &size);
		if (!data)
			throw py::error_already_set();
		return Numeric(Bignum(std::string_view(data, static_cast<std::size_t>(size))));
	}
	if (o && PyFloat_Check(o))
		return Numeric(PyFloat_AsDouble(o));
	throw Numeric::InvalidCastException();
}

py::object NewInt(PyObject* o) {
	if (!o)
		throw std::runtime_error("Could not allocate int object!");
	return py::reinterpret_steal<py::object>(o);
}

} // namespace

Numeric::Numeric(const py::object& value) : Numeric(FromPython(value)) {}

Numeric& Numeric::operator=(const py::object& value) {
	return *this = FromPython(value);
}

py::object Numeric::ToPython() const {
	RequireValue();
	return std::visit(
	    [](const auto& v) -> py::object {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr (std::is_floating_point_v<V>) {
			    PyObject* f = PyFloat_FromDouble(static_cast<double>(v));
			    if (!f)
				    throw std::runtime_error("Could not allocate float object!");
			    return py::reinterpret_steal<py::object>(f);
		    } else if constexpr (std::is_same_v<V, Bignum>) {
			    if (v.IsZero())
				    return NewInt(PyLong_FromLong(0));
			    auto bytes = v.ToBigEndianBytes();
			    PyObject* magnitude = _PyLong_FromByteArray(bytes.data(), bytes.size(), 0, 0);
			    if (!magnitude)
				    throw std::runtime_error("_PyLong_FromByteArray failed");
			    py::object result = py::reinterpret_steal<py::object>(magnitude);
			    if (v.IsPositive())
				    return result;
			    PyObject* negated = PyNumber_Negative(magnitude);
			    if (!negated)
				    throw py::error_already_set();
			    return py::reinterpret_steal<py::object>(negated);
		    } else if constexpr (std::is_signed_v<V>) {
			    return NewInt(PyLong_FromLongLong(static_cast<long long>(v)));
		    } else {
			    return NewInt(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
		    }
	    },
	    static_cast<const NumericValue&>(*this));
}

} // namespace Core
