#include "IO/MemoryMappedFileInputStream.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "IO/Filesystem.h"
#include "IO/MemoryMappedFileImpl.h"

namespace IO {

namespace {

// A SIGBUS raised while copying out of a mapping (the file was shortened under it) jumps back to
// the copy, which then reports failure. Faults anywhere else go to the handler that was there
// before.
struct FaultGuard {
	sigjmp_buf jump;
};
// Volatile: the compiler must not drop the store around a copy it knows cannot read it.
__attribute__((tls_model("initial-exec"))) thread_local FaultGuard* volatile activeGuard = nullptr;
struct sigaction previousBusAction;
std::once_flag busHandlerInstalled;

void OnBusError(int signal, siginfo_t* info, void* context) {
	if (FaultGuard* guard = activeGuard) {
		activeGuard = nullptr;
		siglongjmp(guard->jump, 1);
	}
	if (previousBusAction.sa_flags & SA_SIGINFO) {
		previousBusAction.sa_sigaction(signal, info, context);
	} else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
		previousBusAction.sa_handler(signal);
	} else {
		sigaction(SIGBUS, &previousBusAction, nullptr);
		raise(SIGBUS);
	}
}

bool CopyFromMapping(uint8_t* destination, const uint8_t* source, size_t length) {
	std::call_once(busHandlerInstalled, [] {
		struct sigaction action {};
		action.sa_sigaction = OnBusError;
		action.sa_flags = SA_SIGINFO;
		sigemptyset(&action.sa_mask);
		sigaction(SIGBUS, &action, &previousBusAction);
	});
	FaultGuard guard;
	if (sigsetjmp(guard.jump, 1) != 0)
		return false;
	activeGuard = &guard;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	std::memcpy(destination, source, length);
	std::atomic_signal_fence(std::memory_order_seq_cst);
	activeGuard = nullptr;
	return true;
}

bool ReadAt(int descriptor, uint8_t* buffer, size_t length, uint64_t offset) {
	while (length > 0) {
		ssize_t n = pread64(descriptor, buffer, length, static_cast<off64_t>(offset));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		buffer += n;
		length -= static_cast<size_t>(n);
		offset += static_cast<uint64_t>(n);
	}
	return true;
}

} // namespace

MemoryMappedFileInputStream::MemoryMappedFileInputStream(std::string_view path) {
	file = std::make_shared<MemoryMappedFileImpl>(path, false, std::nullopt);
	struct stat64 status;
	if (fstat64(file->Descriptor(), &status) != 0 || S_ISDIR(status.st_mode))
		throw Filesystem::Error("Unable to open " + std::string(path));
	if (S_ISREG(status.st_mode) && status.st_size > 0) {
		view = file->GetView(0, file->Size());
		mapped = true;
		return;
	}
	// Nothing to map: read what the descriptor delivers.
	auto bytes = std::make_shared<std::vector<uint8_t>>();
	uint8_t chunk[65536];
	for (;;) {
		ssize_t n = read(file->Descriptor(), chunk, sizeof(chunk));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			throw Filesystem::Error("Unable to read " + std::string(path));
		if (n == 0)
			break;
		bytes->insert(bytes->end(), chunk, chunk + n);
	}
	const uint8_t* data = bytes->data();
	size_t size = bytes->size();
	view = Core::BytesView(std::move(bytes), data, size);
}

void MemoryMappedFileInputStream::Close() {
	view = Core::BytesView();
	file.reset();
	position = 0;
	mapped = false;
}

void MemoryMappedFileInputStream::CheckOpen() const {
	if (!file)
		throw Filesystem::Error("File is not open");
}

std::unique_ptr<Stream> MemoryMappedFileInputStream::Clone() {
	CheckOpen();
	std::unique_ptr<MemoryMappedFileInputStream> clone(new MemoryMappedFileInputStream());
	clone->readStatistics = readStatistics;
	clone->position = position;
	clone->file = file;
	clone->view = view;
	clone->mapped = mapped;
	return clone;
}

uint64_t MemoryMappedFileInputStream::Read(uint8_t* buffer, uint32_t length) {
	CheckOpen();
	if (AvailableBytes() < length) {
		std::ostringstream message;
		message << "Unable to read " << length << " bytes from " << file->FilePath();
		throw Filesystem::Error(message.str());
	}
	if (length == 0)
		return 0;
	const uint8_t* source = view.data() + position;
	if (!mapped || !CopyFromMapping(buffer, source, length)) {
		if (mapped && ReadAt(file->Descriptor(), buffer, length, position)) {
			position += length;
			return length;
		}
		if (mapped) {
			std::ostringstream message;
			message << "Unable to read " << length << " bytes from " << file->FilePath();
			throw Filesystem::Error(message.str());
		}
		std::memcpy(buffer, source, length);
	}
	position += length;
	return length;
}

uint64_t MemoryMappedFileInputStream::AvailableBytes() {
	CheckOpen();
	uint64_t size = view.size();
	return position < size ? size - position : 0;
}

int64_t MemoryMappedFileInputStream::UnixModifiedTime() {
	CheckOpen();
	return file->UnixModifiedTime();
}

std::string MemoryMappedFileInputStream::FilePath() {
	CheckOpen();
	return file->FilePath();
}

uint64_t MemoryMappedFileInputStream::Size() {
	CheckOpen();
	return view.size();
}

uint64_t MemoryMappedFileInputStream::Position() {
	CheckOpen();
	return view.size() == 0 ? 0 : position;
}

void MemoryMappedFileInputStream::FailSeek(int64_t offset, int32_t origin) {
	std::ostringstream message;
	message << "Unable to seek to position " << offset << " using method " << origin << " on " << file->FilePath();
	throw Filesystem::Error(message.str());
}

void MemoryMappedFileInputStream::Seek(int64_t offset, int32_t origin) {
	CheckOpen();
	if (view.size() == 0) {
		if (origin == SEEK_SET || offset == 0)
			return;
		FailSeek(offset, origin);
	}
	__int128 base;
	switch (origin) {
	case SEEK_SET: base = 0; break;
	case SEEK_CUR: base = position; break;
	case SEEK_END: base = view.size(); break;
	default: throw Filesystem::Error("Unknown seek type");
	}
	__int128 target = base + offset;
	if (target < 0 || target > INT64_MAX)
		FailSeek(offset, origin);
	position = static_cast<uint64_t>(target);
}

} // namespace IO
