// tarqo.Runtime.Point: one occurrence in time of a topology object, with its nested consuming
// handles, attribute records and enumerations. A point's level, direction and timestamp are
// views into the point (they keep it alive and show later changes). Visits walk a snapshot of
// the linked points taken without the interpreter, then call the Python function for each, so
// the function may link and unlink the point it visits. Link changes wait for link locks and
// run without the interpreter; None is refused before any link is made.
#include "python/Casters.h"

#include "Core/PythonNames.h"
#include "Runtime/Point.h"
#include "Runtime/SystemSignalPoint.h"
#include "Runtime/Traceable.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace tq {

namespace {

using Runtime::Point;
using Runtime::ProcessingFlags;
using PointPtr = std::shared_ptr<Point>;
using Points = std::vector<PointPtr>;
using Unlocked = py::call_guard<py::gil_scoped_release>;

// ---- consuming handles ----

template <typename T>
void BindHandle(py::handle scope, const char* name) {
	using Handle = Runtime::Consuming<T>;
	tq::class_<Handle>(scope, name, "")
	    .def(py::init<>())
	    .def(py::init<const Handle&>())
	    .def_property_readonly(
	        "Point", [](const Handle& self) -> PointPtr { return self.Point(); }, "")
	    .def(
	        "assign", [](Handle& self, const Handle& rhs) -> Handle& { return self = rhs; }, py::arg("rhs"),
	        py::return_value_policy::reference_internal, "");
}

template <typename T>
std::optional<PointPtr> PointOf(py::handle object) {
	py::detail::make_caster<Runtime::Consuming<T>> handle;
	if (!handle.load(object, false))
		return std::nullopt;
	return PointPtr(py::detail::cast_op<Runtime::Consuming<T>&>(handle).Point());
}

struct HandleClass {
	std::string_view name;
	void (*bind)(py::handle scope, const char* name);
	std::optional<PointPtr> (*pointOf)(py::handle object);
};

// The handle classes in their registration order. The other point kinds join here, at their
// places, with their point classes.
template <typename T>
constexpr HandleClass Handle(std::string_view name) {
	return {name, &BindHandle<T>, &PointOf<T>};
}
constexpr HandleClass kHandles[] = {
    Handle<Runtime::Point>(Core::PythonNames::Of("Point::Consuming<Runtime::Point>")),
    Handle<Runtime::SystemSignalPoint>(Core::PythonNames::Of("Point::Consuming<Runtime::SystemSignalPoint>")),
};

// ---- attribute records ----

void BindAttributeRecord(py::handle scope) {
	using Record = Point::AttributeRecord;
	tq::class_<Record>(scope, "AttributeRecord", "")
	    .def(py::init<>(), "")
	    .def(py::init<const Record&>(), "")
	    .def_readwrite("AliasTo", &Record::AliasTo, "")
	    .def_readwrite("Inherited", &Record::Inherited, "")
	    .def_readwrite("Inheritable", &Record::Inheritable, "")
	    .def_readwrite("Dynamic", &Record::Dynamic, "")
	    // The rendering hint's 8-bit value as an int from 0 to 255.
	    .def_property(
	        "RenderingHint", [](const Record& self) { return static_cast<uint8_t>(self.RenderingHint); },
	        [](Record& self, uint8_t hint) { self.RenderingHint = static_cast<Core::Numeric::RenderingHint>(hint); },
	        "")
	    .def_static("MakeBuiltIn", [] { return Record::MakeBuiltIn(true); }, "")
	    .def_static("MakeBuiltIn", &Record::MakeBuiltIn, py::arg("inheritable"), "")
	    .def_static("MakeDynamic", &Record::MakeDynamic, "")
	    .def_static("MakeAlias", &Record::MakeAlias, py::arg("to"), "");
}

// ---- visits and links ----

// Calls fn with each point of the snapshot until it answers false.
void Visit(const Points& points, const Point::VisitFunction& fn) {
	for (const auto& point : points)
		if (!fn(point))
			return;
}

template <bool Upstream>
void VisitLinked(const Point& self, const Point::VisitFunction& fn) {
	Points points;
	{
		py::gil_scoped_release unlocked;
		auto collect = [&points](const PointPtr& point) {
			points.push_back(point);
			return true;
		};
		if constexpr (Upstream)
			self.VisitUpstreamPoints(collect);
		else
			self.VisitDownstreamPoints(collect);
	}
	Visit(points, fn);
}

void RequirePoints(const Points& upstream) {
	for (const auto& point : upstream)
		if (!point)
			throw py::type_error("LinkUpstream: upstream points must not be None");
}

constexpr const char* kLinkUpstreamDoc =
    "Invoke the Linkable::Link function to link the\n specified :Parameter upstream: with this point.\n \n For "
    "Points with Direction::Transmit, these will\n linked as children, while for Direction::Receieve\n they will be "
    "linked as parents.\n \n By default, this function resets the timestamp\n and PointLevel for this point as if "
    "the incoming\n Point was passed to the initial constructor.\n\t \n\n";
constexpr const char* kLinkUpstreamListDoc =
    "Helper for LinkUpstream that links a vector of\n points, such as might be received in the\n New functions for "
    "Points.\n \n By default, this function resets the timestamp\n and PointLevel for these points as if the "
    "incoming\n Points were passed to the initial constructor.\n\t \n\n";

void BindMembers(tq::class_<Point, Core::Linkable>& cls) {
	using Core::Linkable;
	auto view = py::return_value_policy::reference_internal;
	cls.def_property_readonly("Level", &Point::Level, view, "The level of this point\n\t ")
	    .def_property_readonly("PointDirection", &Point::PointDirection, view,
	                           "The direction of this point, named to avoid clashes with\n enum Point::Direction\n\t ")
	    .def_property_readonly("Timestamp", &Point::Timestamp, view, "The time that this point was created/set\n\t ")
	    .def_property("Traceable", &Point::Traceable, &Point::SetTraceable,
	                  "The tracable this point is associated with\n \n If the point is not associated with a traceable "
	                  "or \n the traceable has expired, nullptr will be returned.\n\t \n\nSet the traceable this "
	                  "point is associated with\n \n This should only be done while the point is Consuming\n\t ")
	    .def("IncrementConsumers", &Point::IncrementConsumers, "")
	    .def("DecrementConsumers", &Point::DecrementConsumers,
	         "Decrement the count of current consumers, use the AcquireConsumerLock() RAII helper instead when "
	         "possible\n\n See AcquireConsumerLock() for more information about the ConsumerLock\n\n This operation "
	         "is thread-safe\n\t \n\n")
	    .def("IsDoneBeingConsumed", &Point::IsDoneBeingConsumed, "")
	    .def("TimestampSet", &Point::TimestampSet, py::arg("nTimestamp"),
	         "Set the timestamp for this point\n \n This should generally not be used, as in most circumstances\n as "
	         "in most circumstances a timestamp will be set\n automatically for you.\n \n This should only be done "
	         "while the point is Consuming\n\t \n\n")
	    // Attributes may ask the traceable and the upstream points, which take their locks.
	    .def("GetAttribute", &Point::GetAttribute, py::arg("type"), Unlocked(),
	         "Get an attribute of this point by its tag\n \n If the attribute doesn't exist, an empty\n "
	         "Runtime::Value will be returned.\n\t \n\n")
	    .def("SetAttribute", &Point::SetAttribute, py::arg("type"), py::arg("value"), Unlocked(),
	         "Set an attribute on this point dynamically\n \n Returns true if the attribute could be set\n \n The "
	         "attribute can not be set if a subclass implements\n a read-only attribute on this point (built-in\n "
	         "attributes are read-only by default, unless a setter\n is explicitly provided)\n \n This should only be "
	         "done while the point is Consuming\n \n These \"dynamic\" attributes are lower in priority than\n "
	         "built-in attributes, but higher in priority than any\n inherited attributes.\n\t \n\n")
	    .def("GetInteresting", &Point::GetInteresting,
	         "See documentation for Runtime.Point.Interesting.\n\t \n\n")
	    .def("VisitDownstreamPoints", &VisitLinked<false>, py::arg("fn"),
	         "Call :Parameter fn: for each of the downstream points\n \n If the returned bool from :Parameter fn: is "
	         "false,\n the visiting breaks early.\n \n \"Downstream\" points are the child points in case\n of "
	         "Direction::Receive, and the parent points in\n case of Direction::Transmit.\n\t \n\n")
	    .def("VisitUpstreamPoints", &VisitLinked<true>, py::arg("fn"),
	         "Call :Parameter fn: for each of the upstream points\n \n If the returned bool from :Parameter fn: is "
	         "false,\n the visiting breaks early.\n \n \"Upstream\" points are the parent points in case\n of "
	         "Direction::Receive, and the child points in\n case of Direction::Transmit.\n\t \n\n")
	    .def(
	        "LinkUpstream", [](Point& self, const PointPtr& upstream) { self.LinkUpstream(upstream, true); },
	        py::arg("upstream").none(false), Unlocked(), "")
	    .def(
	        "LinkUpstream",
	        [](Point& self, const PointPtr& upstream, bool inheritAndRelevel) {
		        self.LinkUpstream(upstream, inheritAndRelevel);
	        },
	        py::arg("upstream").none(false), py::arg("inheritAndRelevel"), Unlocked(), kLinkUpstreamDoc)
	    .def(
	        "LinkUpstream",
	        [](Point& self, const Points& upstream) {
		        RequirePoints(upstream);
		        py::gil_scoped_release unlocked;
		        self.LinkUpstream(upstream, true);
	        },
	        py::arg("upstream"), "")
	    .def(
	        "LinkUpstream",
	        [](Point& self, const Points& upstream, bool inheritAndRelevel) {
		        RequirePoints(upstream);
		        py::gil_scoped_release unlocked;
		        self.LinkUpstream(upstream, inheritAndRelevel);
	        },
	        py::arg("upstream"), py::arg("inheritAndRelevel"), kLinkUpstreamListDoc)
	    .def(
	        "LinkChild", [](Point& self, const std::shared_ptr<Linkable>& child) { self.LinkChild(child); },
	        py::arg("newChild").none(false), Unlocked(), "")
	    .def(
	        "UnlinkChild", [](Point& self, const std::shared_ptr<Linkable>& child) { self.UnlinkChild(child); },
	        py::arg("newChild").none(false), Unlocked(), "")
	    .def("GetProcessingFlags", &Point::GetProcessingFlags, "")
	    .def(
	        "SetProcessingFlags", [](Point& self, ProcessingFlags set) { return self.SetProcessingFlags(set); },
	        py::arg("set"), "")
	    .def("SetProcessingFlags", &Point::SetProcessingFlags, py::arg("set"), py::arg("clear"), "");
}

} // namespace

