#include "IO/StdFilesystem.h"

#include <filesystem>

#include "IO/FileInputOutputStreamImplStd.h"
#include "IO/MemoryMappedFileImpl.h"
#include "IO/MemoryMappedFileInputStream.h"
#include "IO/TranslatedErrors.h"

namespace fs = std::filesystem;

namespace IO {

namespace {

fs::path P(std::string_view path) {
	return fs::path(path);
}

} // namespace

bool StdFilesystem::DirectoryExists(std::string_view path) {
	std::error_code ec;
	return fs::is_directory(fs::status(P(path), ec));
}

bool StdFilesystem::FileExists(std::string_view path) {
	std::error_code ec;
	return fs::is_regular_file(fs::status(P(path), ec));
}

std::shared_ptr<FileInputStream> StdFilesystem::OpenFileForRead(std::string_view path) {
	return Translated([&] {
		auto stream = std::make_shared<FileInputOutputStreamImplStd>();
		stream->Open(path, Mode::Read);
		return std::shared_ptr<FileInputStream>(stream);
	});
}

std::shared_ptr<FileOutputStream> StdFilesystem::OpenFileForWrite(std::string_view path) {
	return Translated([&] {
		auto stream = std::make_shared<FileInputOutputStreamImplStd>();
		stream->Open(path, Mode::UpdateWrite);
		return std::shared_ptr<FileOutputStream>(stream);
	});
}

std::shared_ptr<MemoryMappedFile> StdFilesystem::OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) {
	return Translated([&] { return std::shared_ptr<MemoryMappedFile>(std::make_shared<MemoryMappedFileImpl>(path, writable, writableFileSize)); });
}

std::vector<std::string> StdFilesystem::EnumerateDirectory(std::string_view path) {
	std::vector<std::string> entries;
	std::error_code ec;
	for (fs::directory_iterator it(P(path), ec), end; !ec && it != end; it.increment(ec))
		entries.push_back(it->path().string());
	return entries;
}

void StdFilesystem::MakeDirectory(std::string_view path) {
	Translated([&] { fs::create_directory(P(path)); });
}

void StdFilesystem::Remove(std::string_view path) {
	Translated([&] { fs::remove(P(path)); });
}

void StdFilesystem::RemoveAll(std::string_view path) {
	Translated([&] { fs::remove_all(P(path)); });
}

std::string StdFilesystem::GetRootNameOfPath(std::string_view path) {
	return P(path).root_name().string();
}

std::string StdFilesystem::GetRootDirectoryOfPath(std::string_view path) {
	return P(path).root_directory().string();
}

std::string StdFilesystem::GetRootPathOfPath(std::string_view path) {
	return P(path).root_path().string();
}

std::string StdFilesystem::GetFilenameOfPath(std::string_view path) {
	return P(path).filename().string();
}

std::string StdFilesystem::GetStemOfPath(std::string_view path) {
	return P(path).stem().string();
}

std::string StdFilesystem::GetExtensionOfPath(std::string_view path) {
	return P(path).extension().string();
}

std::string StdFilesystem::GetParentPathOfPath(std::string_view path) {
	return P(path).parent_path().string();
}

std::string StdFilesystem::AbsolutePath(std::string_view path) {
	return Translated([&] { return fs::absolute(P(path)).string(); });
}

std::string StdFilesystem::CanonicalPath(std::string_view path) {
	return Translated([&] { return fs::canonical(P(path)).string(); });
}

std::string StdFilesystem::RelativePath(std::string_view relativeFrom, std::string_view path) {
	return Translated([&] { return fs::relative(P(path), P(relativeFrom)).string(); });
}

std::string StdFilesystem::SystemAbsolutePath(std::string_view path) {
	return AbsolutePath(path);
}

bool StdFilesystem::PathIsAbsolute(std::string_view path) {
	return P(path).has_root_directory();
}

bool StdFilesystem::PathIsRelative(std::string_view path) {
	return !P(path).has_root_directory();
}

int StdFilesystem::ComparePaths(std::string_view path1, std::string_view path2) {
	int result = P(path1).compare(P(path2));
	return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

std::string StdFilesystem::CombinePaths(std::string_view path1, std::string_view path2) {
	return (P(path1) / P(path2)).string();
}

std::shared_ptr<FileInputStream> OSFilesystem::OpenFileForRead(std::string_view path) {
	return std::make_shared<MemoryMappedFileInputStream>(path);
}

} // namespace IO
