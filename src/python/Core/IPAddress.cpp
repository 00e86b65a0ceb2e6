#include "python/Casters.h"

#include "Core/IPAddress.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace tq {

namespace {

using Core::IPAddress;
using Core::IPAddressAndPort;
using Core::IPAddressBase;
using Core::IPv4Address;
using Core::IPv6Address;
using Core::IPVersion;

// The byte-pointer forms take one byte from Python. The native side reads a whole field, so it
// gets a field of its own: the given byte, then zeros.
IPAddressBase::Bytes Field(uint8_t first) {
	IPAddressBase::Bytes bytes{};
	bytes[0] = first;
	return bytes;
}

// The native constructors copy at most the sixteen bytes of an address.
std::size_t FieldLength(std::size_t length) {
	if (length > std::tuple_size_v<IPAddressBase::Bytes>)
		throw py::type_error("An IP address has at most 16 bytes, not " + std::to_string(length));
	return length;
}

// The C-string text forms: None is refused before anything is parsed; the text ends at its
// first NUL, as a C string does.
std::string_view Text(const char* text) {
	if (!text)
		throw py::type_error("An address text is required, not None");
	return std::string_view(text);
}

// The family field of an address, which GetType hands to Python by reference.
struct FamilyField : IPAddressBase {
	static IPVersion& Of(IPAddressBase& address) { return address.*(&FamilyField::version); }
};

template <typename T, typename... Base>
void DefineEquality(tq::class_<T, Base...>& c) {
	c.def(
	     "__eq__", [](const T& self, const T& other) { return self == other; }, py::arg("other"), "")
	    .def(
	        "__ne__", [](const T& self, const T& other) { return !(self == other); }, py::arg("other"), "");
}

// Both operands of the same class; another address class does not match.
template <typename T, typename... Base>
void DefineBitwise(tq::class_<T, Base...>& c) {
	c.def(
	     "And", [](const T& a, const T& b) -> T { return a.And(b); }, py::arg("other"), "")
	    .def(
	        "Or", [](const T& a, const T& b) -> T { return a.Or(b); }, py::arg("other"), "")
	    .def(
	        "Xor", [](const T& a, const T& b) -> T { return a.Xor(b); }, py::arg("other"), "")
	    .def(
	        "Not", [](const T& a) -> T { return a.Not(); }, "");
}

template <typename T, typename... Base>
void DefineCompare(tq::class_<T, Base...>& c) {
	c.def(
	    "Compare", [](const T& a, const T& b) { return a.Compare(b); }, py::arg("other"), "");
}

void RegisterBase(py::module_& core) {
	tq::class_<IPAddressBase> c(core, "IPAddressBase");
	c.def(py::init<>(), "doc")
	    .def(py::init([](IPVersion type) {
		         IPAddressBase address;
		         address.Clear(type);
		         return address;
	         }),
	         py::arg("type"))
	    .def(py::init([](IPVersion type, uint8_t bytes, std::size_t len) {
		         auto field = Field(bytes);
		         return IPAddressBase(type, field.data(), FieldLength(len));
	         }),
	         py::arg("type"), py::arg("bytes"), py::arg("len"));
	DefineEquality(c);
	c.def(
	     "Clear", [](IPAddressBase& self) { self.Clear(IPVersion::NONE); }, "")
	    .def("Clear", &IPAddressBase::Clear, py::arg("type"), "")
	    .def("GetType", &FamilyField::Of, py::return_value_policy::reference_internal, "");
}

void DefineAddressConstructors(tq::class_<IPAddress, IPAddressBase>& c) {
	c.def(py::init<>(), "doc")
	    .def(py::init<IPVersion>(), py::arg("type"))
	    .def(py::init<const IPAddressBase&>(), py::arg("data"))
	    .def(py::init([](const char* str) { return IPAddress(Text(str)); }), py::arg("str"), "doc")
	    .def(py::init([](const char* str, IPVersion type) { return IPAddress(Text(str), type); }), py::arg("str"),
	         py::arg("type"))
	    .def(py::init([](const std::string& str) { return IPAddress(str); }), py::arg("str"), "doc")
	    .def(py::init([](const std::string& str, IPVersion type) { return IPAddress(str, type); }), py::arg("str"),
	         py::arg("type"))
	    .def(py::init([](std::string_view str) { return IPAddress(str); }), py::arg("str"), "doc")
	    .def(py::init([](std::string_view str, IPVersion type) { return IPAddress(str, type); }), py::arg("str"),
	         py::arg("type"))
	    .def(py::init<const IPAddress&>());
}

void RegisterAddress(py::module_& core) {
	tq::class_<IPAddress, IPAddressBase> c(core, "IPAddress");
	DefineAddressConstructors(c);
	py::enum_<IPAddress::CastResult>(c, "CastResult", py::arithmetic())
	    .value("CastFailure", IPAddress::CastFailure)
	    .value("CastSucceeded", IPAddress::CastSucceeded)
	    .value("CastTranslated", IPAddress::CastTranslated)
	    .export_values();
	constexpr auto self = py::return_value_policy::reference_internal;
	c.def_static("MaskFromPrefix", &IPAddress::MaskFromPrefix, py::arg("prefixLength"), py::arg("type"), "")
	    .def(
	        "assign",
	        [](IPAddress& address, const IPAddressBase& data) -> IPAddress& {
		        address.assign(data);
		        return address;
	        },
	        py::arg("data"), self, "");
	DefineEquality(c);
	DefineCompare(c);
	DefineBitwise(c);
	c.def(
	     "__str__", [](const IPAddress& a) { return a.ToString(); }, "")
	    .def(
	        "__str__", [](const IPAddress& a, IPVersion type) { return a.ToString(type); }, py::arg("type"), "")
	    .def(
	        "__str__", [](const IPAddress& a, uint16_t port) { return a.ToString(port); }, py::arg("port"), "")
	    .def(
	        "__str__", [](const IPAddress& a, uint16_t port, IPVersion type) { return a.ToString(port, type); },
	        py::arg("port"), py::arg("type"), "")
	    .def(
	        "assign",
	        [](IPAddress& a, const char* str) -> IPAddress& {
		        a.assign(Text(str));
		        return a;
	        },
	        py::arg("str"), self, "")
	    .def(
	        "assign",
	        [](IPAddress& a, const std::string& str) -> IPAddress& {
		        a.assign(std::string_view(str));
		        return a;
	        },
	        py::arg("str"), self, "")
	    .def(
	        "assign",
	        [](IPAddress& a, std::string_view str) -> IPAddress& {
		        a.assign(str);
		        return a;
	        },
	        py::arg("str"), self, "")
	    .def(
	        "ApplyString", [](IPAddress& a, std::string_view str) { return a.ApplyString(str); }, py::arg("str"), "")
	    .def("ApplyString", &IPAddress::ApplyString, py::arg("str"), py::arg("type"), "")
	    .def("IsMulticast", &IPAddress::IsMulticast, "")
	    .def("IPv4", &IPAddress::IPv4, "")
	    .def("IPv6", &IPAddress::IPv6, "");
}

void RegisterAddressAndPort(py::module_& core) {
	tq::class_<IPAddressAndPort>(core, "IPAddressAndPort")
	    .def(py::init<>())
	    .def(py::init<const IPAddress&, uint16_t>(), py::arg("address"), py::arg("port"))
	    .def(py::init<const IPAddressAndPort&>())
	    .def_readwrite("Address", &IPAddressAndPort::Address, "")
	    .def_readwrite("Port", &IPAddressAndPort::Port, "")
	    .def("__str__", &IPAddressAndPort::ToString, "")
	    .def(
	        "__eq__", [](const IPAddressAndPort& self, const IPAddressAndPort& rhs) { return self == rhs; },
	        py::arg("rhs"), "");
}

// The text forms of assign change the object and hand back a copy of it.
template <typename T>
void DefineTextForms(tq::class_<T, IPAddressBase>& c) {
	c.def(py::init([](const char* str) { return T(Text(str)); }), py::arg("str"))
	    .def(py::init([](const std::string& str) { return T(std::string_view(str)); }), py::arg("str"))
	    .def(py::init([](std::string_view str) { return T(str); }), py::arg("str"))
	    .def(py::init<const T&>());
}

template <typename T>
void DefineAssign(tq::class_<T, IPAddressBase>& c) {
	c.def(
	     "assign",
	     [](T& a, const char* str) {
		     a.ApplyString(Text(str));
		     return a;
	     },
	     py::arg("str"), "")
	    .def(
	        "assign",
	        [](T& a, const std::string& str) {
		        a.ApplyString(str);
		        return a;
	        },
	        py::arg("str"), "")
	    .def(
	        "assign",
	        [](T& a, std::string_view str) {
		        a.ApplyString(str);
		        return a;
	        },
	        py::arg("str"), "");
}

template <typename T>
void DefineTextOut(tq::class_<T, IPAddressBase>& c) {
	c.def(
	     "__str__", [](const T& a) { return a.ToString(); }, "")
	    .def(
	        "__str__", [](const T& a, uint16_t port) { return a.ToString(port); }, py::arg("port"), "")
	    .def("IsMulticast", &T::IsMulticast, "");
}

void RegisterIPv4(py::module_& core) {
	tq::class_<IPv4Address, IPAddressBase> c(core, "IPv4Address", "");
	c.def(py::init([] { return IPv4Address(0u); }))
	    .def(py::init([](uint8_t rawAddress) {
		         return IPv4Address(std::bit_cast<uint32_t>(std::array<uint8_t, 4>{rawAddress, 0, 0, 0}));
	         }),
	         py::arg("rawAddress"))
	    .def(py::init<uint32_t>(), py::arg("val"));
	DefineTextForms(c);
	c.def_static("MaskFromPrefix", &IPv4Address::MaskFromPrefix, py::arg("prefixLength"), "")
	    .def_static("FromHost", &IPv4Address::FromHost, py::arg("val"), "");
	DefineAssign(c);
	c.def("ApplyString", &IPv4Address::ApplyString, py::arg("str"), "");
	DefineEquality(c);
	DefineBitwise(c);
	DefineCompare(c);
	DefineTextOut(c);
	c.def(
	     "Clear", [](IPv4Address& a) { a.Clear(); }, "")
	    .def(
	        "Data", [](const IPv4Address& a) { return a.Data()[0]; }, "")
	    .def("UInt", &IPv4Address::UInt, "")
	    .def("UIntHost", &IPv4Address::UIntHost, "");
}

void RegisterIPv6(py::module_& core) {
	tq::class_<IPv6Address, IPAddressBase> c(core, "IPv6Address", "");
	c.def(py::init([] { return IPv6Address(IPAddressBase::Bytes{}); }))
	    .def(py::init([](uint8_t rawAddress) { return IPv6Address(Field(rawAddress)); }), py::arg("rawAddress"), "doc")
	    .def(py::init([](uint8_t rawAddress, std::size_t length) {
		         auto field = Field(rawAddress);
		         return IPv6Address(field.data(), FieldLength(length));
	         }),
	         py::arg("rawAddress"), py::arg("length"))
	    .def(py::init<uint64_t, uint64_t>(), py::arg("msb"), py::arg("lsb"));
	DefineTextForms(c);
	c.def_static(
	     "RawIsV4Translation", [](uint8_t data) { return IPv6Address::RawIsV4Translation(Field(data).data()); },
	     py::arg("data"), "")
	    .def_static(
	        "LinkLocalFromMACAddress",
	        [](uint8_t macAddress) { return IPv6Address::LinkLocalFromMACAddress({macAddress, 0, 0, 0, 0, 0}); },
	        py::arg("macAddress"), "")
	    .def_static("MaskFromPrefix", &IPv6Address::MaskFromPrefix, py::arg("prefixLength"), "");
	DefineEquality(c);
	DefineBitwise(c);
	DefineCompare(c);
	DefineTextOut(c);
	DefineAssign(c);
	c.def("ApplyString", &IPv6Address::ApplyString, py::arg("str"), "")
	    .def("IsUnspecified", &IPv6Address::IsUnspecified, "")
	    .def("IsLoopback", &IPv6Address::IsLoopback, "")
	    .def("IsV4Translation", &IPv6Address::IsV4Translation, "")
	    .def(
	        "Clear", [](IPv6Address& a) { a.Clear(); }, "")
	    .def(
	        "Data", [](const IPv6Address& a) { return a.Data()[0]; }, "")
	    .def("MsbLsb", &IPv6Address::MsbLsb, "");
}

} // namespace

void register_Core_IPAddressBase(const NamespaceLookup& lookup) {
	RegisterBase(lookup("Core"));
	RegisterAddress(lookup("Core"));
	RegisterAddressAndPort(lookup("Core"));
}

void register_Core_IPv4Address(const NamespaceLookup& lookup) {
	RegisterIPv4(lookup("Core"));
	RegisterIPv6(lookup("Core"));
}

} // namespace tq
