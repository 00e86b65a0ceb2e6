#include "python/Casters.h"

#include "IO/Stream.h"

namespace py = pybind11;

namespace tq {

void register_IO_Mode(const NamespaceLookup& lookup) {
	py::enum_<IO::Mode>(lookup("IO"), "Mode", "")
	    .value("Read", IO::Mode::Read)
	    .value("Write", IO::Mode::Write)
	    .value("Append", IO::Mode::Append)
	    .value("UpdateRead", IO::Mode::UpdateRead)
	    .value("UpdateWrite", IO::Mode::UpdateWrite)
	    .value("UpdateAppend", IO::Mode::UpdateAppend);
}

} // namespace tq
