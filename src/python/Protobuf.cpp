#include "python/Casters.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <stdexcept>

namespace py = pybind11;

namespace tq {

namespace {

// The message's class within its module: nested messages are attributes of their outer class.
py::object MessageClass(const py::module_& module, const google::protobuf::Descriptor& descriptor) {
	if (const auto* outer = descriptor.containing_type())
		return MessageClass(module, *outer).attr(descriptor.name().c_str());
	return module.attr(descriptor.name().c_str());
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
	py::object result = MessageClass(py::module_::import(module.c_str()), *message.GetDescriptor())();
	result.attr("ParseFromString")(py::bytes(bytes));
	return result;
}

void ProtobufFromPython(py::handle object, google::protobuf::Message& message) {
	// Only a message of the very same type is taken: bytes of another type would parse into
	// a wrong message without complaint.
	py::object descriptor = py::getattr(object, "DESCRIPTOR", py::none());
	py::object fullName = descriptor.is_none() ? py::none() : py::getattr(descriptor, "full_name", py::none());
	if (!py::isinstance<py::str>(fullName) || fullName.cast<std::string>() != message.GetDescriptor()->full_name())
		throw py::cast_error("");
	py::object bytes = object.attr("SerializeToString")();
	if (!py::isinstance<py::bytes>(bytes))
		throw py::type_error("Object of type '" + py::str(py::type::handle_of(bytes).attr("__name__")).cast<std::string>() +
		                     "' is not an instance of 'bytes'");
	if (!message.ParseFromString(bytes.cast<std::string>()))
		throw std::runtime_error("Error deserializing protobuf object");
}

} // namespace tq
