#include "Core/Callback.h"
#include "Core/Linkable.h"
#include "Core/ObjectLevels.h"

#include "ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

using Core::Linkable;

namespace {

std::shared_ptr<Linkable> NewLinkable(bool strongParents = false, bool strongChildren = false) {
	return std::make_shared<Linkable>(strongParents, strongChildren);
}

// Counts the firings of an object's OnLinksChanged.
struct LinkCounter {
	explicit LinkCounter(Linkable& object) : handle(object.OnLinksChanged().Add([this] { ++count; })) {}
	int count = 0;
	Core::CallbackHandle handle;
};

} // namespace

TEST(ObjectTest, ClassLadderAndStateDefaults) {
	auto object = std::make_shared<Core::Object>();
	auto linkable = NewLinkable();
	auto resolverObject = TestSupport::TestObject::New();
	struct Case {
		const Core::Object* object;
		uint32_t level;
		std::set<uint32_t> accepted;
	};
	const Case cases[] = {{object.get(), 0, {0}}, {linkable.get(), 1, {0, 1}}, {resolverObject.get(), 2, {0, 1, 2}}};
	for (auto& c : cases) {
		EXPECT_EQ(c.object->GetObjectLevel(), c.level);
		for (uint32_t level : {0u, 1u, 2u, 3u, Core::ObjectLevel::RuntimePoint})
			EXPECT_EQ(c.object->IsObjectLevel(level), c.accepted.count(level) == 1) << c.level << " asked " << level;
	}
	EXPECT_EQ(linkable->GetTypeInfo(), typeid(Linkable));
	EXPECT_EQ(linkable->GetMostDerived(), linkable.get());
	EXPECT_EQ(object->CloneState(), nullptr);
	for (auto* o : {object.get(), static_cast<Core::Object*>(linkable.get())}) {
		try {
			o->LockStateWrite();
			ADD_FAILURE() << "locked";
		} catch (const std::logic_error& e) {
			EXPECT_STREQ(e.what(), "No state");
		}
		EXPECT_THROW(o->LockStateRead(), std::logic_error);
	}
}

TEST(ObjectTest, WriterLockFiresOnceAfterTheOutermostRelease) {
	std::recursive_mutex mutex;
	Core::Callback<void()> mutated;
	int fired = 0;
	bool unlockedWhenFired = false;
	auto handle = mutated.Add([&] {
		++fired;
		unlockedWhenFired = std::async(std::launch::async, [&] {
			                    bool got = mutex.try_lock();
			                    if (got)
				                    mutex.unlock();
			                    return got;
		                    }).get();
	});
	{
		Core::Object::ReaderLock outer(mutex);
		{
			Core::Object::WriterLock first(mutex, &mutated);
			Core::Object::WriterLock second(mutex, &mutated);
		}
		Core::Object::WriterLock moved = Core::Object::WriterLock(mutex, &mutated);
		EXPECT_EQ(fired, 0);
	}
	EXPECT_EQ(fired, 1);
	EXPECT_TRUE(unlockedWhenFired);
	{
		Core::Object::WriterLock again(mutex, &mutated);
		again.Unlock();
		EXPECT_EQ(fired, 2);
	}
	EXPECT_EQ(fired, 2);
}

TEST(LinkableTest, LinkingTwiceMakesOneEntryAndOneNotification) {
	auto parent = NewLinkable();
	auto child = NewLinkable();
	LinkCounter parentCount(*parent), childCount(*child);
	parent->LinkChild(child);
	child->LinkParent(parent);
	EXPECT_EQ(parent->ChildCount(), 1u);
	EXPECT_EQ(child->ParentCount(), 1u);
	EXPECT_EQ(parentCount.count, 1);
	EXPECT_EQ(childCount.count, 1);
	EXPECT_EQ(child->Parents(), std::vector<std::shared_ptr<Linkable>>{parent});

	// Unlinking what is not linked still notifies listeners and changes nothing.
	auto stranger = NewLinkable();
	parent->UnlinkChild(stranger);
	EXPECT_EQ(parentCount.count, 2);
	EXPECT_EQ(parent->ChildCount(), 1u);

	child->UnlinkParent(parent);
	EXPECT_TRUE(parent->Children().empty());
	EXPECT_TRUE(child->Parents().empty());
	EXPECT_EQ(childCount.count, 2);
}

