// The communication module in a real application: its tree, the built-in description hooks,
// the factories and the sweeps over source handles.

#include "support/FakeSource.h"
#include "support/LogCapture.h"

#include "Communication/CANCluster.h"
#include "Communication/ModuleImpl.h"
#include "Communication/PhysicalConnector.h"
#include "Communication/SourceHandle.h"
#include "Communication/Topology.h"
#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"
#include "Dissector/Engine.h"
#include "Dissector/Tag.h"
#include "Frames/Module.h"
#include "IO/TestFiles.h"
#include "Scripting/Module.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace {

using IOTest::ErrorOf;

using TestSupport::FakeCANDriver;
using TestSupport::FakeSource;
using State = Frames::Source::State;

TEST(CommunicationModule, BeforeInitializeNothingIsServed) {
	Communication::ModuleImpl module;
	EXPECT_EQ(module.Component(), nullptr);
	EXPECT_EQ(module.Dissector(), nullptr);
	EXPECT_EQ(module.SourceHandles(), nullptr);
	EXPECT_THROW(module.NewSourceHandleFromDescription("fake:x", false), Core::ResolverObject::UninitializedException);
	EXPECT_THROW(module.RefreshSources(), Core::ResolverObject::UninitializedException);
	EXPECT_THROW(module.SetupDiscoveryClusters(), Core::ResolverObject::UninitializedException);
}

class CommunicationModuleTest : public ::testing::Test {
protected:
	void SetUp() override {
		app = Core::Application::New();
		app->Initialize(false, "");
		module = std::dynamic_pointer_cast<Communication::Module>(app->GetModuleManager()->GetModule("Communication"));
		ASSERT_TRUE(module);
		auto frames = std::dynamic_pointer_cast<Frames::Module>(app->GetModuleManager()->GetModule("Frames"));
		frames->AddSourceFinder(finder);
	}
	void TearDown() override {
		module.reset();
		app->Free();
	}
	std::shared_ptr<FakeSource> AddSource(const std::string& name, std::vector<std::shared_ptr<Frames::Driver>> drivers) {
		auto source = std::make_shared<FakeSource>(name, std::move(drivers));
		source->Initialize(app.get(), name);
		finder->Add("fake:" + name, source);
		return source;
	}

	std::shared_ptr<Core::Application> app;
	std::shared_ptr<Communication::Module> module;
	std::shared_ptr<TestSupport::FakeSourceFinder> finder = std::make_shared<TestSupport::FakeSourceFinder>();
};

TEST_F(CommunicationModuleTest, InitializeBuildsTheTree) {
	auto resolver = app->GetResolver();
	for (const char* uri : {"/Communication/Source Handles", "/Communication/Physical Connectors",
	                        "/Communication/Topology/Clusters", "/Communication/User/Source Handles",
	                        "/Communication/User/Topology/Signals"})
		EXPECT_EQ(resolver->Query(uri).size(), 1u) << uri;
	EXPECT_NE(module->Topology(), module->UserTopology());
	ASSERT_TRUE(module->Dissector());
	// the step handler is registered: a second one is refused
	auto scripting = std::dynamic_pointer_cast<Scripting::Module>(app->GetModuleManager()->GetModule("Scripting"));
	EXPECT_TRUE(scripting->StepHandlerFor("type.googleapis.com/morvadelle.tarqo.rpc.Communication.SetSignalStep"));
}

TEST_F(CommunicationModuleTest, SourceHandlesGetTheLastSegmentAsName) {
	auto a = module->NewSourceHandleFromDescription("/a/log.asc", false);
	auto b = module->NewSourceHandleFromDescription("/b/log.asc", true);
	auto plain = module->NewSourceHandleFromDescription("pcap eth0", false);
	EXPECT_EQ(a->ID(), "log.asc SourceHandle");
	EXPECT_EQ(b->ID(), "log.asc SourceHandle 2");
	EXPECT_EQ(plain->ID(), "pcap eth0 SourceHandle");
	EXPECT_EQ(module->SourceHandles()->Children().size(), 3u);
	EXPECT_EQ(module->UserSourceHandles()->Children().size(), 1u);
	EXPECT_EQ(a->SourceState(), State::NotReady);
}

