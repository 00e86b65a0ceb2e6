#include "IO/ZipFilesystem.h"

#include <filesystem>

#include "IO/ZipArchive.h"
#include "IO/TranslatedErrors.h"
#include "IO/ZipInputOutputStream.h"

namespace fs = std::filesystem;

namespace IO {

namespace {

[[noreturn]] void Unimplemented() {
	throw Filesystem::Error("Unimplemented");
}

} // namespace

ZipFilesystem::ZipFilesystem(std::string_view path) : archivePath(NormalizeZipPath(path)) {}

std::string ZipFilesystem::NormalizeZipPath(std::string_view path) {
	std::string normalized(path);
	for (char& c : normalized)
		if (c == '\\')
			c = '/';
	if (!normalized.empty() && normalized.back() == '/')
		normalized.pop_back();
	return normalized;
}

std::string ZipFilesystem::CanonicalPath(std::string_view path) {
	std::string normalized = NormalizeZipPath(path);
	std::vector<std::string_view> pieces;
	std::string_view rest = normalized;
	while (!rest.empty()) {
		size_t slash = rest.find('/');
		std::string_view piece = rest.substr(0, slash);
		rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
		if (piece.empty() || piece == ".")
			continue;
		if (piece == "..") {
			if (!pieces.empty())
				pieces.pop_back();
			continue;
		}
		pieces.push_back(piece);
	}
	std::string canonical;
	for (std::string_view piece : pieces) {
		if (!canonical.empty())
			canonical += '/';
		canonical += piece;
	}
	return canonical;
}

bool ZipFilesystem::DirectoryExists(std::string_view path) {
	std::string name = CanonicalPath(path);
	if (name.empty())
		return true;
	name += '/';
	ZipArchive::Handle archive(archivePath);
	ZipArchive::Entry entry;
	return archive && ZipArchive::Locate(archive.get(), name, entry) && entry.IsDirectory();
}

bool ZipFilesystem::FileExists(std::string_view path) {
	std::string name = CanonicalPath(path);
	ZipArchive::Handle archive(archivePath);
	ZipArchive::Entry entry;
	return archive && ZipArchive::Locate(archive.get(), name, entry) && !entry.IsDirectory();
}

std::shared_ptr<FileInputStream> ZipFilesystem::OpenFileForRead(std::string_view path) {
	auto stream = std::make_shared<ZipInputOutputStream>();
	stream->Open(archivePath, CanonicalPath(path), Mode::Read);
	return stream;
}

std::shared_ptr<FileOutputStream> ZipFilesystem::OpenFileForWrite(std::string_view) {
	Unimplemented();
}

std::shared_ptr<MemoryMappedFile> ZipFilesystem::OpenMemoryMappedFile(std::string_view, bool, std::optional<uint64_t>) {
	Unimplemented();
}

std::vector<std::string> ZipFilesystem::EnumerateDirectory(std::string_view path) {
	std::vector<std::string> entries;
	ZipArchive::Handle archive(archivePath);
	if (!archive)
		return entries;
	std::string prefix = CanonicalPath(path);
	if (!prefix.empty())
		prefix += '/';
	ZipArchive::ForEach(archive.get(), [&](const ZipArchive::Entry& entry) {
		std::string name = entry.Normalized();
		if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
			size_t slash = name.find('/', prefix.size());
			if (slash == std::string::npos || slash == name.size() - 1)
				entries.push_back(entry.name);
		}
		return true;
	});
	return entries;
}

void ZipFilesystem::MakeDirectory(std::string_view) {
	Unimplemented();
}

void ZipFilesystem::Remove(std::string_view) {
	Unimplemented();
}

void ZipFilesystem::RemoveAll(std::string_view) {
	Unimplemented();
}

std::string ZipFilesystem::GetRootNameOfPath(std::string_view) {
	Unimplemented();
}

std::string ZipFilesystem::GetRootDirectoryOfPath(std::string_view) {
	Unimplemented();
}

std::string ZipFilesystem::GetRootPathOfPath(std::string_view) {
	Unimplemented();
}

std::string ZipFilesystem::GetFilenameOfPath(std::string_view path) {
	return Translated([&] { return fs::path(path).filename().string(); });
}

std::string ZipFilesystem::GetStemOfPath(std::string_view path) {
	return Translated([&] { return fs::path(path).stem().string(); });
}

std::string ZipFilesystem::GetExtensionOfPath(std::string_view path) {
	return Translated([&] { return fs::path(path).extension().string(); });
}

std::string ZipFilesystem::GetParentPathOfPath(std::string_view path) {
	return Translated([&] { return fs::path(path).parent_path().string(); });
}

std::string ZipFilesystem::AbsolutePath(std::string_view path) {
	return CanonicalPath(path);
}

std::string ZipFilesystem::RelativePath(std::string_view relativeFrom, std::string_view path) {
	// Purely lexical: archive paths have nothing to do with the working directory.
	fs::path target("/" + CanonicalPath(path));
	fs::path base("/" + CanonicalPath(relativeFrom));
	return NormalizeZipPath(target.lexically_relative(base).string());
}

std::string ZipFilesystem::SystemAbsolutePath(std::string_view) {
	throw Error("ZIP filesystems have no system canonical path");
}

bool ZipFilesystem::PathIsAbsolute(std::string_view path) {
	return !path.empty() && path.front() == '/';
}

bool ZipFilesystem::PathIsRelative(std::string_view path) {
	return !PathIsAbsolute(path);
}

int ZipFilesystem::ComparePaths(std::string_view path1, std::string_view path2) {
	int result = fs::path(CanonicalPath(path1)).compare(fs::path(CanonicalPath(path2)));
	return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

std::string ZipFilesystem::CombinePaths(std::string_view path1, std::string_view path2) {
	return CanonicalPath(Translated([&] { return (fs::path(path1) / fs::path(path2)).string(); }));
}

} // namespace IO
