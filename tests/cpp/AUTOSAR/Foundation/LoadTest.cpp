#include "ARXMLTestSupport.h"

#include "AUTOSAR/Foundation/ARXMLImpl.h"
#include "Communication/Topology.h"
#include "Core/ModuleCreator.h"
#include "Core/ObjectModelSupport.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"
#include "Core/ScheduledTask.h"
#include "Core/Serialization.h"
#include "Core/Tasks.h"
#include "Runtime/BaseType.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/Unit.h"
#include "Runtime/Utilization.h"

#include <fstream>
#include <random>
#include <regex>
#include <thread>

namespace {

using namespace ARXMLTest;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

constexpr const char* Container = "canmatrix__ARXMLContainerTest.arxml";
constexpr const char* System42 = "cantools__system-4.2.arxml";

class Load : public Fixture {};

TEST_F(Load, ContainerTestReportsEachStepAndImportsItsBaseType) {
	RecordingTask task;
	auto document = Fixture::Load(Shared(Container), &task);
	const std::string f = Container;
	std::vector<std::string> expected = {"Loading " + f + " into memory", "Parsing " + f, "Counting packages in " + f,
	                                     "Building topology from " + f};
	for (const char* package : {"VectorAutosarExplorerGeneratedObjects", "SYSTEM", "New_CanCluster", "FRAME", "PDUS",
	                            "I_SIGNALS", "BASE_TYPES", "SYSTEM_SIGNALS", "PDU_GROUP", "COMPUMETHODS",
	                            "ECU_INSTANCES", "I_SIGNAL_GROUPS"})
		expected.push_back(std::string("Processing package ") + package);
	EXPECT_EQ(task.statuses, expected);
	std::vector<float> progress = {0.0f};
	for (int k = 1; k <= 12; ++k)
		progress.push_back(static_cast<float>(k) / 12.0f);
	EXPECT_EQ(task.progress, progress);

	EXPECT_EQ(document->ID(), f);
	auto baseType = At<Runtime::BaseType>(document, {"VectorAutosarExplorerGeneratedObjects", "BASE_TYPES", "New_BaseType"});
	ASSERT_TRUE(baseType);
	auto config = baseType->CopyConfiguration();
	EXPECT_EQ(config.encoding(), Runtime::Config::BaseType::UNSIGNED_INTEGER);
	EXPECT_EQ(config.bitlength(), 16u);
	EXPECT_EQ(config.byteorder(), Runtime::Config::MSB_FIRST);
	EXPECT_TRUE(document->Topology());
	// BAUDRATE in bit/s and SPEED in kbit/s disagree in this file.
	EXPECT_EQ(log.Tagged("ARXML"), (std::vector<testsupport::LogCapture::Line>{
	                                   {Core::Logger::Level::Warning, "ARXML",
	                                    "Baudrate 250000bps and speed 250000kbps of Cluster New_CanCluster do not "
	                                    "match, preferring baudrate"}}));
}

TEST_F(Load, SerializedReachesEveryObjectOfTheImport) {
	for (bool serialized : {false, true}) {
		auto document = AUTOSAR::Foundation::LoadARXMLFile(app.get(), Shared(System42), nullptr, serialized, true);
		std::vector<std::shared_ptr<Core::Linkable>> pending = {document};
		size_t seen = 0;
		while (!pending.empty()) {
			auto object = std::dynamic_pointer_cast<Core::ResolverObject>(pending.back());
			pending.pop_back();
			ASSERT_TRUE(object);
			// The run-time statistics a channel keeps are its own, never saved.
			if (std::dynamic_pointer_cast<Runtime::SystemSignal>(object) ||
			    std::dynamic_pointer_cast<Runtime::Utilization>(object))
				continue;
			EXPECT_EQ(object->Serialized(), serialized) << object->ID();
			++seen;
			for (auto& child : object->Children())
				pending.push_back(child);
		}
		EXPECT_GT(seen, 30u);
	}
}

TEST_F(Load, UnitsAndBaseTypesOfSystem42) {
	auto document = Fixture::Load(Shared(System42));
	struct UnitCase {
		const char* id;
		const char* display;
		const char* uuid;
	};
	for (auto [id, display, uuid] : {UnitCase{"meters", "m", "2c36c2ed-0195-02d7-4d41-2747c9c19aa6"},
	                                 UnitCase{"wizepoo", "wp", "9a401979-3b04-d83f-e700-0deaf4f84144"},
	                                 UnitCase{"zilch", "NoUnit", "1ee6f401-e0b5-c0ba-d9d7-a02ac4c64098"}}) {
		auto unit = At<Runtime::Unit>(document, {"Unit", id});
		ASSERT_TRUE(unit) << id;
		EXPECT_EQ(unit->DisplayName(), display);
		EXPECT_EQ(unit->UUID().ToString(), uuid);
	}
	using Config = Runtime::Config::BaseType;
	struct TypeCase {
		const char* id;
		Config::Encodings encoding;
		uint64_t bits;
	};
	for (auto [id, encoding, bits] :
	     {TypeCase{"S16", Config::SIGNED_2C_INTEGER, 16}, TypeCase{"U8", Config::UNSIGNED_INTEGER, 8},
	      TypeCase{"float", Config::FLOATING_POINT, 32}, TypeCase{"S16_1C", Config::UNSIGNED_INTEGER, 16},
	      TypeCase{"S16_SM", Config::UNSIGNED_INTEGER, 16}}) {
		auto type = At<Runtime::BaseType>(document, {"SwBaseType", id});
		ASSERT_TRUE(type) << id;
		EXPECT_EQ(type->CopyConfiguration().encoding(), encoding) << id;
		EXPECT_EQ(type->CopyConfiguration().bitlength(), bits) << id;
	}
	EXPECT_EQ(log.Tagged("ARXML"), (std::vector<Line>{{Level::Warning, "ARXML", "Unknown BASE-TYPE-ENCODING 1C"},
	                                                  {Level::Warning, "ARXML", "Unknown BASE-TYPE-ENCODING SM"}}));
}

TEST_F(Load, ASecondLoadOfTheSameFileGetsRandomUUIDs) {
	auto first = Fixture::Load(Shared(System42));
	log.Clear();
	auto second = Fixture::Load(Shared(System42));
	ASSERT_TRUE(second);
	auto lines = log.Tagged("ARXML");
	ASSERT_FALSE(lines.empty());
	const std::string prefix = "Could not initialize ECU with UUID=b6ca6b69-5424-4c4d-aac0-8a71f13b290f. Another object "
	                           "ECU has the same UUID.A random UUID will be used: ";
	EXPECT_EQ(lines[0].message.substr(0, prefix.size()), prefix);
	EXPECT_EQ(lines[0].level, Level::Warning);
	std::regex dup("Could not initialize (\\S+) with UUID=[0-9a-f-]{36}\\. Another object (\\S+) has the same "
	               "UUID\\.A random UUID will be used: [0-9a-f-]{36}");
	size_t duplicates = 0;
	for (auto& line : lines) {
		std::smatch match;
		if (!std::regex_match(line.message, match, dup))
			continue;
		++duplicates;
		EXPECT_EQ(match[1], match[2]);
	}
	// Every UUID-bearing package, unit and base type of the file, and the two encoding lines.
	EXPECT_EQ(duplicates + 2, lines.size());
	EXPECT_NE(At(second, {"ECU"})->UUID(), At(first, {"ECU"})->UUID());
	EXPECT_EQ(At(second, {"Unit", "meters"})->ID(), "meters");
}

TEST_F(Load, ReferencesFindTheImportedObjects) {
	auto resolver = app->GetResolver();
	auto container = Fixture::Load(Shared(Container));
	auto* impl = dynamic_cast<AUTOSAR::Foundation::ARXMLImpl*>(container.get());
	ASSERT_NE(impl, nullptr);
	auto query = "Packages/VectorAutosarExplorerGeneratedObjects/BASE_TYPES/New_BaseType";
	EXPECT_EQ(Core::FindOne<Runtime::BaseType>(*resolver, Core::URI(query)),
	          At(container, {"VectorAutosarExplorerGeneratedObjects", "BASE_TYPES", "New_BaseType"}));

	// A second document with the same package names: the plain path is ambiguous, the
	// namespaced one is not.
	auto again = AUTOSAR::Foundation::LoadARXMLFile(app.get(), Shared(Container), nullptr, false, false);
	try {
		Core::FindOne<Runtime::BaseType>(*resolver, Core::URI(query));
		ADD_FAILURE() << "ambiguous query resolved";
	} catch (const Core::Resolver::URIMatchesMultipleObjectsException& e) {
		EXPECT_EQ(std::string(e.what()),
		          std::string("The given name is not fully qualified, multiple registered objects match ") + query);
	}
	auto named = AUTOSAR::Foundation::LoadARXMLFile(app.get(), Shared(System42), nullptr, false, true);
	auto meters = Core::FindOne<Runtime::Unit>(*resolver, Core::URI("cantools__system-4.2.arxml/Packages/Unit/meters"));
	EXPECT_EQ(meters, At(named, {"Unit", "meters"}));
}

TEST_F(Load, BadInputFailsWithAClearError) {
	std::string deep = "<AUTOSAR>";
	for (int i = 0; i < 97; ++i)
		deep += "<a>";
	std::string closing;
	for (int i = 0; i < 97; ++i)
		closing += "</a>";
	struct Case {
		std::string text;
		std::string error;
	};
	const std::string tooDeep = "Error=XML_ELEMENT_DEPTH_EXCEEDED ErrorID=18 (0x12) Line number=1: Element nesting is "
	                            "too deep.";
	for (const auto& [text, error] : std::vector<Case>{
	         {"", "Error=XML_ERROR_EMPTY_DOCUMENT ErrorID=13 (0xd) Line number=0"},
	         {" \n\t ", "Error=XML_ERROR_EMPTY_DOCUMENT ErrorID=13 (0xd) Line number=0"},
	         {"<autosar/>", "Not an ARXML file"},
	         {"<ar:AUTOSAR xmlns:ar='x'/>", "Not an ARXML file"},
	         {deep + "<a></a>" + closing + "</AUTOSAR>", tooDeep},
	         {"<AUTOSAR><AR-PACKAGES><AR-PACKAGE><SHORT-NAME/></AR-PACKAGE></AR-PACKAGES></AUTOSAR>",
	          "Empty AR-PACKAGE name"},
	     })
		EXPECT_EQ(LoadError(text), error) << text;
	// 98 levels load.
	EXPECT_EQ(LoadError(deep + closing + "</AUTOSAR>"), "(no error)");
}

TEST_F(Load, CutAndRandomFilesFailWithTheParsersText) {
	std::ifstream in(Shared(Container), std::ios::binary);
	std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	for (size_t cut = 4096; cut < whole.size(); cut += 4096) {
		auto error = LoadError(whole.substr(0, cut));
		EXPECT_EQ(error.rfind("Error=XML_", 0), 0u) << cut << ": " << error;
	}
	std::mt19937 random(7);
	for (int round = 0; round < 20; ++round) {
		std::string bytes(1 + random() % 2000, '\0');
		for (auto& byte : bytes)
			byte = static_cast<char>(random());
		auto error = LoadError(bytes);
		EXPECT_TRUE(error.rfind("Error=XML_", 0) == 0 || error == "Not an ARXML file") << error;
	}
}

TEST_F(Load, DeclaredEntitiesAreNotExpanded) {
	auto document = LoadText("<?xml version=\"1.0\"?><!DOCTYPE AUTOSAR [<!ENTITY big \"BIGBIGBIG\">]>" +
	                         InPackage("<UNIT><SHORT-NAME>u</SHORT-NAME><DISPLAY-NAME>&big;</DISPLAY-NAME></UNIT>")
	                             .substr(std::string("<?xml version=\"1.0\"?>").size()));
	auto unit = At<Runtime::Unit>(document, {"P", "u"});
	ASSERT_TRUE(unit);
	EXPECT_EQ(unit->DisplayName().find("BIGBIG"), std::string::npos);
}

TEST_F(Load, FilesWithoutARPackagesLoadEmptyWithAWarning) {
	auto document = LoadText("<AUTOSAR><TOP-LEVEL-PACKAGES/></AUTOSAR>", "old.arxml");
	EXPECT_TRUE(MemberIDs(document->Packages()).empty());
	EXPECT_EQ(log.Tagged("ARXML"),
	          (std::vector<Line>{{Level::Warning, "ARXML", "No AR-PACKAGES in old.arxml; AUTOSAR 3.x files are not supported"}}));
}

TEST_F(Load, ModuleRunsTheLoadAsAListedTask) {
	ASSERT_NE(Core::ModuleCreators::AUTOSAR(), nullptr);
	EXPECT_EQ(Core::ModuleCreators::AUTOSAR()->Name(), "AUTOSAR");
	auto module = Module();
	ASSERT_TRUE(module);
	auto scheduled = module->LoadARXML(Shared(System42), false, false);
	auto document = scheduled->Get();
	ASSERT_TRUE(document);
	EXPECT_EQ(document->ID(), System42);
	EXPECT_TRUE(At<Runtime::Unit>(document, {"Unit", "meters"}));
	// The returned document's objects stay once the task is gone.
	scheduled.reset();
	EXPECT_TRUE(At<Runtime::Unit>(document, {"Unit", "zilch"}));
}

TEST_F(Load, CancelledOrFailedTasksLeaveNothingRegistered) {
	auto resolver = app->GetResolver();
	auto tasks = app->GetTasks();
	auto module = Module();
	// Cancelled before the first package.
	auto task = module->NewLoadARXMLTask(Shared(System42), false, false);
	task->Cancel();
	auto scheduled = tasks->StartTask(task);
	try {
		scheduled->Get();
		ADD_FAILURE() << "no error";
	} catch (const std::exception& e) {
		EXPECT_STREQ(e.what(), "Task was cancelled");
	}
	while (!scheduled->Finished() || !tasks->ActiveTasks().empty())
		std::this_thread::yield();
	auto failed = tasks->FailedTasks();
	ASSERT_EQ(failed.size(), 1u);
	EXPECT_EQ(failed[0], scheduled);
	EXPECT_EQ(log.Tagged("Tasks").size(), 1u);

	// Failed in the middle: the second package's empty name ends the import after the first.
	IOTest::WriteFile(dir / "broken.arxml",
	                  "<AUTOSAR><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>Unit</SHORT-NAME><ELEMENTS><UNIT><SHORT-NAME>meters"
	                  "</SHORT-NAME></UNIT></ELEMENTS></AR-PACKAGE><AR-PACKAGE><SHORT-NAME></SHORT-NAME></AR-PACKAGE>"
	                  "</AR-PACKAGES></AUTOSAR>");
	auto broken = module->LoadARXML(dir / "broken.arxml", false, false);
	EXPECT_THROW(broken->Get(), std::runtime_error);
	while (!broken->Finished())
		std::this_thread::yield();
	scheduled.reset();
	broken.reset();
	task.reset();
	tasks->ClearFailedTasks();
	for (const char* query : {"Packages/Unit/meters", "Packages/ECU"})
		EXPECT_THROW(Core::FindOne<Core::ResolverObject>(*resolver, Core::URI(query)), Core::Resolver::ObjectNotFoundException);
}

TEST_F(Load, WithoutTheIOModuleTheLoadFailsClearly) {
	// An application whose module manager is gone (as while it shuts down).
	auto bare = TestSupport::TestApplication::New();
	try {
		AUTOSAR::Foundation::LoadARXMLFile(bare.get(), Shared(System42), nullptr, false, false);
		ADD_FAILURE() << "no error";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "IO module not available");
	}
}

TEST_F(Load, ASavedDocumentReadsBackEmpty) {
	auto document = Fixture::Load(Shared(System42));
	auto saved = document->Serialize();
	ASSERT_TRUE(std::holds_alternative<std::string>(saved));
	const auto& key = std::get<std::string>(saved);
	EXPECT_EQ(key, "morvadelle.tarqo.rpc.AUTOSAR.ARXML");
	auto& deserializers = Core::Serialization::Deserializers();
	ASSERT_EQ(deserializers.count(key), 1u);
	auto empty = std::dynamic_pointer_cast<AUTOSAR::Foundation::ARXML>(deserializers.at(key)(nullptr));
	ASSERT_TRUE(empty);
	EXPECT_FALSE(empty->Packages());
	EXPECT_FALSE(empty->Topology());
	EXPECT_EQ(deserializers.count("morvadelle.tarqo.rpc.Communication.Topology"), 1u);
}

} // namespace
