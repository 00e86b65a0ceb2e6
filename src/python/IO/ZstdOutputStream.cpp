// Zstandard-compressing output streams that native code hands to Python.
#include "python/Casters.h"

#include "IO/ZstdOutputStream.h"

namespace py = pybind11;

namespace tq {

void register_IO_ZstdOutputStream(const NamespaceLookup& lookup) {
	using IO::ZstdOutputStream;
	tq::class_<ZstdOutputStream, IO::OutputStream>(lookup("IO"), "ZstdOutputStream", "")
	    .def_static("InputBufferSize", &ZstdOutputStream::InputBufferSize, "")
	    .def_static("OutputBufferSize", &ZstdOutputStream::OutputBufferSize, "")
	    .def("SetCompressionLevel", &ZstdOutputStream::SetCompressionLevel, py::arg("level"), "");
}

} // namespace tq
