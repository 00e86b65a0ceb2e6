#include "Core/ApplicationImpl.h"
#include "Core/ModuleManagerImpl.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"
#include "Core/ResolverOpaque.h"
#include "Core/ResolverRootObject.h"
#include "Core/ScheduledTask.h"
#include "Core/Statistics.h"

#include "ModuleSupport.h"
#include "support/LogCapture.h"

#include "morvadelle/tarqo/rpc/Core/Application.pb.h"
#include "morvadelle/tarqo/rpc/Core/Localization.pb.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
using Lines = std::vector<Line>;
using Events = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class ApplicationTest : public ::testing::Test {
protected:
	~ApplicationTest() override { fs::remove_all(directory); }

	// Writes a file of the test's directory and returns its path.
	std::string Write(const std::string& name, const std::string& text) {
		fs::create_directories(directory);
		auto path = (directory / name).string();
		std::ofstream(path) << text;
		return path;
	}

	testsupport::LogCapture log;
	TestSupport::TestCreators creators{{"Scripting", "IO", "RPC", "X", "Y"}};
	Core::ModuleCreator::ScopedRegistry registry{creators.List()};
	TestSupport::Journal& journal = creators.journal;
	fs::path directory = fs::temp_directory_path() /
	                     ("tarqo-application-" + std::to_string(::getpid()) + "-" +
	                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(ApplicationTest, InitializeWithoutSetup) {
	auto app = Core::Application::New();
	EXPECT_EQ(app->GetResolver(), nullptr);
	app->Initialize(false, "");
	EXPECT_EQ(journal.Events(), (Events{"initialize RPC", "initialize Scripting"}));
	auto setupLines = log.Tagged("Application");
	EXPECT_EQ(setupLines, (Lines{{Level::Output, "Application", "Setup: None"}}));
	auto localization = log.Tagged("Localization");
	ASSERT_EQ(localization.size(), 2u);
	EXPECT_EQ(localization[0].message.rfind("Locale: '", 0), 0u);
	EXPECT_EQ(localization[1].message, "Selecting 'en' for signals");
	EXPECT_EQ(app->GetPreferredLanguages(), std::vector<std::string>{"en"});
	EXPECT_FALSE(app->GetResolver()->Dirty());
	EXPECT_EQ(app->GetResolver()->Root()->ID(), "Root");
	EXPECT_EQ(app->GetStatistics()->ID(), "Statistics");
	EXPECT_NE(app->GetStatistics()->GetTimer("Runtime.Main"), nullptr);
	EXPECT_EQ(app->GetSetupName(), "");
	EXPECT_EQ(app->LoadRequested(), std::nullopt);

	// All modules, in the order of the creator list; loaded ones are not made again.
	auto all = Core::Application::New();
	journal.Clear();
	all->Initialize(true, "");
	EXPECT_EQ(journal.Events(), (Events{"initialize RPC", "initialize Scripting", "initialize IO", "initialize X",
	                                    "initialize Y"}));
	EXPECT_FALSE(all->GetResolver()->Dirty());
}

TEST_F(ApplicationTest, WithoutAnyModule) {
	Core::ModuleCreator::ScopedRegistry none({});
	auto app = Core::Application::New();
	app->Initialize(false, "");
	EXPECT_EQ(log.Tagged("Application"), (Lines{{Level::Output, "Application", "Setup: None"}}));
	EXPECT_FALSE(app->GetResolver()->Dirty());
	EXPECT_TRUE(app->GetModuleManager()->LoadedModules().empty());
}

TEST_F(ApplicationTest, AnUnusableLocaleDoesNotStopStartUp) {
	const char* previous = std::getenv("LC_ALL");
	std::string saved = previous ? previous : "";
	::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
	auto app = Core::Application::New();
	app->Initialize(true, "");
	previous ? ::setenv("LC_ALL", saved.c_str(), 1) : ::unsetenv("LC_ALL");
	auto localization = log.Tagged("Localization");
	ASSERT_EQ(localization.size(), 2u);
	EXPECT_EQ(localization[0].level, Level::Warning);
	EXPECT_EQ(localization[1].message, "Selecting 'en' for signals");
	EXPECT_NE(app->GetModuleManager()->GetModuleIfLoaded("Y"), nullptr);
	EXPECT_FALSE(app->GetResolver()->Dirty());
}

TEST_F(ApplicationTest, SetupRoundTrip) {
	auto first = Core::Application::New();
	first->Initialize(false, "");
	auto x = first->GetModuleManager()->GetModule("X");
	auto things = Core::ResolverOwningCollection::New();
	things->Initialize(first.get(), "Things");
	x->LinkChild(things);
	auto greeting = Core::ResolverOpaque::New("hello");
	greeting->Initialize(first.get(), "Greeting");
	things->Add(greeting);
	greeting.reset();

	auto saved = first->Serialize();
	auto& setup = static_cast<morvadelle::tarqo::rpc::Core::Application&>(*std::get<Core::MessagePtr>(saved));
	std::string json;
	google::protobuf::util::JsonPrintOptions options;
	options.add_whitespace = true;
	ASSERT_TRUE(google::protobuf::util::MessageToJsonString(setup, &json, options).ok());
	auto path = Write("bench.json", json);

	auto second = Core::Application::New();
	int setupChanges = 0;
	auto handle = second->OnSetupNameChanged().Add([&] { ++setupChanges; });
	journal.Clear();
	second->Initialize(false, path);

	auto loaded = second->GetResolver()->Resolve("/X/Things/Greeting");
	auto original = first->GetResolver()->Resolve("/X/Things/Greeting");
	EXPECT_EQ(loaded->UUID(), original->UUID());
	EXPECT_EQ(std::dynamic_pointer_cast<Core::ResolverOpaque>(loaded)->GetValue(), "hello");
	EXPECT_EQ(second->GetResolver()->Resolve("/X/Things")->UUID(), things->UUID());
	EXPECT_TRUE(loaded->Serialized());
	EXPECT_FALSE(second->GetResolver()->Dirty());
	EXPECT_EQ(second->GetSetupName(), "bench.json");
	EXPECT_EQ(second->GetSetupPath(), path);
	EXPECT_EQ(setupChanges, 1);
	// The setup's modules are loaded for it.
	auto events = journal.Events();
	EXPECT_NE(std::find(events.begin(), events.end(), "initialize X for setup"), events.end());
	EXPECT_TRUE(second->GetTasks()->FailedTasks().empty());
}

TEST_F(ApplicationTest, FailedSetupLoadsAreLoggedAndStartUpGoesOn) {
	struct Case {
		std::string file;
		std::string text;
		std::string label;
	};
	const std::string missing = (directory / "missing.json").string();
	for (const auto& c : std::vector<Case>{{"bad.json", "{ not json", "bad.json"},
	                                        {"unknown.json", R"({"Unknown": 1})", "unknown.json"},
	                                        {"", "", missing}}) {
		testsupport::LogCapture lines;
		auto path = c.file.empty() ? missing : Write(c.file, c.text);
		auto app = Core::Application::New();
		app->Initialize(true, path);
		auto errors = lines.Tagged("Application");
		ASSERT_EQ(errors.size(), 2u) << c.label;
		EXPECT_EQ(errors[1].level, Level::Error);
		EXPECT_EQ(errors[1].message.rfind("Failed to load setup " + c.label + ": ", 0), 0u) << errors[1].message;
		EXPECT_EQ(app->GetTasks()->FailedTasks().size(), 1u);
		EXPECT_EQ(lines.Tagged("Tasks").size(), 1u);
		EXPECT_EQ(app->GetSetupName(), "");
		// The rest of the start-up ran.
		EXPECT_NE(app->GetModuleManager()->GetModuleIfLoaded("Y"), nullptr);
		EXPECT_EQ(lines.Tagged("Localization").size(), 2u);
	}
}

TEST_F(ApplicationTest, SetupWithUnknownModule) {
	auto path = Write("modules.json", R"({"VersionCreatedWith": "1.2.3", "LoadedModules": ["X", "Nope"]})");
	auto app = Core::Application::New();
	app->Initialize(false, path);
	EXPECT_NE(app->GetModuleManager()->GetModuleIfLoaded("X"), nullptr);
	auto lines = log.Tagged("Application");
	EXPECT_NE(std::find(lines.begin(), lines.end(),
	                    Line{Level::Debug, "Application", "Unable to load module Nope used when creating modules.json"}),
	          lines.end());
	EXPECT_EQ(app->GetSetupName(), "modules.json");
}

TEST_F(ApplicationTest, FreeAndReset) {
	auto app = Core::Application::New();
	int freed = 0;
	auto handle = app->OnFree().Add([&] { ++freed; });
	app->Initialize(false, "");
	app->GetModuleManager()->GetModule("X");
	auto oldRoot = app->GetResolver()->Root();
	auto oldStatistics = app->GetStatistics();
	auto tasks = app->GetTasks();

	journal.Clear();
	app->Reset();
	EXPECT_EQ(journal.Events(), (Events{"unload X", "unload Scripting", "unload RPC", "initialize RPC",
	                                    "initialize Scripting", "initialize X"}));
	auto resolver = app->GetResolver();
	EXPECT_NE(resolver->Root(), oldRoot);
	EXPECT_EQ(resolver->Resolve("/X"), app->GetModuleManager()->GetModuleIfLoaded("X"));
	EXPECT_EQ(resolver->Resolve("X")->URITo(), "X");
	EXPECT_NE(app->GetStatistics(), oldStatistics);
	EXPECT_NE(app->GetStatistics()->GetTimer("Runtime.Main"), nullptr);
	EXPECT_EQ(app->GetTasks(), tasks);
	EXPECT_FALSE(resolver->Dirty());
	EXPECT_EQ(freed, 0);

	journal.Clear();
	app->Free();
	EXPECT_EQ(journal.Events(), (Events{"unload X", "unload Scripting", "unload RPC"}));
	EXPECT_EQ(app->GetResolver(), nullptr);
	EXPECT_EQ(app->GetModuleManager(), nullptr);
	EXPECT_EQ(app->GetTasks(), nullptr);
	EXPECT_NE(app->GetStatistics(), nullptr);
	app->Free();
	EXPECT_EQ(freed, 2);
	app->Reset(); // nothing to reset
	EXPECT_EQ(app->GetResolver(), nullptr);

	// Destroying an initialised application unloads its modules.
	auto other = Core::Application::New();
	other->Initialize(false, "");
	journal.Clear();
	other.reset();
	EXPECT_EQ(journal.Events(), (Events{"unload Scripting", "unload RPC"}));
}

TEST_F(ApplicationTest, LanguagesAndRequests) {
	auto app = Core::Application::New();
	morvadelle::tarqo::rpc::Core::LocalizableString text;
	EXPECT_EQ(app->SelectLanguage(text), "");
	auto add = [&](const char* lang, const char* value) {
		auto* l = text.add_localizations();
		l->set_lang(lang);
		l->set_value(value);
	};
	add("en", "A");
	add("de", "B");
	struct Case {
		std::vector<std::string> preferred;
		std::string expected;
	};
	for (const auto& c : std::vector<Case>{{{"de", "en"}, "B"}, {{"EN"}, "A"}, {{"fr"}, "A"}, {{"fr", "DE"}, "B"}, {{}, "A"}}) {
		app->SetPreferredLanguages(c.preferred);
		EXPECT_EQ(app->SelectLanguage(text), c.expected);
	}
	EXPECT_EQ(app->GetPreferredLanguages(), (std::vector<std::string>{}));

	app->RequestLoad("");
	EXPECT_EQ(app->LoadRequested(), std::optional<std::string>(""));
	app->RequestLoad("a.json");
	EXPECT_EQ(app->LoadRequested(), std::optional<std::string>("a.json"));
}

TEST_F(ApplicationTest, SetupPathNeedsTheIOModule) {
	auto app = Core::Application::New();
	app->Initialize(false, "");
	int changes = 0;
	auto handle = app->OnSetupPathChanged().Add([&] { ++changes; });
	app->SetSetupPath("dir/other.json");
	EXPECT_EQ(app->GetSetupName(), "other.json");
	EXPECT_EQ(app->GetSetupPath(), "dir/other.json");
	EXPECT_EQ(changes, 1);

	Core::ModuleCreator::ScopedRegistry withoutIO({});
	auto bare = Core::Application::New();
	bare->Initialize(false, "");
	EXPECT_THROW(bare->SetSetupPath("a.json"), std::runtime_error);
}

} // namespace

namespace {

// With the program's own creators: the setup is read through the IO module.
TEST(Application, ReadsSetupsThroughTheIOModule) {
	testsupport::LogCapture log;
	auto path = fs::temp_directory_path() / ("tarqo-setup-" + std::to_string(::getpid()) + ".json");
	std::ofstream(path) << R"({"VersionCreatedWith": "1.2.3", "LoadedModules": ["IO"]})";
	auto app = Core::Application::New();
	app->Initialize(false, path.string());
	fs::remove(path);
	EXPECT_EQ(log.Tagged("Application").size(), 1u); // "Setup: " and no failure
	EXPECT_EQ(app->GetSetupName(), path.filename().string());
	EXPECT_EQ(app->GetSetupPath(), path.string());
	EXPECT_NE(app->GetModuleManager()->GetModuleIfLoaded("IO"), nullptr);
}

} // namespace
