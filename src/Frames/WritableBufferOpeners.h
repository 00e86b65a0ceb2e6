#pragma once

#include "Frames/WritableBufferOpener.h"

#include <span>
#include <string_view>

namespace Frames {

// The two writable-buffer openers of the Frames module: each chooses its writer by the path's
// extension, ASCII case ignored, as the application's IO module resolves the path (prefixes
// such as "user:/" or "setup:/" select the file system). An IO::Filesystem::Error on the way, or
// no IO module, makes CanWrite false; other errors pass to the caller. Any thread.
class ExtensionWritableBufferOpener : public WritableBufferOpener {
public:
	bool CanWrite(std::string_view path) const override;

protected:
	// The extensions this opener writes (with the dot), tried in order.
	virtual std::span<const std::string_view> Extensions() const = 0;
};

// Writes QMB capture files (".QMB").
class QMBWritableBufferOpener final : public ExtensionWritableBufferOpener {
public:
	std::string TypeString() const override { return "QMB"; }
	std::shared_ptr<WritableBuffer> Open(std::string_view path) const override;

protected:
	std::span<const std::string_view> Extensions() const override {
		static constexpr std::string_view extensions[] = {".QMB"};
		return extensions;
	}
};

// Writes MDF4 capture files (".mf4", then ".mdf").
class MDFWritableBufferOpener final : public ExtensionWritableBufferOpener {
public:
	std::string TypeString() const override { return "MDF"; }
	std::shared_ptr<WritableBuffer> Open(std::string_view path) const override;

protected:
	std::span<const std::string_view> Extensions() const override {
		static constexpr std::string_view extensions[] = {".mf4", ".mdf"};
		return extensions;
	}
};

// Whether the extension of the path, resolved through the application's IO module, equals one
// of the extensions (ASCII case ignored); false on IO::Filesystem::Error or without IO module.
bool PathHasExtension(Core::Application* app, std::string_view path, std::span<const std::string_view> extensions);

} // namespace Frames
