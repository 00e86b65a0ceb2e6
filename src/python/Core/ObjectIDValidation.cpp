#include "python/Casters.h"

#include "Core/ObjectIDValidation.h"

namespace py = pybind11;

namespace tq {

void register_Core_ObjectIDValidation_ValidationResult(const NamespaceLookup& lookup) {
	namespace V = Core::ObjectIDValidation;
	const char* key = "Core::ObjectIDValidation";
	py::enum_<V::ValidationResult>(lookup(key), "ValidationResult", "", py::arithmetic())
	    .value("ValidatedOK", V::ValidationResult::ValidatedOK)
	    .value("InvalidEmpty", V::ValidationResult::InvalidEmpty)
	    .value("InvalidBeginsWithWhitespace", V::ValidationResult::InvalidBeginsWithWhitespace)
	    .value("InvalidEndsWithWhitespace", V::ValidationResult::InvalidEndsWithWhitespace)
	    .export_values();
	lookup(key).def("Validate", &V::Validate, py::arg("id"));
	lookup(key).def("ValidateOrThrow", &V::ValidateOrThrow, py::arg("id"));
	lookup(key).def("Sanitize", &V::Sanitize, py::arg("id"));
	lookup(key).def("InvalidStartCharacter", &V::InvalidStartCharacter, py::arg("ch"));
}

} // namespace tq