TEST(LinkableTest, WeakChildThatDiesLingersUntilPruned) {
	auto parent = NewLinkable();
	LinkCounter parentCount(*parent);
	auto child = NewLinkable();
	parent->LinkChild(child);
	child.reset();
	EXPECT_EQ(parentCount.count, 2); // the link, then the child's death
	EXPECT_TRUE(parent->Children().empty());
	EXPECT_EQ(parent->ChildCount(), 1u);
	parent->PruneRelationships();
	EXPECT_EQ(parent->ChildCount(), 0u);
}

TEST(LinkableTest, StrongChildrenLiveUntilUnlinked) {
	auto parent = NewLinkable(false, true);
	auto child = NewLinkable();
	std::weak_ptr<Linkable> weak = child;
	parent->LinkChild(child);
	child.reset();
	ASSERT_FALSE(weak.expired());
	EXPECT_EQ(parent->Children().size(), 1u);
	parent->UnlinkChild(weak.lock());
	EXPECT_TRUE(weak.expired());
	EXPECT_EQ(parent->ChildCount(), 0u);
}

TEST(LinkableTest, UnlinkAmongManyRemovesOnlyThatLink) {
	auto parent = NewLinkable(false, true);
	std::vector<std::shared_ptr<Linkable>> children;
	for (int i = 0; i < 64; ++i) {
		children.push_back(NewLinkable());
		parent->LinkChild(children.back());
	}
	// A weak parent link of a child whose parent died stays as a dead entry beside live ones.
	auto gone = NewLinkable();
	children[5]->LinkParent(gone);
	gone.reset();
	children[5]->UnlinkParent(parent);
	EXPECT_EQ(children[5]->ParentCount(), 1u);
	EXPECT_TRUE(children[5]->Parents().empty());

	parent->UnlinkChild(children[40]);
	EXPECT_EQ(parent->ChildCount(), 62u);
	EXPECT_TRUE(children[40]->Parents().empty());
	auto unlinked = children[40], moved = children[5];
	std::erase(children, unlinked);
	std::erase(children, moved);
	auto left = parent->Children();
	std::sort(left.begin(), left.end());
	std::sort(children.begin(), children.end());
	EXPECT_EQ(left, children);
}

TEST(LinkableTest, SelfLinkIsRemovedByOneUnlink) {
	auto self = NewLinkable();
	LinkCounter count(*self);
	self->LinkChild(self);
	EXPECT_EQ(self->Children(), std::vector<std::shared_ptr<Linkable>>{self});
	EXPECT_EQ(self->Parents(), std::vector<std::shared_ptr<Linkable>>{self});
	EXPECT_EQ(count.count, 1);
	self->UnlinkChild(self);
	EXPECT_TRUE(self->Children().empty());
	EXPECT_TRUE(self->Parents().empty());
	EXPECT_EQ(count.count, 2);
}

TEST(LinkableTest, ObjectsNotHeldInSharedOwnershipCannotLink) {
	Linkable unshared;
	auto other = NewLinkable();
	EXPECT_THROW(unshared.LinkParent(other), std::bad_weak_ptr);
	EXPECT_THROW(unshared.LinkChild(other), std::bad_weak_ptr);
	EXPECT_TRUE(other->Parents().empty());
	EXPECT_THROW(other->LinkChild(nullptr), std::invalid_argument);
}

TEST(LinkableTest, HandlersRunWithoutLinkLocksHeld) {
	auto parent = NewLinkable();
	auto child = NewLinkable();
	auto extra = NewLinkable();
	// Relinking from inside a handler would deadlock if the link locks were still held.
	auto handle = parent->OnLinksChanged().Add([&] {
		if (parent->ChildCount() == 1)
			parent->LinkChild(extra);
	});
	parent->LinkChild(child);
	EXPECT_EQ(parent->Children().size(), 2u);
}

TEST(LinkableTest, OnLinksChangedIsCreatedOnceAcrossThreads) {
	for (int round = 0; round < 20; ++round) {
		auto object = NewLinkable();
		std::vector<Core::Callback<void()>*> seen(8);
		std::atomic<bool> go{false};
		std::vector<std::thread> threads;
		for (int i = 0; i < 8; ++i)
			threads.emplace_back([&, i] {
				while (!go)
					std::this_thread::yield();
				seen[i] = &object->OnLinksChanged();
			});
		go = true;
		for (auto& t : threads)
			t.join();
		for (auto* s : seen)
			EXPECT_EQ(s, seen[0]);
	}
}
