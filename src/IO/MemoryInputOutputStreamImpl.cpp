#include "IO/MemoryInputOutputStreamImpl.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace IO {

std::unique_ptr<MemoryInputOutputStream> MemoryInputOutputStream::New(std::vector<uint8_t> bytes) {
	auto storage = std::make_shared<MemoryInputOutputStreamImpl::Storage>();
	storage->bytes = std::move(bytes);
	return std::make_unique<MemoryInputOutputStreamImpl>(std::move(storage), 0);
}

MemoryInputOutputStreamImpl::MemoryInputOutputStreamImpl(std::shared_ptr<Storage> storage_, uint64_t position_)
    : storage(std::move(storage_)), position(position_) {}

void MemoryInputOutputStreamImpl::CheckOpen() const {
	if (closed)
		throw std::runtime_error("Stream is closed");
}

std::unique_ptr<Stream> MemoryInputOutputStreamImpl::Clone() {
	CheckOpen();
	return std::make_unique<MemoryInputOutputStreamImpl>(storage, position);
}

uint64_t MemoryInputOutputStreamImpl::Read(uint8_t* buffer, uint32_t length) {
	CheckOpen();
	auto began = std::chrono::steady_clock::now();
	uint64_t count;
	{
		std::lock_guard lock(storage->mutex);
		uint64_t size = storage->bytes.size();
		count = position < size ? std::min<uint64_t>(length, size - position) : 0;
		if (count)
			std::memcpy(buffer, storage->bytes.data() + position, count);
	}
	position += count;
	readStatistics.Add(count, std::chrono::steady_clock::now() - began);
	return count;
}

uint64_t MemoryInputOutputStreamImpl::AvailableBytes() {
	CheckOpen();
	std::lock_guard lock(storage->mutex);
	uint64_t size = storage->bytes.size();
	return position < size ? size - position : 0;
}

uint64_t MemoryInputOutputStreamImpl::Write(const uint8_t* buffer, uint32_t length) {
	CheckOpen();
	auto began = std::chrono::steady_clock::now();
	{
		std::lock_guard lock(storage->mutex);
		std::vector<uint8_t>& bytes = storage->bytes;
		if (bytes.size() < position + length)
			bytes.resize(position + length);
		if (length)
			std::memcpy(bytes.data() + position, buffer, length);
	}
	position += length;
	writeStatistics.Add(length, std::chrono::steady_clock::now() - began);
	return length;
}

void MemoryInputOutputStreamImpl::Seek(int64_t offset, int32_t origin) {
	CheckOpen();
	int64_t base;
	int64_t size;
	{
		std::lock_guard lock(storage->mutex);
		size = static_cast<int64_t>(storage->bytes.size());
	}
	switch (origin) {
	case SEEK_SET: base = 0; break;
	case SEEK_CUR: base = static_cast<int64_t>(position); break;
	case SEEK_END: base = size; break;
	default: throw std::runtime_error("Unknown seek type");
	}
	int64_t target;
	if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > size)
		throw std::runtime_error("Seeking out of bounds");
	position = static_cast<uint64_t>(target);
}

uint64_t MemoryInputOutputStreamImpl::Position() {
	CheckOpen();
	return position;
}

std::vector<uint8_t> MemoryInputOutputStreamImpl::Bytes() {
	std::lock_guard lock(storage->mutex);
	return storage->bytes;
}

} // namespace IO
