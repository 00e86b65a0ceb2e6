#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Object.h"
#include "IO/Stream.h"

namespace Core {
class Numeric;
}

namespace IO {

class MemoryMappedFile;

// The one interface through which the system touches files. Paths are strings in the syntax of
// the file system they are given to. Operations a file system cannot support fail with Error
// naming the operation.
class Filesystem : public Core::Object {
public:
	// Every file-system and file-stream failure.
	class Error : public std::runtime_error {
	public:
		using std::runtime_error::runtime_error;
	};

	// Every file system is seen as a Filesystem, whatever its implementation.
	const std::type_info& GetTypeInfo() const override { return typeid(Filesystem); }
	const void* GetMostDerived() const override { return static_cast<const Filesystem*>(this); }

	virtual bool DirectoryExists(std::string_view path) = 0;
	virtual bool FileExists(std::string_view path) = 0;
	virtual std::shared_ptr<FileInputStream> OpenFileForRead(std::string_view path) = 0;
	virtual std::shared_ptr<FileOutputStream> OpenFileForWrite(std::string_view path) = 0;
	virtual std::shared_ptr<MemoryMappedFile> OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) = 0;
	virtual std::vector<std::string> EnumerateDirectory(std::string_view path) = 0;
	virtual void MakeDirectory(std::string_view path) = 0;
	virtual void Remove(std::string_view path) = 0;
	virtual void RemoveAll(std::string_view path) = 0;
	virtual std::string GetRootNameOfPath(std::string_view path) = 0;
	virtual std::string GetRootDirectoryOfPath(std::string_view path) = 0;
	virtual std::string GetRootPathOfPath(std::string_view path) = 0;
	virtual std::string GetFilenameOfPath(std::string_view path) = 0;
	virtual std::string GetStemOfPath(std::string_view path) = 0;
	virtual std::string GetExtensionOfPath(std::string_view path) = 0;
	virtual std::string GetParentPathOfPath(std::string_view path) = 0;
	virtual std::string AbsolutePath(std::string_view path) = 0;
	virtual std::string CanonicalPath(std::string_view path) = 0;
	virtual std::string RelativePath(std::string_view relativeFrom, std::string_view path) = 0;
	virtual std::string SystemAbsolutePath(std::string_view path) = 0;
	virtual bool PathIsAbsolute(std::string_view path) = 0;
	virtual bool PathIsRelative(std::string_view path) = 0;
	virtual int ComparePaths(std::string_view path1, std::string_view path2) = 0;
	virtual std::string CombinePaths(std::string_view path1, std::string_view path2) = 0;

	// Optional operations; no file system of this module supports them.
	virtual void Watch();
	virtual std::vector<std::string> GetExtendedFileAttributeKeys();
	virtual std::vector<std::string> GetExtendedFileAttributeKeys(std::string_view path);
	virtual Core::Numeric GetNumericAttribute(std::string_view path, std::string_view key);
	virtual std::string GetStringAttribute(std::string_view path, std::string_view key);
	virtual void SetNumericAttribute(std::string_view path, std::string_view key, const Core::Numeric& value);
	virtual void SetStringAttribute(std::string_view path, std::string_view key, std::string_view value);
};

} // namespace IO
