#include "IO/ChrootFilesystem.h"

#include <sys/stat.h>

#include <deque>
#include <filesystem>

#include "IO/StdFilesystem.h"

namespace fs = std::filesystem;

namespace IO {

namespace {

// The path with every symbolic link resolved, dangling ones included (a link whose target is
// missing resolves to that target), and "." and ".." applied as the kernel would. Components
// that do not exist are taken as written. Nothing when the path cannot be resolved (a loop of
// links, an unreadable directory).
std::optional<fs::path> ResolveFollowingLinks(const fs::path& path) {
	std::error_code ec;
	fs::path absolute = fs::absolute(path, ec);
	if (ec)
		return std::nullopt;
	fs::path components = absolute.relative_path();
	std::deque<fs::path> pending(components.begin(), components.end());
	fs::path resolved = "/";
	bool missing = false;
	int links = 0;
	while (!pending.empty()) {
		fs::path component = std::move(pending.front());
		pending.pop_front();
		if (component.empty() || component == ".")
			continue;
		if (component == "..") {
			resolved = resolved.parent_path();
			continue;
		}
		fs::path next = resolved / component;
		if (missing) {
			resolved = std::move(next);
			continue;
		}
		struct stat status;
		if (lstat(next.c_str(), &status) != 0) {
			if (errno != ENOENT && errno != ENOTDIR)
				return std::nullopt;
			missing = true;
			resolved = std::move(next);
			continue;
		}
		if (!S_ISLNK(status.st_mode)) {
			resolved = std::move(next);
			continue;
		}
		if (++links > 40)
			return std::nullopt;
		fs::path target = fs::read_symlink(next, ec);
		if (ec)
			return std::nullopt;
		if (target.is_absolute())
			resolved = "/";
		fs::path relative = target.relative_path();
		pending.insert(pending.begin(), relative.begin(), relative.end());
	}
	return resolved;
}

// The longest leading part that exists in its canonical form, followed by the rest of the path
// resolved lexically, through the file system's own operations.
std::optional<std::string> WeaklyCanonical(Filesystem& filesystem, const std::string& systemPath) {
	fs::path existing(systemPath);
	fs::path rest;
	for (;;) {
		try {
			return (fs::path(filesystem.CanonicalPath(existing.string())) / rest).lexically_normal().string();
		} catch (const Filesystem::Error&) {
		}
		if (!existing.has_relative_path())
			return std::nullopt;
		rest = existing.filename() / rest;
		existing = existing.parent_path();
	}
}

} // namespace

ChrootFilesystem::ChrootFilesystem(Filesystem* underlying_, std::string_view root_)
    : underlying(underlying_), root(underlying_->CanonicalPath(root_)) {}

std::string ChrootFilesystem::ToSystemPath(std::string_view path) {
	if (!path.empty() && path.front() == '/')
		path.remove_prefix(1);
	return underlying->CombinePaths(root, path);
}

bool ChrootFilesystem::IsWithinRoot(const std::string& systemPath) {
	std::string candidate;
	if (dynamic_cast<StdFilesystem*>(underlying)) {
		// Resolving link by link keeps a dangling link from passing as the path it is written as.
		std::optional<fs::path> resolved = ResolveFollowingLinks(fs::path(systemPath));
		if (!resolved)
			return false;
		candidate = resolved->string();
	} else {
		try {
			candidate = underlying->CanonicalPath(systemPath);
		} catch (const Filesystem::Error&) {
			std::optional<std::string> weak = WeaklyCanonical(*underlying, systemPath);
			if (!weak)
				return false;
			candidate = std::move(*weak);
		}
	}
	if (candidate.size() < root.size())
		return false;
	if (underlying->ComparePaths(std::string_view(candidate).substr(0, root.size()), root) != 0)
		return false;
	return candidate.size() == root.size() || root.back() == '/' || candidate[root.size()] == '/';
}

std::string ChrootFilesystem::FromSystemPath(std::string_view systemPath) {
	std::string rest(systemPath.substr(std::min(root.size(), systemPath.size())));
	for (char& c : rest)
		if (c == '\\')
			c = '/';
	return rest;
}

std::optional<std::string> ChrootFilesystem::Inside(std::string_view path) {
	std::string mapped = ToSystemPath(path);
	if (!IsWithinRoot(mapped))
		return std::nullopt;
	return mapped;
}

bool ChrootFilesystem::DirectoryExists(std::string_view path) {
	auto mapped = Inside(path);
	return mapped && underlying->DirectoryExists(*mapped);
}

bool ChrootFilesystem::FileExists(std::string_view path) {
	auto mapped = Inside(path);
	return mapped && underlying->FileExists(*mapped);
}

std::shared_ptr<FileInputStream> ChrootFilesystem::OpenFileForRead(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unable to open " + std::string(path));
	return underlying->OpenFileForRead(*mapped);
}

std::shared_ptr<FileOutputStream> ChrootFilesystem::OpenFileForWrite(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unable to open " + std::string(path));
	return underlying->OpenFileForWrite(*mapped);
}

std::shared_ptr<MemoryMappedFile> ChrootFilesystem::OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unable to open " + std::string(path));
	return underlying->OpenMemoryMappedFile(*mapped, writable, writableFileSize);
}

