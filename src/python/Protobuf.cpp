#include "python/Casters.h"

#include <pybind11/eval.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <stdexcept>

namespace py = pybind11;

namespace Core {

std::string ProtobufFromPython(std::string_view package, std::string_view name, std::string_view, py::handle object) {
	// The full name decides: a message of another package with the same name is another
	// message, whose bytes would parse into a wrong one without complaint.
	py::object descriptor = py::getattr(object, "DESCRIPTOR", py::none());
	py::object fullName = descriptor.is_none() ? py::none() : py::getattr(descriptor, "full_name", py::none());
	std::string expected = std::string(package) + "." + std::string(name);
	if (!py::isinstance<py::str>(fullName) || fullName.cast<std::string>() != expected)
		throw py::cast_error("");
	py::object bytes = object.attr("SerializeToString")();
	if (!py::isinstance<py::bytes>(bytes))
		throw py::type_error("Object of type '" + py::str(py::type::handle_of(bytes).attr("__name__")).cast<std::string>() +
		                     "' is not an instance of 'bytes'");
	return bytes.cast<std::string>();
}

py::object ProtobufToPython(std::string_view, std::string_view name, std::string_view module, std::size_t size,
                            const char* data) {
	const std::string moduleName(module);
	const std::string code = "import tarqo, " + moduleName + "\n__pb__ = " + moduleName + "." +
	                         std::string(name) + "()\n";
	// The names of the running Python code, or those of __main__ when none runs.
	py::object globals;
	if (PyObject* frameGlobals = PyEval_GetGlobals())
		globals = py::reinterpret_borrow<py::object>(frameGlobals);
	else
		globals = py::module_::import("__main__").attr("__dict__");
	py::dict locals;
	py::exec(code, globals, locals);
	py::object message = locals["__pb__"];
	message.attr("ParseFromString")(py::bytes(data, size));
	return message;
}

} // namespace Core

namespace tq {

namespace {

// The message's name within its package ("Outer.Inner" for a nested message).
std::string NameInPackage(const google::protobuf::Descriptor& descriptor) {
	const auto& package = descriptor.file()->package();
	const auto& full = descriptor.full_name();
	return package.empty() ? full : full.substr(package.size() + 1);
}

} // namespace

std::string ProtobufModuleName(const google::protobuf::Message& message) {
	std::string file = message.GetDescriptor()->file()->name();
	if (auto dot = file.rfind(".proto"); dot != std::string::npos && dot + 6 == file.size())
		file.resize(dot);
	for (auto& c : file)
		if (c == '/')
			c = '.';
	return file + "_pb2";
}

py::object ProtobufToPython(const google::protobuf::Message& message) {
	return ProtobufToPython(message, ProtobufModuleName(message));
}

py::object ProtobufToPython(const google::protobuf::Message& message, const std::string& module) {
	std::string bytes;
	if (!message.SerializeToString(&bytes))
		throw std::runtime_error("Error serializing protobuf object");
	const auto& descriptor = *message.GetDescriptor();
	return Core::ProtobufToPython(descriptor.file()->package(), NameInPackage(descriptor), module, bytes.size(),
	                              bytes.data());
}

void ProtobufFromPython(py::handle object, google::protobuf::Message& message) {
	const auto& descriptor = *message.GetDescriptor();
	auto bytes = Core::ProtobufFromPython(descriptor.file()->package(), NameInPackage(descriptor),
	                                      ProtobufModuleName(message), object);
	if (!message.ParseFromString(bytes))
		throw std::runtime_error("Error deserializing protobuf object");
}

} // namespace tq
