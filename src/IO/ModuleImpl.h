#pragma once

#include "Core/SetupFileAccess.h"
#include "IO/Module.h"

namespace IO {

class ModuleImpl : public Module, public Core::SetupFileAccess {
public:
	SerializeResult Serialize() const override { return {}; }

	std::shared_ptr<Filesystem> SetupFilesystem() override { return setupFilesystem; }
	std::shared_ptr<Filesystem> NewTemporaryFilesystem() override;
	std::shared_ptr<Filesystem> NewChrootFilesystem(std::string_view systemPath) override;
	std::shared_ptr<FileInputStream> OpenFileForRead(std::string_view path) override;
	std::shared_ptr<FileOutputStream> OpenFileForWrite(std::string_view path) override;
	std::shared_ptr<MemoryMappedFile> OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) override;
	std::pair<Filesystem*, std::string_view> ResolveFilesystemPath(std::string_view path) override;

	std::string SetupFileName(std::string_view path) override;
	std::string ReadSetupFile(std::string_view path, Core::TaskInterface* task) override;

private:
	std::shared_ptr<Filesystem> setupFilesystem;
};

} // namespace IO
