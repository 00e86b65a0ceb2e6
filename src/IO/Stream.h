#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "Core/Logger.h"

namespace Core {
template <typename Signature>
class Function;
}

namespace IO {

// How a file is opened.
enum class Mode : int32_t {
	Read = 0,         // read only; the file must exist
	Write = 1,        // write only; created or truncated
	Append = 2,       // write only at the end; created if missing
	UpdateRead = 3,   // read and write; the file must exist
	UpdateWrite = 4,  // read and write; created or truncated
	UpdateAppend = 5, // read, and write at the end; created if missing
};

// Argument and result of a change handler; concrete watchers derive their own.
class OnChangeParameters {
public:
	virtual ~OnChangeParameters() = default;
};
class OnChangeReturn {
public:
	virtual ~OnChangeReturn() = default;
};
using OnChangeHandler = Core::Function<OnChangeReturn*(OnChangeParameters*)>;

// Keeps a change watch alive; releasing it stops the watch.
class OnChangeHandle {
public:
	explicit OnChangeHandle(std::shared_ptr<void> watcher) : watcher(std::move(watcher)) {}

private:
	std::shared_ptr<void> watcher;
};

class Stream {
public:
	virtual ~Stream() = default;
	virtual bool IsClosed() = 0;
	virtual void Close() = 0;
	// A new stream over the same data, standing where this one stands, with its own position.
	virtual std::unique_ptr<Stream> Clone() = 0;
};

// Bytes, time and the level of the line written on close, for one direction of a stream.
struct StreamStatistics {
	Core::Logger::Level logLevel = Core::Logger::Level::NONE;
	uint64_t bytes = 0;
	int64_t nanoseconds = 0;

	// Bytes per millisecond; under one millisecond counts as one.
	uint64_t Rate() const noexcept;
	void Add(uint64_t count, std::chrono::steady_clock::duration elapsed) noexcept {
		bytes += count;
		nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
	}
	void Reset() noexcept {
		bytes = 0;
		nanoseconds = 0;
	}
};

class InputStream : public virtual Stream {
public:
	struct PositionInfo {
		uint64_t LogicalOffset = 0; // offset in the bytes the stream delivers
		uint64_t NativeOffset = 0;  // offset of the same byte in the storage beneath
		PositionInfo(uint64_t logicalOffset, uint64_t nativeOffset) : LogicalOffset(logicalOffset), NativeOffset(nativeOffset) {}
	};

	virtual uint64_t Read(uint8_t* buffer, uint32_t length) = 0;
	virtual uint64_t AvailableBytes() = 0;
	// The current position as a (logical, native) pair; nothing when there is no native layout.
	// (The operation hides the type's name inside the class: write `struct PositionInfo`.)
	virtual std::optional<struct PositionInfo> PositionInfo() { return std::nullopt; }
	virtual void LogReadStatisticOnClose(Core::Logger::Level level) { readStatistics.logLevel = level; }
	virtual uint64_t ReadRate() { return readStatistics.Rate(); }
	virtual void ResetReadStatistics() { readStatistics.Reset(); }

	const StreamStatistics& ReadStatistics() const noexcept { return readStatistics; }

protected:
	StreamStatistics readStatistics;
};

class OutputStream : public virtual Stream {
public:
	virtual void Flush() = 0;
	virtual uint64_t Write(const uint8_t* buffer, uint32_t length) = 0;
	virtual void LogWriteStatisticOnClose(Core::Logger::Level level) { writeStatistics.logLevel = level; }
	virtual uint64_t WriteRate() { return writeStatistics.Rate(); }
	virtual void ResetWriteStatistics() { writeStatistics.Reset(); }

	const StreamStatistics& WriteStatistics() const noexcept { return writeStatistics; }

protected:
	StreamStatistics writeStatistics;
};

class SeekableStream : public virtual Stream {
public:
	// origin: 0 from the start, 1 from the current position, 2 from the end.
	virtual void Seek(int64_t offset, int32_t origin) = 0;
	virtual uint64_t Position() = 0;
};

class FileStream : public virtual Stream {
public:
	virtual int64_t UnixModifiedTime() = 0;
	virtual std::string FilePath() = 0;
	virtual uint64_t Size() = 0;
};

class SeekableInputStream : public InputStream, public virtual SeekableStream {
public:
	// Watches [offset, offset + numBytes) and calls the handler once when those bytes change.
	// The default polls a clone of this stream on a thread of its own.
	virtual std::unique_ptr<OnChangeHandle> AddOnChangeHandler(uint64_t offset, uint64_t numBytes, OnChangeHandler handler);
	virtual void SeekNative(uint64_t logicalOffset, uint64_t nativeOffset) {
		(void)logicalOffset;
		(void)nativeOffset;
	}
};

class SeekableOutputStream : public OutputStream, public virtual SeekableStream {};

class FileInputStream : public SeekableInputStream, public virtual FileStream {};

class FileOutputStream : public SeekableOutputStream, public virtual FileStream {};

class InputOutputStream : public InputStream, public OutputStream {};

class SeekableInputOutputStream : public FileInputStream, public FileOutputStream {};

// A clone of `stream` as an S, for streams that wrap another of a given kind. Fails with
// std::runtime_error "Failed to clone stream" when there is no clone or it is no S.
template <typename S>
std::unique_ptr<S> CloneAs(Stream& stream) {
	std::unique_ptr<Stream> cloned = stream.Clone();
	auto* as = dynamic_cast<S*>(cloned.get());
	if (!as)
		throw std::runtime_error("Failed to clone stream");
	cloned.release();
	return std::unique_ptr<S>(as);
}

} // namespace IO
