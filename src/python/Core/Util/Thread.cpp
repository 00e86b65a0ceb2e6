#include "python/Casters.h"

#include "Core/Util/Thread.h"

#include <string>
#include <thread>

namespace py = pybind11;

namespace tq {

void register_Core_Util_Thread_SetThreadName(const NamespaceLookup& lookup) {
	namespace T = Core::Util::Thread;
	lookup("Core::Util::Thread")
	    .def(
	        "SetThreadName", [](std::thread& thread, const std::string& name) { T::SetThreadName(thread, name); },
	        py::arg("thread"), py::arg("name"), "");
	lookup("Core::Util::Thread")
	    .def(
	        "SetCurrentThreadName", [](const std::string& name) { T::SetCurrentThreadName(name); }, py::arg("name"), "");
	lookup("Core::Util::Thread").def("SetCurrentThreadTimeSensitive", &T::SetCurrentThreadTimeSensitive, "");
}

} // namespace tq
