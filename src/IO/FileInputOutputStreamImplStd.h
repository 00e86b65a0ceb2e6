#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "IO/Stream.h"

namespace IO {

// A readable, writable and seekable stream over an operating-system file, through the C
// library's buffered files. Keeps no statistics.
class FileInputOutputStreamImplStd : public SeekableInputOutputStream {
public:
	FileInputOutputStreamImplStd() = default;
	FileInputOutputStreamImplStd(const FileInputOutputStreamImplStd&) = delete;
	FileInputOutputStreamImplStd& operator=(const FileInputOutputStreamImplStd&) = delete;
	~FileInputOutputStreamImplStd() override;

	// Fails with Filesystem::Error "Unable to open <path>"; a path that is not a regular file
	// fails with the standard library's file-system error when its size is taken.
	void Open(std::string_view path, Mode mode);

	bool IsClosed() override { return file.file == nullptr; }
	void Close() override;
	std::unique_ptr<Stream> Clone() override;

	uint64_t Read(uint8_t* buffer, uint32_t length) override;
	uint64_t AvailableBytes() override;
	void Flush() override;
	uint64_t Write(const uint8_t* buffer, uint32_t length) override;
	void Seek(int64_t offset, int32_t origin) override;
	uint64_t Position() override;
	int64_t UnixModifiedTime() override;
	std::string FilePath() override { return file.path; }
	uint64_t Size() override;

private:
	struct StdBinaryFile {
		FILE* file = nullptr;
		std::string path;
		Mode mode = Mode::Read;
		int64_t size = 0;

		bool Open(std::string_view path, Mode mode);
		// Closes and empties the record; false when the C library reported a failure.
		bool Close();
	};

	FILE* OpenFile();

	StdBinaryFile file;
};

} // namespace IO
