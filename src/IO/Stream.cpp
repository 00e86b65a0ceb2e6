#include "IO/Stream.h"

namespace IO {

uint64_t StreamStatistics::Rate() const noexcept {
	int64_t milliseconds = nanoseconds / 1000000;
	return milliseconds == 0 ? bytes : bytes / static_cast<uint64_t>(milliseconds);
}

} // namespace IO
