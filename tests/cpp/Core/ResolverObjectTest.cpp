#include "Core/ResolverObject.h"

#include "ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <functional>

using Core::ResolverObject;
using Core::Resolver;
using TestSupport::ConfiguredObject;
using TestSupport::Make;
using TestSupport::Thrown;
using TestSupport::TestApplication;
using TestSupport::TestObject;

namespace {

const std::string kUninitialized = "Uninitialized object or parent application destroyed";

} // namespace

TEST(ResolverObjectTest, UninitializedObjectRefusesUse) {
	auto object = TestObject::New();
	EXPECT_FALSE(object->ModificationTriggersDirty());
	using U = ResolverObject::UninitializedException;
	EXPECT_EQ(Thrown<U>([&] { object->ID(); }), kUninitialized);
	EXPECT_EQ(Thrown<U>([&] { object->UUID(); }), kUninitialized);
	EXPECT_EQ(Thrown<U>([&] { object->GetApplication(); }), kUninitialized);
	EXPECT_EQ(Thrown<U>([&] { object->URITo(); }), kUninitialized);
	EXPECT_EQ(Thrown<U>([&] { object->ExpectInitialized(); }), kUninitialized);
	EXPECT_EQ(Thrown<U>([&] { object->LinkChild(TestObject::New()); }), kUninitialized);
	EXPECT_TRUE(object->Children().empty());
}

TEST(ResolverObjectTest, InitializeOnce) {
	auto app = TestApplication::New();
	auto object = TestObject::New();
	object->Initialize(app.get(), "Engine");
	EXPECT_EQ(object->ID(), "Engine");
	EXPECT_EQ(object->IDHash(), std::hash<std::string>{}("Engine"));
	EXPECT_NE(object->UUID(), Core::UUID::Nil());
	EXPECT_EQ(object->GetApplication(), app.get());
	EXPECT_EQ(object->URITo(true).size(), 43u);
	EXPECT_EQ(object->URITo(true), "Engine@" + object->UUID().ToString());
	EXPECT_EQ(Thrown<ResolverObject::AlreadyInitializedException>([&] { object->Initialize(app.get(), "Other"); }),
	          "Object with ID Engine already initialized");
	EXPECT_EQ(object->ID(), "Engine");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { TestObject::New()->Initialize(nullptr, "X"); }),
	          "Cannot initialize object with null Application");
}

TEST(ResolverObjectTest, InvalidIDLeavesTheObjectUninitialized) {
	auto app = TestApplication::New();
	auto object = TestObject::New();
	EXPECT_THROW(object->Initialize(app.get(), " Engine"), Resolver::InvalidIDException);
	EXPECT_THROW(object->ExpectInitialized(), ResolverObject::UninitializedException);
	EXPECT_EQ(app->GetResolver()->NumberOfRegisteredObjects(), 1u);
	object->Initialize(app.get(), "Engine");
	EXPECT_EQ(object->ID(), "Engine");

	auto odd = Make(*app, "Fuel/Pump@2");
	EXPECT_EQ(odd->ID(), "Fuel\\/Pump 2");
}

TEST(ResolverObjectTest, LiveUUIDIsRefusedUntilItsHolderDies) {
	auto app = TestApplication::New();
	auto resolver = app->GetResolver();
	auto holder = Make(*app, "Holder");
	const auto uuid = holder->UUID();
	auto second = TestObject::New();
	EXPECT_EQ(Thrown<Resolver::InvalidUUIDException>([&] { second->Initialize(app.get(), "Second", uuid); }),
	          "Second has a UUID which is already in use by another object");
	EXPECT_THROW(second->ExpectInitialized(), ResolverObject::UninitializedException);
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), 2u);
	EXPECT_EQ(resolver->Resolve("@" + uuid.ToString()), holder);

	holder.reset();
	second->Initialize(app.get(), "Second", uuid);
	EXPECT_EQ(resolver->Resolve("@" + uuid.ToString()), second);
}

