#include "python/Casters.h"

#include "Core/Application.h"
#include "Core/ResolverObject.h"

#include <google/protobuf/message.h>

namespace py = pybind11;

namespace tq {

void register_Core_ResolverObject(const NamespaceLookup& lookup) {
	using Core::ResolverObject;
	using Core::Serialization::CreationParameters;
	// Whatever takes the object's or the resolver's locks runs without the interpreter lock.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	tq::class_<ResolverObject, Core::Linkable>(lookup("Core"), "ResolverObject",
	                                           "Base class for objects that can be resolved and serialized\n ")
	    .def_property_readonly("Application", py::cpp_function(&ResolverObject::GetApplication, Unlocked()), "")
	    .def_property("ID", py::cpp_function(&ResolverObject::ID, Unlocked()),
	                  py::cpp_function(&ResolverObject::SetID, Unlocked()), "\n\n")
	    .def_property_readonly("IDHash", py::cpp_function(&ResolverObject::IDHash, Unlocked()), "")
	    .def_property_readonly("ModificationTriggersDirty", &ResolverObject::ModificationTriggersDirty, "")
	    .def_property_readonly(
	        "OnConfigurationMutation",
	        [](ResolverObject& self) -> Core::Callback<void()>& { return self.OnConfigurationMutation(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property("Serialized", py::cpp_function(&ResolverObject::Serialized, Unlocked()),
	                  py::cpp_function(&ResolverObject::SetSerialized, Unlocked()), "\n\n")
	    .def_property_readonly("UUID", py::cpp_function(&ResolverObject::UUID, Unlocked()), "")
	    .def(
	        "Initialize",
	        [](ResolverObject& self, Core::Application* app, std::string_view id) { self.Initialize(app, id); },
	        py::arg("app"), py::arg("id"), Unlocked(), "")
	    .def(
	        "Initialize",
	        [](ResolverObject& self, Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid) {
		        self.Initialize(app, id, uuid);
	        },
	        py::arg("app"), py::arg("id"), py::arg("uuid"), Unlocked(), "")
	    .def("Initialize", &ResolverObject::Initialize, py::arg("app"), py::arg("id"), py::arg("uuid"),
	         py::arg("params").none(false), Unlocked(),
	         "Initialize the object.\n\n This function must be called before the object can be used.\n\n :Parameter "
	         "app: the global application object\n :Parameter id: id of the object\n :Parameter params: parameters on how "
	         "the object was created\n\t \n\n")
	    .def(
	        "CloneConfiguration",
	        [](const ResolverObject& self) -> py::object {
		        Core::MessagePtr configuration;
		        {
			        py::gil_scoped_release unlocked;
			        configuration = self.CloneConfiguration();
		        }
		        if (!configuration)
			        return py::none();
		        return ProtobufToPython(*configuration);
	        },
	        "Return the immutable configuration of this object.\n\n Except for the resolver parenting relationship, this "
	        "represents the\n entire serializable state of the object.\n\t \n\n")
	    .def(
	        "__getitem__", [](const ResolverObject& self, std::string_view uri) { return self[uri]; }, py::arg("uri"),
	        Unlocked(), "")
	    .def(
	        "URITo", [](const ResolverObject& self) { return self.URITo(); }, Unlocked(), "")
	    .def("URITo", &ResolverObject::URITo, py::arg("exact"), Unlocked(),
	         "Return a URI to this object.\n \n :Parameter exact: include UUID of object in URI, so that a future resolve "
	         "returns this (and only this) object\n\t \n\n")
	    .def(
	        "LinkChild", [](ResolverObject& self, const std::shared_ptr<Core::Linkable>& child) { self.LinkChild(child); },
	        py::arg("newChild").none(false), Unlocked(), "")
	    .def(
	        "UnlinkChild",
	        [](ResolverObject& self, const std::shared_ptr<Core::Linkable>& child) { self.UnlinkChild(child); },
	        py::arg("newChild").none(false), Unlocked(), "")
	    .def("ExpectInitialized", &ResolverObject::ExpectInitialized, Unlocked(), "");
}

} // namespace tq
