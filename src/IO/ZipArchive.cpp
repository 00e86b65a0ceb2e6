#include "IO/ZipArchive.h"

#include <sys/stat.h>

namespace IO::ZipArchive {

bool Entry::IsDirectory() const {
	if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
		return true;
	if (info.external_fa & 0x10) // MS-DOS directory attribute
		return true;
	return ((info.external_fa >> 16) & S_IFMT) == S_IFDIR;
}

std::string Entry::Normalized() const {
	std::string normalized = name;
	for (char& c : normalized)
		if (c == '\\')
			c = '/';
	return normalized;
}

bool Current(unzFile file, Entry& entry) {
	if (unzGetCurrentFileInfo64(file, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
		return false;
	entry.name.assign(entry.info.size_filename, '\0');
	return unzGetCurrentFileInfo64(file, &entry.info, entry.name.data(), static_cast<uLong>(entry.name.size()), nullptr, 0, nullptr, 0) == UNZ_OK;
}

bool Locate(unzFile file, std::string_view name, Entry& entry) {
	bool found = false;
	ForEach(file, [&](const Entry& candidate) {
		found = candidate.Normalized() == name;
		if (found)
			entry = candidate;
		return !found;
	});
	return found;
}

} // namespace IO::ZipArchive
