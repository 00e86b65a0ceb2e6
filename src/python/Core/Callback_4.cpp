#include "python/Casters.h"

#include "Core/Object.h"

namespace py = pybind11;

namespace tq {

// The task callbacks, IPVersion, the lookup tables and the ring buffer of this unit join here
// as their types come to exist; the object base is needed by everything after it.
void register_Core_Callback_4(const NamespaceLookup& lookup) {
	tq::class_<Core::Object>(lookup("Core"), "Object", "Base class for every object.").def(py::init<>());
}

} // namespace tq
