#include "IO/RapidJSON/SchemaStore.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <vector>

#include "Core/BytesView.h"
#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"
#include "Core/Task.h"
#include "IO/Filesystem.h"
#include "IO/RapidJSON/RapidJSON.h"
#include "IO/Util/Util.h"

namespace IO::RapidJSON {

namespace {

constexpr unsigned maximumLoadThreads = 8;

// Ids of the schemas the calling thread is compiling, innermost last.
thread_local std::vector<const std::string*> compiling;

struct CompilingScope {
	explicit CompilingScope(const std::string& id) { compiling.push_back(&id); }
	~CompilingScope() { compiling.pop_back(); }
	CompilingScope(const CompilingScope&) = delete;
	CompilingScope& operator=(const CompilingScope&) = delete;
};

// Lookups made while compiling a schema are its references; a reference that finds nothing
// would silently drop its constraint, so it is reported.
const rapidjson::SchemaDocument* Resolved(const std::string& key, const rapidjson::SchemaDocument* document, const char* why) {
	if (!document && !compiling.empty())
		Core::Log("SchemaStore").e() << "Unresolved $ref to " << key << " in " << *compiling.back() << ": " << why;
	return document;
}

} // namespace

// One run of a folder load, shared by the threads compiling its files.
struct SchemaStore::Load {
	Core::TaskInterface* task;
	Filesystem* fs;
	uint64_t total;
	std::atomic<uint64_t> statusCounter{1};
	std::atomic<uint64_t> percent{0};
	std::atomic<int> successes{0};
	std::mutex failureMutex;
	std::exception_ptr failure; // the first error that is not a file's own

	Load(Core::TaskInterface* task_, Filesystem* fs_, uint64_t total_) : task(task_), fs(fs_), total(total_) {}
};

struct SchemaStore::Entry {
	enum class State { Pending, Compiling, Published };

	std::string id;
	std::string path;
	std::shared_ptr<Load> load; // until published
	State state = State::Pending;
	std::thread::id owner; // the thread compiling it
	std::unique_ptr<rapidjson::SchemaDocument> document;
};

std::shared_ptr<SchemaStore> SchemaStore::New() {
	return std::shared_ptr<SchemaStore>(new SchemaStore());
}

SchemaStore::~SchemaStore() = default;

std::shared_ptr<Core::Task<int>> SchemaStore::LoadSchemasFromFolder(const std::string& idPrefix, Filesystem* fs, const std::string& folder) {
	std::weak_ptr<SchemaStore> weak = weak_from_this();
	return std::make_shared<Core::Task<int>>([weak, idPrefix, fs, folder](Core::TaskInterface* task) {
		std::shared_ptr<SchemaStore> store = weak.lock();
		if (!store)
			throw std::runtime_error("Cannot run task for schema store that no longer exists");
		return store->RunLoad(task, idPrefix, fs, folder);
	});
}

int SchemaStore::RunLoad(Core::TaskInterface* task, const std::string& idPrefix, Filesystem* fs, const std::string& folder) {
	if (task) {
		task->SetProgress(0.0f);
		task->SetStatus("Enumerating schemas");
	}
	std::vector<std::string> files;
	std::function<void(const std::string&)> walk = [&](const std::string& directory) {
		for (const std::string& path : fs->EnumerateDirectory(directory)) {
			if (fs->DirectoryExists(path))
				walk(path);
			else
				files.push_back(path);
		}
	};
	walk(folder);
	if (files.empty())
		return 0;

	auto load = std::make_shared<Load>(task, fs, files.size());
	std::vector<std::pair<std::string, std::string>> named; // id, path
	for (const std::string& path : files) {
		std::string id = idPrefix + "/" + fs->RelativePath(folder, path);
		std::replace(id.begin(), id.end(), '\\', '/');
		named.emplace_back(std::move(id), path);
	}
	// Every id is known before any file compiles, so references resolve whatever the order.
	std::vector<std::shared_ptr<Entry>> mine;
	std::vector<std::pair<std::string, std::string>> skipped;
	{
		std::lock_guard lock(mutex);
		for (auto& [id, path] : named) {
			if (entries.count(id)) {
				skipped.emplace_back(id, path);
				continue;
			}
			auto entry = std::make_shared<Entry>();
			entry->id = id;
			entry->path = path;
			entry->load = load;
			entries.emplace(id, entry);
			mine.push_back(std::move(entry));
		}
	}
	for (auto& [id, path] : skipped)
		Core::Log("SchemaStore").e() << "Schema " << id << " is already loaded; " << path << " is skipped";

	std::atomic<size_t> next{0};
	auto work = [&] {
		for (size_t i; (i = next++) < mine.size();) {
			{
				std::lock_guard lock(mutex);
				if (mine[i]->state != Entry::State::Pending)
					continue;
				mine[i]->state = Entry::State::Compiling;
				mine[i]->owner = std::this_thread::get_id();
			}
			Compile(mine[i]);
		}
	};
	unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, maximumLoadThreads);
	threads = static_cast<unsigned>(std::min<size_t>(threads, mine.size()));
	std::vector<std::thread> workers;
	for (unsigned t = 1; t < threads; ++t) {
		try {
			workers.emplace_back(work);
		} catch (const std::system_error&) {
			break; // the threads there are do the work
		}
	}
	work();
	{
		Core::BlockingSection blocking;
		for (std::thread& worker : workers)
			worker.join();
	}
	if (load->failure)
		std::rethrow_exception(load->failure);
	return load->successes;
}

