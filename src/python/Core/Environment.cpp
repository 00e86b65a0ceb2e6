#include "python/Casters.h"

#include <cstring>
#include <string>

#include "Core/BytesView.h"
#include "Core/Environment.h"
#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"

namespace py = pybind11;

namespace tq {

namespace {

// The execution-environment interfaces cross into Python only as what native code hands over;
// Python can neither make nor implement them.
void RegisterEnvironments(py::module_& core) {
	tq::class_<Core::Environment>(core, "Environment", "");
	tq::class_<Core::EnvironmentProvider>(core, "EnvironmentProvider", "");
	tq::class_<Core::EnvironmentProviders>(core, "EnvironmentProviders", "").def(py::init<>());
}

void RegisterLogger(py::module_& core) {
	using Core::Logger;
	using Level = Logger::Level;
	using Output = Logger::Output;
	using Line = Logger::Line;
	// The process-wide logger lives until the process ends; Python only refers to it.
	py::class_<Logger, std::unique_ptr<Logger, py::nodelete>> logger(
	    core, "Logger",
	    "Global logger\n\n This class handles logging output and debug messages. Since logging\n is such a critical "
	    "component, it is one of the few systems that are\n not themselves a module, since we need the log when "
	    "loading modules.\n Because of this, all instances of Core currently share the same log,\n although this "
	    "could change.\n ");

	tq::class_<Line>(logger, "Line", "")
	    .def(py::init<>())
	    .def(py::init<Level, std::string, std::string>(), py::arg("_level"), py::arg("_tag"), py::arg("_message"),
	         "doc")
	    .def(py::init<Level, std::string, std::string, std::optional<double>>(), py::arg("_level"), py::arg("_tag"),
	         py::arg("_message"), py::arg("_time"))
	    .def(py::init<const Line&>())
	    .def_readwrite("level", &Line::level)
	    .def_readwrite("tag", &Line::tag)
	    .def_readwrite("message", &Line::message)
	    .def_readwrite("time", &Line::time)
	    .def_static("FromPrefixedString", &Line::FromPrefixedString, py::arg("input"),
	                "Parse the level, tag, and message from a prefixed log string\n Prefixed log strings are printed "
	                "when coloring is not an option (e.g. to log files)\n \n If there is no prefix, the string will be "
	                "returned as-is\n \n :Parameter input: The input string\n\t\t \n\n");

	py::enum_<Level>(logger, "Level", "")
	    .value("NONE", Level::NONE)
	    .value("Error", Level::Error)
	    .value("Warning", Level::Warning)
	    .value("Output", Level::Output)
	    .value("Debug", Level::Debug)
	    .value("Verbose", Level::Verbose);
	py::enum_<Output>(logger, "Output", "")
	    .value("Stdout", Output::Stdout)
	    .value("Stderr", Output::Stderr)
	    .value("File", Output::File)
	    .value("NONE", Output::NONE);

	logger
	    .def_property(
	        "FilterLevel", [](const Logger& self) { return self.FilterLevel(); },
	        [](Logger& self, Level level) { self.FilterLevel(level); },
	        "Get the minimum level for a message to appear in the log\n\t \n\nSet the minimum level for a message to "
	        "appear in the log\n\n :Parameter level: minimum level\n\t ")
	    .def_property_readonly_static(
	        "Instance", [](const py::object&) { return &Logger::Instance(); }, "Get static instance of Logger\n\t ")
	    .def_static("LevelPrefix", &Logger::LevelPrefix, py::arg("level"),
	                "Get the prefix for the specified level ('D' for debug)\n \n :Parameter level: The level to obtain "
	                "the prefix of\n\t \n\n")
	    .def_static("LevelFromPrefix", &Logger::LevelFromPrefix, py::arg("prefix"),
	                "Get the level from the specified prefix (Level::Debug from 'D')\n \n :Parameter prefix: The prefix "
	                "to obtain the level for\n\t \n\n")
	    .def(
	        "Print",
	        [](Logger& self, Level level, const std::string& tag, const std::string& str) { self.Print(level, tag, str); },
	        py::arg("level"), py::arg("tag"), py::arg("str"), "")
	    .def("Print", &Logger::Print, py::arg("level"), py::arg("tag"), py::arg("str"), py::arg("time"),
	         "Print a message with a particular level and tag\n\n :Parameter level: level\n :Parameter tag: tag\n "
	         ":Parameter str: string to print\n\t \n\n")
	    .def(
	        "Print", [](Logger& self, const Line& line) { self.Print(line.level, line.tag, line.message, line.time); },
	        py::arg("line"),
	        "Print a message with a particular level and tag\n\n :Parameter line: line object containing "
	        "parameters\n\t \n\n")
	    .def("GetOutput", &Logger::GetOutput, "")
	    .def(
	        "SetOutput", [](Logger& self, Output output) { self.SetOutput(output); }, py::arg("output"), "")
	    .def("SetOutput", &Logger::SetOutput, py::arg("output"), py::arg("filename"), "")
	    .def("SetOutputToStdout", &Logger::SetOutputToStdout, "")
	    .def("SetOutputToStderr", &Logger::SetOutputToStderr, "")
	    .def("SetOutputToFile", &Logger::SetOutputToFile, py::arg("path"), "")
	    .def("SetOutputToNone", &Logger::SetOutputToNone, "");
}

// A log item writes its one line when its Python object goes, like a temporary native item.
void RegisterLog(py::module_& core) {
	using Core::Log;
	tq::class_<Log>(core, "Log",
	                "The Log class is used to add a new item to the log. It adds all values streamed to it\n a new "
	                "log line when deconstructed. It's ideal use is as a temporary object. For example:\n "
	                "Log(\"tag\").o() << \"Hello, world!\";\n ")
	    .def(py::init<std::string>(), py::arg("tag"))
	    .def(py::init<std::string, double>(), py::arg("tag"), py::arg("time"))
	    .def(
	        "o", [](Log& self, std::string_view msg) { self.o(msg); }, py::arg("msg"))
	    .def(
	        "e", [](Log& self, std::string_view msg) { self.e(msg); }, py::arg("msg"))
	    .def(
	        "d", [](Log& self, std::string_view msg) { self.d(msg); }, py::arg("msg"))
	    .def(
	        "v", [](Log& self, std::string_view msg) { self.v(msg); }, py::arg("msg"))
	    .def(
	        "w", [](Log& self, std::string_view msg) { self.w(msg); }, py::arg("msg"));
}

// A view made from Python owns a copy of the buffer's bytes, so later changes of the source do
// not show and the source may go at once; sub-views share that copy.
Core::BytesView CopyBuffer(const py::buffer& source) {
	py::buffer_info info = source.request();
	if (info.ndim != 1 || info.strides[0] != info.itemsize)
		throw py::type_error("Only valid 1D contiguous buffers can be copied to a BytesView");
	if (info.itemsize != 1 || info.format != "B")
		throw py::type_error("Format mismatch (Python: " + info.format + " C++: B)");
	return Core::BytesView::Copy(info.ptr, static_cast<size_t>(info.shape[0]));
}

void RegisterBytesView(py::module_& core) {
	using Core::BytesView;
	// Python's fallback iteration (for, list(), in, bytes()) ends at the first IndexError.
	py::class_<BytesView>(core, "BytesView", "")
	    .def(py::init(&CopyBuffer))
	    .def("__len__", &BytesView::size)
	    .def("__getitem__",
	         [](const BytesView& self, size_t index) {
		         if (index >= self.size())
			         throw py::index_error("BytesView index out of range");
		         return self[index];
	         })
	    .def("bytes",
	         [](const BytesView& self) {
		         return py::bytes(reinterpret_cast<const char*>(self.data()), self.size());
	         })
	    .def("substr", &BytesView::substr);
}

} // namespace

void register_Core_Environment(const NamespaceLookup& lookup) {
	RegisterEnvironments(lookup("Core"));
	RegisterLogger(lookup("Core"));
	RegisterLog(lookup("Core"));
	RegisterBytesView(lookup("Core"));
}

} // namespace tq
