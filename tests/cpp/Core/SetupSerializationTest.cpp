#include "Core/ResolverCollection.h"
#include "Core/ResolverOpaque.h"
#include "Core/Serialization.h"

#include "ObjectModelSupport.h"
#include "support/LogCapture.h"

#include "morvadelle/tarqo/rpc/Core/Application.pb.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

using Core::Serialization::Deserialize;
using Core::Serialization::Serialize;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
using Lines = std::vector<Line>;
using SetupMessage = morvadelle::tarqo::rpc::Core::Application;
using TestSupport::Make;

namespace {

class SetupSerializationTest : public ::testing::Test {
protected:
	SetupSerializationTest() {
		bench->Initialize(app.get(), "Bench");
		app->Root()->LinkChild(bench);
	}

	static std::vector<std::string> Parents(const morvadelle::tarqo::rpc::Core::ResolverObject& entry) {
		return {entry.parents().begin(), entry.parents().end()};
	}
	static SetupMessage Parse(const std::string& json) {
		SetupMessage setup;
		EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &setup).ok()) << json;
		return setup;
	}
	std::string Value(std::string_view uri) {
		return std::dynamic_pointer_cast<Core::ResolverOpaque>(app->GetResolver()->Resolve(uri))->GetValue();
	}

	testsupport::LogCapture log;
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	// Keeps what the setups create below it.
	std::shared_ptr<Core::ResolverOwningCollection> bench = Core::ResolverOwningCollection::New();
};

constexpr const char* OpaqueType = "type.googleapis.com/morvadelle.tarqo.rpc.Core.Opaque";

TEST_F(SetupSerializationTest, WritesParentsFirstAndOnlyWhatIsMarked) {
	auto box = Make<Core::ResolverOwningCollection>(*app, "Box");
	auto note = Core::ResolverOpaque::New("n");
	auto params = Core::Serialization::CreationParameters::Default();
	params.ShouldBeSerialized = true;
	note->Initialize(app.get(), "Note", std::nullopt, params);
	box->Add(note);
	bench->Add(box);
	box->SetSerialized(true);

	auto setup = Serialize(*app, {});
	ASSERT_EQ(setup->objects_size(), 2);
	EXPECT_EQ(setup->objects(0).id(), "Box");
	EXPECT_EQ(setup->objects(0).type(), "morvadelle.tarqo.rpc.Core.ResolverOwningCollection");
	// The unmarked bench is not written, but named as the parent.
	EXPECT_EQ(Parents(setup->objects(0)), std::vector<std::string>{"Bench"});
	EXPECT_EQ(setup->objects(1).id(), "Note");
	EXPECT_EQ(setup->objects(1).uuid(), note->UUID().ToString());
	EXPECT_EQ(setup->objects(1).config().type_url(), OpaqueType);
	EXPECT_EQ(Parents(setup->objects(1)), std::vector<std::string>{"Box"});
	EXPECT_EQ(setup->versioncreatedwith(), Core::Application::Version().ToString());
	EXPECT_TRUE(log.Tagged("Serialization").empty());

	// Everything: the root writes no entry.
	auto all = Serialize(*app, {.SerializeAll = true});
	EXPECT_EQ(all->objects_size(), 3);
	auto warnings = log.Tagged("Serialization");
	EXPECT_EQ(warnings, (Lines{{Level::Warning, "Serialization", "Object Root did not serialize to an expected type"}}));

	app->DropResolver();
	EXPECT_THROW(Serialize(*app, {}), std::runtime_error);
}