std::vector<std::string> ChrootFilesystem::EnumerateDirectory(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		return {};
	std::vector<std::string> entries = underlying->EnumerateDirectory(*mapped);
	for (std::string& entry : entries)
		entry = FromSystemPath(entry);
	return entries;
}

void ChrootFilesystem::MakeDirectory(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unable to make " + std::string(path));
	underlying->MakeDirectory(*mapped);
}

void ChrootFilesystem::Remove(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unable to remove " + std::string(path));
	underlying->Remove(*mapped);
}

void ChrootFilesystem::RemoveAll(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unable to remove " + std::string(path));
	underlying->RemoveAll(*mapped);
}

std::string ChrootFilesystem::GetRootNameOfPath(std::string_view path) {
	return underlying->GetRootNameOfPath(path);
}

std::string ChrootFilesystem::GetRootDirectoryOfPath(std::string_view path) {
	return underlying->GetRootDirectoryOfPath(path);
}

std::string ChrootFilesystem::GetRootPathOfPath(std::string_view path) {
	return underlying->GetRootPathOfPath(path);
}

std::string ChrootFilesystem::GetFilenameOfPath(std::string_view path) {
	return underlying->GetFilenameOfPath(path);
}

std::string ChrootFilesystem::GetStemOfPath(std::string_view path) {
	return underlying->GetStemOfPath(path);
}

std::string ChrootFilesystem::GetExtensionOfPath(std::string_view path) {
	return underlying->GetExtensionOfPath(path);
}

std::string ChrootFilesystem::GetParentPathOfPath(std::string_view path) {
	return underlying->GetParentPathOfPath(path);
}

std::string ChrootFilesystem::AbsolutePath(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unknown path " + std::string(path));
	return FromSystemPath(underlying->AbsolutePath(*mapped));
}

std::string ChrootFilesystem::CanonicalPath(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unknown path " + std::string(path));
	return FromSystemPath(underlying->CanonicalPath(*mapped));
}

std::string ChrootFilesystem::RelativePath(std::string_view relativeFrom, std::string_view path) {
	auto mappedFrom = Inside(relativeFrom);
	if (!mappedFrom)
		throw Error("Unknown path " + std::string(relativeFrom));
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unknown path " + std::string(path));
	return underlying->RelativePath(*mappedFrom, *mapped);
}

std::string ChrootFilesystem::SystemAbsolutePath(std::string_view path) {
	auto mapped = Inside(path);
	if (!mapped)
		throw Error("Unknown path " + std::string(path));
	return underlying->SystemAbsolutePath(*mapped);
}

bool ChrootFilesystem::PathIsAbsolute(std::string_view path) {
	return !path.empty() && path.front() == '/';
}

bool ChrootFilesystem::PathIsRelative(std::string_view path) {
	return !PathIsAbsolute(path);
}

int ChrootFilesystem::ComparePaths(std::string_view path1, std::string_view path2) {
	auto mapped1 = Inside(path1);
	auto mapped2 = Inside(path2);
	if (mapped1 && mapped2)
		return underlying->ComparePaths(*mapped1, *mapped2);
	if (mapped1)
		return -1;
	if (mapped2)
		return 1;
	return 0;
}

std::string ChrootFilesystem::CombinePaths(std::string_view path1, std::string_view path2) {
	return underlying->CombinePaths(path1, path2);
}

} // namespace IO
