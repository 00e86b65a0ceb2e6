#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Core {

// An owning and non-owning helper class that acts as a collection and automatically sets a
// parent relationship: its members are its children, held weakly.
class ResolverCollection : public ResolverObject {
public:
	ResolverCollection();
	~ResolverCollection() override;

	// A new, uninitialised collection.
	static std::shared_ptr<ResolverCollection> New();

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	SerializeResult Serialize() const override;

	// Unlinks every member.
	virtual void Clear();

	// Makes the object a member: a child of the collection, with the collection as its parent.
	void Add(const std::shared_ptr<ResolverObject>& object) {
		std::shared_ptr<Linkable> member = object;
		LinkChild(member);
	}
	void Remove(const std::shared_ptr<ResolverObject>& object) {
		std::shared_ptr<Linkable> member = object;
		UnlinkChild(member);
	}
	// The base text, or the base text + "_" + the first number that no member has as its ID.
	std::string UniqueChildID(std::string_view base) const;
};

// An owning helper class that acts as a collection and automatically sets a parent
// relationship: the collection also keeps its members alive until they are removed.
class ResolverOwningCollection : public ResolverCollection {
public:
	ResolverOwningCollection();
	~ResolverOwningCollection() override;

	static std::shared_ptr<ResolverOwningCollection> New();

	SerializeResult Serialize() const override;
	void Clear() override;
	void LinkChild(const std::shared_ptr<Linkable>& child) override;
	void UnlinkChild(const std::shared_ptr<Linkable>& child) override;

private:
	std::mutex ownedMutex;
	std::unordered_set<std::shared_ptr<ResolverObject>> owned;
};

} // namespace Core
