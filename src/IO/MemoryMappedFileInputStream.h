#pragma once

#include <memory>
#include <string_view>

#include "Core/BytesView.h"
#include "IO/Stream.h"

namespace IO {

class MemoryMappedFileImpl;

// Reads a file through one read-only mapping of the whole file. Files the operating system
// reports as empty or as not regular (such as those under /proc) are read into memory instead.
// When another process shortens a mapped file, reads of the lost bytes fall back to reading the
// descriptor and fail with the read error instead of raising SIGBUS.
class MemoryMappedFileInputStream : public FileInputStream {
public:
	explicit MemoryMappedFileInputStream(std::string_view path);

	bool IsClosed() override { return file == nullptr; }
	void Close() override;
	std::unique_ptr<Stream> Clone() override;
	uint64_t Read(uint8_t* buffer, uint32_t length) override;
	uint64_t AvailableBytes() override;
	int64_t UnixModifiedTime() override;
	std::string FilePath() override;
	uint64_t Size() override;
	void Seek(int64_t offset, int32_t origin) override;
	uint64_t Position() override;

private:
	MemoryMappedFileInputStream() = default;
	void CheckOpen() const;
	[[noreturn]] void FailSeek(int64_t offset, int32_t origin);

	uint64_t position = 0;
	std::shared_ptr<MemoryMappedFileImpl> file;
	Core::BytesView view;
	bool mapped = false; // the view maps the file rather than holding a copy of its bytes
};

} // namespace IO
