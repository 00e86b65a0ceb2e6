#pragma once

#include "Core/Task.h"
#include "Frames/Buffer.h"
#include "Frames/Identifier.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Core {
class Application;
}
namespace IO {
class Filesystem;
class FileInputStream;
} // namespace IO

namespace Frames {

// The source identifier of a capture file: its file name. Equal to another exactly when that is
// also a file identifier with the same name, so two files of one name in different folders
// compare equal. Immutable; any thread.
class BufferFileSourceIdentifier final : public SourceIdentifier {
public:
	explicit BufferFileSourceIdentifier(std::string fileName) : fileName(std::move(fileName)) {}
	static std::shared_ptr<BufferFileSourceIdentifier> New(std::string fileName) {
		return std::make_shared<BufferFileSourceIdentifier>(std::move(fileName));
	}

	std::string ToString() const override { return fileName; }
	bool Equals(const Identifier& rhs) const override {
		auto* other = dynamic_cast<const BufferFileSourceIdentifier*>(&rhs);
		return other && other->fileName == fileName;
	}

private:
	const std::string fileName;
};

// The base of the capture-file readers: a recording read by index without loading the file. The
// reader builds a table of bookmarks (the file offset of every chunk of chunkSize frames) once,
// while it is constructed (Prepare); GetFrame decodes whole chunks on demand (ReadFrames) and
// keeps the three most recently used ones. A reader's ReadFrames returns exactly the asked
// number of entries, an empty pointer standing for a record that could not be decoded.
//
// GetFrame and Duration take the buffer's mutex, so the replay step, its ticker and Python may
// index one buffer from different threads; everything else is fixed once constructed. Frames
// handed out are shared and outlive their chunk and the buffer.
class StreamedBuffer : public Buffer {
public:
	explicit StreamedBuffer(uint64_t chunkSize) : chunkSize(chunkSize ? chunkSize : 1) {}

	uint64_t NumberOfFrames() override { return frameCount; }
	std::chrono::nanoseconds Duration() override;
	std::shared_ptr<NetworkEvent> GetFrame(uint64_t index) override;

	// The chunk indices in the cache, most recently used first.
	std::vector<uint64_t> CachedChunks() const;

	using OpenTask = Core::Task<std::shared_ptr<Buffer>>;

protected:
	// The decoded entries of `count` records from the start of `chunk`.
	virtual std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) = 0;

	void AddBookmark(uint64_t offset) { bookmarks.push_back(offset); }
	uint64_t GetBookmark(uint64_t chunk) const { return bookmarks.at(chunk); }
	// The file offset just past the last record of the chunk.
	uint64_t ChunkEnd(uint64_t chunk) const { return chunk + 1 < bookmarks.size() ? bookmarks[chunk + 1] : recordsEnd; }
	void UpdateChunkCounts() {
		fullChunks = frameCount / chunkSize;
		lastChunkFrames = frameCount % chunkSize;
	}
	uint64_t ChunkSize() const noexcept { return chunkSize; }

	// The bookkeeping of Prepare's walk over `total` bytes of records from `firstRecord` on:
	// bookmark 0, the task's status and progress; then CountRecord for every frame record (its
	// end offset), which bookmarks the end of each full chunk (and answers true then) and
	// reports progress every 1000 records; EndBookmarking finishes the counts.
	void BeginBookmarking(uint64_t firstRecord, uint64_t total, Core::TaskInterface* task, const std::string& fileName);
	bool CountRecord(uint64_t end, Core::TaskInterface* task);
	void EndBookmarking(Core::TaskInterface* task);
	uint64_t BookmarkCount() const noexcept { return bookmarks.size(); }

	// The open task of a reader R constructed from (stream, path, file name, chunk size, task):
	// opens the file in the file system, constructs, initialises it as "<file name> Buffer".
	template <typename R>
	static std::shared_ptr<OpenTask> MakeOpenTask(Core::Application* app, IO::Filesystem* filesystem, std::string_view path,
	                                              uint64_t chunkSize);
	// The same for a path resolved through the application's "IO" module first.
	template <typename R>
	static std::shared_ptr<OpenTask> MakeOpenTask(Core::Application* app, std::string_view path, uint64_t chunkSize);

	uint64_t frameCount = 0;

private:
	struct Chunk {
		uint64_t index;
		std::vector<std::shared_ptr<NetworkEvent>> frames;
	};
	std::shared_ptr<NetworkEvent> GetFrameLocked(uint64_t index);
	static std::shared_ptr<OpenTask> NewOpenTask(Core::Application* app, IO::Filesystem* filesystem, std::string_view path,
	                                             uint64_t chunkSize,
	                                             std::shared_ptr<Buffer> (*construct)(std::shared_ptr<IO::FileInputStream>,
	                                                                                 const std::string&, const std::string&,
	                                                                                 uint64_t, Core::TaskInterface*));
	static std::pair<IO::Filesystem*, std::string> Resolve(Core::Application* app, std::string_view path);

	struct Bookmarking {
		uint64_t chunkCountdown = 0;
		unsigned progressCountdown = 1000;
		uint64_t first = 0;
		uint64_t total = 0;
	};

	mutable std::mutex mutex;
	std::list<Chunk> chunkCache;
	Bookmarking bookmarking;
	std::vector<uint64_t> bookmarks;
	const uint64_t chunkSize;
	uint64_t recordsEnd = 0; // end of the last record counted
	uint64_t fullChunks = 0;
	uint64_t lastChunkFrames = 0;
};

template <typename R>
std::shared_ptr<StreamedBuffer::OpenTask> StreamedBuffer::MakeOpenTask(Core::Application* app, IO::Filesystem* filesystem,
                                                                      std::string_view path, uint64_t chunkSize) {
	return NewOpenTask(app, filesystem, path, chunkSize,
	                   [](std::shared_ptr<IO::FileInputStream> stream, const std::string& p, const std::string& name,
	                      uint64_t size, Core::TaskInterface* task) -> std::shared_ptr<Buffer> {
		                   return std::make_shared<R>(std::move(stream), p, name, size, task);
	                   });
}

template <typename R>
std::shared_ptr<StreamedBuffer::OpenTask> StreamedBuffer::MakeOpenTask(Core::Application* app, std::string_view path,
                                                                      uint64_t chunkSize) {
	auto [filesystem, inner] = Resolve(app, path);
	return MakeOpenTask<R>(app, filesystem, inner, chunkSize);
}

} // namespace Frames
