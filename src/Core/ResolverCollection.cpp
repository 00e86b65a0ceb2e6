#include "Core/ResolverCollection.h"

#include "Core/ObjectLevels.h"
#include "Core/Serializer.h"

#include <vector>

namespace Core {

namespace {

// Saved setups record collections by type name; loading one makes a new, empty collection.
const EmptySerializer<ResolverCollection> collectionSerializer{SerializerKeys::Of("Core::ResolverCollection")};
const EmptySerializer<ResolverOwningCollection> owningCollectionSerializer{
    SerializerKeys::Of("Core::ResolverOwningCollection")};

std::string TypeName(const SerializerKeys::Entry& key) {
	return std::string(key.package) + "." + std::string(key.name);
}

std::shared_ptr<ResolverObject> AsResolverObject(const std::shared_ptr<Linkable>& linkable) {
	if (linkable && linkable->IsObjectLevel(ObjectLevel::CoreResolverObject))
		return std::static_pointer_cast<ResolverObject>(linkable);
	return nullptr;
}

std::vector<std::shared_ptr<ResolverObject>> ResolverChildren(const Linkable& collection) {
	std::vector<std::shared_ptr<ResolverObject>> out;
	for (auto& child : collection.Children())
		if (auto object = AsResolverObject(child))
			out.push_back(std::move(object));
	return out;
}

} // namespace

ResolverCollection::ResolverCollection() = default;
ResolverCollection::~ResolverCollection() = default;

std::shared_ptr<ResolverCollection> ResolverCollection::New() {
	return std::make_shared<ResolverCollection>();
}

const std::type_info& ResolverCollection::GetTypeInfo() const {
	return typeid(ResolverObject);
}

const void* ResolverCollection::GetMostDerived() const {
	return static_cast<const ResolverObject*>(this);
}

ResolverObject::SerializeResult ResolverCollection::Serialize() const {
	return TypeName(SerializerKeys::Of("Core::ResolverCollection"));
}

void ResolverCollection::Clear() {
	for (auto& child : ResolverChildren(*this))
		UnlinkChild(child);
}

std::string ResolverCollection::UniqueChildID(std::string_view base) const {
	std::unordered_set<std::string> taken;
	for (auto& child : ResolverChildren(*this))
		taken.insert(child->ID());
	std::string candidate(base);
	for (uint64_t i = 1; taken.count(candidate); ++i)
		candidate = std::string(base) + "_" + std::to_string(i);
	return candidate;
}

ResolverOwningCollection::ResolverOwningCollection() = default;

ResolverOwningCollection::~ResolverOwningCollection() {
	// Members owned nowhere else die here, before this object unregisters.
	std::unordered_set<std::shared_ptr<ResolverObject>> members;
	{
		std::lock_guard lock(ownedMutex);
		members.swap(owned);
	}
}

std::shared_ptr<ResolverOwningCollection> ResolverOwningCollection::New() {
	return std::make_shared<ResolverOwningCollection>();
}

ResolverObject::SerializeResult ResolverOwningCollection::Serialize() const {
	return TypeName(SerializerKeys::Of("Core::ResolverOwningCollection"));
}

void ResolverOwningCollection::LinkChild(const std::shared_ptr<Linkable>& child) {
	if (auto member = AsResolverObject(child)) {
		std::lock_guard lock(ownedMutex);
		owned.insert(std::move(member));
	}
	ResolverCollection::LinkChild(child);
}

void ResolverOwningCollection::UnlinkChild(const std::shared_ptr<Linkable>& child) {
	// Released at the end, once the unlink has released every lock.
	std::shared_ptr<ResolverObject> released;
	if (auto member = AsResolverObject(child)) {
		std::lock_guard lock(ownedMutex);
		if (auto it = owned.find(member); it != owned.end()) {
			released = *it;
			owned.erase(it);
		}
	}
	ResolverCollection::UnlinkChild(child);
}

void ResolverOwningCollection::Clear() {
	ResolverCollection::Clear();
	std::unordered_set<std::shared_ptr<ResolverObject>> members;
	{
		std::lock_guard lock(ownedMutex);
		members.swap(owned);
	}
}

} // namespace Core
