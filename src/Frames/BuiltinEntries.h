#pragma once
// The rows of the Frames module's built-in registration table (Frames/BuiltinEntries.def) and
// the hooks through which later units fill placeholder rows and the module's writers.

#include <cstdint>
#include <memory>
#include <string_view>

namespace Core {
class Application;
class ResolverObject;
template <typename T>
class Task;
} // namespace Core

namespace Frames {

class Buffer;
class BufferSource;
class ModuleImpl;
class WritableBuffer;

namespace Builtin {

enum class Kind { BufferOpener, WritableBufferOpener, SourceFinder, FileSourceFinder };

using Factory = std::shared_ptr<Core::ResolverObject> (*)(ModuleImpl& module);

struct Row {
	Kind kind;
	const char* className;
	const char* id;
	Factory make;
};

// The factory of each row: a new, uninitialised object of the row's class, or null while the
// class is not part of the program (a placeholder row, skipped by Initialize). A factory may use
// the module (the file finder takes its BufferOpenerSnapshotFunction).
#define FRAMES_BUILTIN(kind, cls, id) std::shared_ptr<Core::ResolverObject> New##cls(ModuleImpl& module);
#include "Frames/BuiltinEntries.def"
#undef FRAMES_BUILTIN

// The table, top to bottom.
extern const Row Rows[];
extern const std::size_t RowCount;

// The writers behind the two writable-buffer openers (QMBWritableBuffer::Open and
// MDFWritableBuffer::Open of the capture writers) and the replay source behind
// NewSourceFromBuffer (BufferSourceImpl). Until their units define them, the weak defaults
// throw std::runtime_error naming what is missing.
std::shared_ptr<WritableBuffer> OpenQMBWritableBuffer(Core::Application* app, std::string_view path);
std::shared_ptr<WritableBuffer> OpenMDFWritableBuffer(Core::Application* app, std::string_view path);
std::shared_ptr<BufferSource> NewBufferSource(std::shared_ptr<Buffer> buffer);
// The task of the QMB buffer opener (QMBBuffer::Open of the QMB reader). Until its unit defines
// it, the weak default returns a task that fails with std::runtime_error naming what is missing.
std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> OpenQMBBuffer(Core::Application* app, std::string_view path,
                                                                   uint64_t chunkSize);

} // namespace Builtin
} // namespace Frames

// Fills the row of `cls` (at global scope, in the unit of the class): the factory makes the
// object with `expression`, in which `module` names the Frames::ModuleImpl, e.g.
//     TARQO_FRAMES_BUILTIN(PCAPBufferOpener, std::make_shared<Frames::PCAPBufferOpener>())
#define TARQO_FRAMES_BUILTIN(cls, expression)                                                                        \
	std::shared_ptr<Core::ResolverObject> Frames::Builtin::New##cls([[maybe_unused]] Frames::ModuleImpl& module) { \
		return expression;                                                                                          \
	}
