#include "python/Casters.h"

#include "Core/PythonNames.h"
#include "Core/ScheduledTask.h"
#include "Runtime/Point.h"
#include "python/Core/CallbackBinding.h"

#include <string>

namespace tq {

// The general callback classes. Further instantiations join here as the types of their
// signatures get Python classes of their own.
void register_Core_Callback(const NamespaceLookup& lookup) {
	using Core::CallbackBinding;
	namespace Names = Core::PythonNames;
	CallbackBinding<void()>::BindConstructible(lookup("Core"), Names::Of("Callback<void ()>").data(), "");
	CallbackBinding<void(const std::string&)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (std::string const&)>").data(), "");
	CallbackBinding<void(bool)>::BindConstructible(lookup("Core"), Names::Of("Callback<void (bool)>").data(), "");
	CallbackBinding<void(Core::ScheduledTaskBase*)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (Core::ScheduledTaskBase*)>").data(), "");
	CallbackBinding<void(Runtime::Point::Consuming<Runtime::Point>)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (Consuming)>").data(), "");
}

} // namespace tq
