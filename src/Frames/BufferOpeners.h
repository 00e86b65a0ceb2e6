#pragma once

#include "Frames/BufferOpener.h"

#include <string>
#include <string_view>

namespace Frames {

// A buffer opener that recognises its format by the file extension alone: CanOpen resolves the
// path through the application's IO module ("builtin:/", "user:/", "setup:/" select those file
// systems) and compares the extension with its own, ASCII letters in any case. The file is not
// opened, nor need it exist; a file-system error on the way answers false. Open only makes the
// task that reads the file. Holds two fixed strings: any thread.
class FileExtensionBufferOpener : public BufferOpener {
public:
	explicit FileExtensionBufferOpener(std::string extension)
	    : dottedExtension("." + extension), extension(std::move(extension)) {}

	std::string TypeString() const override { return extension; }
	bool CanOpen(std::string_view path) const override;

	// The chunk size of every buffer the built-in openers make.
	static constexpr uint64_t chunkSize = 100000;

private:
	const std::string dottedExtension;
	const std::string extension;
};

// .pcap: classic packet-capture files of Ethernet links.
class PCAPBufferOpener final : public FileExtensionBufferOpener {
public:
	PCAPBufferOpener() : FileExtensionBufferOpener("PCAP") {}
	std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> Open(std::string_view path) const override;
};

// .pcapng: pcapng capture files, one network per interface.
class PCAPNGBufferOpener final : public FileExtensionBufferOpener {
public:
	PCAPNGBufferOpener() : FileExtensionBufferOpener("PCAPNG") {}
	std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> Open(std::string_view path) const override;
};

// .asc: CAN, CAN FD and Ethernet text logs.
class ASCBufferOpener final : public FileExtensionBufferOpener {
public:
	ASCBufferOpener() : FileExtensionBufferOpener("ASC") {}
	std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> Open(std::string_view path) const override;
};

// .qmb: the device logger's binary captures. Its task fails while the QMB reader is not part of
// the program.
class QMBBufferOpener final : public FileExtensionBufferOpener {
public:
	QMBBufferOpener() : FileExtensionBufferOpener("QMB") {}
	std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> Open(std::string_view path) const override;
};

} // namespace Frames
