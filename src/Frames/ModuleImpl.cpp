#include "Frames/ModuleImpl.h"

#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Frames/BlockingLock.h"
#include "Frames/BufferOpener.h"
#include "Frames/BufferSource.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/SourceFinder.h"
#include "Frames/WritableBuffer.h"
#include "Frames/WritableBufferOpener.h"
#include "IO/Module.h"

#include <stdexcept>
#include <string>

TARQO_MODULE_CREATOR(Frames)

namespace Frames {

namespace {

std::unique_lock<std::mutex> Lock(std::mutex& mutex) { return LockBlocking(mutex); }

template <typename T>
std::vector<std::shared_ptr<T>> Snapshot(std::mutex& mutex, const std::vector<std::shared_ptr<T>>& list) {
	auto lock = Lock(mutex);
	return list;
}

template <typename T>
std::shared_ptr<T> As(const std::shared_ptr<Core::ResolverObject>& object, const Builtin::Row& row, const char* what) {
	auto typed = std::dynamic_pointer_cast<T>(object);
	if (!typed)
		throw std::logic_error(std::string("Built-in entry ") + row.className + " is not a " + what);
	return typed;
}

} // namespace

ModuleImpl::ModuleImpl() = default;

ModuleImpl::~ModuleImpl() {
	ReleaseCallbacks();
}

void ModuleImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                            const Core::Serialization::CreationParameters& params) {
	// Fails for a module initialised before, before any registry is touched.
	Module::Initialize(app, id, uuid, params);
	{
		auto lock = Lock(sourceFinderMutex);
		sourceFinders.clear();
	}
	{
		auto lock = Lock(bufferOpenerMutex);
		bufferOpeners.clear();
	}
	{
		auto lock = Lock(writableBufferOpenerMutex);
		writableBufferOpeners.clear();
	}

	for (std::size_t i = 0; i < Builtin::RowCount; ++i) {
		const Builtin::Row& row = Builtin::Rows[i];
		if (row.kind == Builtin::Kind::FileSourceFinder) {
			auto manager = app ? app->GetModuleManager() : nullptr;
			if (!manager || !std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO")))
				throw std::runtime_error("The Frames module needs the IO module");
		}
		auto object = row.make(*this);
		if (!object)
			continue; // a placeholder row: its class is not part of the program
		const auto creation = Core::Serialization::CreationParameters::Default();
		switch (row.kind) {
		case Builtin::Kind::BufferOpener:
			object->Initialize(app, row.id, std::nullopt, creation);
			LinkChild(object);
			AddBufferOpener(As<BufferOpener>(object, row, "BufferOpener"));
			break;
		case Builtin::Kind::WritableBufferOpener:
			object->Initialize(app, row.id, std::nullopt, creation);
			LinkChild(object);
			AddWritableBufferOpener(As<WritableBufferOpener>(object, row, "WritableBufferOpener"));
			break;
		case Builtin::Kind::SourceFinder:
			object->Initialize(app, row.id, std::nullopt, creation);
			LinkChild(object);
			AddSourceFinder(As<SourceFinder>(object, row, "SourceFinder"));
			break;
		case Builtin::Kind::FileSourceFinder:
			LinkChild(object);
			object->Initialize(app, row.id, std::nullopt, creation);
			AddSourceFinder(As<SourceFinder>(object, row, "SourceFinder"));
			break;
		}
	}
}

void ModuleImpl::AddSourceFinder(std::shared_ptr<SourceFinder> finder) {
	auto lock = Lock(sourceFinderMutex);
	sourceFinders.push_back(std::move(finder));
}

std::vector<std::shared_ptr<Source>> ModuleImpl::DiscoverAllSources() {
	std::vector<std::shared_ptr<Source>> result;
	auto lock = Lock(sourceFinderMutex);
	for (const auto& finder : sourceFinders) {
		if (!finder)
			continue;
		auto found = finder->Discover();
		result.insert(result.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
	}
	return result;
}

std::vector<std::shared_ptr<Source>> ModuleImpl::FindSourceByDescription(const std::string& description) {
	std::vector<std::shared_ptr<Source>> result;
	auto lock = Lock(sourceFinderMutex);
	for (const auto& finder : sourceFinders) {
		if (!finder || !finder->IsHandlerFor(description))
			continue;
		auto found = finder->Find(description);
		result.insert(result.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
	}
	return result;
}

void ModuleImpl::AddBufferOpener(std::shared_ptr<BufferOpener> opener) {
	auto lock = Lock(bufferOpenerMutex);
	bufferOpeners.push_back(std::move(opener));
}

std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> ModuleImpl::OpenBuffer(std::string_view path) {
	std::shared_ptr<BufferOpener> chosen;
	{
		auto lock = Lock(bufferOpenerMutex);
		for (const auto& opener : bufferOpeners)
			if (opener && opener->CanOpen(path)) {
				chosen = opener;
				break;
			}
	}
	if (!chosen)
		throw std::runtime_error("No way to open " + std::string(path));
	return chosen->Open(path);
}

bool ModuleImpl::CanOpenBuffer(std::string_view path) {
	auto lock = Lock(bufferOpenerMutex);
	for (const auto& opener : bufferOpeners)
		if (opener && opener->CanOpen(path))
			return true;
	return false;
}

std::shared_ptr<BufferSource> ModuleImpl::NewSourceFromBuffer(std::shared_ptr<Buffer> buffer) {
	return Builtin::NewBufferSource(std::move(buffer));
}

void ModuleImpl::AddWritableBufferOpener(std::shared_ptr<WritableBufferOpener> opener) {
	auto lock = Lock(writableBufferOpenerMutex);
	writableBufferOpeners.push_back(std::move(opener));
}

std::shared_ptr<WritableBuffer> ModuleImpl::OpenWritableBuffer(std::string_view path) {
	std::shared_ptr<WritableBufferOpener> chosen;
	{
		auto lock = Lock(writableBufferOpenerMutex);
		for (const auto& opener : writableBufferOpeners)
			if (opener && opener->CanWrite(path)) {
				chosen = opener;
				break;
			}
	}
	if (!chosen)
		throw std::runtime_error("No way to write " + std::string(path));
	return chosen->Open(path);
}

bool ModuleImpl::CanWriteBuffer(std::string_view path) {
	auto lock = Lock(writableBufferOpenerMutex);
	for (const auto& opener : writableBufferOpeners)
		if (opener && opener->CanWrite(path))
			return true;
	return false;
}

std::vector<std::shared_ptr<SourceFinder>> ModuleImpl::SourceFinders() const {
	return Snapshot(sourceFinderMutex, sourceFinders);
}

std::vector<std::shared_ptr<BufferOpener>> ModuleImpl::BufferOpeners() const {
	return Snapshot(bufferOpenerMutex, bufferOpeners);
}

std::vector<std::shared_ptr<WritableBufferOpener>> ModuleImpl::WritableBufferOpeners() const {
	return Snapshot(writableBufferOpenerMutex, writableBufferOpeners);
}

std::function<std::vector<std::shared_ptr<BufferOpener>>()> ModuleImpl::BufferOpenerSnapshotFunction() const {
	std::weak_ptr<const Core::Object> weak = weak_from_this();
	return [weak]() -> std::vector<std::shared_ptr<BufferOpener>> {
		auto object = weak.lock();
		if (!object)
			return {};
		return static_cast<const ModuleImpl&>(*object).BufferOpeners();
	};
}

} // namespace Frames
