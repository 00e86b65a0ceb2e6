// Read windows of a seekable stream. Python only copies substreams that native code hands it.
#include "python/Casters.h"

#include "IO/SeekableInputSubstream.h"
#include "python/IO/StreamHelpers.h"

namespace py = pybind11;

namespace tq {

void register_IO_SeekableInputSubstream(const NamespaceLookup& lookup) {
	using IO::SeekableInputSubstream;
	using Sub = SeekableInputSubstream;
	tq::class_<Sub, IO::FileInputStream> cls(lookup("IO"), "SeekableInputSubstream", "");
	cls.def(py::init<const Sub&>(), py::arg().none(false), "").def_property_readonly("AvailableBytes", &Sub::AvailableBytes, "");
	DefineWindowMembers<Sub>(cls);
	cls.def(
	        "Read", [](Sub& self, const Address& buffer, uint32_t len) { return self.Read(AddressOf(buffer, len), len); },
	        py::arg("buffer").none(true), py::arg("len"), "")
	    .def("Close", &Sub::Close, "")
	    .def("Clone", &SharedClone<Sub>, "");
}

} // namespace tq
