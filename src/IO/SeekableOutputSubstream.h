#pragma once

#include <memory>

#include "IO/Stream.h"

namespace IO {

// A write window of another seekable output stream, which it owns: positions 0 to Size() of the
// substream are positions start to end of the wrapped stream. Seeks outside the window are
// refused and every write is cut short at the window's end (the caller sees the smaller count);
// flushing, closing and the closed state are the wrapped stream's. Counts no statistics of its
// own. Takes no lock: one thread at a time uses a substream together with its wrapped stream.
class SeekableOutputSubstream : public FileOutputStream {
public:
	// Takes the wrapped stream over and positions it at `start`, the substream's position 0.
	// Fails with std::invalid_argument for no stream or bounds outside 0 <= start <= end.
	SeekableOutputSubstream(std::unique_ptr<SeekableOutputStream> wrapped, int64_t start, int64_t end);
	// Over a clone of the other's wrapped stream, with the same window, at position 0.
	SeekableOutputSubstream(const SeekableOutputSubstream& other);
	SeekableOutputSubstream& operator=(const SeekableOutputSubstream&) = delete;

	bool IsClosed() override { return wrapped->IsClosed(); }
	void Close() override { wrapped->Close(); }
	std::unique_ptr<Stream> Clone() override;
	void Flush() override { wrapped->Flush(); }
	uint64_t Write(const uint8_t* buffer, uint32_t length) override;
	// origin: 0 from the window's start, 1 from the current position, 2 from the window's end.
	void Seek(int64_t offset, int32_t origin) override;
	uint64_t Position() override { return wrapped->Position() - static_cast<uint64_t>(start); }
	int64_t UnixModifiedTime() override { return 0; }
	std::string FilePath() override { return {}; }
	uint64_t Size() override { return static_cast<uint64_t>(end - start); }

private:
	std::unique_ptr<SeekableOutputStream> wrapped;
	int64_t start;
	int64_t end;
};

} // namespace IO
