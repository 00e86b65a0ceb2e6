#pragma once

#include "Core/ResolverExceptions.h"
#include "Core/ResolverMutex.h"
#include "Core/URI.h"
#include "Core/UUID.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace google::protobuf {
class Message;
}
namespace morvadelle::tarqo::rpc::Core {
class ObjectQuery;
}

namespace Core {

template <typename Sig>
class Callback;
class Application;
class ResolverObject;
class ResolverRootObject;
class TaskInterface;

// Resolves and provides identification handlers for application objects: the registry of
// every initialised resolver object of one application, by ID and by UUID, and the root of
// its object tree. One reader/writer lock guards the registries and every walk of the tree;
// it comes before any object's own locks.
class Resolver {
public:
	using Exception = ResolverException;
	class ObjectNotFoundException : public Exception {
	public:
		ObjectNotFoundException();
		explicit ObjectNotFoundException(std::string_view what);
	};
	class URIMatchesMultipleObjectsException : public Exception {
	public:
		explicit URIMatchesMultipleObjectsException(std::string_view what);
	};
	// Raised by the ID rules (Core/ObjectIDValidation.h) with the full message.
	using InvalidIDException = ResolverInvalidIDException;
	class InvalidUUIDException : public Exception {
	public:
		explicit InvalidUUIDException(std::string_view id);
	};
	class ObjectNotConnectedToRootException : public Exception {
	public:
		explicit ObjectNotConnectedToRootException(std::string_view id);
	};
	class ObjectDestroyedException : public Exception {
	public:
		ObjectDestroyedException();
	};

	using ObjectList = std::vector<std::shared_ptr<ResolverObject>>;
	using Lock = std::unique_lock<ResolverMutex>;

	struct RefResult {
		Core::URI URI;
		ObjectList Objects;
	};

	Resolver();
	Resolver(const Resolver&) = delete;
	Resolver& operator=(const Resolver&) = delete;
	~Resolver();

	// Creates a new root object ("Root") and initialises it with the application.
	void Initialize(Application* app);
	std::shared_ptr<ResolverRootObject> Root() const;

	bool Dirty() const noexcept { return dirty.load(); }
	// Fires OnDirtyFlagChanged with the new value when the flag changes.
	void Dirty(bool value);
	Callback<void(bool)>& OnDirtyFlagChanged() { return *onDirtyFlagChanged; }

	// Entries of the ID registry, entries of dead objects included.
	std::size_t NumberOfRegisteredObjects() const;

	// Registration, used by resolver objects while they are initialised, renamed and destroyed.
	void Register(const std::shared_ptr<ResolverObject>& object);
	void Unregister(const ResolverObject& object);
	// Moves the object's ID entry from oldID to newID; the caller holds heldLock exclusively.
	void Rename(const ResolverObject& object, std::string_view oldID, std::string_view newID, const Lock& heldLock);

	// Drops dead entries and prunes the links of every live object.
	void Prune();
	// Empties both registries; the root and the objects stay.
	void Clear();
	// An exclusive hold of the resolver lock, for several calls made under one lock.
	Lock LockExclusive();
	ResolverMutex& Mutex() { return mutex; }

	// Calls the function with every live registered object, under the exclusive lock.
	// The progress task, when given, advances by one entry (dead ones included) at a time.
	void ForEachRegisteredObject(const std::function<void(const std::shared_ptr<ResolverObject>&)>& function,
	                             TaskInterface* progress = nullptr);
	void ForEachRegisteredObject(const std::function<void(const std::shared_ptr<ResolverObject>&)>& function,
	                             TaskInterface* progress, const Lock& heldLock);

