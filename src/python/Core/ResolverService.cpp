// The Python class names that the resolver service reports for objects.
#include "python/Casters.h"

#include "Core/ResolverObject.h"
#include "Core/ResolverService.h"

namespace py = pybind11;

namespace tq {

namespace {

// The qualified name of the Python class the object is presented as; the caller holds the
// interpreter.
std::string PythonTypeName(const std::shared_ptr<Core::ResolverObject>& object) {
	py::object instance = py::cast(object);
	std::string text = py::str(py::type::handle_of(instance));
	constexpr std::string_view prefix = "<class '";
	if (text.size() >= prefix.size() + 2 && text.compare(0, prefix.size(), prefix) == 0)
		return text.substr(prefix.size(), text.size() - prefix.size() - 2);
	return text;
}

// Installed with the bindings: without them there are no Python classes to name.
[[maybe_unused]] const bool installed = (Core::SetPythonTypeNameFunction(&PythonTypeName), true);

} // namespace

} // namespace tq
