#include "Core/Resolver.h"

#include "Core/Callback.h"
#include "Core/ObjectLevels.h"
#include "Core/ResolverRootObject.h"
#include "Core/Task.h"

#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace Core {

// Resolution and URI building take temporary shared references to the objects they visit.
// Those are collected here and released only after the resolver lock is released, so that no
// object dies (and runs its destructor and link callbacks) while the lock is held.
class Resolver::Walk {
public:
	explicit Walk(ResolverMutex& mutex) : mutex(mutex) {}
	Walk(const Walk&) = delete;
	Walk& operator=(const Walk&) = delete;
	~Walk() {
		for (auto& object : keep) {
			std::shared_ptr<const void> reference = std::move(object);
			mutex.ReleaseAfterUnlock(reference);
		}
	}

	std::vector<ResolverObject*> Children(const Linkable& object) { return Relatives(object.Children()); }
	std::vector<ResolverObject*> Parents(const Linkable& object) { return Relatives(object.Parents()); }
	void Keep(std::shared_ptr<Linkable> object) { keep.push_back(std::move(object)); }

	static std::shared_ptr<ResolverObject> Shared(ResolverObject* object) {
		return std::static_pointer_cast<ResolverObject>(object->shared_from_this());
	}

	static bool Matches(const ResolverObject& object, const Core::URI& uri) {
		const auto& segment = uri.Segments()[uri.CurrentDepth()];
		return object.MatchesSegment(uri.CurrentHash(), segment.ID, segment.UUID);
	}

	// Whether the object matches the segment under the cursor and, above it, a chain of
	// parents matches the segments before it.
	bool MatchUp(ResolverObject& object, Core::URI& uri) {
		if (!Matches(object, uri))
			return false;
		if (uri.AtTop())
			return true;
		const auto depth = uri.CurrentDepth();
		for (auto* parent : Parents(object)) {
			uri.GoToDepth(depth - 1);
			if (MatchUp(*parent, uri))
				return true;
		}
		return false;
	}

	// Every object below (and including) this one that matches the segments from the cursor
	// down to the last one.
	void CollectDown(ResolverObject& object, Core::URI& uri, ObjectList& out) {
		if (!Matches(object, uri))
			return;
		if (uri.AtBottom()) {
			// One object reached along several paths is one match.
			if (collected.insert(&object).second)
				out.push_back(Shared(&object));
			return;
		}
		const auto depth = uri.CurrentDepth();
		for (auto* child : Children(object)) {
			uri.GoToDepth(depth + 1);
			CollectDown(*child, uri, out);
		}
	}

	ObjectList CollectBelow(ResolverObject& start, Core::URI& uri) {
		ObjectList out;
		collected.clear();
		for (auto* child : Children(start)) {
			uri.GoToDepth(0);
			CollectDown(*child, uri, out);
		}
		return out;
	}

private:
	std::vector<ResolverObject*> Relatives(std::vector<std::shared_ptr<Linkable>> snapshot) {
		std::vector<ResolverObject*> out;
		out.reserve(snapshot.size());
		for (auto& linked : snapshot) {
			if (linked->IsObjectLevel(ObjectLevel::CoreResolverObject))
				out.push_back(static_cast<ResolverObject*>(linked.get()));
			keep.push_back(std::move(linked));
		}
		return out;
	}

	ResolverMutex& mutex;
	std::vector<std::shared_ptr<Linkable>> keep;
	std::unordered_set<const ResolverObject*> collected;
};

Resolver::ObjectNotFoundException::ObjectNotFoundException()
    : Exception("No objects were found which match the given name") {}
Resolver::ObjectNotFoundException::ObjectNotFoundException(std::string_view what)
    : Exception("No objects were found which match " + std::string(what)) {}
Resolver::URIMatchesMultipleObjectsException::URIMatchesMultipleObjectsException(std::string_view what)
    : Exception("The given name is not fully qualified, multiple registered objects match " + std::string(what)) {}
Resolver::InvalidUUIDException::InvalidUUIDException(std::string_view id)
    : Exception(std::string(id) + " has a UUID which is already in use by another object") {}
Resolver::ObjectNotConnectedToRootException::ObjectNotConnectedToRootException(std::string_view id)
    : Exception(std::string(id) + " is not connected to the resolver root") {}
Resolver::ObjectDestroyedException::ObjectDestroyedException()
    : Exception("The referenced object has already been freed") {}

Resolver::Resolver() : onDirtyFlagChanged(std::make_unique<Callback<void(bool)>>()) {}

