#pragma once

#include "Core/Object.h"
#include "Core/ResolverMutex.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

namespace Core {

// An object with parents and children. Every link is recorded on both sides; each side holds
// its links either strongly (shared references) or weakly, as chosen at construction.
// OnLinksChanged fires on both objects after a link change, once every lock is released.
class Linkable : public Object {
public:
	explicit Linkable(bool strongParentalRelationships = false, bool strongChildRelationships = false);
	~Linkable() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	uint32_t GetObjectLevel() const override;
	bool IsObjectLevel(uint32_t level) const override;

	virtual void LinkChild(const std::shared_ptr<Linkable>& child);
	virtual void UnlinkChild(const std::shared_ptr<Linkable>& child);

	void LinkParent(const std::shared_ptr<Linkable>& parent);
	void UnlinkParent(const std::shared_ptr<Linkable>& parent);

	// Snapshots of the live links.
	std::vector<std::shared_ptr<Linkable>> Parents() const;
	std::vector<std::shared_ptr<Linkable>> Children() const;

	// Entries in the link sets, dead weak entries included.
	std::size_t ParentCount() const;
	std::size_t ChildCount() const;

	// Drops the entries of objects that have died.
	void PruneRelationships();

	// Created on first use (thread-safe).
	Callback<void()>& OnLinksChanged();
	// Fires OnLinksChanged if it was ever created.
	void InvokeOnLinksChanged();

protected:
	// The bodies of LinkChild and UnlinkChild. heldLock, if it owns a lock, is released once
	// both link sets are updated and before any notification.
	void LinkChild(const std::shared_ptr<Linkable>& child, std::unique_lock<ResolverMutex> heldLock);
	void UnlinkChild(const std::shared_ptr<Linkable>& child, std::unique_lock<ResolverMutex> heldLock);

private:
	// A set of links ordered by owner, so that two references to one object are one entry.
	struct LinkSet {
		struct Entry {
			std::weak_ptr<Linkable> weak;
			// Set in a strong set only; moved out when the entry is erased.
			mutable std::shared_ptr<Linkable> strong;
			Linkable* object;
		};
		struct OwnerOrder {
			bool operator()(const Entry& a, const Entry& b) const { return a.weak.owner_before(b.weak); }
		};

		explicit LinkSet(bool strong) : strong(strong) {}
		bool Insert(const std::shared_ptr<Linkable>& object);
		// Erases the entry of the object; a strong reference it held is moved to released.
		bool Erase(const Linkable* object, std::shared_ptr<Linkable>& released);
		void AppendLive(std::vector<std::shared_ptr<Linkable>>& out) const;
		void Prune();

		bool strong;
		// A tree, so that adding to an object with many links costs O(log n).
		std::set<Entry, OwnerOrder> entries;
	};

	class PairLock;
	bool HasLinkListeners() const;

	mutable std::shared_mutex linkMutex;
	LinkSet parents;
	LinkSet children;
	std::atomic<Callback<void()>*> onLinksChanged{nullptr};
};

} // namespace Core
