// Buffered and in-memory streams, memory-mapped files, the IO module with the process-wide
// file systems, output substreams and the text reader. Every call keeps the interpreter lock.
#include "python/Casters.h"

#include "Core/BytesView.h"
#include "IO/BufferedInputStream.h"
#include "IO/Filesystem.h"
#include "IO/MemoryInputOutputStream.h"
#include "IO/MemoryMappedFile.h"
#include "IO/Module.h"
#include "IO/SeekableOutputSubstream.h"
#include "IO/TextReader.h"
#include "python/IO/StreamHelpers.h"

namespace py = pybind11;

namespace tq {

namespace {

using Path = std::string_view;

void RegisterModule(py::module_& io) {
	using IO::Module;
	// The process-wide file systems live as long as the process: Python only refers to them.
	constexpr auto shared = py::return_value_policy::reference;
	tq::class_<Module, Core::Module>(io, "Module", "")
	    .def_property_readonly_static(
	        "AppDataFilesystem", [](py::object) { return Module::AppDataFilesystem(); }, shared, "")
	    .def_property_readonly_static(
	        "AppDataFilesystemRoot", [](py::object) { return Module::AppDataFilesystemRoot(); }, "")
	    .def_property_readonly_static(
	        "BuiltInFilesystem", [](py::object) { return Module::BuiltInFilesystem(); }, shared, "")
	    .def_property_readonly_static(
	        "BuiltInFilesystemIsOSFilesystem", [](py::object) { return Module::BuiltInFilesystemIsOSFilesystem(); }, "")
	    .def_property_readonly_static(
	        "BuiltInFilesystemRoot", [](py::object) { return Module::BuiltInFilesystemRoot(); }, "")
	    .def_property_readonly_static(
	        "OSFilesystem", [](py::object) { return Module::OSFilesystem(); }, shared, "")
	    .def_property_readonly("SetupFilesystem", &Module::SetupFilesystem, "")
	    .def_property_readonly_static(
	        "UserFilesystem", [](py::object) { return Module::UserFilesystem(); }, shared, "")
	    .def_property_readonly_static(
	        "UserFilesystemRoot", [](py::object) { return Module::UserFilesystemRoot(); }, "")
	    .def_static("SetBuiltInFilesystemRootOverride", &Module::SetBuiltInFilesystemRootOverride, py::arg("path"), "")
	    .def_static("SetUserFilesystemRootOverride", &Module::SetUserFilesystemRootOverride, py::arg("path"), "")
	    .def_static("SetAppDataFilesystemRootOverride", &Module::SetAppDataFilesystemRootOverride, py::arg("path"), "")
	    .def("NewTemporaryFilesystem", &Module::NewTemporaryFilesystem, "")
	    .def("NewChrootFilesystem", &Module::NewChrootFilesystem, py::arg("systemPath"), "")
	    .def("OpenFileForRead", &Module::OpenFileForRead, py::arg("path"), "")
	    .def("OpenFileForWrite", &Module::OpenFileForWrite, py::arg("path"), "")
	    .def(
	        "OpenMemoryMappedFile",
	        [](Module& self, Path path, bool writable) { return self.OpenMemoryMappedFile(path, writable, std::nullopt); },
	        py::arg("path"), py::arg("writable"), "")
	    .def("OpenMemoryMappedFile", &Module::OpenMemoryMappedFile, py::arg("path"), py::arg("writable"),
	         py::arg("writableFileSize").none(true), "");
}

void RegisterTextReader(py::module_& io) {
	using IO::TextReader;
	tq::class_<TextReader, Core::Object> reader(io, "TextReader", "");
	py::enum_<TextReader::Encoding>(reader, "Encoding", "")
	    .value("UTF8", TextReader::Encoding::UTF8)
	    .value("UTF16_LITTLE_ENDIAN", TextReader::Encoding::UTF16_LITTLE_ENDIAN)
	    .value("UTF16_BIG_ENDIAN", TextReader::Encoding::UTF16_BIG_ENDIAN)
	    .value("UTF32_LITTLE_ENDIAN", TextReader::Encoding::UTF32_LITTLE_ENDIAN)
	    .value("UTF32_BIG_ENDIAN", TextReader::Encoding::UTF32_BIG_ENDIAN);
	// A line that is not valid UTF-8 raises UnicodeDecodeError and stays the last line.
	reader.def_property_readonly("LastReadLine", &TextReader::LastReadLine, "")
	    .def_static(
	        "New", [](std::shared_ptr<IO::SeekableInputStream> source) { return TextReader::New(std::move(source)); },
	        py::arg("source").none(false),
	        "Create a new TextReader and attempt to detect encoding\n\n The encoding will be set automatically by checking "
	        "for a BOM. \n The source stream should be at the beginning of a file.\n If no BOM is found, UTF-8 will be "
	        "assumed\n\t \n\n")
	    .def_static(
	        "New",
	        [](std::shared_ptr<IO::InputStream> source, TextReader::Encoding encoding) {
		        return TextReader::New(std::move(source), encoding);
	        },
	        py::arg("source").none(false), py::arg("encoding").noconvert(),
	        "Create a new TextReader with the specified encoding\n\n\t \n\n")
	    .def("ReadNextLineIfAvailable", &TextReader::ReadNextLineIfAvailable, "");
}

} // namespace

void register_IO_BufferedInputStream(const NamespaceLookup& lookup) {
	py::module_& io = lookup("IO");
	tq::class_<IO::BufferedInputStream, IO::SeekableInputStream>(io, "BufferedInputStream", "");
	tq::class_<IO::MemoryInputOutputStream, IO::SeekableInputStream, IO::SeekableOutputStream>(io, "MemoryInputOutputStream", "");
	tq::class_<IO::MemoryMappedFile, IO::FileStream>(io, "MemoryMappedFile", "")
	    .def("GetView", &IO::MemoryMappedFile::GetView, py::arg("offset"), py::arg("size"), "");

	RegisterModule(io);

	using IO::SeekableOutputSubstream;
	using Sub = SeekableOutputSubstream;
	tq::class_<Sub, IO::FileOutputStream> output(io, "SeekableOutputSubstream", "");
	output.def(py::init<const Sub&>(), py::arg().none(false), "");
	DefineWindowMembers<Sub>(output);
	output.def(
	        "Write",
	        [](Sub& self, const Address& buffer, uint32_t len) { return self.Write(AddressOf(buffer, len), len); },
	        py::arg("buffer").none(true), py::arg("len"), "")
	    .def("Flush", &Sub::Flush, "")
	    .def("Close", &Sub::Close, "")
	    .def("Clone", &SharedClone<Sub>, "");

	RegisterTextReader(io);
}

} // namespace tq
