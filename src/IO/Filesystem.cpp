#include "IO/Filesystem.h"

#include "Core/Numeric.h"

namespace IO {

void Filesystem::Watch() {
	throw Error("Watch not implemented");
}

std::vector<std::string> Filesystem::GetExtendedFileAttributeKeys() {
	throw Error("GetExtendedFileAttributeKeys not implemented");
}

std::vector<std::string> Filesystem::GetExtendedFileAttributeKeys(std::string_view) {
	throw Error("GetExtendedFileAttributeKeys not implemented");
}

Core::Numeric Filesystem::GetNumericAttribute(std::string_view, std::string_view) {
	throw Error("GetNumericAttribute not implemented");
}

std::string Filesystem::GetStringAttribute(std::string_view, std::string_view) {
	throw Error("GetStringAttribute not implemented");
}

void Filesystem::SetNumericAttribute(std::string_view, std::string_view, const Core::Numeric&) {
	throw Error("SetNumericAttribute not implemented");
}

void Filesystem::SetStringAttribute(std::string_view, std::string_view, std::string_view) {
	throw Error("SetStringAttribute not implemented");
}

} // namespace IO