TEST_F(CommunicationModuleTest, ConnectDriverToClusterFindsOrMakesTheConnector) {
	auto driver = std::make_shared<FakeCANDriver>("CAN 1", "CAN1");
	AddSource("s", {driver});
	auto handle = module->NewSourceHandleFromDescription("fake:s", true);
	auto cluster = Communication::CANCluster::New();
	cluster->Initialize(app.get(), "C");
	EXPECT_EQ(ErrorOf([&] { module->ConnectDriverToCluster(handle, "CAN1", cluster, false); }),
	          "Source Handle must have found a source");
	ASSERT_TRUE(handle->SearchFor());
	EXPECT_EQ(ErrorOf([&] { module->ConnectDriverToCluster(nullptr, "CAN1", cluster, false); }),
	          "Source Handle must be valid");
	EXPECT_EQ(ErrorOf([&] { module->ConnectDriverToCluster(handle, "CAN1", nullptr, false); }), "Cluster must be valid");
	EXPECT_EQ(ErrorOf([&] { module->ConnectDriverToCluster(handle, "LIN9", cluster, false); }),
	          "The driver was not found");
	EXPECT_TRUE(module->PhysicalConnectors()->Children().empty());

	auto made = module->ConnectDriverToCluster(handle, "CAN1", cluster, false);
	EXPECT_EQ(made->ID(), "s CAN1 to C Physical Connector");
	EXPECT_EQ(made->Driver(), driver);
	auto config = made->CloneConfiguration();
	EXPECT_FALSE(dynamic_cast<const Communication::PhysicalConnector::Configuration&>(*config).has_cluster());
	EXPECT_TRUE(module->UserPhysicalConnectors()->Children().empty());
	auto again = module->ConnectDriverToCluster(handle, "can 1", cluster, true);
	EXPECT_EQ(again, made);
	EXPECT_EQ(module->UserPhysicalConnectors()->Children().size(), 1u);
}

TEST_F(CommunicationModuleTest, SweepsTouchOnlyHandlesInTheirStates) {
	AddSource("ready", {std::make_shared<FakeCANDriver>("CAN 1", "CAN1", 500000, 2000000)});
	auto ready = module->NewSourceHandleFromDescription("fake:ready", true);
	auto missing = module->NewSourceHandleFromDescription("fake:missing", true);
	module->RefreshSources();
	EXPECT_EQ(ready->SourceState(), State::Ready);
	EXPECT_EQ(missing->GetNotReadyReason(), Communication::SourceHandle::NotReadyReason::NotFound);
	module->SetupDiscoveryClusters();
	auto clusters = module->Topology()->Clusters()->Children();
	ASSERT_EQ(clusters.size(), 1u);
	EXPECT_EQ(std::dynamic_pointer_cast<Core::ResolverObject>(clusters[0])->ID(), "CAN 1 Discovery Cluster");
	EXPECT_EQ(module->Topology()->Channels()->Children().size(), 1u);
	EXPECT_EQ(module->PhysicalConnectors()->Children().size(), 1u);
	EXPECT_TRUE(module->UserTopology()->Clusters()->Children().empty());
}

// The hooks of the description files below "/WDB" (any letter case of ".wdb", subdirectories
// included) are loaded; other files and an unparsable description are skipped. In a child
// process, since the built-in root is chosen once per process.
TEST(CommunicationModuleHooks, BuiltInDescriptionsAreLoaded) {
	IOTest::TempDir dir;
	std::filesystem::create_directories(dir / "WDB/sub");
	auto description = [](const std::string& name) {
		return "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"frame.protocol == 65535\"\n"
		       "location = \"frame.payload\"\nprotocol = \"#" +
		       name + "\"\n[" + name + "]\nname = \"" + name + "\"\nfields = [{name = \"a\", length = 8}]\n";
	};
	IOTest::WriteFile(dir / "WDB/a.wdb", description("pa"));
	IOTest::WriteFile(dir / "WDB/sub/B.WDB", description("pb"));
	IOTest::WriteFile(dir / "WDB/c.txt", description("pc"));
	IOTest::WriteFile(dir / "WDB/z.wdb", "this is [not toml");
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    setenv("TARQO_FS_ROOT", dir.path.string().c_str(), 1);
		    auto app = Core::Application::New();
		    app->Initialize(false, "");
		    auto module =
		        std::dynamic_pointer_cast<Communication::Module>(app->GetModuleManager()->GetModule("Communication"));
		    auto engine = module ? module->Dissector() : nullptr;
		    bool ok = engine && engine->GetProtocol(Dissector::Tag::New("pa")) &&
		              engine->GetProtocol(Dissector::Tag::New("pb")) && !engine->GetProtocol(Dissector::Tag::New("pc"));
		    std::cerr << (ok ? "loaded" : "missing") << std::endl;
		    _exit(ok ? 0 : 1);
	    },
	    ::testing::ExitedWithCode(0), "loaded");
}

} // namespace
