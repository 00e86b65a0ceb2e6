#pragma once
// What the stream binding units share: the raw-address arguments of reads and writes (a capsule
// holding the address, or None for no address; the caller vouches for the memory behind it) and
// the members common to the substream classes.

#include <cstdint>
#include <optional>
#include <stdexcept>

#include <memory>

#include <pybind11/pybind11.h>

#include "IO/Stream.h"

namespace tq __attribute__((visibility("hidden"))) {

using Address = std::optional<pybind11::capsule>;

// The address a capsule holds (looked up under the capsule's own name; a failed lookup raises
// the pending Python error). None is no address, usable only for a length of 0: anything else
// raises ValueError rather than passing a null address on.
inline uint8_t* AddressOf(const Address& buffer, uint32_t length) {
	if (!buffer) {
		if (length != 0)
			throw pybind11::value_error("A buffer of " + std::to_string(length) + " bytes needs an address, not None");
		return nullptr;
	}
	return buffer->get_pointer<uint8_t>();
}

// The members of a substream class from FilePath to Seek.
template <typename Sub, typename Class>
void DefineWindowMembers(Class& cls) {
	cls.def_property_readonly("FilePath", &Sub::FilePath, "")
	    .def_property_readonly("IsClosed", &Sub::IsClosed, "")
	    .def_property_readonly("Position", &Sub::Position, "")
	    .def_property_readonly("Size", &Sub::Size, "")
	    .def_property_readonly("UnixModifiedTime", &Sub::UnixModifiedTime, "")
	    .def("Seek", &Sub::Seek, pybind11::arg("offset"), pybind11::arg("origin"), "");
}

// A stream's clone, changed from sole into shared ownership.
template <typename S>
std::shared_ptr<IO::Stream> SharedClone(S& stream) {
	return std::shared_ptr<IO::Stream>(stream.Clone());
}

} // namespace tq
