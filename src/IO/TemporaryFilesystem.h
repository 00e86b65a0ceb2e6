#pragma once

#include <filesystem>

#include "IO/ChrootFilesystem.h"

namespace IO {

// A rooted file system over a new directory of its own in the system's temporary directory;
// the directory and everything in it are removed when the file system is destroyed.
class TemporaryFilesystem : public ChrootFilesystem {
public:
	// Fails with the standard library's file-system error when the directory cannot be made.
	static std::shared_ptr<TemporaryFilesystem> New();
	~TemporaryFilesystem() override;

private:
	explicit TemporaryFilesystem(std::filesystem::path directory);

	std::filesystem::path directory;
};

} // namespace IO
