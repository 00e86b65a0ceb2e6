#pragma once

#include "Core/Module.h"
#include "Core/Task.h"

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace Frames {

class Buffer;
class BufferOpener;
class BufferSource;
class Source;
class SourceFinder;
class WritableBuffer;
class WritableBufferOpener;

// Represents the generic basis of frame modules: the module "Frames", the registry through
// which captures are opened as buffers, writers chosen for output files, buffers turned into
// replay sources and frame sources found. Three ordered registries (source finders, buffer
// openers, writable-buffer openers) answer every request in registration order; they only grow.
// Any thread may call the module.
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Module); }
	const void* GetMostDerived() const override { return this; }

	virtual void AddSourceFinder(std::shared_ptr<SourceFinder> finder) = 0;
	// Every finder's Discover, concatenated in registration order.
	virtual std::vector<std::shared_ptr<Source>> DiscoverAllSources() = 0;
	// For every finder whose IsHandlerFor(description) is true, its Find(description),
	// concatenated in registration order.
	virtual std::vector<std::shared_ptr<Source>> FindSourceByDescription(const std::string& description) = 0;
	virtual void AddBufferOpener(std::shared_ptr<BufferOpener> opener) = 0;
	// Open(path) of the first opener whose CanOpen(path) is true; std::runtime_error
	// "No way to open " + path when none is.
	virtual std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> OpenBuffer(std::string_view path) = 0;
	virtual bool CanOpenBuffer(std::string_view path) = 0;
	// A new replay source over the buffer, neither initialised nor linked.
	virtual std::shared_ptr<BufferSource> NewSourceFromBuffer(std::shared_ptr<Buffer> buffer) = 0;
	virtual void AddWritableBufferOpener(std::shared_ptr<WritableBufferOpener> opener) = 0;
	// Open(path) of the first writable-buffer opener whose CanWrite(path) is true;
	// std::runtime_error "No way to write " + path when none is.
	virtual std::shared_ptr<WritableBuffer> OpenWritableBuffer(std::string_view path) = 0;
	virtual bool CanWriteBuffer(std::string_view path) = 0;
};

} // namespace Frames
