#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Core {
class BytesView;
class TaskInterface;
}

namespace IO {

class Filesystem;
class InputStream;
class Module;

namespace Util {

// The path the operating system reports for the descriptor of an open file; empty when it
// cannot be read.
std::string PathOfOpenFile(FILE* file);

// Reads exactly numBytes bytes in chunks of 4096, reporting progress to the task when given.
// A short read is asked again for the rest; a stream that delivers nothing fails with
// Filesystem::Error, so no part of the buffer is left unfilled.
void BytesFromInputStream(InputStream& in, uint8_t* buffer, uint64_t numBytes, Core::TaskInterface* progress = nullptr);
Core::BytesView BytesFromInputStream(InputStream& in, uint64_t numBytes, Core::TaskInterface* progress = nullptr);
// Reads numBytes bytes as BytesFromInputStream does, progress included, and drops them.
void SkipInputStream(InputStream& in, uint64_t numBytes, Core::TaskInterface* progress = nullptr);
Core::BytesView AllBytesFromInputStream(InputStream& in, Core::TaskInterface* progress = nullptr);

// The whole file: a memory mapping when the file system can map it, else read into memory.
Core::BytesView LoadFile(Filesystem& fs, std::string_view fsPath, Core::TaskInterface* progress = nullptr, bool noMemoryMap = false);
// The same for a path the IO module resolves ("builtin:/", "user:/", "setup:/" or the OS's).
Core::BytesView LoadFile(Module& io, std::string_view path, Core::TaskInterface* progress = nullptr, bool noMemoryMap = false);

// Copies a file of any size between two file systems, in pieces; the destination is flushed and
// closed before returning, so a failed write is reported. Copying a file onto itself fails.
void CopyFileFromFilesystems(Filesystem& srcFs, std::string_view srcPath, Filesystem& destFs, std::string_view destPath);

} // namespace Util
} // namespace IO
