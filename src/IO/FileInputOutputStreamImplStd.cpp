#include "IO/FileInputOutputStreamImplStd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "Core/Logger.h"
#include "IO/Filesystem.h"
#include "IO/Util/Util.h"

namespace IO {

namespace {

const std::unordered_map<Mode, const char*> openModes = {
	{Mode::Read, "rb"},          {Mode::Write, "wb"},        {Mode::Append, "ab"},
	{Mode::UpdateRead, "r+b"},   {Mode::UpdateWrite, "w+b"}, {Mode::UpdateAppend, "a+b"},
};

[[noreturn]] void Fail(const std::ostringstream& message) {
	throw Filesystem::Error(message.str());
}

} // namespace

bool FileInputOutputStreamImplStd::StdBinaryFile::Open(std::string_view newPath, Mode newMode) {
	const char* cMode = openModes.at(newMode);
	std::string pathText(newPath);
	FILE* opened = fopen64(pathText.c_str(), cMode);
	if (!opened)
		return false;
	file = opened;
	path = std::move(pathText);
	mode = newMode;
	if (mode != Mode::Write && mode != Mode::Append)
		size = static_cast<int64_t>(std::filesystem::file_size(path));
	return true;
}

bool FileInputOutputStreamImplStd::StdBinaryFile::Close() {
	bool ok = true;
	if (file)
		ok = fclose(file) == 0;
	file = nullptr;
	path.clear();
	mode = Mode::Read;
	size = 0;
	return ok;
}

FileInputOutputStreamImplStd::~FileInputOutputStreamImplStd() {
	std::string path = file.path;
	if (!file.Close())
		Core::Log("IO").e() << "Unable to close " << path;
}

void FileInputOutputStreamImplStd::Open(std::string_view path, Mode mode) {
	if (!file.Open(path, mode)) {
		std::ostringstream message;
		message << "Unable to open " << path;
		Fail(message);
	}
}

FILE* FileInputOutputStreamImplStd::OpenFile() {
	if (!file.file)
		throw Filesystem::Error("File is closed");
	return file.file;
}

void FileInputOutputStreamImplStd::Close() {
	std::string path = file.path;
	if (!file.Close()) {
		std::ostringstream message;
		message << "Unable to close " << path;
		Fail(message);
	}
}

std::unique_ptr<Stream> FileInputOutputStreamImplStd::Clone() {
	FILE* source = OpenFile();
	auto clone = std::make_unique<FileInputOutputStreamImplStd>();
	clone->readStatistics = readStatistics;
	clone->writeStatistics = writeStatistics;
	// Reopening with "w" would empty the file: a clone of a truncating mode updates it instead.
	Mode mode = file.mode;
	if (mode == Mode::Write || mode == Mode::UpdateWrite)
		mode = Mode::UpdateRead;
	// Whatever this stream still buffers must be in the file before the clone reads it.
	if (file.mode != Mode::Read)
		Flush();
	if (!clone->file.Open(Util::PathOfOpenFile(source), mode))
		throw std::runtime_error("Failed to reopen file in StdBinaryFile copy constructor");
	clone->file.size = file.size;
	off64_t position = ftello64(source);
	if (position < 0 || fseeko64(clone->file.file, position, SEEK_SET) != 0)
		throw std::runtime_error("Failed to reopen file in StdBinaryFile copy constructor");
	return clone;
}

uint64_t FileInputOutputStreamImplStd::Read(uint8_t* buffer, uint32_t length) {
	if (length == 0)
		return 0;
	if (!file.file || fread(buffer, length, 1, file.file) != 1) {
		std::ostringstream message;
		message << "Unable to read " << length << " bytes from " << file.path;
		Fail(message);
	}
	return length;
}

uint64_t FileInputOutputStreamImplStd::AvailableBytes() {
	uint64_t size = Size();
	uint64_t position = Position();
	return position < size ? size - position : 0;
}

void FileInputOutputStreamImplStd::Flush() {
	if (fflush(OpenFile()) != 0) {
		std::ostringstream message;
		message << "Unable to flush " << file.path;
		Fail(message);
	}
}

uint64_t FileInputOutputStreamImplStd::Write(const uint8_t* buffer, uint32_t length) {
	if (length == 0)
		return 0;
	if (!file.file || file.mode == Mode::Read || fwrite(buffer, length, 1, file.file) != 1) {
		std::ostringstream message;
		message << "Unable to write " << length << " bytes to " << file.path;
		Fail(message);
	}
	return length;
}

void FileInputOutputStreamImplStd::Seek(int64_t offset, int32_t origin) {
	if (fseeko64(OpenFile(), offset, origin) != 0) {
		std::ostringstream message;
		message << "Unable to seek to position " << offset << " using method " << origin << " on " << file.path;
		Fail(message);
	}
}

uint64_t FileInputOutputStreamImplStd::Position() {
	off64_t position = ftello64(OpenFile());
	if (position < 0) {
		std::ostringstream message;
		message << "Unable to get the position in " << file.path;
		Fail(message);
	}
	return static_cast<uint64_t>(position);
}

uint64_t FileInputOutputStreamImplStd::Size() {
	FILE* f = OpenFile();
	off64_t position = ftello64(f);
	off64_t end = -1;
	if (position >= 0 && fseeko64(f, 0, SEEK_END) == 0)
		end = ftello64(f);
	if (end < 0 || fseeko64(f, position, SEEK_SET) != 0) {
		std::ostringstream message;
		message << "Unable to get the size of " << file.path;
		Fail(message);
	}
	file.size = end;
	return static_cast<uint64_t>(end);
}

int64_t FileInputOutputStreamImplStd::UnixModifiedTime() {
	struct stat64 status;
	if (fstat64(fileno(OpenFile()), &status) != 0)
		throw std::runtime_error("Unable to get file modification time of " + file.path);
	return status.st_mtime;
}

namespace Util {

std::string PathOfOpenFile(FILE* file) {
	if (!file)
		return {};
	char link[64];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fileno(file));
	char buffer[4096];
	ssize_t length = readlink(link, buffer, sizeof(buffer));
	if (length <= 0)
		return {};
	return std::string(buffer, static_cast<size_t>(length));
}

} // namespace Util

} // namespace IO
