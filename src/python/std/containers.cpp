// The standard container classes of tarqo.std, each the binding library's own vector or map
// binding under its fixed name. A registration binds the containers of its row whose element
// classes are registered by now; the conversions that let an instance stand for itself while
// other arguments convert as lists are in python/Casters.h.
#include "python/Casters.h"

#include <pybind11/stl_bind.h>

#include "Core/Linkable.h"
#include "Core/ResolverObject.h"
#include "Core/ScheduledTask.h"
#include "Runtime/Point.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace tq {

void register_std_Bytes(const NamespaceLookup& lookup) {
	py::bind_vector<std::vector<unsigned char>>(lookup("std"), "Bytes", py::buffer_protocol());
}

void register_std_vector_Runtime_Point_Consuming(const NamespaceLookup& lookup) {
	auto& std = lookup("std");
	py::bind_vector<std::vector<Runtime::Consuming<Runtime::Point>>>(std,
	                                                                 "vector_Runtime::Point::Consuming_1edf1860a4");
	py::bind_vector<std::vector<unsigned short>>(std, "vector_unsigned_short");
	py::bind_vector<std::vector<std::variant<Core::Numeric, std::string>>>(std, "vector_std::variant_812cc5e5c3");
}

void register_std_map_std_string_std_string(const NamespaceLookup& lookup) {
	py::bind_map<std::map<std::string, std::string>>(lookup("std"), "map_std_string_std_string");
}

void register_std_vector_std_tuple(const NamespaceLookup& lookup) {
	auto& std = lookup("std");
	py::bind_vector<std::vector<std::pair<unsigned int, unsigned int>>>(std, "vector_std::pair_90e1eb347f");
	py::bind_vector<std::vector<unsigned int>>(std, "vector_unsigned_int");
	py::bind_vector<std::vector<std::vector<unsigned char>>>(std, "vector_std::vector_38df617c4b");
}

void register_std_vector_std_shared_ptr_2(const NamespaceLookup& lookup) {
	py::bind_vector<std::vector<std::shared_ptr<Runtime::Point>>>(lookup("std"), "vector_std::shared_ptr_1edf1860a4");
}

void register_std_vector_std_string(const NamespaceLookup& lookup) {
	auto& std = lookup("std");
	py::bind_vector<std::vector<std::string>>(std, "vector_std_string");
	py::bind_vector<std::vector<std::shared_ptr<Core::ScheduledTaskBase>>>(std, "vector_std::shared_ptr_9c3bcb77d9");
	py::bind_vector<std::vector<std::shared_ptr<Core::Linkable>>>(std, "vector_std::shared_ptr_0f4972883c");
	py::bind_vector<std::vector<std::shared_ptr<Core::ResolverObject>>>(std, "vector_std::shared_ptr_55daa03b1d");
}

} // namespace tq
