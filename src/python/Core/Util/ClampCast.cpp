#include "python/Casters.h"

#include "Core/Util/ClampCast.h"

#include <cstdint>

namespace py = pybind11;

namespace tq {

void register_Core_Util_ClampCast(const NamespaceLookup& lookup) {
	lookup("Core::Util").def("ClampCast", &Core::Util::ClampCast<uint32_t, uint64_t>, py::arg("in"), "");
}

} // namespace tq
