#pragma once

#include "IO/Filesystem.h"

namespace IO {

// The operating system's file system through the standard library; files are opened with the
// standard file stream. Stateless: any number of threads may use one instance.
class StdFilesystem : public Filesystem {
public:
	bool DirectoryExists(std::string_view path) override;
	bool FileExists(std::string_view path) override;
	std::shared_ptr<FileInputStream> OpenFileForRead(std::string_view path) override;
	std::shared_ptr<FileOutputStream> OpenFileForWrite(std::string_view path) override;
	std::shared_ptr<MemoryMappedFile> OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) override;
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
	std::string CanonicalPath(std::string_view path) override;
	std::string RelativePath(std::string_view relativeFrom, std::string_view path) override;
	std::string SystemAbsolutePath(std::string_view path) override;
	bool PathIsAbsolute(std::string_view path) override;
	bool PathIsRelative(std::string_view path) override;
	int ComparePaths(std::string_view path1, std::string_view path2) override;
	std::string CombinePaths(std::string_view path1, std::string_view path2) override;
};

// Reads files through memory mapping; everything else is the standard file system's.
class OSFilesystem : public StdFilesystem {
public:
	std::shared_ptr<FileInputStream> OpenFileForRead(std::string_view path) override;
};

} // namespace IO
