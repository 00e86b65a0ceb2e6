// Many threads link, unlink, destroy, re-initialise, rename and resolve the objects of one
// application at once. Run under ThreadSanitizer as well (TARQO_SANITIZE=thread).

#include "ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>

using Core::Resolver;
using Core::ResolverObject;
using TestSupport::Make;
using TestSupport::TestApplication;
using TestSupport::TestObject;

namespace {

constexpr int kThreads = 8;
constexpr int kIterations = 4000;
constexpr int kSlots = 24;
constexpr int kGroups = 4;

struct Slot {
	std::mutex mutex;
	std::shared_ptr<TestObject> object;
	Core::UUID uuid;
};

} // namespace

TEST(ObjectModelStressTest, ConcurrentChangesAndLookups) {
	auto app = TestApplication::New();
	auto resolver = app->GetResolver();
	auto root = app->Root();
	std::vector<std::shared_ptr<TestObject>> groups;
	std::vector<Core::CallbackHandle> handles;
	std::atomic<long> handlerCalls{0};
	for (int g = 0; g < kGroups; ++g) {
		groups.push_back(Make(*app, "Group" + std::to_string(g), root));
		// A link handler that uses the resolver, as watchers of the tree do.
		std::weak_ptr<TestObject> weak = groups.back();
		handles.push_back(groups.back()->OnLinksChanged().Add([weak, resolver, &handlerCalls] {
			if (auto group = weak.lock()) {
				resolver->AbsoluteURITo(group);
				++handlerCalls;
			}
		}));
	}
	std::array<Slot, kSlots> slots;
	for (auto& slot : slots)
		slot.uuid = Core::UUID::Generate();

	auto take = [&](Slot& slot) {
		std::lock_guard lock(slot.mutex);
		return slot.object;
	};
	auto put = [&](Slot& slot, std::shared_ptr<TestObject> object) {
		{
			std::lock_guard lock(slot.mutex);
			slot.object.swap(object);
		}
		// The previous object (now in `object`) dies here, outside the slot lock.
	};

	std::atomic<int> finished{0};
	std::atomic<long> unexpected{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t) {
		threads.emplace_back([&, t] {
			std::minstd_rand random(1000 + t);
			for (int i = 0; i < kIterations; ++i) {
				auto& slot = slots[random() % kSlots];
				auto& group = groups[random() % kGroups];
				const auto name = "Obj" + std::to_string(random() % 6);
				try {
					switch (random() % 10) {
					case 0: { // create (re-registering the slot's UUID once its last holder died)
						auto object = TestObject::New();
						object->Initialize(app.get(), name, slot.uuid);
						group->LinkChild(object);
						put(slot, std::move(object));
						break;
					}
					case 1:
						if (auto object = take(slot))
							group->LinkChild(object);
						break;
					case 2:
						if (auto object = take(slot))
							group->UnlinkChild(object);
						break;
					case 3:
						put(slot, nullptr);
						break;
					case 4:
						if (auto object = take(slot)) {
							if (random() % 2)
								object->SetID(name);
							else
								object->Initialize(app.get(), name);
						}
						break;
					case 5:
						resolver->Resolve(group->ID() + "/" + name);
						break;
					case 6:
						resolver->Query(random() % 2 ? "/*/" + name : name);
						resolver->Query("@" + slot.uuid.ToString());
						break;
					case 7:
						if (auto object = take(slot)) {
							object->URITo();
							resolver->ShortestAbsoluteURITo(object);
							(*group)[name];
						}
						break;
					case 8:
						if (auto object = take(slot)) {
							std::shared_ptr<TestObject> child = take(slots[random() % kSlots]);
							object->LinkChild(child ? child : group);
						}
						break;
					case 9:
						if (random() % 8 == 0)
							resolver->Prune();
						else
							resolver->ForEachRegisteredObject([](const auto& object) { object->ID(); });
						break;
					}
				} catch (const Resolver::Exception&) {
				} catch (const ResolverObject::UninitializedException&) {
				} catch (const ResolverObject::AlreadyInitializedException&) {
				} catch (const std::exception& e) {
					std::fprintf(stderr, "unexpected: %s\n", e.what());
					++unexpected;
				}
			}
			++finished;
		});
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
	while (finished < kThreads) {
		if (std::chrono::steady_clock::now() > deadline) {
			std::fprintf(stderr, "object model stress test deadlocked\n");
			std::_Exit(1);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(unexpected, 0);
	EXPECT_GT(handlerCalls, 0);

	// The registry agrees with what is alive.
	resolver->Prune();
	std::size_t live = 1 + kGroups;
	for (auto& slot : slots) {
		if (auto object = take(slot)) {
			++live;
			EXPECT_EQ(resolver->Resolve("@" + slot.uuid.ToString()), object);
		}
	}
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), live);
	for (auto& slot : slots)
		put(slot, nullptr);
	resolver->Prune();
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), 1u + kGroups);
}
