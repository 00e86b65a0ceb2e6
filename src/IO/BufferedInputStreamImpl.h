#pragma once

#include <vector>

#include "IO/BufferedInputStream.h"

namespace IO {

class BufferedInputStreamImpl : public BufferedInputStream {
public:
	BufferedInputStreamImpl(std::unique_ptr<SeekableInputStream> source, uint64_t capacity);

	bool IsClosed() override;
	void Close() override;
	std::unique_ptr<Stream> Clone() override;
	uint64_t Read(uint8_t* buffer, uint32_t length) override;
	uint64_t AvailableBytes() override;
	void Seek(int64_t offset, int32_t origin) override;
	uint64_t Position() override;

private:
	SeekableInputStream& Source();

	std::unique_ptr<SeekableInputStream> source;
	uint64_t readIndex = 0; // next unread byte of the storage
	uint64_t fill = 0;      // valid bytes in the storage
	uint64_t capacity;
	std::vector<uint8_t> storage;
};

} // namespace IO
