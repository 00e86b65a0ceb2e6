#include "Frames/CaptureInput.h"

#include "IO/Filesystem.h"
#include "IO/Stream.h"

#include <algorithm>

namespace Frames {

CaptureInput::CaptureInput(IO::SeekableInputStream& stream, std::size_t blockSize) : stream(stream), blockSize(blockSize) {
	if (auto* file = dynamic_cast<IO::FileStream*>(&stream))
		path = file->FilePath();
	base = stream.Position();
	size = base + stream.AvailableBytes();
}

void CaptureInput::Seek(uint64_t offset) {
	if (offset >= base && offset <= base + filled) {
		cursor = static_cast<std::size_t>(offset - base);
		return;
	}
	base = offset;
	cursor = filled = 0;
}

void CaptureInput::FailShortRead(uint64_t count) const {
	throw IO::Filesystem::Error("Unable to read " + std::to_string(count) + " bytes from " + path);
}

void CaptureInput::Fill(std::size_t count) {
	if (count > Remaining())
		FailShortRead(count);
	// Keep the unread bytes, at the front.
	if (cursor > 0) {
		std::memmove(buffer.data(), buffer.data() + cursor, filled - cursor);
		base += cursor;
		filled -= cursor;
		cursor = 0;
	}
	const std::size_t want = std::max(count, blockSize);
	if (buffer.size() < want)
		buffer.resize(want);
	const uint64_t fileLeft = size - (base + filled);
	const std::size_t read = static_cast<std::size_t>(std::min<uint64_t>(buffer.size() - filled, fileLeft));
	if (read > 0) {
		stream.Seek(static_cast<int64_t>(base + filled), 0);
		stream.Read(buffer.data() + filled, static_cast<uint32_t>(read));
		filled += read;
	}
}

void CaptureInput::ReadInto(uint8_t* destination, uint64_t count) {
	Require(count);
	const std::size_t buffered = std::min<uint64_t>(filled - cursor, count);
	std::memcpy(destination, buffer.data() + cursor, buffered);
	cursor += buffered;
	count -= buffered;
	if (count == 0)
		return;
	if (count < blockSize) {
		std::memcpy(destination + buffered, Take(static_cast<std::size_t>(count)), static_cast<std::size_t>(count));
		return;
	}
	// Large payloads go straight from the stream.
	const uint64_t at = Position();
	stream.Seek(static_cast<int64_t>(at), 0);
	uint8_t* out = destination + buffered;
	while (count > 0) {
		const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30));
		stream.Read(out, piece);
		out += piece;
		count -= piece;
	}
	base = stream.Position();
	cursor = filled = 0;
}

bool CaptureInput::NextLine(std::string_view& line, uint64_t& start) {
	if (AtEnd())
		return false;
	start = Position();
	std::size_t scanned = 0;
	for (;;) {
		const uint8_t* begin = buffer.data() + cursor;
		const std::size_t have = filled - cursor;
		if (const void* lf = have > scanned ? std::memchr(begin + scanned, '\n', have - scanned) : nullptr) {
			std::size_t length = static_cast<const uint8_t*>(lf) - begin;
			cursor += length + 1;
			if (length > 0 && begin[length - 1] == '\r')
				--length;
			line = std::string_view(reinterpret_cast<const char*>(begin), length);
			return true;
		}
		scanned = have;
		if (Remaining() == have) { // the last line, without line feed
			std::size_t length = have;
			cursor += have;
			if (length > 0 && begin[length - 1] == '\r')
				--length;
			line = std::string_view(reinterpret_cast<const char*>(begin), length);
			return true;
		}
		if (have >= maxLine)
			throw IO::Filesystem::Error("Line longer than " + std::to_string(maxLine) + " bytes at offset " +
			                            std::to_string(start) + " of " + path);
		const std::size_t more = static_cast<std::size_t>(std::min<uint64_t>(Remaining(), have + blockSize));
		Fill(std::max(more, have + 1));
	}
}

} // namespace Frames
