#include "python/Casters.h"

#include "Core/CachedObject.h"
#include "Core/Codec.h"
#include "Core/MakePtr.h"
#include "Core/PythonNames.h"
#include "IO/SeekableOutputSubstream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace py = pybind11;

namespace tq {

namespace {

// A holder class with the copy and default constructors.
template <typename T>
void RegisterCachedObject(py::module_& core, const char* name) {
	using Holder = Core::CachedObject<T>;
	constexpr auto inside = py::return_value_policy::reference_internal;
	tq::class_<Holder>(core, name, "")
	    .def(py::init<const Holder&>(), "")
	    .def(py::init<>(), "")
	    .def(
	        "assign", [](Holder& self, const T& rhs) -> T& { return self = rhs; }, py::arg("rhs"), inside, "")
	    .def(
	        "Get", [](Holder& self) -> T& { return self.Get(); }, inside, "")
	    .def("IsSet", &Holder::IsSet, "")
	    .def("IsNotSet", &Holder::IsNotSet, "")
	    .def("MarkSet", &Holder::MarkSet, "")
	    .def("MarkNotSet", &Holder::MarkNotSet, "");
}

// Python supplies one byte where the native function reads four: the three after it are zero.
template <typename T>
T FromOneByte(uint8_t src) {
	const std::array<uint8_t, sizeof(T)> bytes{src};
	return Core::Codec::FromLittleEndianBytesTo<T>(bytes.data());
}

} // namespace

void register_Core_CachedObject(const NamespaceLookup& lookup) {
	RegisterCachedObject<std::optional<unsigned short>>(
	    lookup("Core"), Core::PythonNames::Of("CachedObject<std::optional<unsigned short>>").data());
}

void register_Core_Codec(const NamespaceLookup& lookup) {
	using Core::Codec;
	tq::class_<Codec> codec(lookup("Core"), "Codec", "");
	codec.def(py::init<>());
	py::enum_<Codec::Endian>(codec, "Endian", "").value("Little", Codec::Endian::Little).value("Big", Codec::Endian::Big);
	codec.def_static("FromLittleEndianBytesTo", &FromOneByte<uint32_t>, py::arg("src"), "")
	    .def_static("FromLittleEndianBytesTo", &FromOneByte<int32_t>, py::arg("src"), "")
	    .def_static("ToggleBitCountingMethod", &Codec::ToggleBitCountingMethod, py::arg("bitPos"), "");
}

// The shared-pointer factories make device-library messages and join with their classes.
void register_Core_MakeSharedPtr(const NamespaceLookup& lookup) {
	using IO::SeekableOutputSubstream;
	// The copy crosses in shared ownership, the holder of its Python class.
	lookup("Core").def(
	    "MakeUniquePtr",
	    [](const SeekableOutputSubstream& args) {
		    return std::shared_ptr<SeekableOutputSubstream>(Core::MakeUniquePtr<SeekableOutputSubstream>(args));
	    },
	    py::arg("args").none(false), "");
}

} // namespace tq
