#include "IO/ModuleImpl.h"

#include "Core/BytesView.h"
#include "Core/ModuleCreator.h"
#include "IO/ChrootFilesystem.h"
#include "IO/FilesystemRoots.h"
#include "IO/MemoryMappedFile.h"
#include "IO/TemporaryFilesystem.h"
#include "IO/Util/Util.h"

TARQO_MODULE_CREATOR(IO)

namespace IO {

Filesystem* Module::OSFilesystem() {
	return FilesystemRoots::OSFilesystem();
}
Filesystem* Module::BuiltInFilesystem() {
	return FilesystemRoots::BuiltInFilesystem();
}
std::string Module::BuiltInFilesystemRoot() {
	return FilesystemRoots::BuiltInFilesystemRoot();
}
bool Module::BuiltInFilesystemIsOSFilesystem() {
	return FilesystemRoots::BuiltInFilesystemIsOSFilesystem();
}
Filesystem* Module::UserFilesystem() {
	return FilesystemRoots::UserFilesystem();
}
std::string Module::UserFilesystemRoot() {
	return FilesystemRoots::UserFilesystemRoot();
}
Filesystem* Module::AppDataFilesystem() {
	return FilesystemRoots::AppDataFilesystem();
}
std::string Module::AppDataFilesystemRoot() {
	return FilesystemRoots::AppDataFilesystemRoot();
}
void Module::SetBuiltInFilesystemRootOverride(std::string_view path) {
	FilesystemRoots::SetBuiltInFilesystemRootOverride(path);
}
void Module::SetUserFilesystemRootOverride(std::string_view path) {
	FilesystemRoots::SetUserFilesystemRootOverride(path);
}
void Module::SetAppDataFilesystemRootOverride(std::string_view path) {
	FilesystemRoots::SetAppDataFilesystemRootOverride(path);
}

std::shared_ptr<Filesystem> ModuleImpl::NewTemporaryFilesystem() {
	return TemporaryFilesystem::New();
}

std::shared_ptr<Filesystem> ModuleImpl::NewChrootFilesystem(std::string_view systemPath) {
	return std::make_shared<ChrootFilesystem>(FilesystemRoots::OSFilesystem(), systemPath);
}

std::pair<Filesystem*, std::string_view> ModuleImpl::ResolveFilesystemPath(std::string_view path) {
	return FilesystemRoots::ResolveFilesystemPath(path, setupFilesystem.get());
}

std::shared_ptr<FileInputStream> ModuleImpl::OpenFileForRead(std::string_view path) {
	auto [fs, inner] = ResolveFilesystemPath(path);
	return fs->OpenFileForRead(inner);
}

std::shared_ptr<FileOutputStream> ModuleImpl::OpenFileForWrite(std::string_view path) {
	auto [fs, inner] = ResolveFilesystemPath(path);
	return fs->OpenFileForWrite(inner);
}

std::shared_ptr<MemoryMappedFile> ModuleImpl::OpenMemoryMappedFile(std::string_view path, bool writable, std::optional<uint64_t> writableFileSize) {
	auto [fs, inner] = ResolveFilesystemPath(path);
	return fs->OpenMemoryMappedFile(inner, writable, writableFileSize);
}

std::string ModuleImpl::SetupFileName(std::string_view path) {
	auto [fs, inner] = ResolveFilesystemPath(path);
	return fs->GetFilenameOfPath(inner);
}

std::string ModuleImpl::ReadSetupFile(std::string_view path, Core::TaskInterface* task) {
	Core::BytesView bytes = Util::LoadFile(*this, path, task);
	return std::string(bytes.begin(), bytes.end());
}

} // namespace IO
