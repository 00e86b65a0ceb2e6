#include "python/Casters.h"

#include "Core/Codec.h"

#include <array>
#include <cstdint>

namespace py = pybind11;

namespace tq {

namespace {

// Python supplies one byte where the native function reads four: the three after it are zero.
template <typename T>
T FromOneByte(uint8_t src) {
	const std::array<uint8_t, sizeof(T)> bytes{src};
	return Core::Codec::FromLittleEndianBytesTo<T>(bytes.data());
}

} // namespace

void register_Core_Codec(const NamespaceLookup& lookup) {
	using Core::Codec;
	tq::class_<Codec> codec(lookup("Core"), "Codec", "");
	codec.def(py::init<>());
	py::enum_<Codec::Endian>(codec, "Endian", "").value("Little", Codec::Endian::Little).value("Big", Codec::Endian::Big);
	codec.def_static("FromLittleEndianBytesTo", &FromOneByte<uint32_t>, py::arg("src"), "")
	    .def_static("FromLittleEndianBytesTo", &FromOneByte<int32_t>, py::arg("src"), "")
	    .def_static("ToggleBitCountingMethod", &Codec::ToggleBitCountingMethod, py::arg("bitPos"), "");
}

} // namespace tq