std::optional<std::shared_ptr<Runtime::Point>> PointOfHandle(py::handle object) {
	for (const auto& handle : kHandles)
		if (auto point = handle.pointOf(object))
			return point;
	return std::nullopt;
}

void register_Runtime_Point(const NamespaceLookup& lookup) {
	tq::class_<Point, Core::Linkable> point(
	    lookup("Runtime"), "Point",
	    "An instance of a Topology Object (e.g. PDU, Signal, etc)\n While those Topology Objects describe the long "
	    "running state of the object,\n a Point describes a single occurence of that Topology Object in time.\n ");
	for (const auto& handle : kHandles)
		handle.bind(point, handle.name.data()); // the names are literals
	BindAttributeRecord(point);
	py::enum_<Point::Direction>(point, "Direction", "")
	    .value("Receive", Point::Direction::Receive)
	    .value("Transmit", Point::Direction::Transmit);
	py::enum_<Point::Interesting>(
	    point, "Interesting",
	    "How interesting is the Point? In other words, is\n the user likely to care about a Point at this level,\n or "
	    "would it have to turn into something more before\n it is interesting to the user?\n \n As an example, CAN "
	    "DataLinkPDUs are interesting\n on their own. An ISO11898-1 LDataPoint will be\n created from it, but the user "
	    "will still be more\n interested in the DataLinkPDUPoint until the\n LDataPoint becomes an ISO15765-2 "
	    "TDataPoint, etc.\n\t ")
	    .value("Yes", Point::Interesting::Yes)
	    .value("SuccessorsMayBe", Point::Interesting::SuccessorsMayBe)
	    .value("No", Point::Interesting::No);
	BindMembers(point);
}

} // namespace tq
