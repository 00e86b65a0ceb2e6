#pragma once

#include <rapidjson/schema.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace Core {
class TaskInterface;
template <typename T>
class Task;
}

namespace IO {
class Filesystem;
}

namespace IO::RapidJSON {

// Compiled JSON schemas under string ids, and the provider RapidJSON asks when a schema refers
// to another document. Schemas are loaded from a folder tree by a task; lookups of a schema that
// is still loading wait for it. A schema's references to others of the same load resolve
// whatever the order of the files; a cycle of references is reported and resolves one link to
// nothing instead of waiting forever. Loading uses a bounded number of threads.
class SchemaStore : public rapidjson::IRemoteSchemaDocumentProvider, public std::enable_shared_from_this<SchemaStore> {
public:
	static std::shared_ptr<SchemaStore> New();
	~SchemaStore() override;

	// A task (not started) that loads every file below the folder; each is published under the
	// prefix, "/" and its path relative to the folder. The result is the number of schemas
	// published. The file system must outlive the task's run.
	std::shared_ptr<Core::Task<int>> LoadSchemasFromFolder(const std::string& idPrefix, Filesystem* fs, const std::string& folder);

	// The schema published under the id (the text up to a "#" or the end; the length is not
	// used), waiting while it loads; null when unknown or when it failed to load.
	const rapidjson::SchemaDocument* GetRemoteDocument(const char* uri, rapidjson::SizeType length) override;

private:
	struct Entry;
	struct Load;

	SchemaStore() = default;
	int RunLoad(Core::TaskInterface* task, const std::string& idPrefix, Filesystem* fs, const std::string& folder);
	// Compiles a claimed entry on the calling thread and publishes it.
	void Compile(const std::shared_ptr<Entry>& entry);
	void Publish(const std::shared_ptr<Entry>& entry, std::unique_ptr<rapidjson::SchemaDocument> document);
	// True when waiting for the entry would close a cycle of threads waiting for each other.
	bool WouldDeadlock(const Entry& entry, std::thread::id self) const;

	std::mutex mutex;
	std::condition_variable published;
	std::unordered_map<std::string, std::shared_ptr<Entry>> entries;
	std::unordered_map<std::thread::id, const Entry*> waiting; // who waits for which entry
};

} // namespace IO::RapidJSON
