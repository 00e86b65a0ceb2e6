#pragma once

#include <cstdint>
#include <memory>

#include "IO/Stream.h"

namespace Core {
class BytesView;
}

namespace IO {

// A file on the host file system whose ranges are mapped into memory as views that share
// ownership of the mapping (and of the file object, when it is held in shared ownership).
class MemoryMappedFile : public virtual FileStream, public std::enable_shared_from_this<MemoryMappedFile> {
public:
	// [offset, offset + size) of the file; the offset must be a multiple of the page size.
	virtual Core::BytesView GetView(uint64_t offset, uint64_t size) = 0;
};

} // namespace IO
