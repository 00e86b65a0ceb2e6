#include "IO/ZipInputOutputStream.h"

#include <ctime>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "IO/Filesystem.h"
#include "IO/ZipArchive.h"

namespace IO {

namespace {

unzFile File(void* handle) {
	return static_cast<unzFile>(handle);
}

int64_t DosTimeToUnix(const tm_unz& date) {
	std::tm time{};
	time.tm_sec = static_cast<int>(date.tm_sec);
	time.tm_min = static_cast<int>(date.tm_min);
	time.tm_hour = static_cast<int>(date.tm_hour);
	time.tm_mday = static_cast<int>(date.tm_mday);
	time.tm_mon = static_cast<int>(date.tm_mon);
	time.tm_year = static_cast<int>(date.tm_year) - 1900;
	time.tm_isdst = -1;
	return static_cast<int64_t>(std::mktime(&time));
}

} // namespace

ZipInputOutputStream::~ZipInputOutputStream() {
	Close();
}

bool ZipInputOutputStream::Open(std::string_view archive, std::string_view name, Mode openMode) {
	Close();
	ZipArchive::Handle file{std::string(archive)};
	if (!file)
		return false;
	ZipArchive::Entry entry;
	if (!ZipArchive::Locate(file.get(), name, entry) || entry.IsDirectory())
		return false;
	if (entry.info.flag & 1) // encrypted entries are not supported
		return false;
	if (unzOpenCurrentFile(file.get()) != UNZ_OK)
		return false;
	handle = file.release();
	archivePath = std::string(archive);
	entryName = std::string(name);
	mode = openMode;
	stored = entry.info.compression_method == 0;
	size = entry.info.uncompressed_size;
	modifiedTime = DosTimeToUnix(entry.info.tmu_date);
	position = 0;
	libraryPosition = 0;
	positionValid = true;
	return true;
}

bool ZipInputOutputStream::OpenEntry() {
	libraryPosition = 0;
	return unzOpenCurrentFile(File(handle)) == UNZ_OK;
}

void ZipInputOutputStream::Close() {
	if (!handle)
		return;
	unzCloseCurrentFile(File(handle));
	unzClose(File(handle));
	handle = nullptr;
}

std::unique_ptr<Stream> ZipInputOutputStream::Clone() {
	auto clone = std::make_unique<ZipInputOutputStream>();
	if (handle)
		clone->Open(archivePath, entryName, mode);
	clone->entryName = entryName;
	clone->mode = mode;
	clone->positionValid = positionValid;
	clone->position = position;
	clone->readStatistics = readStatistics;
	clone->writeStatistics = writeStatistics;
	return clone;
}

void ZipInputOutputStream::FailRead(uint32_t length, std::string_view what) {
	std::ostringstream message;
	message << "Unable to read " << length << " bytes" << what;
	throw Filesystem::Error(message.str());
}

void ZipInputOutputStream::MoveTo(int64_t target) {
	auto goal = static_cast<uint64_t>(target);
	if (goal < libraryPosition) {
		unzCloseCurrentFile(File(handle));
		if (!OpenEntry())
			throw Filesystem::Error("Unable to reopen " + entryName);
	}
	std::vector<uint8_t> scratch;
	while (libraryPosition < goal) {
		uint64_t chunk = std::min<uint64_t>(goal - libraryPosition, 65536);
		scratch.resize(static_cast<size_t>(chunk));
		if (unzReadCurrentFile(File(handle), scratch.data(), static_cast<unsigned>(chunk)) != static_cast<int>(chunk))
			throw Filesystem::Error("Unable to read " + std::to_string(chunk) + " bytes from " + entryName);
		libraryPosition += chunk;
	}
}

uint64_t ZipInputOutputStream::Read(uint8_t* buffer, uint32_t length) {
	if (!handle)
		FailRead(length, " from closed file " + entryName);
	if (!positionValid || position < 0)
		FailRead(length, " that pasts the beginning of the file");
	if (size - static_cast<uint64_t>(position) < length)
		FailRead(length, " that pasts the end of the file");
	if (length == 0)
		return 0;
	MoveTo(position);
	// The library reads at most INT_MAX bytes per call.
	uint32_t done = 0;
	while (done < length) {
		unsigned chunk = std::min<uint32_t>(length - done, 1u << 30);
		if (unzReadCurrentFile(File(handle), buffer + done, chunk) != static_cast<int>(chunk))
			FailRead(length, " from " + entryName);
		done += chunk;
	}
	libraryPosition += length;
	position += length;
	if (libraryPosition == size) {
		// The whole entry went through the library: closing the entry checks its CRC.
		int closed = unzCloseCurrentFile(File(handle));
		bool reopened = OpenEntry();
		if (closed == UNZ_CRCERROR)
			FailRead(length, " from " + entryName + " (CRC mismatch)");
		if (!reopened)
			Close();
	}
	return length;
}

uint64_t ZipInputOutputStream::AvailableBytes() {
	uint64_t current = Position();
	return current < size ? size - current : 0;
}

void ZipInputOutputStream::Flush() {
	throw std::logic_error("ZipFile::Flush not implemented");
}

uint64_t ZipInputOutputStream::Write(const uint8_t*, uint32_t) {
	throw std::logic_error("ZipFile::Write not implemented");
}

void ZipInputOutputStream::Seek(int64_t offset, int32_t origin) {
	if (!handle) {
		positionValid = false;
		return;
	}
	if (!stored) {
		std::ostringstream message;
		message << "Unable to seek to position " << offset << " using method " << origin << " on " << entryName;
		throw Filesystem::Error(message.str());
	}
	__int128 target;
	switch (origin) {
	case SEEK_SET: target = offset; break;
	case SEEK_CUR: target = static_cast<__int128>(position) + offset; break;
	case SEEK_END: target = static_cast<__int128>(size) + offset; break;
	default: positionValid = false; return;
	}
	if (target > static_cast<__int128>(size) || target < INT64_MIN) {
		positionValid = false;
		return;
	}
	position = static_cast<int64_t>(target);
	positionValid = true;
}

uint64_t ZipInputOutputStream::Position() {
	if (!handle || !positionValid)
		return static_cast<uint64_t>(-1);
	return static_cast<uint64_t>(position);
}

int64_t ZipInputOutputStream::UnixModifiedTime() {
	return modifiedTime;
}

} // namespace IO
