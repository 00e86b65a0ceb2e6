// The built-in registration table and the weak defaults of its factories and hooks. The linker
// prefers a unit's strong definition (TARQO_FRAMES_BUILTIN, or a plain definition of a hook) to
// the weak one here.
#include "Frames/BuiltinEntries.h"

#include "Core/ResolverObject.h"
#include "Core/Task.h"

#include <stdexcept>

namespace Frames::Builtin {

#define FRAMES_BUILTIN(kind, cls, id) \
	__attribute__((weak)) std::shared_ptr<Core::ResolverObject> New##cls(ModuleImpl&) { return nullptr; }
#include "Frames/BuiltinEntries.def"
#undef FRAMES_BUILTIN

const Row Rows[] = {
#define FRAMES_BUILTIN(kind, cls, id) {Kind::kind, #cls, id, &New##cls},
#include "Frames/BuiltinEntries.def"
#undef FRAMES_BUILTIN
};
const std::size_t RowCount = sizeof(Rows) / sizeof(Rows[0]);

__attribute__((weak)) std::shared_ptr<WritableBuffer> OpenQMBWritableBuffer(Core::Application*, std::string_view path) {
	throw std::runtime_error("Cannot write " + std::string(path) + ": the QMB writer is not part of this build");
}

__attribute__((weak)) std::shared_ptr<WritableBuffer> OpenMDFWritableBuffer(Core::Application*, std::string_view path) {
	throw std::runtime_error("Cannot write " + std::string(path) + ": the MDF4 writer is not part of this build");
}

__attribute__((weak)) std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> OpenQMBBuffer(Core::Application*, std::string_view path,
                                                                                          uint64_t) {
	return std::make_shared<Core::Task<std::shared_ptr<Buffer>>>(
	    [path = std::string(path)](Core::TaskInterface*) -> std::shared_ptr<Buffer> {
		    throw std::runtime_error("Cannot open " + path + ": the QMB reader is not part of this build");
	    });
}

__attribute__((weak)) std::shared_ptr<BufferSource> NewBufferSource(std::shared_ptr<Buffer>) {
	throw std::runtime_error("Cannot make a buffer source: buffer sources are not part of this build");
}

} // namespace Frames::Builtin