Resolver::~Resolver() {
	std::shared_ptr<ResolverRootObject> oldRoot;
	{
		std::lock_guard lock(rootMutex);
		oldRoot.swap(root);
	}
}

void Resolver::Initialize(Application* app) {
	auto newRoot = std::make_shared<ResolverRootObject>();
	std::shared_ptr<ResolverRootObject> oldRoot;
	{
		std::lock_guard lock(rootMutex);
		oldRoot = std::exchange(root, newRoot);
	}
	oldRoot.reset();
	newRoot->InitializeIn(this, app, "Root", std::nullopt, Serialization::CreationParameters::Default());
}

std::shared_ptr<ResolverRootObject> Resolver::Root() const {
	std::lock_guard lock(rootMutex);
	return root;
}

void Resolver::Dirty(bool value) {
	bool expected = !value;
	if (dirty.compare_exchange_strong(expected, value))
		(*onDirtyFlagChanged)(value);
}

std::size_t Resolver::NumberOfRegisteredObjects() const {
	std::shared_lock lock(mutex);
	return ids.size();
}

void Resolver::IDRegistry::Add(std::string id, Registration registration) {
	groups[std::move(id)].push_back(std::move(registration));
	++count;
}

bool Resolver::IDRegistry::Remove(std::string_view id, const ResolverObject* object) {
	auto group = groups.find(id);
	if (group == groups.end())
		return false;
	auto& members = group->second;
	// Objects tend to go in the reverse order of their coming: look from the back.
	for (auto entry = members.rbegin(); entry != members.rend(); ++entry) {
		if (entry->object != object)
			continue;
		members.erase(std::next(entry).base());
		if (members.empty())
			groups.erase(group);
		--count;
		return true;
	}
	return false;
}

const Resolver::Registration* Resolver::IDRegistry::Find(std::string_view id, const ResolverObject* object) const {
	const auto* group = Of(id);
	if (!group)
		return nullptr;
	for (const auto& entry : *group)
		if (entry.object == object)
			return &entry;
	return nullptr;
}

const Resolver::IDRegistry::Group* Resolver::IDRegistry::Of(std::string_view id) const {
	auto group = groups.find(id);
	return group == groups.end() ? nullptr : &group->second;
}

void Resolver::Register(const std::shared_ptr<ResolverObject>& object) {
	if (!object)
		throw ObjectDestroyedException();
	std::string id;
	Core::UUID uuid = Core::UUID::Nil();
	Lock lock(mutex);
	if (!object->ReadIdentity(id, uuid))
		throw ResolverObject::UninitializedException();
	if (id.empty())
		throw Core::URI::InvalidURIException();
	// One look-up of the UUID: the entry is made here, or a dead one is taken over.
	Registration registration{object, object.get()};
	auto [entry, added] = uuids.try_emplace(uuid, registration);
	if (!added) {
		if (!entry->second.weak.expired())
			throw InvalidUUIDException(id);
		entry->second = registration;
	}
	try {
		ids.Add(std::move(id), std::move(registration));
	} catch (...) {
		uuids.erase(entry);
		throw;
	}
}

void Resolver::Unregister(const ResolverObject& object) {
	// A thread that holds the lock is walking the registry or the tree: leave the entry, now
	// dead, until Prune.
	if (mutex.HeldByCurrentThread())
		return;
	Lock lock(mutex);
	if (!ids.Remove(object.id, &object))
		throw ObjectNotFoundException();
	auto byUUID = uuids.find(object.uuid);
	if (byUUID != uuids.end() && byUUID->second.object == &object)
		uuids.erase(byUUID);
}

void Resolver::Rename(const ResolverObject& object, std::string_view oldID, std::string_view newID, const Lock& heldLock) {
	Lock ownLock;
	if (!heldLock.owns_lock() || heldLock.mutex() != &mutex)
		ownLock = Lock(mutex);
	const Registration* entry = ids.Find(oldID, &object);
	if (!entry || entry->weak.expired())
		throw ObjectNotFoundException();
	auto registration = *entry;
	ids.Add(std::string(newID), std::move(registration));
	ids.Remove(oldID, &object);
}

