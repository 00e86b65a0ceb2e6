#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Core/Module.h"

namespace IO {

class Filesystem;
class FileInputStream;
class FileOutputStream;
class MemoryMappedFile;

// The module "IO": the process-wide file-system roots, and files opened by prefixed path names:
// "builtin:/", "user:/", "setup:/" name the built-in, user and setup file systems; any other path
// is the operating system's.
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Module); }
	const void* GetMostDerived() const override { return static_cast<const Module*>(this); }

	// The roots; each made on first use and valid until the process ends (IO/FilesystemRoots.h).
	static Filesystem* OSFilesystem();
	static Filesystem* BuiltInFilesystem();
	static std::string BuiltInFilesystemRoot();
	static bool BuiltInFilesystemIsOSFilesystem();
	static Filesystem* UserFilesystem();
	static std::string UserFilesystemRoot();
	static Filesystem* AppDataFilesystem();
	static std::string AppDataFilesystemRoot();
	static void SetBuiltInFilesystemRootOverride(std::string_view path);
	static void SetUserFilesystemRootOverride(std::string_view path);
	static void SetAppDataFilesystemRootOverride(std::string_view path);

	virtual std::shared_ptr<Filesystem> SetupFilesystem() = 0;
	virtual std::shared_ptr<Filesystem> NewTemporaryFilesystem() = 0;
	virtual std::shared_ptr<Filesystem> NewChrootFilesystem(std::string_view systemPath) = 0;
	virtual std::shared_ptr<FileInputStream> OpenFileForRead(std::string_view path) = 0;
	virtual std::shared_ptr<FileOutputStream> OpenFileForWrite(std::string_view path) = 0;
	virtual std::shared_ptr<MemoryMappedFile> OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) = 0;
	// The file system a path names and the path inside it.
	virtual std::pair<Filesystem*, std::string_view> ResolveFilesystemPath(std::string_view path) = 0;
};

} // namespace IO