void SchemaStore::Compile(const std::shared_ptr<Entry>& entry) {
	std::shared_ptr<Load> load = entry->load;
	std::unique_ptr<rapidjson::SchemaDocument> document;
	try {
		Core::BytesView bytes = Util::LoadFile(*load->fs, entry->path);
		uint64_t n = load->statusCounter++;
		if (load->task)
			load->task->SetStatus("Parsing " + std::to_string(n) + " / " + std::to_string(load->total));
		std::unique_ptr<rapidjson::Document> json = Parse(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
		{
			CompilingScope scope(entry->id);
			document = std::make_unique<rapidjson::SchemaDocument>(*json, this);
		}
		uint64_t percent = load->percent += 100 / load->total;
		if (load->task)
			load->task->SetProgress(static_cast<float>(percent / 100.0));
		++load->successes;
	} catch (const std::runtime_error& e) {
		Core::Log("SchemaStore").e() << e.what() << " in " << entry->path;
	} catch (...) {
		std::lock_guard lock(load->failureMutex);
		if (!load->failure)
			load->failure = std::current_exception();
	}
	Publish(entry, std::move(document));
}

void SchemaStore::Publish(const std::shared_ptr<Entry>& entry, std::unique_ptr<rapidjson::SchemaDocument> document) {
	std::lock_guard lock(mutex);
	entry->document = std::move(document);
	entry->state = Entry::State::Published;
	entry->owner = std::thread::id();
	entry->load.reset();
	published.notify_all();
}

bool SchemaStore::WouldDeadlock(const Entry& entry, std::thread::id self) const {
	std::thread::id owner = entry.owner;
	for (size_t steps = 0; steps <= waiting.size(); ++steps) {
		if (owner == self)
			return true;
		auto waits = waiting.find(owner);
		if (waits == waiting.end() || waits->second->state != Entry::State::Compiling)
			return false;
		owner = waits->second->owner;
	}
	return false;
}

const rapidjson::SchemaDocument* SchemaStore::GetRemoteDocument(const char* uri, rapidjson::SizeType) {
	std::string key;
	for (const char* c = uri; *c && *c != '#'; ++c)
		key += *c;
	std::thread::id self = std::this_thread::get_id();
	std::unique_lock lock(mutex);
	for (;;) {
		auto found = entries.find(key);
		if (found == entries.end()) {
			lock.unlock();
			return Resolved(key, nullptr, "no such schema");
		}
		std::shared_ptr<Entry> entry = found->second;
		switch (entry->state) {
		case Entry::State::Published: {
			const rapidjson::SchemaDocument* document = entry->document.get();
			lock.unlock();
			return Resolved(key, document, "the schema failed to load");
		}
		case Entry::State::Pending:
			// Compile it here rather than wait for a thread that may be waiting for us.
			entry->state = Entry::State::Compiling;
			entry->owner = self;
			lock.unlock();
			Compile(entry);
			lock.lock();
			break;
		case Entry::State::Compiling:
			if (WouldDeadlock(*entry, self)) {
				lock.unlock();
				return Resolved(key, nullptr, "circular reference");
			}
			waiting[self] = entry.get();
			lock.unlock();
			{
				// The store's lock is never held while the interpreter is taken back.
				Core::BlockingSection blocking;
				std::unique_lock wait(mutex);
				published.wait(wait, [&] { return entry->state == Entry::State::Published; });
			}
			lock.lock();
			waiting.erase(self);
			break;
		}
	}
}

} // namespace IO::RapidJSON
