#pragma once

#include <string>
#include <string_view>

#include "IO/Stream.h"

namespace IO {

// One entry of a zip archive as a seekable file stream. Stored entries seek freely inside the
// entry; compressed ones do not seek. Writing is not supported.
class ZipInputOutputStream : public FileInputStream, public FileOutputStream {
public:
	ZipInputOutputStream() = default;
	ZipInputOutputStream(const ZipInputOutputStream&) = delete;
	ZipInputOutputStream& operator=(const ZipInputOutputStream&) = delete;
	~ZipInputOutputStream() override;

	// Opens the archive and the entry named exactly entryName; false leaves the stream closed.
	bool Open(std::string_view archivePath, std::string_view entryName, Mode mode);

	bool IsClosed() override { return handle == nullptr; }
	void Close() override;
	std::unique_ptr<Stream> Clone() override;
	uint64_t Read(uint8_t* buffer, uint32_t length) override;
	uint64_t AvailableBytes() override;
	void Flush() override;
	uint64_t Write(const uint8_t* buffer, uint32_t length) override;
	void Seek(int64_t offset, int32_t origin) override;
	// -1 (as an unsigned value) while the stream has no valid position.
	uint64_t Position() override;
	int64_t UnixModifiedTime() override;
	std::string FilePath() override { return entryName; }
	uint64_t Size() override { return size; }

private:
	// Brings the library's position in the entry to `position`.
	void MoveTo(int64_t target);
	bool OpenEntry();
	[[noreturn]] void FailRead(uint32_t length, std::string_view what);

	void* handle = nullptr; // the library's archive handle with the entry open
	Mode mode = Mode::Read;
	bool positionValid = false;
	std::string archivePath;
	std::string entryName;
	// Taken from the entry when it is opened.
	bool stored = false;
	uint64_t size = 0;
	int64_t modifiedTime = 0;
	int64_t position = 0;        // where reads go on
	uint64_t libraryPosition = 0; // where the library stands in the entry
};

} // namespace IO
