#pragma once

#include <mutex>

#include "IO/MemoryInputOutputStream.h"

namespace IO {

class MemoryInputOutputStreamImpl : public MemoryInputOutputStream {
public:
	struct Storage {
		std::mutex mutex;
		std::vector<uint8_t> bytes;
	};

	MemoryInputOutputStreamImpl(std::shared_ptr<Storage> storage, uint64_t position);

	bool IsClosed() override { return closed; }
	void Close() override { closed = true; }
	std::unique_ptr<Stream> Clone() override;
	uint64_t Read(uint8_t* buffer, uint32_t length) override;
	uint64_t AvailableBytes() override;
	void Flush() override {}
	uint64_t Write(const uint8_t* buffer, uint32_t length) override;
	void Seek(int64_t offset, int32_t origin) override;
	uint64_t Position() override;
	std::vector<uint8_t> Bytes() override;

private:
	void CheckOpen() const;

	std::shared_ptr<Storage> storage;
	uint64_t position;
	bool closed = false;
};

} // namespace IO