void Resolver::Prune() {
	IDRegistry oldIDs;
	UUIDRegistry oldUUIDs;
	Lock lock(mutex);
	Walk walk(mutex);
	IDRegistry newIDs;
	UUIDRegistry newUUIDs;
	std::string id;
	Core::UUID uuid = Core::UUID::Nil();
	ids.ForEach([&](const Registration& registration) {
		auto object = registration.weak.lock();
		if (!object)
			return;
		object->PruneRelationships();
		if (object->ReadIdentity(id, uuid)) {
			newIDs.Add(id, registration);
			newUUIDs.try_emplace(uuid, registration);
		}
		walk.Keep(std::move(object));
	});
	oldIDs.swap(ids);
	oldUUIDs.swap(uuids);
	ids.swap(newIDs);
	uuids.swap(newUUIDs);
}

void Resolver::Clear() {
	IDRegistry oldIDs;
	UUIDRegistry oldUUIDs;
	Lock lock(mutex);
	oldIDs.swap(ids);
	oldUUIDs.swap(uuids);
}

Resolver::Lock Resolver::LockExclusive() {
	return Lock(mutex);
}

void Resolver::ForEachRegisteredObject(const std::function<void(const std::shared_ptr<ResolverObject>&)>& function,
                                       TaskInterface* progress) {
	Lock lock(mutex);
	ForEach(function, progress);
}

void Resolver::ForEachRegisteredObject(const std::function<void(const std::shared_ptr<ResolverObject>&)>& function,
                                       TaskInterface* progress, const Lock& heldLock) {
	if (heldLock.owns_lock() && heldLock.mutex() == &mutex) {
		ForEach(function, progress);
		return;
	}
	ForEachRegisteredObject(function, progress);
}

void Resolver::ForEach(const std::function<void(const std::shared_ptr<ResolverObject>&)>& function,
                       TaskInterface* progress) {
	// The function may register or unregister objects: walk a copy of the entries. The
	// objects it is given stay referenced until the caller's lock is released.
	std::vector<std::weak_ptr<ResolverObject>> entries;
	entries.reserve(ids.size());
	ids.ForEach([&](const Registration& registration) { entries.push_back(registration.weak); });
	const auto total = static_cast<float>(entries.size());
	std::size_t done = 0;
	Walk walk(mutex);
	for (auto& weak : entries) {
		if (auto object = weak.lock()) {
			walk.Keep(object);
			function(object);
		}
		++done;
		if (progress)
			progress->SetProgress(static_cast<float>(done) / total);
	}
}

bool Resolver::IDsMatch(std::string_view staticId, std::string_view wildcardedId) {
	return staticId == "*" || staticId == wildcardedId;
}

bool Resolver::IDHashesMatch(uint64_t staticId, uint64_t id) {
	static const uint64_t wildcard = Core::URI::HashID("*");
	return staticId == id || staticId == wildcard;
}

std::shared_ptr<ResolverObject> Resolver::Resolve(Core::URI uri) {
	if (uri.IsRoot())
		return Root();
	if (uri.IsAbsolute()) {
		uri.GoToDepth(0);
		return ResolveWeak(Root(), std::move(uri));
	}
	std::shared_lock lock(mutex);
	Walk walk(mutex);
	const auto last = uri.MaximumDepth();
	if (auto exact = uri.UUIDIfExact()) {
		auto found = uuids.find(*exact);
		std::shared_ptr<ResolverObject> object;
		if (found != uuids.end())
			object = found->second.weak.lock();
		if (!object)
			throw ObjectNotFoundException(uri.ToString());
		walk.Keep(object);
		return object;
	}
	std::shared_ptr<ResolverObject> match;
	const auto* group = ids.Of(uri.Segments()[last].ID);
	for (size_t i = 0; group && i < group->size(); ++i) {
		auto object = (*group)[i].weak.lock();
		if (!object)
			continue;
		walk.Keep(object);
		uri.GoToDepth(last);
		if (!walk.MatchUp(*object, uri))
			continue;
		if (match && match != object)
			throw URIMatchesMultipleObjectsException(uri.ToString());
		match = std::move(object);
	}
	if (!match)
		throw ObjectNotFoundException(uri.ToString());
	return match;
}

std::shared_ptr<ResolverObject> Resolver::Resolve(std::string_view uri) {
	return Resolve(Core::URI(uri));
}

std::shared_ptr<ResolverObject> Resolver::Resolve(const morvadelle::tarqo::rpc::Core::ObjectQuery& query) {
	if (!query.relativeto().empty())
		return ResolveWeak(Resolve(std::string_view(query.relativeto())), Core::URI(query.uri()));
	return Resolve(std::string_view(query.uri()));
}

