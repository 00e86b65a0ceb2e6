// The task classes of the run-time services, registered after every class that uses them.
#include "python/Casters.h"

#include "Core/PythonNames.h"
#include "python/Core/TaskBinding.h"

namespace py = pybind11;

namespace tq {

void register_Core_Task_2(const NamespaceLookup& lookup) {
	using Core::TaskBinding;
	namespace Names = Core::PythonNames;
	py::module_& core = lookup("Core");
	TaskBinding<void>::Bind(core, Names::Of("Task<void>").data(), Core::TaskDocs::RunTime());
	TaskBinding<py::object>::Bind(core, Names::Of("Task<pybind11::object>").data(), Core::TaskDocs::RunTime());
}

} // namespace tq
