#include "python/Casters.h"

#include <memory>
#include <sstream>
#include <string>

namespace py = pybind11;

namespace tq {

void register_std_ostringstream(const NamespaceLookup& lookup) {
	tq::class_<std::ostringstream>(lookup("std"), "ostringstream")
	    .def(
	        "str", [](const std::ostringstream& self) { return self.str(); }, "convert to a string")
	    .def(
	        "append", [](std::ostringstream& self, const std::string& text) { self << text; }, "append a string");
}

} // namespace tq