TEST_F(SetupSerializationTest, LoadsInThreePhases) {
	// "Inner" is reachable only through "Outer", whose link comes later in the list; "Twice"
	// has one parent that exists and one that does not.
	auto setup = Parse(std::string(R"({"VersionCreatedWith": "1.2.3", "Objects": [
	  {"ID": "Leaf", "UUID": "5f2b3c4d-0000-4000-8000-000000000001", "Parents": ["Bench/Outer/Inner"],
	   "Config": {"@type": ")") + OpaqueType + R"(", "Value": "deep"}},
	  {"ID": "Inner", "Parents": ["Bench/Outer"], "Type": "morvadelle.tarqo.rpc.Core.ResolverOwningCollection"},
	  {"ID": "Outer", "UUID": "outer", "Parents": ["Bench"], "Type": "morvadelle.tarqo.rpc.Core.ResolverOwningCollection"},
	  {"ID": "Twice", "UUID": "twice", "Parents": ["Bench", "Nowhere"], "SuppressDirty": true,
	   "Config": {"@type": ")" + OpaqueType + R"(", "Value": "t"}},
	  {"ID": "Plain", "Parents": ["Bench"]},
	  {"ID": "Forged", "Parents": ["Bench"], "Type": ")" + OpaqueType + R"("},
	  {"ID": "Stranger", "Parents": ["Bench"], "Type": "morvadelle.tarqo.rpc.Core.Nothing"}
	]})");
	Deserialize(*app, setup);

	EXPECT_EQ(Value("/Bench/Outer/Inner/Leaf"), "deep");
	auto leaf = app->GetResolver()->Resolve("Leaf");
	EXPECT_EQ(leaf->UUID(), Core::UUID("5f2b3c4d-0000-4000-8000-000000000001"));
	EXPECT_TRUE(leaf->Serialized());
	EXPECT_TRUE(leaf->ModificationTriggersDirty());
	EXPECT_EQ(app->GetResolver()->Resolve("Outer")->UUID(), Core::UUID("outer"));
	EXPECT_EQ(Value("/Bench/Twice"), "t");
	EXPECT_FALSE(app->GetResolver()->Resolve("Twice")->ModificationTriggersDirty());
	EXPECT_EQ(log.Tagged("Serialization"),
	          (Lines{{Level::Warning, "Serialization", "Encountered unknown object when deserializing, skipping"},
	                 {Level::Warning, "Serialization",
	                  std::string("Encountered unknown empty object ") + OpaqueType + " when deserializing, skipping"},
	                 {Level::Warning, "Serialization",
	                  "Encountered unknown empty object morvadelle.tarqo.rpc.Core.Nothing when deserializing, skipping"},
	                 {Level::Warning, "Serialization", "Missing reference: Nowhere"}}));

	// Loading again creates nothing: every entry with a parent exists.
	auto children = bench->Children().size();
	auto before = log.Tagged("Serialization").size();
	Deserialize(*app, Parse(R"({"VersionCreatedWith": "1.2.3", "Objects": [
	  {"ID": "Outer", "Parents": ["Bench"], "Type": "morvadelle.tarqo.rpc.Core.ResolverOwningCollection"}]})"));
	EXPECT_EQ(bench->Children().size(), children);
	auto lines = log.Tagged("Serialization");
	EXPECT_EQ(Lines(lines.begin() + before, lines.end()),
	          (Lines{{Level::Debug, "Serialization", "Not re-creating existing object Outer"}}));
}

TEST_F(SetupSerializationTest, FailuresThatEndTheLoad) {
	// Not a version: nothing is initialised.
	auto setup = Parse(std::string(R"({"Objects": [{"ID": "A", "Parents": ["Bench"],
	  "Config": {"@type": ")") + OpaqueType + R"(", "Value": "a"}}]})");
	try {
		Deserialize(*app, setup);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Unknown version string format");
	}
	EXPECT_THROW(app->GetResolver()->Resolve("A"), Core::Resolver::ObjectNotFoundException);

	// Two entries without UUID share one; the second fails to initialise and the load goes on.
	Deserialize(*app, Parse(std::string(R"({"VersionCreatedWith": "1.2.3", "Objects": [
	  {"ID": "B", "Parents": ["Bench"], "Config": {"@type": ")") + OpaqueType + R"("}},
	  {"ID": "C", "Parents": ["Bench"], "Config": {"@type": ")" + OpaqueType + R"("}}]})"));
	EXPECT_NO_THROW(app->GetResolver()->Resolve("/Bench/B"));
	auto errors = log.Tagged("Serialization");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0].message.rfind("Failed to initialize C: ", 0), 0u) << errors[0].message;
}

} // namespace