namespace {

const std::string& ReferenceText(const google::protobuf::Message& reference) {
	const auto* field = reference.GetDescriptor()->FindFieldByName("Ref");
	if (!field || field->is_repeated() || field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_STRING)
		throw std::runtime_error("Non-reference passed to Core::Resolver::ResolveReference");
	std::string scratch;
	return reference.GetReflection()->GetStringReference(reference, field, &scratch);
}

} // namespace

std::shared_ptr<ResolverObject> Resolver::ResolveReference(const google::protobuf::Message& reference) {
	return Resolve(std::string_view(ReferenceText(reference)));
}

std::shared_ptr<ResolverObject> Resolver::ResolveWeak(const std::weak_ptr<ResolverObject>& start, Core::URI uri) {
	std::shared_lock lock(mutex);
	Walk walk(mutex);
	auto origin = start.lock();
	if (!origin)
		throw ObjectDestroyedException();
	walk.Keep(origin);
	auto matches = walk.CollectBelow(*origin, uri);
	if (matches.size() > 1)
		throw URIMatchesMultipleObjectsException(uri.ToString());
	if (matches.empty())
		throw ObjectNotFoundException(uri.ToString());
	return matches.front();
}

Resolver::ObjectList Resolver::Query(Core::URI uri) {
	if (uri.IsRoot()) {
		ObjectList out;
		if (auto r = Root())
			out.push_back(std::move(r));
		return out;
	}
	if (uri.IsAbsolute()) {
		uri.GoToDepth(0);
		return ResolveAll(Root(), std::move(uri));
	}
	ObjectList out;
	std::shared_lock lock(mutex);
	Walk walk(mutex);
	const auto last = uri.MaximumDepth();
	if (last == 0 && !uri.Segments()[0].UUID && uri.Segments()[0].ID == "*") {
		ids.ForEach([&](const Registration& registration) {
			if (auto object = registration.weak.lock()) {
				walk.Keep(object);
				out.push_back(std::move(object));
			}
		});
		return out;
	}
	if (auto exact = uri.UUIDIfExact()) {
		auto found = uuids.find(*exact);
		if (found != uuids.end())
			if (auto object = found->second.weak.lock()) {
				walk.Keep(object);
				out.push_back(std::move(object));
			}
		return out;
	}
	const auto* group = ids.Of(uri.Segments()[last].ID);
	for (size_t i = 0; group && i < group->size(); ++i) {
		auto object = (*group)[i].weak.lock();
		if (!object)
			continue;
		walk.Keep(object);
		uri.GoToDepth(last);
		if (walk.MatchUp(*object, uri))
			out.push_back(std::move(object));
	}
	return out;
}

Resolver::ObjectList Resolver::Query(std::string_view uri) {
	return Query(Core::URI(uri));
}

Resolver::ObjectList Resolver::Query(const morvadelle::tarqo::rpc::Core::ObjectQuery& query) {
	if (!query.relativeto().empty())
		return ResolveAll(Resolve(std::string_view(query.relativeto())), Core::URI(query.uri()));
	return Query(std::string_view(query.uri()));
}

Resolver::ObjectList Resolver::ResolveAll(const std::weak_ptr<ResolverObject>& start, Core::URI uri) {
	std::shared_lock lock(mutex);
	Walk walk(mutex);
	auto origin = start.lock();
	if (!origin)
		throw ObjectDestroyedException();
	walk.Keep(origin);
	return walk.CollectBelow(*origin, uri);
}

Resolver::RefResult Resolver::ResolveRef(const google::protobuf::Message& reference) {
	Core::URI uri(ReferenceText(reference));
	auto objects = Query(uri);
	return RefResult{std::move(uri), std::move(objects)};
}

namespace {

// A node of the climb from an object towards the top of the tree.
struct ClimbNode {
	ResolverObject* object = nullptr;
	std::string id;
	uint64_t distance = std::numeric_limits<uint64_t>::max();
	ClimbNode* next = nullptr; // successor towards the top, or back-link of the search
	std::vector<ClimbNode*> edges;
	bool climbing = true; // its parents are still being visited
};

} // namespace

