// The run-time callback classes: values raised by scripts, the scheduler's timing and main
// callbacks, and an environment's point callback. Python handlers run inside the environment of
// the thread that added them, on whatever thread raises the callback.
#include "python/Casters.h"

#include "Core/PythonNames.h"
#include "Runtime/Point.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Value.h"
#include "python/Core/CallbackBinding.h"

namespace tq {

void register_Core_Callback_5(const NamespaceLookup& lookup) {
	using Core::CallbackBinding;
	namespace Names = Core::PythonNames;
	CallbackBinding<void(const Runtime::Value&)>::Bind(lookup("Core"),
	                                                   Names::Of("Callback<void (Runtime::Value const&)>").data(), true);
	CallbackBinding<void(Runtime::Scheduler*)>::Bind(lookup("Core"),
	                                                 Names::Of("Callback<void (Runtime::Scheduler*)>").data(), true);
	CallbackBinding<void(const std::shared_ptr<Runtime::Point>&)>::Bind(
	    lookup("Core"), Names::Of("Callback<void (std::shared_ptr<Runtime::Point> const&)>").data(), true);
}

} // namespace tq
