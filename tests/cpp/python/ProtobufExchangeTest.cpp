// Messages cross into Python as objects of the generated modules and come back by their bytes.
#include "python/Casters.h"

#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"
#include "morvadelle/tarqo/rpc/TCPIP/Network.pb.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

namespace py = pybind11;
namespace rpc = morvadelle::tarqo::rpc;

namespace {

TEST(ProtobufExchange, ToPythonUsesTheSchemaFileModule) {
	rpc::Core::ObjectQuery query;
	query.set_uri("a/b");
	query.set_responseuritype(rpc::Core::ObjectQuery::Shortest);
	EXPECT_EQ(tq::ProtobufModuleName(query), "morvadelle.tarqo.rpc.Core.Resolver_pb2");
	py::object object = tq::ProtobufToPython(query);
	py::object cls = py::module_::import("morvadelle.tarqo.rpc.Core.Resolver_pb2").attr("ObjectQuery");
	EXPECT_TRUE(py::isinstance(object, cls));
	EXPECT_EQ(object.attr("URI").cast<std::string>(), "a/b");
	EXPECT_EQ(object.attr("ResponseURIType").cast<int>(), 3);

	// A nested message is an attribute of its outer class.
	rpc::TCPIP::Interface::IPv4Options options;
	options.set_address("10.0.0.1");
	py::object nested = tq::ProtobufToPython(options);
	EXPECT_EQ(py::str(py::type::handle_of(nested).attr("__qualname__")).cast<std::string>(), "IPv4Options");
	EXPECT_EQ(nested.attr("DESCRIPTOR").attr("full_name").cast<std::string>(),
	          "morvadelle.tarqo.rpc.TCPIP.Interface.IPv4Options");
	EXPECT_EQ(nested.attr("Address").cast<std::string>(), "10.0.0.1");
}

TEST(ProtobufExchange, FromPythonRoundTripsAndRefusesOtherTypes) {
	py::object module = py::module_::import("morvadelle.tarqo.rpc.Core.Resolver_pb2");
	py::object object = module.attr("ObjectQuery")(py::arg("URI") = "x", py::arg("SuppressHash") = "h");
	auto query = tq::ProtobufFromPython<rpc::Core::ObjectQuery>(object);
	EXPECT_EQ(query.uri(), "x");
	EXPECT_EQ(query.suppresshash(), "h");

	// Another message type, or something that is no message at all.
	for (py::object other : {module.attr("ObjectInfo")(), py::object(py::str("x")), py::object(py::none())})
		EXPECT_THROW(tq::ProtobufFromPython<rpc::Core::ObjectQuery>(other), py::cast_error);
}

TEST(ProtobufExchange, FromPythonReportsBadBytes) {
	py::dict scope;
	py::exec(R"(
class Descriptor:
    full_name = "morvadelle.tarqo.rpc.Core.ObjectQuery"
class Garbage:
    DESCRIPTOR = Descriptor()
    def SerializeToString(self):
        return b"\x0a\x05ab"
class NotBytes:
    DESCRIPTOR = Descriptor()
    def SerializeToString(self):
        return "text"
)",
	         scope);
	try {
		tq::ProtobufFromPython<rpc::Core::ObjectQuery>(scope["Garbage"]());
		FAIL() << "expected a parse failure";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Error deserializing protobuf object");
	}
	try {
		tq::ProtobufFromPython<rpc::Core::ObjectQuery>(scope["NotBytes"]());
		FAIL() << "expected a type error";
	} catch (const py::type_error& e) {
		EXPECT_STREQ(e.what(), "Object of type 'str' is not an instance of 'bytes'");
	}
}

} // namespace

namespace {

TEST(ProtobufExchange, MessagesNamedByPackageNameAndModule) {
	const char* package = "morvadelle.tarqo.rpc.Core";
	const char* module = "morvadelle.tarqo.rpc.Core.Resolver_pb2";
	rpc::Core::Opaque opaque;
	opaque.set_value("hello");
	auto bytes = opaque.SerializeAsString();
	py::object object = Core::ProtobufToPython(package, "Opaque", module, bytes.size(), bytes.data());
	EXPECT_TRUE(py::isinstance(object, py::module_::import(module).attr("Opaque")));
	EXPECT_EQ(object.attr("Value").cast<std::string>(), "hello");
	// Run without a Python frame: the code ran in __main__'s names, leaving no trace there.
	EXPECT_FALSE(py::module_::import("__main__").attr("__dict__").contains("__pb__"));

	rpc::Core::Opaque back;
	ASSERT_TRUE(back.ParseFromString(Core::ProtobufFromPython(package, "Opaque", module, object)));
	EXPECT_EQ(back.value(), "hello");

	py::object empty = Core::ProtobufToPython(package, "Opaque", module, 0, nullptr);
	EXPECT_EQ(empty.attr("Value").cast<std::string>(), "");

	// Another message, and a message of the same name from another package, are refused.
	py::object entry = py::module_::import("morvadelle.tarqo.rpc.Core.Log_pb2").attr("LogEntry")();
	EXPECT_THROW(Core::ProtobufFromPython(package, "Opaque", module, entry), py::cast_error);
	py::object foreign =
	    py::module_::import("morvadelle.tarqo.rpc.Communication.Interface_pb2").attr("VariableDataPrototype")();
	EXPECT_THROW(Core::ProtobufFromPython("morvadelle.tarqo.rpc.Runtime", "VariableDataPrototype",
	                                      "morvadelle.tarqo.rpc.Runtime.ApplicationRecordDataType_pb2", foreign),
	             py::cast_error);

	// A module that does not exist reaches the caller as the Python error.
	EXPECT_THROW(Core::ProtobufToPython(package, "Opaque", "morvadelle.tarqo.rpc.Core.Nothing_pb2", 0, nullptr),
	             py::error_already_set);
}

} // namespace
