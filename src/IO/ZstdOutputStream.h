#pragma once

#include <memory>

#include "IO/Stream.h"

namespace IO {

// Compresses everything written to it into one Zstandard frame on another output stream it
// owns. Every write smaller than InputBufferSize() ends with a flushed block, so everything
// written so far can be decompressed from the target. The frame is ended by Close, or, failing
// that, when the stream is destroyed.
class ZstdOutputStream : public OutputStream {
public:
	static std::unique_ptr<ZstdOutputStream> New(std::unique_ptr<OutputStream> target);
	static uint64_t InputBufferSize();
	static uint64_t OutputBufferSize();

	// Clamped to the library's bounds (logged at Debug level).
	virtual void SetCompressionLevel(int level) = 0;
};

} // namespace IO
