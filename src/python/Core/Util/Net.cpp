#include "python/Casters.h"

#include "Core/Util/Net.h"

#include <optional>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace tq {

namespace {

// The address parsers read a NUL-terminated text. A text with a NUL inside is no address, so
// the parser only ever sees a copy that ends where the Python text ends.
template <typename R, typename F>
R Parsed(std::string_view text, F parse, R none) {
	if (text.find('\0') != std::string_view::npos)
		return none;
	return parse(std::string(text).c_str());
}

} // namespace

void register_Core_Util_Net_IPv4StringToInt(const NamespaceLookup& lookup) {
	namespace N = Core::Util::Net;
	auto& net = lookup("Core::Util::Net");
	net.def(
	    "IPv4StringToInt",
	    [](std::string_view text) { return Parsed(text, N::IPv4StringToInt, std::optional<uint32_t>()); },
	    py::arg("ipv4Address"), "");
	net.def("IPv4IntToString", &N::IPv4IntToString, py::arg("ipv4Address"), "");
	net.def(
	    "IsIPv4String", [](std::string_view text) { return Parsed(text, N::IsIPv4String, false); },
	    py::arg("ipv4Address"), "");
	net.def(
	    "IsIPv6String", [](std::string_view text) { return Parsed(text, N::IsIPv6String, false); },
	    py::arg("ipv4Address"), "");
	net.def("IsMACAddressString", &N::IsMACAddressString, py::arg("mac"), "");
	net.def(
	    "IPv4NetmaskToCIDR",
	    [](std::string_view text) { return Parsed(text, N::IPv4NetmaskToCIDR, std::optional<uint8_t>()); },
	    py::arg("ipv4Address"),
	    "Given an IPv4 Netmask address (such as 255.255.255.0)\n return the CIDR notation of the netmask. (24 for "
	    "the\n given example)\n\n If the address is malformed or not a valid netmask,\n std::nullopt will be "
	    "returned.\n \n\n");
	net.def("EtherTypeToString", &N::EtherTypeToString, py::arg("ethertype"),
	        "Get the name for the given ethertype in host order,\n if known. Otherwise, an empty string_view is "
	        "returned.\n \n\n");
}

} // namespace tq
