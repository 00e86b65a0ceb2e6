#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "IO/MemoryMappedFile.h"

namespace IO {

class MemoryMappedFileImpl : public MemoryMappedFile {
public:
	// One mapped region; unmapped when the last view of it goes.
	struct Mapping {
		std::shared_ptr<MemoryMappedFileImpl> owner;
		void* address = nullptr;
		uint64_t length = 0;

		Mapping(std::shared_ptr<MemoryMappedFileImpl> owner, void* address, uint64_t length)
		    : owner(std::move(owner)), address(address), length(length) {}
		Mapping(const Mapping&) = delete;
		Mapping& operator=(const Mapping&) = delete;
		~Mapping();
	};

	// Opens at once: read-only ("rb"), or for writing ("a+b": created when missing, never
	// truncated on open). A writable file given a size is set to that length.
	MemoryMappedFileImpl(std::string_view path, bool writable, std::optional<uint64_t> size);
	MemoryMappedFileImpl(const MemoryMappedFileImpl&) = delete;
	MemoryMappedFileImpl& operator=(const MemoryMappedFileImpl&) = delete;
	~MemoryMappedFileImpl() override;

	bool IsClosed() override { return file == nullptr; }
	void Close() override;
	// Opens the same file again; a writable clone never changes the file's length.
	std::unique_ptr<Stream> Clone() override;
	int64_t UnixModifiedTime() override;
	std::string FilePath() override;
	uint64_t Size() override;
	Core::BytesView GetView(uint64_t offset, uint64_t size) override;

	// The open descriptor, -1 when closed.
	int Descriptor() const noexcept { return descriptor; }

private:
	void CheckOpen() const;

	bool writable = false;
	std::string path;
	int64_t size = 0;
	FILE* file = nullptr;
	int descriptor = -1;
};

} // namespace IO
