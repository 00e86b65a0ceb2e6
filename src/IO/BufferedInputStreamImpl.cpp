#include "IO/BufferedInputStreamImpl.h"

#include <cstring>
#include <stdexcept>

namespace IO {

std::unique_ptr<BufferedInputStream> BufferedInputStream::New(std::unique_ptr<SeekableInputStream> source, uint64_t capacity) {
	return std::make_unique<BufferedInputStreamImpl>(std::move(source), capacity);
}

BufferedInputStreamImpl::BufferedInputStreamImpl(std::unique_ptr<SeekableInputStream> source_, uint64_t capacity_)
    : source(std::move(source_)), capacity(capacity_), storage(capacity_) {}

SeekableInputStream& BufferedInputStreamImpl::Source() {
	if (!source)
		throw std::runtime_error("File is closed");
	return *source;
}

bool BufferedInputStreamImpl::IsClosed() {
	return !source || source->IsClosed();
}

void BufferedInputStreamImpl::Close() {
	if (!source)
		return;
	source->Close();
	source.reset();
}

std::unique_ptr<Stream> BufferedInputStreamImpl::Clone() {
	auto clone = std::make_unique<BufferedInputStreamImpl>(CloneAs<SeekableInputStream>(Source()), capacity);
	std::memcpy(clone->storage.data(), storage.data(), fill);
	clone->readIndex = readIndex;
	clone->fill = fill;
	return clone;
}

uint64_t BufferedInputStreamImpl::Read(uint8_t* buffer, uint32_t length) {
	SeekableInputStream& from = Source();
	if (capacity == 0)
		return from.Read(buffer, static_cast<uint32_t>(std::min<uint64_t>(length, from.AvailableBytes())));
	uint64_t done = 0;
	for (;;) {
		if (readIndex < fill) {
			if (length - done == 1) {
				buffer[done] = storage[readIndex++];
				return done + 1;
			}
			uint64_t n = std::min<uint64_t>(length - done, fill - readIndex);
			std::memcpy(buffer + done, storage.data() + readIndex, n);
			readIndex += n;
			done += n;
		}
		if (done == length)
			return done;
		uint64_t wanted = length - done;
		uint64_t available = from.AvailableBytes();
		if (capacity < wanted && capacity < available) {
			// Whole multiples of the capacity go straight to the caller, as far as the source has
			// them, so that only the tail is copied twice.
			uint64_t direct = std::min(wanted - wanted % capacity, available - available % capacity);
			uint64_t got = from.Read(buffer + done, static_cast<uint32_t>(direct));
			done += got;
			if (got < direct || done == length)
				return done;
			available -= got;
		}
		uint64_t refill = std::min(capacity, available);
		readIndex = 0;
		fill = refill == 0 ? 0 : from.Read(storage.data(), static_cast<uint32_t>(refill));
		if (fill == 0)
			return done;
	}
}

uint64_t BufferedInputStreamImpl::AvailableBytes() {
	return Source().AvailableBytes() + (fill - readIndex);
}

uint64_t BufferedInputStreamImpl::Position() {
	return Source().Position() + readIndex - fill;
}

void BufferedInputStreamImpl::Seek(int64_t offset, int32_t origin) {
	SeekableInputStream& from = Source();
	int64_t current = static_cast<int64_t>(Position());
	int64_t target;
	switch (origin) {
	case SEEK_SET: target = offset; break;
	case SEEK_CUR: target = current + offset; break;
	case SEEK_END: target = current + static_cast<int64_t>(AvailableBytes()) + offset; break;
	default: throw std::runtime_error("Unknown seek type");
	}
	if (target == current)
		return;
	if (target < current) {
		auto back = static_cast<uint64_t>(current - target);
		if (readIndex >= back) {
			readIndex -= back;
			return;
		}
	} else {
		auto ahead = static_cast<uint64_t>(target - current);
		if (ahead < fill - readIndex) {
			readIndex += ahead;
			return;
		}
	}
	readIndex = 0;
	fill = 0;
	from.Seek(target, SEEK_SET);
}

} // namespace IO
