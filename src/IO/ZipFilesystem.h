#pragma once

#include "IO/Filesystem.h"

namespace IO {

// A read-only file system over one zip archive. Every operation opens the archive by its path,
// answers and closes it again; entry names are matched exactly (case-sensitively, with "\" read
// as "/"). A missing or unreadable archive reads as an empty one.
class ZipFilesystem : public Filesystem {
public:
	explicit ZipFilesystem(std::string_view archivePath);

	// "\" becomes "/" and one trailing "/" is dropped.
	static std::string NormalizeZipPath(std::string_view path);

	bool DirectoryExists(std::string_view path) override;
	bool FileExists(std::string_view path) override;
	// Never fails for a missing entry: the stream is then closed.
	std::shared_ptr<FileInputStream> OpenFileForRead(std::string_view path) override;
	std::shared_ptr<FileOutputStream> OpenFileForWrite(std::string_view path) override;
	std::shared_ptr<MemoryMappedFile> OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) override;
	// Full entry names of the direct children, in archive order.
	std::vector<std::string> EnumerateDirectory(std::string_view path) override;
	void MakeDirectory(std::string_view path) override;
	void Remove(std::string_view path) override;
	void RemoveAll(std::string_view path) override;
	std::string GetRootNameOfPath(std::string_view path) override;
	std::string GetRootDirectoryOfPath(std::string_view path) override;
	std::string GetRootPathOfPath(std::string_view path) override;
	std::string GetFilenameOfPath(std::string_view path) override;
	std::string GetStemOfPath(std::string_view path) override;
	std::string GetExtensionOfPath(std::string_view path) override;
	std::string GetParentPathOfPath(std::string_view path) override;
	std::string AbsolutePath(std::string_view path) override;
	// Components joined by single "/", no leading or trailing "/", "." and ".." applied (".."
	// never climbs above the root); purely textual.
	std::string CanonicalPath(std::string_view path) override;
	std::string RelativePath(std::string_view relativeFrom, std::string_view path) override;
	std::string SystemAbsolutePath(std::string_view path) override;
	bool PathIsAbsolute(std::string_view path) override;
	bool PathIsRelative(std::string_view path) override;
	int ComparePaths(std::string_view path1, std::string_view path2) override;
	std::string CombinePaths(std::string_view path1, std::string_view path2) override;

	const std::string& ArchivePath() const noexcept { return archivePath; }

private:
	std::string archivePath;
};

} // namespace IO
