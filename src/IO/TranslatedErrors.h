#pragma once

#include <filesystem>

#include "IO/Filesystem.h"

namespace IO {

// Runs an operation, turning the standard library's file-system errors into Filesystem::Error
// with the same text.
template <typename F>
auto Translated(F&& operation) -> decltype(operation()) {
	try {
		return operation();
	} catch (const std::filesystem::filesystem_error& e) {
		throw Filesystem::Error(e.what());
	}
}

} // namespace IO
