#pragma once

#include "IO/Filesystem.h"

namespace IO {

// One directory of another file system shown as a file system of its own. Paths are read
// relative to the root; a path that leads outside it, through "..", an absolute path or a
// symbolic link (a dangling one included), is refused. Returned paths begin with "/".
class ChrootFilesystem : public Filesystem {
public:
	// The root must exist; it is kept in the underlying file system's canonical form. The
	// underlying file system must outlive this one.
	ChrootFilesystem(Filesystem* underlying, std::string_view root);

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

	const std::string& Root() const noexcept { return root; }

protected:
	std::string ToSystemPath(std::string_view path);
	bool IsWithinRoot(const std::string& systemPath);
	std::string FromSystemPath(std::string_view systemPath);

private:
	// The mapped path when it lies inside the root.
	std::optional<std::string> Inside(std::string_view path);

	Filesystem* underlying;
	std::string root;
};

} // namespace IO