TEST(ResolverObjectTest, ConfigurationChangesMarkTheApplicationDirty) {
	struct Case {
		bool serialized, triggers, dirtyAfterInitialize;
	};
	for (auto c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
		SCOPED_TRACE(std::to_string(c.serialized) + std::to_string(c.triggers));
		auto app = TestApplication::New();
		auto resolver = app->GetResolver();
		std::vector<bool> changes;
		auto handle = resolver->OnDirtyFlagChanged().Add([&](bool v) { changes.push_back(v); });
		Core::Serialization::CreationParameters params;
		params.ShouldBeSerialized = c.serialized;
		params.ModificationTriggersDirty = c.triggers;
		auto object = ConfiguredObject::New();
		object->Initialize(app.get(), "Config", std::nullopt, params);
		EXPECT_EQ(resolver->Dirty(), c.dirtyAfterInitialize);
		resolver->Dirty(false);
		object->Set(1);
		EXPECT_EQ(resolver->Dirty(), c.serialized && c.triggers);
		if (c.serialized && c.triggers) {
			resolver->Dirty(false);
			object->SetSerialized(false);
			object->Set(2);
			EXPECT_FALSE(resolver->Dirty());
			EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
		}
	}
}

TEST(ResolverObjectTest, DirtyFiresOnlyOnChange) {
	Core::Resolver resolver;
	std::vector<bool> changes;
	auto handle = resolver.OnDirtyFlagChanged().Add([&](bool v) { changes.push_back(v); });
	resolver.Dirty(true);
	resolver.Dirty(true);
	resolver.Dirty(false);
	resolver.Dirty(false);
	EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST(ResolverObjectTest, ApplicationDeathUninitializesObjects) {
	auto object = TestObject::New();
	{
		auto app = TestApplication::New();
		object->Initialize(app.get(), "Engine");
		object->ExpectInitialized();
	}
	EXPECT_EQ(Thrown<ResolverObject::UninitializedException>([&] { object->ID(); }), kUninitialized);
	auto next = TestApplication::New();
	object->Initialize(next.get(), "Engine");
	EXPECT_EQ(next->GetResolver()->Resolve("Engine"), object);
}

TEST(ResolverObjectTest, RenameMovesTheRegistryEntry) {
	auto app = TestApplication::New();
	auto resolver = app->GetResolver();
	auto object = Make(*app, "Old", app->Root());
	object->SetID("New/One");
	EXPECT_EQ(object->ID(), "New\\/One");
	EXPECT_EQ(resolver->Resolve("New\\/One"), object);
	EXPECT_THROW(resolver->Resolve("Old"), Resolver::ObjectNotFoundException);
	EXPECT_THROW(object->SetID(""), Resolver::InvalidIDException);
	EXPECT_EQ(object->ID(), "New\\/One");

	// Without a registry entry the object still takes the new name, and says so.
	resolver->Clear();
	testing::internal::CaptureStderr();
	object->SetID("Third");
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
	          "Resolver threw No objects were found which match the given name while renaming New\\/One to Third\n");
	EXPECT_EQ(object->ID(), "Third");
	EXPECT_EQ(resolver->Resolve("/Third"), object);
}

TEST(ResolverObjectTest, IDSearchesOverLinks) {
	auto app = TestApplication::New();
	auto top = Make(*app, "Top", app->Root());
	auto middle = Make(*app, "Middle", top);
	auto bottom = Make(*app, "Bottom", middle);
	EXPECT_TRUE(top->HasChildWithID("Middle"));
	EXPECT_FALSE(top->HasChildWithID("Bottom"));
	EXPECT_TRUE(top->HasDescendantWithID("Bottom"));
	EXPECT_FALSE(top->HasDescendantWithID("Top"));
	EXPECT_TRUE(bottom->HasParentWithID("Middle"));
	EXPECT_TRUE(bottom->HasAncestorWithID("Root"));
	EXPECT_FALSE(bottom->HasAncestorWithID("Nowhere"));
	// Cycles (a self-link included) end the search.
	bottom->LinkChild(top);
	bottom->LinkChild(bottom);
	EXPECT_FALSE(top->HasDescendantWithID("Nowhere"));
	EXPECT_FALSE(bottom->HasChildWithID("Bottom"));
	EXPECT_TRUE(middle->HasAncestorWithID("Bottom"));
}

TEST(ResolverObjectTest, DestroyingAfterClearIsQuiet) {
	auto app = TestApplication::New();
	auto object = Make(*app, "Engine", app->Root());
	app->GetResolver()->Clear();
	EXPECT_EQ(app->GetResolver()->NumberOfRegisteredObjects(), 0u);
	object.reset();
	// An application that has released its resolver: links are ignored.
	auto other = Make(*app, "Other");
	app->DropResolver();
	other->LinkChild(TestObject::New());
	EXPECT_TRUE(other->Children().empty());
	EXPECT_THROW(other->URITo(), std::runtime_error);
}
