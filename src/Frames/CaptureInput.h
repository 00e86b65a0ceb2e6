#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace IO {
class SeekableInputStream;
}

namespace Frames {

// Sequential reading of a capture file through a block buffer of its own, so that the readers
// walk record headers and lines without a call into the stream per field. Offsets are those of
// the file. The size of the file is taken once, when the reader is made: bytes appended later
// are not seen. Reads past the end fail with IO::Filesystem::Error "Unable to read <n> bytes
// from <path>", as the stream's own short reads do. One thread at a time.
class CaptureInput {
public:
	explicit CaptureInput(IO::SeekableInputStream& stream, std::size_t blockSize = 1 << 16);

	uint64_t Size() const noexcept { return size; }
	uint64_t Position() const noexcept { return base + cursor; }
	uint64_t Remaining() const noexcept { return Position() < size ? size - Position() : 0; }
	bool AtEnd() const noexcept { return Position() >= size; }

	void Seek(uint64_t offset);
	// Moves forward; past the end is allowed, the next read fails.
	void Skip(uint64_t count) {
		if (count <= filled - cursor)
			cursor += count;
		else
			Seek(Position() + count);
	}
	// `count` contiguous bytes at the position (valid until the next call), and moves past them.
	const uint8_t* Take(std::size_t count) {
		if (filled - cursor < count)
			Fill(count);
		const uint8_t* at = buffer.data() + cursor;
		cursor += count;
		return at;
	}
	// Copies `count` bytes into `destination`; checks the size before touching anything.
	void ReadInto(uint8_t* destination, uint64_t count);
	// Fails unless `count` bytes remain, without reading them.
	void Require(uint64_t count) const {
		if (count > Remaining())
			FailShortRead(count);
	}

	// The next line without its line feed and a carriage return before it; false at the end.
	// `start` receives the line's offset. Lines longer than maxLine fail.
	bool NextLine(std::string_view& line, uint64_t& start);

	[[noreturn]] void FailShortRead(uint64_t count) const;

	static constexpr std::size_t maxLine = 16u << 20;

private:
	void Fill(std::size_t count);

	IO::SeekableInputStream& stream;
	std::string path;
	std::vector<uint8_t> buffer;
	std::size_t blockSize;
	uint64_t size = 0;
	uint64_t base = 0;      // file offset of buffer[0]
	std::size_t cursor = 0; // position in the buffer
	std::size_t filled = 0; // valid bytes in the buffer
};

// Byte-order helpers of the binary readers.
inline uint16_t Load16(const uint8_t* p, bool swapped) noexcept {
	uint16_t v;
	std::memcpy(&v, p, 2);
	return swapped ? __builtin_bswap16(v) : v;
}
inline uint32_t Load32(const uint8_t* p, bool swapped) noexcept {
	uint32_t v;
	std::memcpy(&v, p, 4);
	return swapped ? __builtin_bswap32(v) : v;
}

} // namespace Frames