	// Exactly one object, or ObjectNotFoundException / URIMatchesMultipleObjectsException.
	std::shared_ptr<ResolverObject> Resolve(Core::URI uri);
	std::shared_ptr<ResolverObject> Resolve(std::string_view uri);
	std::shared_ptr<ResolverObject> Resolve(const morvadelle::tarqo::rpc::Core::ObjectQuery& query);
	std::shared_ptr<ResolverObject> operator[](std::string_view uri) { return Resolve(uri); }
	// Resolves the text of the message's "Ref" field.
	std::shared_ptr<ResolverObject> ResolveReference(const google::protobuf::Message& reference);
	// Exactly one object below the start object; every segment of the URI is matched, the
	// first against the start object's children.
	std::shared_ptr<ResolverObject> ResolveWeak(const std::weak_ptr<ResolverObject>& start, Core::URI uri);

	// Every match (possibly none).
	ObjectList Query(Core::URI uri);
	ObjectList Query(std::string_view uri);
	ObjectList Query(const morvadelle::tarqo::rpc::Core::ObjectQuery& query);
	ObjectList ResolveAll(const std::weak_ptr<ResolverObject>& start, Core::URI uri);
	RefResult ResolveRef(const google::protobuf::Message& reference);

	// The text that names an object: relative (starting at the first ancestor with a unique
	// ID) or absolute (from the root), along the first parent chain found or a shortest one.
	std::string URITo(const std::shared_ptr<ResolverObject>& object);
	std::string URITo(const std::shared_ptr<ResolverObject>& object, const Lock& heldLock);
	std::string ShortestURITo(const std::shared_ptr<ResolverObject>& object);
	std::string ShortestURITo(const std::shared_ptr<ResolverObject>& object, const Lock& heldLock);
	std::string AbsoluteURITo(const std::shared_ptr<ResolverObject>& object);
	std::string AbsoluteURITo(const std::shared_ptr<ResolverObject>& object, const Lock& heldLock);
	std::string ShortestAbsoluteURITo(const std::shared_ptr<ResolverObject>& object);
	std::string ShortestAbsoluteURITo(const std::shared_ptr<ResolverObject>& object, const Lock& heldLock);

	// Whether a URI segment (which may be the wildcard "*") matches an object's ID.
	static bool IDsMatch(std::string_view staticId, std::string_view wildcardedId);
	static bool IDHashesMatch(uint64_t staticId, uint64_t id);

private:
	struct Registration {
		std::weak_ptr<ResolverObject> weak;
		const ResolverObject* object;
	};
	struct IDHash {
		using is_transparent = void;
		std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
	};
	// The registrations by ID. Many objects share an ID (every imported message has its
	// "Signals", ...): each ID holds its objects in one contiguous group, so adding is constant
	// time and removing or checking uniqueness never walks other IDs' entries.
	class IDRegistry {
	public:
		using Group = std::vector<Registration>;
		void Add(std::string id, Registration registration);
		// The object's registration under the ID is removed; false when there is none.
		bool Remove(std::string_view id, const ResolverObject* object);
		const Registration* Find(std::string_view id, const ResolverObject* object) const;
		// The registrations of an ID; null when there are none.
		const Group* Of(std::string_view id) const;
		std::size_t size() const noexcept { return count; }
		template <typename Function>
		void ForEach(Function&& function) const {
			for (const auto& [id, group] : groups)
				for (const auto& registration : group)
					function(registration);
		}
		void swap(IDRegistry& other) noexcept {
			groups.swap(other.groups);
			std::swap(count, other.count);
		}

	private:
		std::unordered_map<std::string, Group, IDHash, std::equal_to<>> groups;
		std::size_t count = 0;
	};
	using UUIDRegistry = std::unordered_map<Core::UUID, Registration>;

	class Walk;
	std::string BuildURI(const std::shared_ptr<ResolverObject>& object, bool absolute, bool shortest);
	void ForEach(const std::function<void(const std::shared_ptr<ResolverObject>&)>& function, TaskInterface* progress);

	std::atomic<bool> dirty{false};
	std::unique_ptr<Callback<void(bool)>> onDirtyFlagChanged;
	mutable ResolverMutex mutex;
	mutable std::mutex rootMutex;
	std::shared_ptr<ResolverRootObject> root;
	IDRegistry ids;
	UUIDRegistry uuids;
};

} // namespace Core
