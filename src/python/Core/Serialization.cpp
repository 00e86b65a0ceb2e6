#include "python/Casters.h"

#include "Core/Serialization.h"
#include "Core/UUID.h"

namespace py = pybind11;

namespace tq {

namespace {
// Natively Serialization is a namespace; Python sees a class that scopes CreationParameters.
struct SerializationScope {};
} // namespace

void register_Core_Serialization(const NamespaceLookup& lookup) {
	using Core::Serialization::CreationParameters;
	tq::class_<SerializationScope> serialization(
	    lookup("Core"), "Serialization", "Represents the basis for serialization and deserialization of application object data");
	tq::class_<CreationParameters>(serialization, "CreationParameters", "")
	    .def(py::init<const CreationParameters&>())
	    // The creation type has no names in Python: it shows as its number.
	    .def_property(
	        "CreationType", [](const CreationParameters& p) { return static_cast<int32_t>(p.CreationType); },
	        [](CreationParameters& p, int32_t type) { p.CreationType = static_cast<CreationParameters::Type>(type); })
	    .def_readonly("VersionCreatedWith", &CreationParameters::VersionCreatedWith)
	    .def_readwrite("ShouldBeSerialized", &CreationParameters::ShouldBeSerialized)
	    .def_readwrite("ModificationTriggersDirty", &CreationParameters::ModificationTriggersDirty)
	    .def_static("Default", [] { return CreationParameters::Default(); });
	serialization.def(py::init<>());

	using Core::UUID;
	tq::class_<UUID>(lookup("Core"), "UUID", "")
	    .def(py::init<>())
	    .def(py::init<std::string_view>(), py::arg("encodedUUIDOrName"))
	    .def(py::init<const UUID&>())
	    .def("assign", &UUID::assign, py::arg("rhs"), py::return_value_policy::reference_internal)
	    .def_static("Nil", [] { return UUID::Nil(); })
	    .def("Hash", &UUID::Hash)
	    .def(
	        "__eq__", [](const UUID& self, const UUID& rhs) { return self == rhs; }, py::arg("rhs"))
	    .def(
	        "__ne__", [](const UUID& self, const UUID& rhs) { return self != rhs; }, py::arg("rhs"));
}

} // namespace tq
