#pragma once

// Reading the central directory of a zip archive through minizip; shared by the zip file
// system and its entry stream.

#include <minizip/unzip.h>

#include <string>
#include <string_view>

namespace IO::ZipArchive {

// An open archive, closed with the object.
class Handle {
public:
	explicit Handle(const std::string& path) : file(unzOpen64(path.c_str())) {}
	Handle(const Handle&) = delete;
	Handle& operator=(const Handle&) = delete;
	~Handle() {
		if (file)
			unzClose(file);
	}
	unzFile get() const noexcept { return file; }
	unzFile release() noexcept {
		unzFile f = file;
		file = nullptr;
		return f;
	}
	explicit operator bool() const noexcept { return file != nullptr; }

private:
	unzFile file;
};

struct Entry {
	std::string name; // as stored
	unz_file_info64 info{};

	bool IsDirectory() const;
	// The name with "\" read as "/".
	std::string Normalized() const;
};

// Reads the current entry; false on a library error.
bool Current(unzFile file, Entry& entry);

// Calls visit(entry) for every entry in archive order until it returns false.
template <typename Visit>
void ForEach(unzFile file, Visit&& visit) {
	Entry entry;
	for (int r = unzGoToFirstFile(file); r == UNZ_OK; r = unzGoToNextFile(file)) {
		if (!Current(file, entry) || !visit(entry))
			return;
	}
}

// Makes the entry whose normalized name is exactly `name` the current one.
bool Locate(unzFile file, std::string_view name, Entry& entry);

} // namespace IO::ZipArchive
