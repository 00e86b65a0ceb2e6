#include "IO/SeekableInputSubstream.h"

#include <stdexcept>

#include "Core/Util/String.h"

namespace IO {

SeekableInputSubstream::SeekableInputSubstream(std::unique_ptr<SeekableInputStream> source_, int64_t start_, int64_t end_)
    : SeekableInputSubstream(std::move(source_), 0, start_, end_) {}

SeekableInputSubstream::SeekableInputSubstream(std::unique_ptr<SeekableInputStream> source_, int64_t wrapOffset_, int64_t start_, int64_t end_)
    : source(std::move(source_)), wrapOffset(wrapOffset_), start(start_), end(end_) {
	Core::Log("SeekableInputSubstream").v() << "Created SeekableInputSubstream with bounds " << start << "|" << end;
	source->Seek(start, SEEK_SET);
}

SeekableInputSubstream::SeekableInputSubstream(const SeekableInputSubstream& other)
    : SeekableInputSubstream(CloneAs<SeekableInputStream>(*other.source), other.wrapOffset, other.start, other.end) {}

std::unique_ptr<Stream> SeekableInputSubstream::Clone() {
	return std::make_unique<SeekableInputSubstream>(*this);
}

void SeekableInputSubstream::Close() {
	source->Close();
	if (readStatistics.logLevel > Core::Logger::Level::NONE) {
		const auto FormatSize = &Core::Util::String::BytesToPrettyString;
		std::string line = "Read " + FormatSize(readStatistics.bytes) + " - Time [" + std::to_string(readStatistics.nanoseconds / 1000000) +
		                   "ms] Rate [" + FormatSize(1000 * ReadRate()) + "/s]";
		Core::Logger::Instance().Print(readStatistics.logLevel, "SeekableInputSubstream", line);
	}
}

int64_t SeekableInputSubstream::SourceSize() {
	return static_cast<int64_t>(source->Position() + source->AvailableBytes());
}

uint64_t SeekableInputSubstream::AvailableBytes() {
	int64_t p = static_cast<int64_t>(source->Position());
	if (p > end)
		return Wrapped() ? source->AvailableBytes() + static_cast<uint64_t>(end - wrapOffset) : 0;
	return static_cast<uint64_t>(end - p);
}

uint64_t SeekableInputSubstream::Position() {
	int64_t p = static_cast<int64_t>(source->Position());
	if (p < start)
		return source->AvailableBytes() + static_cast<uint64_t>(2 * p - start - wrapOffset);
	return static_cast<uint64_t>(p - start);
}

uint64_t SeekableInputSubstream::Read(uint8_t* buffer, uint32_t length) {
	auto n = static_cast<uint32_t>(std::min<uint64_t>(length, std::min<uint64_t>(AvailableBytes(), UINT32_MAX)));
	auto began = std::chrono::steady_clock::now();
	uint64_t delivered = 0;
	if (Wrapped()) {
		uint64_t untilWrap = source->AvailableBytes();
		if (untilWrap < n) {
			delivered += source->Read(buffer, static_cast<uint32_t>(untilWrap));
			source->Seek(wrapOffset, SEEK_SET);
			n -= static_cast<uint32_t>(untilWrap);
			buffer += untilWrap;
		}
	}
	delivered += source->Read(buffer, n);
	readStatistics.Add(delivered, std::chrono::steady_clock::now() - began);
	return delivered;
}

void SeekableInputSubstream::Seek(int64_t offset, int32_t origin) {
	int64_t size = SourceSize();
	bool wrapped = end <= start;
	int64_t t;
	switch (origin) {
	case SEEK_SET: t = start + offset; break;
	case SEEK_CUR: t = static_cast<int64_t>(source->Position()) + offset; break;
	case SEEK_END:
		t = end + offset;
		if (t < wrapOffset)
			t = size - (wrapOffset - t);
		break;
	default: throw std::runtime_error("Unknown seek type");
	}
	// Only a wrapped window continues past the end of its source.
	if (wrapped && origin != SEEK_END && t > size)
		t = wrapOffset + (t - size);
	bool inside = wrapped ? t >= wrapOffset && !(t > end && t < start) : t >= start && t <= end;
	if (!inside)
		throw std::runtime_error("Seeking out of bounds");
	source->Seek(t, SEEK_SET);
}

} // namespace IO
