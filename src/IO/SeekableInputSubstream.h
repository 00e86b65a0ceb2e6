#pragma once

#include <memory>

#include "IO/Stream.h"

namespace IO {

// A window of another seekable input stream as a file stream of its own. A plain window runs
// from start to end; a wrapped one (end before start) runs from start to the end of the source
// and goes on from the wrap offset up to end, as a region of a circular recording area does.
// Reads stop at the window's end; counts and times the bytes it reads.
class SeekableInputSubstream : public FileInputStream {
public:
	SeekableInputSubstream(std::unique_ptr<SeekableInputStream> source, int64_t start, int64_t end);
	SeekableInputSubstream(std::unique_ptr<SeekableInputStream> source, int64_t wrapOffset, int64_t start, int64_t end);
	// Over a clone of the other's source, at logical position 0.
	SeekableInputSubstream(const SeekableInputSubstream& other);
	SeekableInputSubstream& operator=(const SeekableInputSubstream&) = delete;

	bool IsClosed() override { return source->IsClosed(); }
	void Close() override;
	std::unique_ptr<Stream> Clone() override;
	uint64_t Read(uint8_t* buffer, uint32_t length) override;
	uint64_t AvailableBytes() override;
	void Seek(int64_t offset, int32_t origin) override;
	uint64_t Position() override;
	int64_t UnixModifiedTime() override { return 0; }
	std::string FilePath() override { return {}; }
	uint64_t Size() override { return Position() + AvailableBytes(); }

private:
	bool Wrapped() const noexcept { return end < start; }
	int64_t SourceSize();

	std::unique_ptr<SeekableInputStream> source;
	int64_t wrapOffset;
	int64_t start;
	int64_t end;
};

} // namespace IO
