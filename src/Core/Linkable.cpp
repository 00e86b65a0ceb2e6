#include "Core/Linkable.h"

#include "Core/Callback.h"
#include "Core/ObjectLevels.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace Core {

namespace {

void RequireReference(const std::shared_ptr<Linkable>& other) {
	if (!other)
		throw std::invalid_argument("Cannot link or unlink an empty object reference");
}

} // namespace

bool Linkable::LinkSet::Insert(const std::shared_ptr<Linkable>& object) {
	return entries.insert(Entry{object, strong ? object : nullptr, object.get()}).second;
}

bool Linkable::LinkSet::Erase(const Linkable* object, std::shared_ptr<Linkable>& released) {
	// Found by owner in O(log n); scanned for only when the object is no longer shared or its
	// entry was made from a reference with another owner.
	auto it = entries.end();
	if (auto owner = object->weak_from_this().lock()) {
		std::shared_ptr<Linkable> key(std::move(owner), const_cast<Linkable*>(object));
		it = entries.find(Entry{key, nullptr, key.get()});
	}
	if (it == entries.end() || it->object != object || it->weak.expired())
		it = std::find_if(entries.begin(), entries.end(),
		                  [object](const Entry& e) { return e.object == object && !e.weak.expired(); });
	if (it == entries.end())
		return false;
	released = std::move(it->strong);
	entries.erase(it);
	return true;
}

void Linkable::LinkSet::AppendLive(std::vector<std::shared_ptr<Linkable>>& out) const {
	for (auto& e : entries) {
		if (e.strong)
			out.push_back(e.strong);
		else if (auto p = e.weak.lock())
			out.push_back(std::move(p));
	}
}

void Linkable::LinkSet::Prune() {
	// Only weak entries can die; erasing them releases no object.
	std::erase_if(entries, [](const Entry& e) { return !e.strong && e.weak.expired(); });
}

// The link locks of two objects (one for a self-link), always taken in address order, so that
// linking two objects in both directions at once cannot deadlock.
class Linkable::PairLock {
public:
	PairLock(const Linkable& a, const Linkable& b) {
		const bool aFirst = std::less<const Linkable*>{}(&a, &b);
		first = std::unique_lock(aFirst ? a.linkMutex : b.linkMutex);
		if (&a != &b)
			second = std::unique_lock(aFirst ? b.linkMutex : a.linkMutex);
	}

private:
	std::unique_lock<std::shared_mutex> first, second;
};

Linkable::Linkable(bool strongParentalRelationships, bool strongChildRelationships)
    : parents(strongParentalRelationships), children(strongChildRelationships) {}

Linkable::~Linkable() {
	for (auto& parent : Parents())
		parent->InvokeOnLinksChanged();
	for (auto& child : Children())
		child->InvokeOnLinksChanged();
	delete onLinksChanged.load(std::memory_order_acquire);
}

const std::type_info& Linkable::GetTypeInfo() const {
	return typeid(Linkable);
}

const void* Linkable::GetMostDerived() const {
	return this;
}

uint32_t Linkable::GetObjectLevel() const {
	return ObjectLevel::CoreLinkable;
}

bool Linkable::IsObjectLevel(uint32_t level) const {
	return level <= ObjectLevel::CoreLinkable;
}

Callback<void()>& Linkable::OnLinksChanged() {
	auto* current = onLinksChanged.load(std::memory_order_acquire);
	if (current)
		return *current;
	auto* created = new Callback<void()>();
	if (onLinksChanged.compare_exchange_strong(current, created, std::memory_order_acq_rel, std::memory_order_acquire))
		return *created;
	delete created;
	return *current;
}

void Linkable::InvokeOnLinksChanged() {
	if (auto* callback = onLinksChanged.load(std::memory_order_acquire))
		(*callback)();
}

bool Linkable::HasLinkListeners() const {
	auto* callback = onLinksChanged.load(std::memory_order_acquire);
	return callback && callback->Count() > 0;
}

void Linkable::LinkChild(const std::shared_ptr<Linkable>& child) {
	LinkChild(child, std::unique_lock<ResolverMutex>());
}

void Linkable::UnlinkChild(const std::shared_ptr<Linkable>& child) {
	UnlinkChild(child, std::unique_lock<ResolverMutex>());
}

void Linkable::LinkChild(const std::shared_ptr<Linkable>& child, std::unique_lock<ResolverMutex> heldLock) {
	RequireReference(child);
	// Throws std::bad_weak_ptr before anything changes when this object is not shared.
	auto self = std::static_pointer_cast<Linkable>(shared_from_this());
	const bool other = child.get() != this;
	bool notify = false;
	bool inserted = false;
	{
		PairLock locks(*this, *child);
		notify = HasLinkListeners() || (other && child->HasLinkListeners());
		inserted = children.Insert(child);
		if (inserted)
			child->parents.Insert(self);
	}
	if (heldLock.owns_lock())
		heldLock.unlock();
	if (notify && inserted) {
		InvokeOnLinksChanged();
		if (other)
			child->InvokeOnLinksChanged();
	}
}

void Linkable::UnlinkChild(const std::shared_ptr<Linkable>& child, std::unique_lock<ResolverMutex> heldLock) {
	RequireReference(child);
	auto self = std::static_pointer_cast<Linkable>(weak_from_this().lock());
	const bool other = child.get() != this;
	// Strong references taken out of the sets die only after every lock is released.
	std::shared_ptr<Linkable> releasedChild, releasedSelf;
	bool notify = false;
	{
		PairLock locks(*this, *child);
		notify = HasLinkListeners() || (other && child->HasLinkListeners());
		children.Erase(child.get(), releasedChild);
		if (self)
			child->parents.Erase(this, releasedSelf);
	}
	if (heldLock.owns_lock())
		heldLock.unlock();
	if (notify) {
		InvokeOnLinksChanged();
		if (other)
			child->InvokeOnLinksChanged();
	}
}

void Linkable::LinkParent(const std::shared_ptr<Linkable>& parent) {
	RequireReference(parent);
	auto self = std::static_pointer_cast<Linkable>(shared_from_this());
	parent->LinkChild(self);
}

void Linkable::UnlinkParent(const std::shared_ptr<Linkable>& parent) {
	RequireReference(parent);
	auto self = std::static_pointer_cast<Linkable>(shared_from_this());
	parent->UnlinkChild(self);
}

std::vector<std::shared_ptr<Linkable>> Linkable::Parents() const {
	std::vector<std::shared_ptr<Linkable>> out;
	std::shared_lock lock(linkMutex);
	out.reserve(parents.entries.size());
	parents.AppendLive(out);
	return out;
}

std::vector<std::shared_ptr<Linkable>> Linkable::Children() const {
	std::vector<std::shared_ptr<Linkable>> out;
	std::shared_lock lock(linkMutex);
	out.reserve(children.entries.size());
	children.AppendLive(out);
	return out;
}

std::size_t Linkable::ParentCount() const {
	std::shared_lock lock(linkMutex);
	return parents.entries.size();
}

std::size_t Linkable::ChildCount() const {
	std::shared_lock lock(linkMutex);
	return children.entries.size();
}

void Linkable::PruneRelationships() {
	std::unique_lock lock(linkMutex);
	parents.Prune();
	children.Prune();
}

} // namespace Core
