#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IO/Stream.h"

namespace IO {

// Bytes in memory read and written as one seekable stream. Reads stop at the end of the bytes;
// writes overwrite and extend them. A clone shares the bytes and keeps a position of its own;
// closing a stream ends that stream only. The shared bytes are guarded by a lock, so clones may
// be used on different threads; one stream object is used by one thread at a time.
class MemoryInputOutputStream : public SeekableInputStream, public SeekableOutputStream {
public:
	// A stream over a copy of `bytes`, at position 0.
	static std::unique_ptr<MemoryInputOutputStream> New(std::vector<uint8_t> bytes = {});

	// A copy of all the bytes.
	virtual std::vector<uint8_t> Bytes() = 0;
};

} // namespace IO
