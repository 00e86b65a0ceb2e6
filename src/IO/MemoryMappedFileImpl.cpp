#include "IO/MemoryMappedFileImpl.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "Core/BytesView.h"
#include "IO/Filesystem.h"
#include "IO/Util/Util.h"

namespace IO {

MemoryMappedFileImpl::Mapping::~Mapping() {
	if (address)
		munmap(address, length);
}

MemoryMappedFileImpl::MemoryMappedFileImpl(std::string_view path_, bool writable_, std::optional<uint64_t> requestedSize)
    : writable(writable_), path(path_) {
	file = fopen64(path.c_str(), writable ? "a+b" : "rb");
	if (!file)
		throw Filesystem::Error("Unable to open " + path);
	descriptor = fileno(file);
	auto fail = [this](const char* what) {
		std::string message = what + path;
		Close();
		throw std::runtime_error(message);
	};
	if (descriptor < 0)
		fail("Unable to get file descriptor of ");
	if (writable && requestedSize) {
		if (*requestedSize > static_cast<uint64_t>(INT64_MAX) || ftruncate64(descriptor, static_cast<off64_t>(*requestedSize)) != 0)
			fail("Unable to set file size of ");
		size = static_cast<int64_t>(*requestedSize);
	} else {
		struct stat64 status;
		if (fstat64(descriptor, &status) != 0)
			fail("Unable to get file size of ");
		size = status.st_size;
	}
}

MemoryMappedFileImpl::~MemoryMappedFileImpl() {
	Close();
}

void MemoryMappedFileImpl::Close() {
	if (file)
		fclose(file);
	file = nullptr;
	descriptor = -1;
	path.clear();
	writable = false;
	size = 0;
}

void MemoryMappedFileImpl::CheckOpen() const {
	if (!file)
		throw Filesystem::Error("File is not open");
}

std::unique_ptr<Stream> MemoryMappedFileImpl::Clone() {
	CheckOpen();
	return std::make_unique<MemoryMappedFileImpl>(Util::PathOfOpenFile(file), writable, std::nullopt);
}

int64_t MemoryMappedFileImpl::UnixModifiedTime() {
	CheckOpen();
	struct stat64 status;
	if (fstat64(descriptor, &status) != 0)
		throw std::runtime_error("Unable to get file modification time of " + path);
	return status.st_mtime;
}

std::string MemoryMappedFileImpl::FilePath() {
	CheckOpen();
	return path;
}

uint64_t MemoryMappedFileImpl::Size() {
	CheckOpen();
	return static_cast<uint64_t>(size);
}

Core::BytesView MemoryMappedFileImpl::GetView(uint64_t offset, uint64_t length) {
	CheckOpen();
	uint64_t recorded = static_cast<uint64_t>(size);
	if (offset > recorded || length > recorded - offset)
		throw Filesystem::Error("Attempt to map a view larger than file");
	void* address = nullptr;
	if (length > 0) {
		int protection = PROT_READ | (writable ? PROT_WRITE : 0);
		address = mmap64(nullptr, length, protection, MAP_SHARED, descriptor, static_cast<off64_t>(offset));
		if (address == MAP_FAILED || address == nullptr)
			throw std::runtime_error("Unable to map view of " + path);
	}
	std::shared_ptr<MemoryMappedFileImpl> owner = std::dynamic_pointer_cast<MemoryMappedFileImpl>(weak_from_this().lock());
	auto mapping = std::make_shared<Mapping>(std::move(owner), address, length);
	auto* data = static_cast<uint8_t*>(mapping->address);
	return Core::BytesView(std::move(mapping), data, length);
}

} // namespace IO
