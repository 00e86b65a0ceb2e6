#include "python/Casters.h"

#include <functional>
#include <memory>
#include <thread>

namespace py = pybind11;

namespace tq {

void register_std_thread(const NamespaceLookup& lookup) {
	tq::class_<std::thread>(lookup("std"), "thread")
	    .def(
	        "swap", [](std::thread& self, std::thread& other) { self.swap(other); }, py::arg("_Other"),
	        "swaps two thread objects ")
	    .def("joinable", &std::thread::joinable,
	         "checks whether the thread is joinable, i.e. potentially running in parallel context ")
	    .def("join", &std::thread::join, "waits for a thread to finish its execution ",
	         py::call_guard<py::gil_scoped_release>())
	    .def("detach", &std::thread::detach, "permits the thread to execute independently from the thread handle ")
	    // std::thread::id has no Python form; its hash identifies the thread (0 for no thread).
	    .def(
	        "get_id",
	        [](const std::thread& self) -> std::size_t {
		        return self.joinable() ? std::hash<std::thread::id>{}(self.get_id()) : 0;
	        },
	        "returns the id of the thread ")
	    .def_static(
	        "hardware_concurrency", [] { return std::thread::hardware_concurrency(); },
	        "returns the number of concurrent threads supported by the implementation ")
	    .def(
	        "native_handle",
	        [](std::thread& self) -> py::object {
		        auto handle = self.native_handle();
		        if (!handle)
			        return py::none();
		        return py::capsule(reinterpret_cast<void*>(handle), nullptr, nullptr);
	        },
	        "returns the underlying implementation-defined thread handle ", py::return_value_policy::reference);
}

} // namespace tq
