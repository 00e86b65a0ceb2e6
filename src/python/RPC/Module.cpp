#include "python/Casters.h"

#include "RPC/Module.h"
#include "RPC/Service.h"

namespace py = pybind11;

namespace tq {

void register_RPC_Module(const NamespaceLookup& lookup) {
	using RPC::Module;
	// Starting and stopping wait for the server and its calls, which may need the interpreter.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	constexpr const char* listenSpecLine =
	    " :Parameter listenSpec: iface:port specification to listen for incoming connections, e.g. 127.0.0.1:19870 "
	    "for the loopback interface only or 0.0.0.0:19870 for all interfaces\n";
	const std::string startDoc = std::string("Start the RPC server in insecure mode with all services that have been\n"
	                                         " added up to the point of the call.\n\n") +
	                             listenSpecLine;
	const std::string startSecureDoc =
	    std::string("Start the RPC server in secure mode with all services that have been\n"
	                " added up to the point of the call.\n\n") +
	    listenSpecLine +
	    " :Parameter privateKeyPem: path to the private key .pem file\n"
	    " :Parameter fullCertChainPem: path to the certificate chain .pem file\n"
	    " :Parameter secretToken: a secret token that must every client must provide. sent as "
	    "x-morvadelle-tarqo-token auth metadata\n";
	tq::class_<Module, Core::Module>(lookup("RPC"), "Module")
	    .def("Start", &Module::Start, py::arg("listenSpec"), Unlocked(), startDoc.c_str())
	    .def("StartSecure", &Module::StartSecure, py::arg("listenSpec"), py::arg("privateKeyPem"),
	         py::arg("fullCertChainPem"), py::arg("secretToken"), Unlocked(), startSecureDoc.c_str())
	    .def("Stop", &Module::Stop, Unlocked(), "Stop the RPC server")
	    .def("AddService", &Module::AddService, py::arg("service").none(false), Unlocked(),
	         "Adds a service to the RPC server. The service will be\n served on the next invocation of Start()\n\n"
	         " :Parameter service: the service to add\n")
	    .def("RemoveService", &Module::RemoveService, py::arg("service").none(false), Unlocked(),
	         "Removes a service from the RPC server. If the server is already\n running the service won't be removed "
	         "until Stop() is called.\n\n :Parameter service: the service to remove\n")
	    .def("ClearServices", &Module::ClearServices, Unlocked(),
	         "Clears all services from the RPC server. If the server is already\n running the services won't be "
	         "removed until Stop() is called.\n");
	tq::class_<RPC::Service, Core::Object>(lookup("RPC"), "Service")
	    .def("Shutdown", &RPC::Service::Shutdown, Unlocked());
}

} // namespace tq
