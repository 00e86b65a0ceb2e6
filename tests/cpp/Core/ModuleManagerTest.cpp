#include "Core/ModuleManagerImpl.h"
#include "Core/ResolverRootObject.h"

#include "ModuleSupport.h"
#include "ObjectModelSupport.h"
#include "support/LogCapture.h"

#include "morvadelle/tarqo/rpc/Core/Application.pb.h"

#include <gtest/gtest.h>

#include <algorithm>

using Core::Logger;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
using Lines = std::vector<Line>;
using Events = std::vector<std::string>;

namespace {

class ModuleManagerTest : public ::testing::Test {
protected:
	ModuleManagerTest() { manager->RegisterStaticCreators(); }

	bool UnderRoot(const std::shared_ptr<Core::Module>& module) const {
		auto children = app->Root()->Children();
		return std::find(children.begin(), children.end(), module) != children.end();
	}

	testsupport::LogCapture log;
	TestSupport::TestCreators creators{{"A", "B", "C", "F", "Empty"}};
	Core::ModuleCreator::ScopedRegistry registry{creators.List()};
	TestSupport::Journal& journal = creators.journal;
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Core::ModuleManagerImpl> manager = std::make_shared<Core::ModuleManagerImpl>(app.get());
};

TEST_F(ModuleManagerTest, LoadsEachModuleOnceUnderTheRoot) {
	int announced = 0;
	auto handle = manager->OnModuleLoaded().Add([&](Core::Module* module) {
		if (announced++ == 0) {
			EXPECT_EQ(journal.Events(), Events{}) << "announced before its initialisation";
		}
		EXPECT_NE(module, nullptr);
	});
	EXPECT_EQ(manager->GetModuleIfLoaded("A"), nullptr);
	auto a = manager->GetModule("A");
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(manager->GetModule("A"), a);
	EXPECT_EQ(manager->GetModuleIfLoaded("A"), a);
	EXPECT_EQ(announced, 1);
	EXPECT_EQ(log.Tagged("ModuleManager"), (Lines{{Level::Output, "ModuleManager", "Loaded module A"}}));
	EXPECT_EQ(a->ID(), "A");
	EXPECT_TRUE(UnderRoot(a));
	EXPECT_EQ(app->GetResolver()->Resolve("/A"), a);

	morvadelle::tarqo::rpc::Core::Application setup;
	EXPECT_NE(manager->LoadModule("B", &setup), nullptr);
	EXPECT_EQ(journal.Events(), (Events{"initialize A", "initialize B for setup"}));
	auto names = manager->LoadedModules();
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
	EXPECT_EQ(manager->LoadOrder(), (std::vector<std::string>{"A", "B"}));

	// Everything not loaded yet, in the order of the creator list.
	manager->LoadAllModules();
	EXPECT_EQ(manager->LoadOrder(), (std::vector<std::string>{"A", "B", "C", "F", "Empty"}));
}

TEST_F(ModuleManagerTest, ModulesThatCannotBeMadeAreNotHandedOut) {
	const std::string unknown =
	    "Attempted to load Y module, which was not found. Dynamic module loading not supported yet";
	EXPECT_EQ(manager->GetModule("Y"), nullptr);

	// A creator that makes nothing is used up.
	TestSupport::TestCreator empty("Empty", [] { return nullptr; });
	Core::ModuleCreator::ScopedRegistry emptyRegistry({&empty});
	auto other = std::make_shared<Core::ModuleManagerImpl>(app.get());
	other->RegisterStaticCreators();
	EXPECT_EQ(other->GetModule("Empty"), nullptr);
	EXPECT_EQ(other->GetModule("Empty"), nullptr);

	// A module whose initialisation fails is dropped: not listed, not under the root, never
	// unloaded, and its creator is gone.
	creators.failing = "F";
	std::weak_ptr<Core::Module> failed;
	auto watch = manager->OnModuleLoaded().Add([&](Core::Module* m) {
		failed = std::static_pointer_cast<Core::Module>(m->shared_from_this());
	});
	EXPECT_EQ(manager->GetModule("F"), nullptr);
	EXPECT_TRUE(failed.expired());
	EXPECT_EQ(manager->GetModuleIfLoaded("F"), nullptr);
	EXPECT_TRUE(manager->LoadedModules().empty());
	EXPECT_TRUE(app->Root()->Children().empty());
	EXPECT_EQ(manager->GetModule("F"), nullptr);
	manager->UnloadAllModules();
	EXPECT_EQ(journal.Events(), Events{});

	EXPECT_EQ(log.Tagged("ModuleManager"),
	          (Lines{{Level::Error, "ModuleManager", unknown},
	                 {Level::Error, "ModuleManager", "Error creating Empty"},
	                 {Level::Error, "ModuleManager",
	                  "Attempted to load Empty module, which was not found. Dynamic module loading not supported yet"},
	                 {Level::Output, "ModuleManager", "Loaded module F"},
	                 {Level::Error, "ModuleManager", "Cannot start F"},
	                 {Level::Error, "ModuleManager",
	                  "Attempted to load F module, which was not found. Dynamic module loading not supported yet"}}));
}

TEST_F(ModuleManagerTest, UnloadsInReverseLoadOrder) {
	for (auto name : {"B", "A", "C"})
		manager->GetModule(name);
	std::weak_ptr<Core::Module> a = manager->GetModule("A");
	journal.Clear();
	manager->UnloadAllModules();
	EXPECT_EQ(journal.Events(), (Events{"unload C", "unload A", "unload B"}));
	EXPECT_TRUE(a.expired());
	for (auto name : {"A", "B", "C"})
		EXPECT_EQ(manager->GetModuleIfLoaded(name), nullptr);
	EXPECT_TRUE(manager->LoadedModules().empty());

	// The destructor unloads what is still loaded.
	auto other = std::make_shared<Core::ModuleManagerImpl>(app.get());
	other->RegisterStaticCreators();
	other->GetModule("A");
	other->GetModule("B");
	journal.Clear();
	other.reset();
	EXPECT_EQ(journal.Events(), (Events{"unload B", "unload A"}));
}

TEST_F(ModuleManagerTest, RelinksUnderANewRoot) {
	auto a = manager->GetModule("A");
	app->GetResolver()->Initialize(app.get());
	EXPECT_FALSE(UnderRoot(a));
	manager->RelinkModules();
	EXPECT_TRUE(UnderRoot(a));
}

TEST_F(ModuleManagerTest, NothingIsMadeForADeadApplication) {
	app.reset();
	EXPECT_EQ(manager->GetModule("A"), nullptr);
	EXPECT_EQ(journal.Events(), Events{});
}

} // namespace

namespace {

class PlainModule : public Core::Module {
public:
	SerializeResult Serialize() const override { return {}; }
};

TEST(StaticModuleCreator, MakesItsImplementationUnderItsName) {
	Core::StaticModuleCreator<PlainModule, Core::Module> creator("Plain");
	EXPECT_EQ(creator.Name(), "Plain");
	std::unique_ptr<Core::Module> module(creator.Create());
	EXPECT_NE(dynamic_cast<PlainModule*>(module.get()), nullptr);
	EXPECT_EQ(module->GetTypeInfo(), typeid(Core::Module));
}

} // namespace
