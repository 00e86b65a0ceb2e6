#include "IO/TemporaryFilesystem.h"

#include <cerrno>
#include <cstdlib>

#include "Core/Logger.h"
#include "IO/FilesystemRoots.h"

namespace fs = std::filesystem;

namespace IO {

namespace {

fs::path MakeUniqueDirectory() {
	std::string pattern = (fs::temp_directory_path() / "tarqo-XXXXXX").string();
	if (!mkdtemp(pattern.data()))
		throw fs::filesystem_error("Unable to create temporary directory", fs::path(pattern), std::error_code(errno, std::generic_category()));
	return fs::path(pattern);
}

} // namespace

TemporaryFilesystem::TemporaryFilesystem(fs::path directory_)
    : ChrootFilesystem(FilesystemRoots::OSFilesystem(), directory_.string()), directory(std::move(directory_)) {}

std::shared_ptr<TemporaryFilesystem> TemporaryFilesystem::New() {
	fs::path directory = MakeUniqueDirectory();
	try {
		return std::shared_ptr<TemporaryFilesystem>(new TemporaryFilesystem(directory));
	} catch (...) {
		std::error_code ec;
		fs::remove_all(directory, ec);
		throw;
	}
}

TemporaryFilesystem::~TemporaryFilesystem() {
	std::error_code ec;
	fs::remove_all(directory, ec);
	if (ec)
		Core::Log("IO").e() << "Unable to remove temporary directory " << directory.string() << ": " << ec.message();
}

} // namespace IO
