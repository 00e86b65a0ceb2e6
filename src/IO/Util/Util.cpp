#include "IO/Util/Util.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <vector>

#include "Core/BytesView.h"
#include "Core/Task.h"
#include "IO/Filesystem.h"
#include "IO/MemoryMappedFile.h"
#include "IO/Module.h"

namespace IO::Util {

namespace {

constexpr uint64_t readChunk = 4096;
constexpr uint64_t copyChunk = 1 << 20;

// The file's identity when it has one in the operating system's file system.
std::optional<std::pair<dev_t, ino_t>> SystemIdentity(Filesystem& fs, std::string_view path) {
	try {
		std::string systemPath = fs.SystemAbsolutePath(path);
		struct stat status;
		if (stat(systemPath.c_str(), &status) != 0)
			return std::nullopt;
		return std::make_pair(status.st_dev, status.st_ino);
	} catch (const std::exception&) {
		return std::nullopt;
	}
}

// Reads numBytes bytes in chunks of at most 4096, each to where `into` says for its offset.
template <typename Into>
void ReadChunks(InputStream& in, uint64_t numBytes, Core::TaskInterface* progress, Into&& into) {
	if (progress)
		progress->SetProgress(0.0f);
	uint64_t remaining = numBytes;
	while (remaining > 0) {
		uint64_t chunk = std::min(remaining, readChunk);
		uint8_t* buffer = into(numBytes - remaining);
		// A short read is asked again for the rest; a read that delivers nothing (or more than
		// asked) would leave part of the buffer unfilled.
		for (uint64_t got = 0; got < chunk;) {
			uint64_t delivered = in.Read(buffer + got, static_cast<uint32_t>(chunk - got));
			if (delivered == 0 || delivered > chunk - got)
				throw Filesystem::Error("Unable to read " + std::to_string(chunk - got) + " bytes: the stream delivered " +
				                        std::to_string(delivered));
			got += delivered;
		}
		remaining -= chunk;
		if (progress)
			progress->SetProgress(1.0f - static_cast<float>(remaining) / static_cast<float>(numBytes));
	}
	if (progress)
		progress->SetProgress(1.0f);
}

// A buffer for numBytes bytes that are all about to be written, so it is not filled first.
// Large buffers are mapped with huge pages where the system has them: a page fault per 4 KiB
// would cost more than the read itself.
std::shared_ptr<uint8_t> NewBuffer(uint64_t numBytes) {
	constexpr uint64_t hugePage = 2 << 20;
	if (numBytes < 2 * hugePage)
		return std::shared_ptr<uint8_t>(new uint8_t[numBytes], std::default_delete<uint8_t[]>());
	if (numBytes > SIZE_MAX - hugePage)
		throw std::bad_alloc();
	size_t length = static_cast<size_t>((numBytes + hugePage - 1) / hugePage * hugePage);
	void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (mapped == MAP_FAILED)
		throw std::bad_alloc();
	madvise(mapped, length, MADV_HUGEPAGE);
	return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(mapped), [length](uint8_t* p) { munmap(p, length); });
}

} // namespace

void BytesFromInputStream(InputStream& in, uint8_t* buffer, uint64_t numBytes, Core::TaskInterface* progress) {
	ReadChunks(in, numBytes, progress, [buffer](uint64_t offset) { return buffer + offset; });
}

void SkipInputStream(InputStream& in, uint64_t numBytes, Core::TaskInterface* progress) {
	uint8_t scratch[readChunk];
	ReadChunks(in, numBytes, progress, [&scratch](uint64_t) { return scratch; });
}

Core::BytesView BytesFromInputStream(InputStream& in, uint64_t numBytes, Core::TaskInterface* progress) {
	std::shared_ptr<uint8_t> bytes = NewBuffer(numBytes);
	BytesFromInputStream(in, bytes.get(), numBytes, progress);
	uint8_t* data = bytes.get();
	return Core::BytesView(std::shared_ptr<const void>(std::move(bytes), data), data, numBytes);
}

Core::BytesView AllBytesFromInputStream(InputStream& in, Core::TaskInterface* progress) {
	return BytesFromInputStream(in, in.AvailableBytes(), progress);
}

Core::BytesView LoadFile(Filesystem& fs, std::string_view fsPath, Core::TaskInterface* progress, bool noMemoryMap) {
	if (!noMemoryMap) {
		try {
			std::shared_ptr<MemoryMappedFile> file = fs.OpenMemoryMappedFile(fsPath, false, std::nullopt);
			// Files that report no size (those under /proc and /sys) are read instead.
			if (uint64_t size = file->Size(); size > 0)
				return file->GetView(0, size);
		} catch (const std::runtime_error&) {
		}
	}
	std::shared_ptr<FileInputStream> stream = fs.OpenFileForRead(fsPath);
	// Archives open a missing entry as a closed stream, which would read as an empty file.
	if (stream->IsClosed())
		throw Filesystem::Error("Unable to open " + std::string(fsPath));
	return BytesFromInputStream(*stream, stream->AvailableBytes(), progress);
}

Core::BytesView LoadFile(Module& io, std::string_view path, Core::TaskInterface* progress, bool noMemoryMap) {
	auto [fs, inner] = io.ResolveFilesystemPath(path);
	return LoadFile(*fs, inner, progress, noMemoryMap);
}

void CopyFileFromFilesystems(Filesystem& srcFs, std::string_view srcPath, Filesystem& destFs, std::string_view destPath) {
	// Opening the destination empties it, which would lose a source that is the same file.
	auto source = SystemIdentity(srcFs, srcPath);
	if (source && source == SystemIdentity(destFs, destPath))
		throw Filesystem::Error("Unable to copy " + std::string(srcPath) + " onto itself");
	std::shared_ptr<FileInputStream> in = srcFs.OpenFileForRead(srcPath);
	std::shared_ptr<FileOutputStream> out = destFs.OpenFileForWrite(destPath);
	std::vector<uint8_t> buffer(copyChunk);
	for (uint64_t remaining = in->AvailableBytes(); remaining > 0;) {
		uint64_t chunk = std::min(remaining, copyChunk);
		BytesFromInputStream(*in, buffer.data(), chunk);
		if (out->Write(buffer.data(), static_cast<uint32_t>(chunk)) != chunk)
			throw Filesystem::Error("Unable to write " + std::to_string(chunk) + " bytes to " + std::string(destPath));
		remaining -= chunk;
	}
	out->Flush();
	out->Close();
}

} // namespace IO::Util
