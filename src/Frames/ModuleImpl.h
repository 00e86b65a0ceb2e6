#pragma once

#include "Core/Callback.h"
#include "Frames/Module.h"

#include <functional>
#include <mutex>

namespace Frames {

// The Frames module (Part 24.108). Each registry has its own plain mutex. Lock order: the
// source-finder lock before the buffer-opener lock (the file finder's opener snapshot takes the
// latter while DiscoverAllSources or FindSourceByDescription hold the former). Open of an opener
// runs after its lock is released; the finders, CanOpen and CanWrite run under their lock. A
// thread that has to wait for a lock gives up the interpreter meanwhile (Core::BlockingSection).
class ModuleImpl : public Module, public Core::CallbackOwner {
public:
	ModuleImpl();
	~ModuleImpl() override;

	SerializeResult Serialize() const override { return {}; }

	// The base initialisation (which fails for a module initialised before, touching nothing),
	// then the built-in registrations of Frames/BuiltinEntries.def in table order.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;

	void AddSourceFinder(std::shared_ptr<SourceFinder> finder) override;
	std::vector<std::shared_ptr<Source>> DiscoverAllSources() override;
	std::vector<std::shared_ptr<Source>> FindSourceByDescription(const std::string& description) override;
	void AddBufferOpener(std::shared_ptr<BufferOpener> opener) override;
	std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> OpenBuffer(std::string_view path) override;
	bool CanOpenBuffer(std::string_view path) override;
	std::shared_ptr<BufferSource> NewSourceFromBuffer(std::shared_ptr<Buffer> buffer) override;
	void AddWritableBufferOpener(std::shared_ptr<WritableBufferOpener> opener) override;
	std::shared_ptr<WritableBuffer> OpenWritableBuffer(std::string_view path) override;
	bool CanWriteBuffer(std::string_view path) override;

	// Snapshots of the registries, in registration order.
	std::vector<std::shared_ptr<SourceFinder>> SourceFinders() const;
	std::vector<std::shared_ptr<BufferOpener>> BufferOpeners() const;
	std::vector<std::shared_ptr<WritableBufferOpener>> WritableBufferOpeners() const;

	// The function the file finder gets: a snapshot of the buffer openers registered at the time
	// of each call (empty once the module is gone).
	std::function<std::vector<std::shared_ptr<BufferOpener>>()> BufferOpenerSnapshotFunction() const;

private:
	mutable std::mutex sourceFinderMutex;
	std::vector<std::shared_ptr<SourceFinder>> sourceFinders;
	mutable std::mutex bufferOpenerMutex;
	std::vector<std::shared_ptr<BufferOpener>> bufferOpeners;
	mutable std::mutex writableBufferOpenerMutex;
	std::vector<std::shared_ptr<WritableBufferOpener>> writableBufferOpeners;
};

} // namespace Frames
