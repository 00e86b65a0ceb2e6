// Tasks and scheduled tasks of the basic result types: nothing, int, bool and Python objects.
#include "python/Casters.h"

#include "Core/PythonNames.h"
#include "python/Core/TaskBinding.h"

namespace py = pybind11;

namespace tq {

void register_Core_ScheduledTask_2(const NamespaceLookup& lookup) {
	using Core::ScheduledTaskBinding;
	using Core::TaskBinding;
	namespace Names = Core::PythonNames;
	py::module_& core = lookup("Core");
	ScheduledTaskBinding<void>::Bind(core, Names::Of("ScheduledTask<void>").data());
	TaskBinding<int>::Bind(core, Names::Of("Task<int>").data(), Core::TaskDocs::Basic());
	TaskBinding<bool>::Bind(core, Names::Of("Task<bool>").data(), Core::TaskDocs::Basic());
	ScheduledTaskBinding<int>::Bind(core, Names::Of("ScheduledTask<int>").data());
	ScheduledTaskBinding<bool>::Bind(core, Names::Of("ScheduledTask<bool>").data());
	ScheduledTaskBinding<py::object>::Bind(core, Names::Of("ScheduledTask<pybind11::object>").data());
}

} // namespace tq
