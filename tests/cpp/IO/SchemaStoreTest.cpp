#include <gtest/gtest.h>

#include <unistd.h>

#include <future>

#include "Core/Task.h"
#include "IO/RapidJSON/RapidJSON.h"
#include "IO/RapidJSON/SchemaStore.h"
#include "IO/StdFilesystem.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using IOTest::ErrorOf;
using IOTest::TempDir;

class Schemas : public ::testing::Test {
protected:
	// Runs the load; a load that does not end within seconds fails the whole run rather than hang.
	int Load(const std::string& prefix, const std::string& folder) {
		auto task = store->LoadSchemasFromFolder(prefix, &fs, folder);
		auto result = std::async(std::launch::async, [task] { return task->Execute(); });
		if (result.wait_for(10s) != std::future_status::ready) {
			ADD_FAILURE() << "schema load hangs";
			_exit(1);
		}
		lastTask = task;
		return result.get();
	}
	void Write(const std::string& name, const std::string& json) {
		std::filesystem::create_directories((dir.path / name).parent_path());
		IOTest::WriteFile(dir / name, json);
	}
	std::string Validate(const std::string& json, const std::string& id) {
		try {
			IO::RapidJSON::Parse(json, &id, store.get());
			return "valid";
		} catch (const std::exception& e) {
			return e.what();
		}
	}
	std::vector<std::string> Errors(IOTest::LogCapture& log) {
		std::vector<std::string> errors;
		for (auto& [level, line] : log.Lines())
			if (level == Core::Logger::Level::Error)
				errors.push_back(line);
		return errors;
	}

	TempDir dir;
	IO::OSFilesystem fs;
	std::shared_ptr<IO::RapidJSON::SchemaStore> store = IO::RapidJSON::SchemaStore::New();
	std::shared_ptr<Core::Task<int>> lastTask;
};

TEST_F(Schemas, ReferencesAcrossFilesResolveAndBadFilesAreLogged) {
	Write("defs/a.json", R"({"$ref": "p/sub/b.json#/definitions/n"})");
	Write("defs/sub/b.json", R"({"definitions": {"n": {"type": "integer"}}})");
	Write("defs/note.txt", "not json");
	Write("defs/empty.json", "");
	IOTest::LogCapture log("SchemaStore");
	EXPECT_EQ(Load("p", dir / "defs"), 2);
	EXPECT_EQ(Validate("5", "p/a.json"), "valid");
	EXPECT_EQ(Validate("\"x\"", "p/a.json"), "Error validating\nSchema: #\nKeyword: type\nDocument: #");
	EXPECT_EQ(Validate("5", "p/note.txt"), "Could not load schema p/note.txt");
	std::vector<std::string> errors = Errors(log);
	std::sort(errors.begin(), errors.end());
	EXPECT_EQ(errors, (std::vector<std::string>{"Error parsing at 0: The document is empty. in " + dir / "defs/empty.json",
	                                            "Error parsing at 1: Invalid value. in " + dir / "defs/note.txt"}));
	EXPECT_EQ(store->GetRemoteDocument("p/unknown.json", 14), nullptr);
	EXPECT_EQ(lastTask->Progress(), 1.0f);

	// A second load of the same ids keeps the schemas there.
	EXPECT_EQ(Load("p", dir / "defs"), 0);
	EXPECT_EQ(Validate("5", "p/a.json"), "valid");
}

TEST_F(Schemas, ReferencesInACycleEndTheLoadAndAreReported) {
	Write("q/x.json", R"({"type": "object", "properties": {"y": {"$ref": "q/y.json"}}})");
	Write("q/y.json", R"({"type": "object", "properties": {"x": {"$ref": "q/x.json"}}})");
	IOTest::LogCapture log("SchemaStore");
	EXPECT_EQ(Load("q", dir / "q"), 2);
	std::vector<std::string> errors = Errors(log);
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_NE(errors[0].find("circular reference"), std::string::npos) << errors[0];
	// Whichever file compiled first lost its reference; the other one keeps it.
	bool yChecksX = Validate("{\"x\": 1}", "q/y.json") != "valid";
	bool xChecksY = Validate("{\"y\": 1}", "q/x.json") != "valid";
	EXPECT_NE(yChecksX, xChecksY);
}

TEST_F(Schemas, LongChainOfReferencesLoadsWithBoundedThreads) {
	const int count = 200;
	// Each file refers to the next one, so most compile while others wait for them.
	for (int i = 0; i < count; ++i)
		Write("c/f" + std::to_string(i) + ".json", i + 1 < count ? R"({"type": "object", "properties": {"next": {"$ref": "c/f)" + std::to_string(i + 1) + R"(.json"}}})"
		                                                          : std::string(R"({"type": "integer"})"));
	IOTest::LogCapture log("SchemaStore");
	EXPECT_EQ(Load("c", dir / "c"), count);
	EXPECT_TRUE(Errors(log).empty());
	for (int i : {0, count / 2, count - 2}) {
		std::string id = "c/f" + std::to_string(i) + ".json";
		EXPECT_EQ(Validate(R"({"next": {}})", id), i == count - 2 ? "Error validating\nSchema: #\nKeyword: type\nDocument: #/next" : "valid") << id;
		EXPECT_EQ(Validate(R"({"next": "s"})", id), "Error validating\nSchema: #\nKeyword: type\nDocument: #/next") << id;
	}
}

TEST_F(Schemas, EmptyFolderAndVanishedStore) {
	std::filesystem::create_directory(dir / "none");
	EXPECT_EQ(Load("e", dir / "none"), 0);
	EXPECT_EQ(lastTask->Status(), "Enumerating schemas");
	auto task = store->LoadSchemasFromFolder("e", &fs, dir / "none");
	store.reset();
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { task->Execute(); }), "Cannot run task for schema store that no longer exists");
}

} // namespace
