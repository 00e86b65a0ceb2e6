// Reading streams, loading files and copying them between file systems. Every call keeps the
// interpreter lock; progress is reported on the calling thread.
#include "python/Casters.h"

#include "Core/BytesView.h"
#include "Core/Task.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "IO/Stream.h"
#include "IO/Util/Util.h"

namespace py = pybind11;

namespace tq {

void register_IO_Util_BytesFromInputStream(const NamespaceLookup& lookup) {
	py::module_& util = lookup("IO::Util");
	using IO::Filesystem;
	using IO::InputStream;
	using IO::Util::LoadFile;
	using Task = Core::TaskInterface*;
	using Path = std::string_view;
	using Module = const std::shared_ptr<IO::Module>&;
	// The one-byte `buffer` holds no more than a byte: the bytes read are dropped, whatever their
	// number, and never reach Python.
	auto skip = [](InputStream& in, uint8_t, uint64_t numBytes, Task progress) { IO::Util::SkipInputStream(in, numBytes, progress); };
	auto bytes = [](InputStream& in, uint64_t numBytes, Task progress) { return IO::Util::BytesFromInputStream(in, numBytes, progress); };
	auto all = [](InputStream& in, Task progress) { return IO::Util::AllBytesFromInputStream(in, progress); };
	auto loadModule = [](Module io, Path path, Task progress, bool noMemoryMap) { return LoadFile(*io, path, progress, noMemoryMap); };
	auto loadFs = [](Filesystem& fs, Path path, Task progress, bool noMemoryMap) { return LoadFile(fs, path, progress, noMemoryMap); };

	// Stream, file-system and module arguments must be objects: None matches no overload.
	auto inArg = py::arg("in").none(false);
	auto ioArg = py::arg("io").none(false);
	auto fsArg = py::arg("fs").none(false);
	auto progressArg = py::arg("progress").none(true);
	util.def(
	        "BytesFromInputStream", [skip](InputStream& in, uint8_t buffer, uint64_t numBytes) { skip(in, buffer, numBytes, nullptr); },
	        inArg, py::arg("buffer"), py::arg("numBytes"), "")
	    .def("BytesFromInputStream", skip, inArg, py::arg("buffer"), py::arg("numBytes"), progressArg, "")
	    .def(
	        "BytesFromInputStream", [bytes](InputStream& in, uint64_t numBytes) { return bytes(in, numBytes, nullptr); }, inArg,
	        py::arg("numBytes"), "")
	    .def("BytesFromInputStream", bytes, inArg, py::arg("numBytes"), progressArg, "")
	    .def(
	        "AllBytesFromInputStream", [all](InputStream& in) { return all(in, nullptr); }, inArg, "")
	    .def("AllBytesFromInputStream", all, inArg, progressArg, "")
	    .def(
	        "LoadFile", [loadModule](Module m, Path path) { return loadModule(m, path, nullptr, false); }, ioArg, py::arg("path"), "")
	    .def(
	        "LoadFile", [loadModule](Module m, Path path, Task task) { return loadModule(m, path, task, false); }, ioArg,
	        py::arg("path"), progressArg, "")
	    .def("LoadFile", loadModule, ioArg, py::arg("path"), progressArg, py::arg("noMemoryMap"), "")
	    .def(
	        "LoadFile", [loadFs](Filesystem& f, Path path) { return loadFs(f, path, nullptr, false); }, fsArg, py::arg("fsPath"), "")
	    .def(
	        "LoadFile", [loadFs](Filesystem& f, Path path, Task task) { return loadFs(f, path, task, false); }, fsArg,
	        py::arg("fsPath"), progressArg, "")
	    .def("LoadFile", loadFs, fsArg, py::arg("fsPath"), progressArg, py::arg("noMemoryMap"), "")
	    .def("CopyFileFromFilesystems", &IO::Util::CopyFileFromFilesystems, py::arg("srcFs").none(false), py::arg("srcPath"),
	         py::arg("destFs").none(false), py::arg("destPath"), "");
}

} // namespace tq
