// The stream hierarchy and the file-system interface. Every call keeps the interpreter lock: the
// streams are used by one thread at a time and take no lock that a thread holding the
// interpreter could wait for.
#include "python/Casters.h"

#include <variant>

#include "Core/Numeric.h"
#include "IO/Filesystem.h"
#include "IO/MemoryMappedFile.h"
#include "IO/Stream.h"
#include "python/IO/StreamHelpers.h"

namespace py = pybind11;

namespace tq {

namespace {

// An attribute value from Python: a float is a double; an int is a signed 64-bit integer when
// it fits, else an unsigned one when it fits 64 bits, else a big integer.
Core::Numeric NumericFromPython(const std::variant<double, py::int_>& value) {
	if (auto* d = std::get_if<double>(&value))
		return Core::Numeric(*d);
	PyObject* o = std::get<py::int_>(value).ptr();
	int overflow = 0;
	long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
	if (v == -1 && PyErr_Occurred())
		throw py::error_already_set();
	if (overflow == 0)
		return Core::Numeric(static_cast<int64_t>(v));
	if (overflow > 0) {
		unsigned long long u = PyLong_AsUnsignedLongLong(o);
		if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
			return Core::Numeric(static_cast<uint64_t>(u));
		PyErr_Clear();
	}
	return Core::Numeric(py::reinterpret_borrow<py::object>(o));
}

void RegisterFilesystem(py::module_& io) {
	using IO::Filesystem;
	using Path = std::string_view;
	tq::class_<Filesystem, Core::Object>(io, "Filesystem", "")
	    .def("DirectoryExists", &Filesystem::DirectoryExists, py::arg("path"), "")
	    .def("FileExists", &Filesystem::FileExists, py::arg("path"), "")
	    .def("OpenFileForRead", &Filesystem::OpenFileForRead, py::arg("path"), "")
	    .def("OpenFileForWrite", &Filesystem::OpenFileForWrite, py::arg("path"), "")
	    .def(
	        "OpenMemoryMappedFile",
	        [](Filesystem& self, Path path, bool writable) { return self.OpenMemoryMappedFile(path, writable, std::nullopt); },
	        py::arg("path"), py::arg("writable"), "")
	    .def("OpenMemoryMappedFile", &Filesystem::OpenMemoryMappedFile, py::arg("path"), py::arg("writable"),
	         py::arg("writableFileSize").none(true), "")
	    .def("EnumerateDirectory", &Filesystem::EnumerateDirectory, py::arg("path"), "")
	    .def("MakeDirectory", &Filesystem::MakeDirectory, py::arg("path"), "")
	    .def("Remove", &Filesystem::Remove, py::arg("path"), "")
	    .def("RemoveAll", &Filesystem::RemoveAll, py::arg("path"), "")
	    .def("GetRootNameOfPath", &Filesystem::GetRootNameOfPath, py::arg("path"), "")
	    .def("GetRootDirectoryOfPath", &Filesystem::GetRootDirectoryOfPath, py::arg("path"), "")
	    .def("GetRootPathOfPath", &Filesystem::GetRootPathOfPath, py::arg("path"), "")
	    .def("GetFilenameOfPath", &Filesystem::GetFilenameOfPath, py::arg("path"), "")
	    .def("GetStemOfPath", &Filesystem::GetStemOfPath, py::arg("path"), "")
	    .def("GetExtensionOfPath", &Filesystem::GetExtensionOfPath, py::arg("path"), "")
	    .def("GetParentPathOfPath", &Filesystem::GetParentPathOfPath, py::arg("path"), "")
	    .def("AbsolutePath", &Filesystem::AbsolutePath, py::arg("path"), "")
	    .def("CanonicalPath", &Filesystem::CanonicalPath, py::arg("path"), "")
	    .def("RelativePath", &Filesystem::RelativePath, py::arg("relativeFrom"), py::arg("path"), "")
	    .def("SystemAbsolutePath", &Filesystem::SystemAbsolutePath, py::arg("path"), "")
	    .def("PathIsAbsolute", &Filesystem::PathIsAbsolute, py::arg("path"), "")
	    .def("PathIsRelative", &Filesystem::PathIsRelative, py::arg("path"), "")
	    .def("ComparePaths", &Filesystem::ComparePaths, py::arg("path1"), py::arg("path2"), "")
	    .def("CombinePaths", &Filesystem::CombinePaths, py::arg("path1"), py::arg("path2"), "")
	    .def(
	        "GetNumericAttribute",
	        [](Filesystem& self, Path path, Path key) { return self.GetNumericAttribute(path, key).ToPython(); },
	        py::arg("path"), py::arg("key"), "")
	    .def("GetStringAttribute", &Filesystem::GetStringAttribute, py::arg("path"), py::arg("key"), "")
	    .def(
	        "SetNumericAttribute",
	        [](Filesystem& self, Path path, Path key, const std::variant<double, py::int_>& value) {
		        self.SetNumericAttribute(path, key, NumericFromPython(value));
	        },
	        py::arg("path"), py::arg("key"), py::arg("value"), "")
	    .def("SetStringAttribute", &Filesystem::SetStringAttribute, py::arg("path"), py::arg("key"), py::arg("value"), "");
}

} // namespace

void register_IO_Stream(const NamespaceLookup& lookup) {
	py::module_& io = lookup("IO");
	using namespace IO;

	tq::class_<Stream>(io, "Stream", "")
	    .def_property_readonly("IsClosed", &Stream::IsClosed, "")
	    // A stream holds no state of its own to assign.
	    .def(
	        "assign", [](Stream& self, const Stream&) -> Stream& { return self; }, py::arg().none(false),
	        py::return_value_policy::reference_internal, "")
	    .def("Close", &Stream::Close, "")
	    .def("Clone", &SharedClone<Stream>, "");

	using Position = struct InputStream::PositionInfo;
	tq::class_<InputStream, Stream> input(io, "InputStream", "");
	tq::class_<Position> record(input, "PositionInfo", "");
	record.def(py::init<uint64_t, uint64_t>(), py::arg("logicalOffset"), py::arg("nativeOffset"))
	    .def(py::init<const Position&>(), py::arg().none(false))
	    .def_readwrite("LogicalOffset", &Position::LogicalOffset, "")
	    .def_readwrite("NativeOffset", &Position::NativeOffset, "");
	// The property of the same name takes the class's attribute: the record class lives on
	// through this reference, for the life of the process.
	record.inc_ref();
	input.def_property_readonly("AvailableBytes", &InputStream::AvailableBytes, "")
	    .def_property_readonly(
	        "PositionInfo", [](InputStream& self) -> std::optional<Position> { return self.PositionInfo(); }, "")
	    .def_property_readonly("ReadRate", &InputStream::ReadRate, "")
	    .def(
	        "Read", [](InputStream& self, const Address& buffer, uint32_t len) { return self.Read(AddressOf(buffer, len), len); },
	        py::arg("buffer").none(true), py::arg("len"), "")
	    .def("LogReadStatisticOnClose", &InputStream::LogReadStatisticOnClose, py::arg("logLevel"),
	         "Log the read statistics on stream close at the given log level\n\n :Parameter log: Log level to log the stats to\n\t \n\n")
	    .def("ResetReadStatistics", &InputStream::ResetReadStatistics, "");

	tq::class_<OutputStream, Stream>(io, "OutputStream", "")
	    .def_property_readonly("WriteRate", &OutputStream::WriteRate, ":Returns: Rate of writing in bytes per millisecond\n \t")
	    .def("Flush", &OutputStream::Flush, "")
	    .def(
	        "Write",
	        [](OutputStream& self, const Address& buffer, uint32_t len) { return self.Write(AddressOf(buffer, len), len); },
	        py::arg("buffer").none(true), py::arg("len"), "")
	    .def("LogWriteStatisticOnClose", &OutputStream::LogWriteStatisticOnClose, py::arg("logLevel"), "")
	    .def("ResetWriteStatistics", &OutputStream::ResetWriteStatistics, "");

	tq::class_<InputOutputStream, InputStream, OutputStream>(io, "InputOutputStream", "");

	tq::class_<SeekableStream, Stream>(io, "SeekableStream", "")
	    .def_property_readonly("Position", &SeekableStream::Position, "")
	    .def("Seek", &SeekableStream::Seek, py::arg("offset"), py::arg("origin"), "");

	tq::class_<OnChangeParameters>(io, "OnChangeParameters", "")
	    .def(py::init<>())
	    .def(py::init<const OnChangeParameters&>(), py::arg().none(false));
	tq::class_<OnChangeReturn>(io, "OnChangeReturn", "").def(py::init<>());

	tq::class_<SeekableInputStream, InputStream, SeekableStream>(io, "SeekableInputStream", "")
	    .def("SeekNative", &SeekableInputStream::SeekNative, py::arg("logicalOffset"), py::arg("nativeOffset"), "");
	tq::class_<SeekableOutputStream, OutputStream, SeekableStream>(io, "SeekableOutputStream", "");

	tq::class_<FileStream, Stream>(io, "FileStream", "")
	    .def_property_readonly("FilePath", &FileStream::FilePath, "")
	    .def_property_readonly("Size", &FileStream::Size, "")
	    .def_property_readonly("UnixModifiedTime", &FileStream::UnixModifiedTime, "");
	tq::class_<FileInputStream, FileStream, SeekableInputStream>(io, "FileInputStream", "");
	tq::class_<FileOutputStream, FileStream, SeekableOutputStream>(io, "FileOutputStream", "");

	RegisterFilesystem(io);

	tq::class_<SeekableInputOutputStream, FileInputStream, FileOutputStream>(io, "SeekableInputOutputStream", "");
}

} // namespace tq
