#include "Frames/BufferOpeners.h"

#include "Core/Application.h"
#include "Frames/ASCBuffer.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/PCAPBuffer.h"
#include "Frames/PCAPNGBuffer.h"
#include "Frames/WritableBufferOpeners.h"

TARQO_FRAMES_BUILTIN(PCAPBufferOpener, std::make_shared<Frames::PCAPBufferOpener>())
TARQO_FRAMES_BUILTIN(PCAPNGBufferOpener, std::make_shared<Frames::PCAPNGBufferOpener>())
TARQO_FRAMES_BUILTIN(ASCBufferOpener, std::make_shared<Frames::ASCBufferOpener>())
TARQO_FRAMES_BUILTIN(QMBBufferOpener, std::make_shared<Frames::QMBBufferOpener>())

namespace Frames {

bool FileExtensionBufferOpener::CanOpen(std::string_view path) const {
	std::shared_ptr<Core::Application> app;
	try {
		app = LockApplication();
	} catch (const UninitializedException&) {
		return false; // no application, so no IO module
	}
	const std::string_view extensions[] = {dottedExtension};
	return PathHasExtension(app.get(), path, extensions);
}

std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> PCAPBufferOpener::Open(std::string_view path) const {
	return PCAPBuffer::Open(LockApplication().get(), path, chunkSize);
}

std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> PCAPNGBufferOpener::Open(std::string_view path) const {
	return PCAPNGBuffer::Open(LockApplication().get(), path, chunkSize);
}

std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> ASCBufferOpener::Open(std::string_view path) const {
	return ASCBuffer::Open(LockApplication().get(), path, chunkSize);
}

std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> QMBBufferOpener::Open(std::string_view path) const {
	return Builtin::OpenQMBBuffer(LockApplication().get(), path, chunkSize);
}

} // namespace Frames
