#pragma once

#include <memory>

#include "IO/Stream.h"

namespace IO {

// A read buffer in front of a seekable input stream. Positions are those of the wrapped stream;
// a read that asks for more than is left returns what is left (0 at the end).
class BufferedInputStream : public SeekableInputStream {
public:
	// Takes the source over; a capacity of 0 passes every read straight to it.
	static std::unique_ptr<BufferedInputStream> New(std::unique_ptr<SeekableInputStream> source, uint64_t capacity);
};

} // namespace IO
