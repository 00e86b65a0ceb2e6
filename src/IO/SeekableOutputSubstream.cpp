#include "IO/SeekableOutputSubstream.h"

#include <cstdio>
#include <stdexcept>

namespace IO {

SeekableOutputSubstream::SeekableOutputSubstream(std::unique_ptr<SeekableOutputStream> wrapped_, int64_t start_, int64_t end_)
    : wrapped(std::move(wrapped_)), start(start_), end(end_) {
	if (!wrapped)
		throw std::invalid_argument("A substream needs a stream to wrap");
	if (start < 0 || end < start)
		throw std::invalid_argument("Invalid substream bounds " + std::to_string(start) + "|" + std::to_string(end));
	wrapped->Seek(start, SEEK_SET);
}

SeekableOutputSubstream::SeekableOutputSubstream(const SeekableOutputSubstream& other)
    : SeekableOutputSubstream(CloneAs<SeekableOutputStream>(*other.wrapped), other.start, other.end) {}

std::unique_ptr<Stream> SeekableOutputSubstream::Clone() {
	return std::make_unique<SeekableOutputSubstream>(*this);
}

uint64_t SeekableOutputSubstream::Write(const uint8_t* buffer, uint32_t length) {
	uint64_t room = std::min<uint64_t>(Size() - Position(), UINT32_MAX);
	return wrapped->Write(buffer, static_cast<uint32_t>(std::min<uint64_t>(length, room)));
}

void SeekableOutputSubstream::Seek(int64_t offset, int32_t origin) {
	int64_t base;
	switch (origin) {
	case SEEK_SET: base = start; break;
	case SEEK_CUR: base = static_cast<int64_t>(wrapped->Position()); break;
	case SEEK_END: base = end; break;
	default: throw std::runtime_error("Unknown seek type");
	}
	int64_t target;
	if (__builtin_add_overflow(base, offset, &target) || target < start || target > end)
		throw std::runtime_error("Seeking out of bounds");
	wrapped->Seek(target, SEEK_SET);
}

} // namespace IO
