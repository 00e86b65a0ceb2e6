#include "Frames/StreamedBuffer.h"

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Frames/BlockingLock.h"
#include "Frames/NetworkEvent.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"

#include <stdexcept>

namespace Frames {

std::shared_ptr<NetworkEvent> StreamedBuffer::GetFrame(uint64_t index) {
	auto lock = LockBlocking(mutex);
	return GetFrameLocked(index);
}

std::shared_ptr<NetworkEvent> StreamedBuffer::GetFrameLocked(uint64_t index) {
	const uint64_t chunk = index / chunkSize;
	const uint64_t position = index % chunkSize;
	for (auto it = chunkCache.begin(); it != chunkCache.end(); ++it) {
		if (it->index != chunk)
			continue;
		if (position >= it->frames.size())
			throw std::runtime_error("Read past the end?");
		// The hit changes places with the front entry; nothing else moves.
		if (it != chunkCache.begin()) {
			std::swap(it->index, chunkCache.front().index);
			std::swap(it->frames, chunkCache.front().frames);
		}
		return chunkCache.front().frames[position];
	}
	const uint64_t count = chunk == fullChunks ? lastChunkFrames : chunkSize;
	auto frames = ReadFrames(chunk, count); // a failure leaves the cache as it is
	chunkCache.push_front(Chunk{chunk, std::move(frames)});
	if (chunkCache.size() > 3)
		chunkCache.pop_back();
	const auto& loaded = chunkCache.front().frames;
	if (position >= loaded.size())
		throw std::runtime_error("Read past the end?");
	return loaded[position];
}

std::chrono::nanoseconds StreamedBuffer::Duration() {
	auto lock = LockBlocking(mutex);
	const uint64_t n = frameCount;
	if (n < 2)
		return std::chrono::nanoseconds(0);
	auto first = GetFrameLocked(0);
	if (!first)
		throw std::runtime_error("Could not read first frame of buffer");
	auto last = GetFrameLocked(n - 1);
	if (!last)
		throw std::runtime_error("Could not read last frame of buffer");
	return last->Timestamp() - first->Timestamp();
}

void StreamedBuffer::BeginBookmarking(uint64_t firstRecord, uint64_t total, Core::TaskInterface* task,
                                      const std::string& fileName) {
	AddBookmark(firstRecord);
	bookmarking = Bookmarking{chunkSize, 1000, firstRecord, total};
	if (task) {
		task->SetStatus(fileName + ": Bookmarking buffer");
		task->SetProgress(0.0f);
	}
}

bool StreamedBuffer::CountRecord(uint64_t end, Core::TaskInterface* task) {
	bool bookmarked = false;
	recordsEnd = end;
	if (--bookmarking.chunkCountdown == 0) {
		AddBookmark(end);
		bookmarking.chunkCountdown = chunkSize;
		bookmarked = true;
	}
	++frameCount;
	if (task && --bookmarking.progressCountdown == 0) {
		const uint64_t done = end - bookmarking.first;
		task->SetProgress(bookmarking.total ? static_cast<float>(done) / static_cast<float>(bookmarking.total) : 1.0f);
		bookmarking.progressCountdown = 1000;
	}
	return bookmarked;
}

void StreamedBuffer::EndBookmarking(Core::TaskInterface* task) {
	if (task)
		task->SetProgress(1.0f);
	UpdateChunkCounts();
}

std::vector<uint64_t> StreamedBuffer::CachedChunks() const {
	std::lock_guard lock(mutex);
	std::vector<uint64_t> chunks;
	for (const auto& entry : chunkCache)
		chunks.push_back(entry.index);
	return chunks;
}

std::shared_ptr<StreamedBuffer::OpenTask> StreamedBuffer::NewOpenTask(
    Core::Application* app, IO::Filesystem* filesystem, std::string_view path, uint64_t chunkSize,
    std::shared_ptr<Buffer> (*construct)(std::shared_ptr<IO::FileInputStream>, const std::string&, const std::string&,
                                         uint64_t, Core::TaskInterface*)) {
	return std::make_shared<OpenTask>([app, filesystem, path = std::string(path), chunkSize,
	                                   construct](Core::TaskInterface* task) -> std::shared_ptr<Buffer> {
		if (!filesystem)
			throw std::runtime_error("No file system for " + path);
		const std::string name = filesystem->GetFilenameOfPath(path);
		auto stream = filesystem->OpenFileForRead(path);
		auto buffer = construct(std::move(stream), path, name, chunkSize, task);
		buffer->Initialize(app, name + " Buffer", std::nullopt, Core::Serialization::CreationParameters::Default());
		return buffer;
	});
}

std::pair<IO::Filesystem*, std::string> StreamedBuffer::Resolve(Core::Application* app, std::string_view path) {
	auto manager = app ? app->GetModuleManager() : nullptr;
	auto io = manager ? std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO")) : nullptr;
	if (!io)
		throw std::runtime_error("Cannot open " + std::string(path) + ": no IO module");
	auto [filesystem, inner] = io->ResolveFilesystemPath(path);
	return {filesystem, std::string(inner)};
}

} // namespace Frames
