#include "python/Casters.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "Core/IPAddress.h"
#include "Core/Lookup.h"
#include "Core/Object.h"
#include "Core/PythonNames.h"
#include "Core/RingBuffer.h"
#include "Core/Task.h"
#include "Runtime/Point.h"
#include "python/Core/CallbackBinding.h"

namespace py = pybind11;

namespace tq {

namespace {

// A named table: entries are created on first access and handed to Python as shared owners, so
// an entry fetched from Python stays usable after it leaves the table.
template <typename F>
void BindLookup(py::handle scope, const char* name) {
	using Table = Core::Lookup<F>;
	tq::class_<Table>(scope, name, "")
	    .def(py::init<>())
	    .def(py::init<const Table&>())
	    .def_property_readonly("Names", &Table::Names, "")
	    .def("assign", &Table::operator=, py::arg("rhs"), py::return_value_policy::reference_internal, "")
	    .def(
	        "__getitem__", [](Table& table, std::string_view key) { return table[key]; }, py::arg("name"),
	        py::return_value_policy::reference_internal, "")
	    .def("Erase", &Table::Erase, py::arg("name"), "");
}

using Points = Core::RingBuffer<std::shared_ptr<Runtime::Point>>;
using PointRef = std::shared_ptr<Runtime::Point>;

// The entry `pos` places after the oldest; Python sees only the held entries, so its iteration
// ends at Size.
PointRef& HeldEntry(Points& ring, std::size_t pos) {
	if (pos >= ring.Size())
		throw py::index_error("ring buffer index out of range");
	return ring[pos];
}

// Python passes one point where the native operations take an array: the copies go to a private
// array of the length asked for, never to what Python passed.
template <auto Copy>
std::size_t CopyOut(Points& ring, const PointRef&, std::size_t length) {
	std::vector<PointRef> copies(std::min(ring.Size(), length));
	return (ring.*Copy)(copies.data(), copies.size());
}

void BindRingBuffer(py::handle scope, const char* name) {
	tq::class_<Points>(scope, name, "")
	    .def(py::init<std::size_t>(), py::arg("maximumSize"))
	    .def(py::init<const Points&>())
	    .def("Size", &Points::Size, "")
	    .def("MaxSize", &Points::MaxSize, "")
	    .def("Position", &Points::Position, "")
	    .def("Empty", &Points::Empty, "")
	    .def("Full", &Points::Full, "")
	    .def("CopyTo", &CopyOut<&Points::CopyTo>, py::arg("dst"), py::arg("length"), "")
	    .def("Clear", &Points::Clear, "")
	    .def(
	        "Push", [](Points& ring, const PointRef& x) { ring.Push(x); }, py::arg("x"), "")
	    .def(
	        "Push",
	        [](Points& ring, const PointRef& x, std::size_t quantity) {
		        if (quantity > 1)
			        throw py::value_error("Push takes a single point from Python: quantity must be 0 or 1");
		        if (quantity == 1)
			        ring.Push(x);
	        },
	        py::arg("x"), py::arg("quantity"), "")
	    .def("Pop", &Points::Pop, "")
	    .def("BackErase", &Points::BackErase, py::arg("n"), "")
	    .def("FrontErase", &Points::FrontErase, py::arg("n"), "")
	    .def("CopyToAndErase", &CopyOut<&Points::CopyToAndErase>, py::arg("dst"), py::arg("length"), "")
	    .def(
	        "assign", [](Points& ring, const Points& other) -> Points& { return ring = other; }, py::arg("other"),
	        py::return_value_policy::reference_internal, "")
	    .def("__getitem__", &HeldEntry, py::arg("pos"), py::return_value_policy::reference_internal, "")
	    .def(
	        "Back", [](Points& ring) -> PointRef& { return HeldEntry(ring, ring.Size() - 1); },
	        py::return_value_policy::reference_internal, "")
	    .def(
	        "Front", [](Points& ring) -> PointRef& { return HeldEntry(ring, 0); },
	        py::return_value_policy::reference_internal, "")
	    .def("Resize", &Points::Resize, py::arg("newSize"), "");
}

} // namespace

// The task callbacks, the IP version, the named tables and the point ring buffer, then the
// object base, which everything registered after this unit may name as its base. Further
// tables join at their places as the types of their signatures get Python classes.
void register_Core_Callback_4(const NamespaceLookup& lookup) {
	using Core::CallbackBinding;
	using Core::Function;
	namespace Names = Core::PythonNames;
	CallbackBinding<void(Core::Task<int>*)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (Core::Task<int>*)>").data(), "");
	CallbackBinding<void(Core::Task<bool>*)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (Core::Task<bool>*)>").data(), "");
	CallbackBinding<void(Core::Task<py::object>*)>::BindConstructible(
	    lookup("Core"), Names::Of("Callback<void (Core::Task<pybind11::object>*)>").data(), "");

	py::enum_<Core::IPVersion>(lookup("Core"), "IPVersion", "")
	    .value("NONE", Core::IPVersion::NONE)
	    .value("IPv4", Core::IPVersion::IPv4)
	    .value("IPv6", Core::IPVersion::IPv6);

	BindLookup<Core::Callback<void()>>(lookup("Core"), Names::Of("Lookup<Callback<void ()>>").data());
	BindLookup<Function<void(unsigned short, unsigned char, unsigned char)>>(
	    lookup("Core"), Names::Of("Lookup<Function<void (unsigned short, unsigned char, unsigned char)>>").data());
	BindLookup<Function<unsigned char(unsigned short, unsigned char, unsigned char, unsigned char)>>(
	    lookup("Core"),
	    Names::Of("Lookup<Function<unsigned char (unsigned short, unsigned char, unsigned char, unsigned char)>>").data());
	BindLookup<Function<void(unsigned char, unsigned short, unsigned char, const unsigned char*, const unsigned char*,
	                         unsigned short)>>(
	    lookup("Core"), Names::Of("Lookup<Function<void (unsigned char, unsigned short, unsigned char, unsigned char "
	                              "const*, unsigned char const*, unsigned short)>>")
	                        .data());
	BindLookup<Function<void(unsigned char, unsigned int, unsigned char)>>(
	    lookup("Core"), Names::Of("Lookup<Function<void (unsigned char, unsigned int, unsigned char)>>").data());

	BindRingBuffer(lookup("Core"), Names::Of("RingBuffer<std::shared_ptr<Runtime::Point>>").data());

	tq::class_<Core::Object>(lookup("Core"), "Object", "Base class for every object.").def(py::init<>());
}

} // namespace tq
