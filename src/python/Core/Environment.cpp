#include "python/Casters.h"

#include <cstring>
#include <string>

#include "Core/BytesView.h"
#include "Core/Environment.h"
#include "Core/EnvironmentProvider.h"

namespace py = pybind11;

namespace tq {

namespace {

// The execution-environment interfaces cross into Python only as what native code hands over;
// Python can neither make nor implement them.
void RegisterEnvironments(py::module_& core) {
	tq::class_<Core::Environment>(core, "Environment", "");
	tq::class_<Core::EnvironmentProvider>(core, "EnvironmentProvider", "");
	tq::class_<Core::EnvironmentProviders>(core, "EnvironmentProviders", "").def(py::init<>());
}

// A view made from Python owns a copy of the buffer's bytes, so later changes of the source do
// not show and the source may go at once; sub-views share that copy.
Core::BytesView CopyBuffer(const py::buffer& source) {
	py::buffer_info info = source.request();
	if (info.ndim != 1 || info.strides[0] != info.itemsize)
		throw py::type_error("Only valid 1D contiguous buffers can be copied to a BytesView");
	if (info.itemsize != 1 || info.format != "B")
		throw py::type_error("Format mismatch (Python: " + info.format + " C++: B)");
	return Core::BytesView::Copy(info.ptr, static_cast<size_t>(info.shape[0]));
}

void RegisterBytesView(py::module_& core) {
	using Core::BytesView;
	// Python's fallback iteration (for, list(), in, bytes()) ends at the first IndexError.
	py::class_<BytesView>(core, "BytesView", "")
	    .def(py::init(&CopyBuffer))
	    .def("__len__", &BytesView::size)
	    .def("__getitem__",
	         [](const BytesView& self, size_t index) {
		         if (index >= self.size())
			         throw py::index_error("BytesView index out of range");
		         return self[index];
	         })
	    .def("bytes",
	         [](const BytesView& self) {
		         return py::bytes(reinterpret_cast<const char*>(self.data()), self.size());
	         })
	    .def("substr", &BytesView::substr);
}

} // namespace

void register_Core_Environment(const NamespaceLookup& lookup) {
	RegisterEnvironments(lookup("Core"));
	RegisterBytesView(lookup("Core"));
}

} // namespace tq