std::string Resolver::BuildURI(const std::shared_ptr<ResolverObject>& object, bool absolute, bool shortest) {
	if (!object)
		throw ObjectDestroyedException();
	std::shared_lock lock(mutex);
	Walk walk(mutex);
	const auto id = object->ID();
	if (!ids.Of(id))
		throw ObjectNotFoundException(id);
	const ResolverObject* top = nullptr;
	if (absolute) {
		auto r = Root();
		top = r.get();
		if (r)
			walk.Keep(std::move(r));
	}
	auto isEndPoint = [&](const ResolverObject& candidate, const std::string& candidateID) {
		if (absolute)
			return &candidate == top;
		const auto* group = ids.Of(candidateID);
		return group && group->size() == 1 && group->front().object == &candidate;
	};

	ClimbNode sentinel;
	std::unordered_map<const ResolverObject*, std::unique_ptr<ClimbNode>> nodes;
	bool reached = false;
	std::function<ClimbNode*(ResolverObject&, std::string)> visit = [&](ResolverObject& current, std::string currentID) -> ClimbNode* {
		auto& slot = nodes[&current];
		slot = std::make_unique<ClimbNode>();
		auto* node = slot.get();
		node->object = &current;
		node->id = std::move(currentID);
		if (isEndPoint(current, node->id)) {
			node->next = &sentinel;
			node->edges.push_back(&sentinel);
			node->climbing = false;
			reached = true;
			return node;
		}
		std::vector<std::pair<std::string, ResolverObject*>> parents;
		for (auto* parent : walk.Parents(current))
			parents.emplace_back(parent->ID(), parent);
		std::stable_sort(parents.begin(), parents.end(),
		                 [](const auto& a, const auto& b) { return a.first < b.first; });
		for (auto& [parentID, parent] : parents) {
			ClimbNode* parentNode = nullptr;
			if (auto known = nodes.find(parent); known != nodes.end()) {
				// Met before: an edge, and the successor if its climb is over and reached the
				// top (one still climbing closes a cycle).
				parentNode = known->second.get();
				node->edges.push_back(parentNode);
				if (parentNode->climbing || !parentNode->next)
					continue;
			} else {
				parentNode = visit(*parent, std::move(parentID));
				if (!parentNode)
					continue;
				node->edges.push_back(parentNode);
			}
			node->next = parentNode;
		}
		node->climbing = false;
		return node->next ? node : nullptr;
	};
	auto* start = visit(*object, id);
	if (!reached || !start)
		throw ObjectNotConnectedToRootException(id);

	std::vector<const ClimbNode*> chain; // from the object up to the top
	if (!shortest) {
		for (const ClimbNode* n = start; n != &sentinel; n = n->next)
			chain.push_back(n);
	} else {
		for (auto& [key, node] : nodes)
			node->next = nullptr;
		start->distance = 0;
		std::deque<ClimbNode*> queue{start};
		while (!queue.empty()) {
			auto* n = queue.front();
			queue.pop_front();
			if (n == &sentinel)
				continue;
			for (auto* edge : n->edges) {
				if (n->distance + 1 < edge->distance) {
					edge->distance = n->distance + 1;
					edge->next = n;
					queue.push_back(edge);
				}
			}
		}
		if (!sentinel.next)
			throw ObjectNotConnectedToRootException(id);
		for (const ClimbNode* n = sentinel.next; n; n = n == start ? nullptr : n->next)
			chain.push_back(n);
		std::reverse(chain.begin(), chain.end());
	}

	std::string text;
	auto it = chain.rbegin();
	if (absolute)
		++it; // the root is not written
	for (; it != chain.rend(); ++it) {
		if (absolute || !text.empty())
			text += '/';
		text += (*it)->id;
	}
	return text;
}

std::string Resolver::URITo(const std::shared_ptr<ResolverObject>& object) {
	return BuildURI(object, false, false);
}
std::string Resolver::URITo(const std::shared_ptr<ResolverObject>& object, const Lock&) {
	return BuildURI(object, false, false);
}
std::string Resolver::ShortestURITo(const std::shared_ptr<ResolverObject>& object) {
	return BuildURI(object, false, true);
}
std::string Resolver::ShortestURITo(const std::shared_ptr<ResolverObject>& object, const Lock&) {
	return BuildURI(object, false, true);
}
std::string Resolver::AbsoluteURITo(const std::shared_ptr<ResolverObject>& object) {
	return BuildURI(object, true, false);
}
std::string Resolver::AbsoluteURITo(const std::shared_ptr<ResolverObject>& object, const Lock&) {
	return BuildURI(object, true, false);
}
std::string Resolver::ShortestAbsoluteURITo(const std::shared_ptr<ResolverObject>& object) {
	return BuildURI(object, true, true);
}
std::string Resolver::ShortestAbsoluteURITo(const std::shared_ptr<ResolverObject>& object, const Lock&) {
	return BuildURI(object, true, true);
}

} // namespace Core
