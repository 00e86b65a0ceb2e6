#include "python/Casters.h"

#include "Core/MakePtr.h"
#include "IO/SeekableOutputSubstream.h"

#include <memory>

namespace py = pybind11;

namespace tq {

// The shared-pointer factories make device-library messages and join with their classes.
void register_Core_MakeSharedPtr(const NamespaceLookup& lookup) {
	using IO::SeekableOutputSubstream;
	// The copy crosses in shared ownership, the holder of its Python class.
	lookup("Core").def(
	    "MakeUniquePtr",
	    [](const SeekableOutputSubstream& args) {
		    return std::shared_ptr<SeekableOutputSubstream>(Core::MakeUniquePtr<SeekableOutputSubstream>(args));
	    },
	    py::arg("args").none(false), "");
}

} // namespace tq
