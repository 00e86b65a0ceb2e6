#include "Frames/WritableBufferOpeners.h"

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/WritableBuffer.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"

#include <algorithm>
#include <cctype>

TARQO_FRAMES_BUILTIN(QMBWritableBufferOpener, std::make_shared<Frames::QMBWritableBufferOpener>())
TARQO_FRAMES_BUILTIN(MDFWritableBufferOpener, std::make_shared<Frames::MDFWritableBufferOpener>())

namespace Frames {

namespace {

bool EqualsIgnoringASCIICase(std::string_view a, std::string_view b) {
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
		       auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
		       return lower(x) == lower(y);
	       });
}

std::shared_ptr<IO::Module> IOModuleOf(Core::Application* app) {
	if (!app)
		return nullptr;
	auto manager = app->GetModuleManager();
	if (!manager)
		return nullptr;
	return std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO"));
}

} // namespace

bool PathHasExtension(Core::Application* app, std::string_view path, std::span<const std::string_view> extensions) {
	auto io = IOModuleOf(app);
	if (!io)
		return false;
	try {
		auto [filesystem, inner] = io->ResolveFilesystemPath(path);
		if (!filesystem)
			return false;
		const std::string extension = filesystem->GetExtensionOfPath(inner);
		return std::any_of(extensions.begin(), extensions.end(),
		                   [&](std::string_view wanted) { return EqualsIgnoringASCIICase(extension, wanted); });
	} catch (const IO::Filesystem::Error&) {
		return false;
	}
}

bool ExtensionWritableBufferOpener::CanWrite(std::string_view path) const {
	std::shared_ptr<Core::Application> app;
	try {
		app = LockApplication();
	} catch (const UninitializedException&) {
		return false; // no application, so no IO module
	}
	return PathHasExtension(app.get(), path, Extensions());
}

std::shared_ptr<WritableBuffer> QMBWritableBufferOpener::Open(std::string_view path) const {
	auto app = LockApplication();
	return Builtin::OpenQMBWritableBuffer(app.get(), path);
}

std::shared_ptr<WritableBuffer> MDFWritableBufferOpener::Open(std::string_view path) const {
	auto app = LockApplication();
	return Builtin::OpenMDFWritableBuffer(app.get(), path);
}

} // namespace Frames
