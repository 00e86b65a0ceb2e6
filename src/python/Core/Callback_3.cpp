#include "python/Casters.h"

#include "Core/BytesView.h"
#include "Core/PythonNames.h"
#include "Core/Task.h"
#include "Runtime/Point.h"
#include "Runtime/Trace.h"
#include "python/Core/CallbackBinding.h"

#include <memory>

namespace tq {

// The callback classes of tasks, traces and byte streams. Further instantiations join here, at
// their places, as the types of their signatures get Python classes of their own.
void register_Core_Callback_3(const NamespaceLookup& lookup) {
	using Core::CallbackBinding;
	namespace Names = Core::PythonNames;
	CallbackBinding<void(Core::Task<void>*)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (Core::Task<void>*)>").data(), "");
	CallbackBinding<void(const std::shared_ptr<Runtime::Point>&, const Runtime::Trace::Statistics&)>::BindConstructible(
	    lookup("Core"),
	    Names::Of("Callback<void (std::shared_ptr<Runtime::Point> const&, Runtime::Trace::Statistics const&)>").data(),
	    "");
	CallbackBinding<void(const Core::BytesView&)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (Core::BytesView const&)>").data(), "");
}

} // namespace tq
