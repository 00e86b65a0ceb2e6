// The Dissector module: its place among the modules, engines, and descriptions read through the
// application's file systems.

#include "DescriptionTestSupport.h"
#include "IO/TestFiles.h"
#include "support/LogCapture.h"

#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Dissector/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <unistd.h>

using namespace dissectortest;

namespace {

std::shared_ptr<Core::Application> NewApplication() {
	auto app = Core::Application::New();
	app->Initialize(false, "");
	return app;
}

std::shared_ptr<Dissector::Module> DissectorOf(const std::shared_ptr<Core::Application>& app) {
	return std::dynamic_pointer_cast<Dissector::Module>(app->GetModuleManager()->GetModule("Dissector"));
}

} // namespace

TEST(DissectorModule, FifthInTheCreatorTable) {
	std::vector<std::string> table;
#define TARQO_MODULE(area) table.push_back(#area);
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE
	ASSERT_GE(table.size(), 5u);
	EXPECT_EQ(table[4], "Dissector");
	// The registry follows the table's order.
	std::vector<size_t> positions;
	for (auto* creator : Core::ModuleCreator::Registry())
		positions.push_back(std::find(table.begin(), table.end(), creator->Name()) - table.begin());
	EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
	EXPECT_NE(std::find(positions.begin(), positions.end(), 4u), positions.end());
}

TEST(DissectorModule, EnginesAndHooks) {
	auto app = NewApplication();
	auto module = DissectorOf(app);
	ASSERT_TRUE(module);
	auto first = module->NewEngine();
	auto second = module->NewEngine();
	ASSERT_TRUE(first && second);
	EXPECT_NE(first, second);

	auto hooks = module->GenHooksFromWDBString(Described(R"([{name = "len", length = 8}])"));
	ASSERT_EQ(hooks.size(), 1u);
	// Nothing is registered until a caller adds the hooks.
	EXPECT_FALSE(first->GetProtocol(Dissector::Tag::New("t")));
	first->AddHook(hooks[0]);
	EXPECT_TRUE(first->GetProtocol(Dissector::Tag::New("t")));
	EXPECT_FALSE(second->GetProtocol(Dissector::Tag::New("t")));
	auto message = first->DissectFrame(PlainFrame(Frames::FrameType::Unknown, {7}));
	EXPECT_EQ(ValueOf(*message, "t.len"), 7u);

	EXPECT_TRUE(module->GenHooksFromWDBString("").empty());
	EXPECT_TRUE(module->GenHooksFromWDBFile("/nonexistent/t.wdb").empty());
	EXPECT_TRUE(module->GenHooksFromWDBFile("builtin:/WDB/none.wdb").empty());
}

// The built-in root is made once per process, so each layout is tried in a child of its own.
class DissectorModuleFiles : public ::testing::Test {
protected:
	void SetUp() override {
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		std::filesystem::create_directories(dir / "src/WDB/parts");
		IOTest::WriteFile(dir / "src/WDB/t.wdb",
		                  "[setup]\nversion = \"2.1.0\"\ninclude = [\"parts/common.wdb\"]\n"
		                  "[[setup.hooks]]\nexpression = \"frame.protocol == 65535\"\nlocation = \"frame.payload\"\n"
		                  "protocol = \"#proto\"\n");
		IOTest::WriteFile(dir / "src/WDB/parts/common.wdb",
		                  "[setup]\nversion = \"2.1.3\"\n[proto]\nname = \"t\"\nfields = [{name = \"a\", length = 8}]\n");
	}

	// In a child process over the given built-in root: both spellings of the path load the
	// description with its relative include.
	void LoadsUnder(const std::string& root) {
		EXPECT_EXIT(
		    {
			    setenv("TARQO_FS_ROOT", root.c_str(), 1);
			    bool ok = true;
			    auto app = NewApplication();
			    auto module = DissectorOf(app);
			    for (const char* path : {"builtin:/WDB/t.wdb", "builtin://WDB/t.wdb"}) {
				    auto hooks = module->GenHooksFromWDBFile(path);
				    if (hooks.size() != 1) {
					    std::cerr << "no hook from " << path << std::endl;
					    ok = false;
					    continue;
				    }
				    auto message = DissectWith(hooks, {0x5A});
				    ok = ok && ValueOf(*message, "t.a") == 0x5Au;
			    }
			    ok = ok && module->GenHooksFromWDBFile("builtin:/WDB/missing.wdb").empty();
			    ok = ok && module->GenHooksFromWDBFile("builtin:/../outside.wdb").empty();
			    std::cerr << (ok ? "loaded" : "failed") << std::endl;
			    _exit(ok ? 0 : 1);
		    },
		    ::testing::ExitedWithCode(0), "loaded");
	}

	IOTest::TempDir dir;
};

TEST_F(DissectorModuleFiles, FromADirectory) {
	IOTest::WriteFile(dir / "outside.wdb", "[setup]\nversion = \"2.1.0\"\nexpect_no_hooks = true\n");
	LoadsUnder(dir / "src");
}

TEST_F(DissectorModuleFiles, FromAZip) {
	ASSERT_EQ(IOTest::Run("cd " + dir / "src" + " && zip -q -r ../Filesystem.zip WDB"), 0);
	LoadsUnder(dir / "Filesystem.zip");
}

TEST(DissectorModuleIncludes, DepthFirstAndWholeKeys) {
	IOTest::TempDir dir;
	auto doc = [](const std::string& include, const std::string& body) {
		return "[setup]\nversion = \"2.1.0\"\ninclude = [" + include + "]\n" + body;
	};
	IOTest::WriteFile(dir / "a.wdb", doc("\"" + dir / "b.wdb" + "\"", "[x]\nname = \"x\"\nlength = 1\n"));
	IOTest::WriteFile(dir / "b.wdb", doc("", "[x]\nname = \"x\"\nlength = 2\n[y]\nname = \"y\"\nlength = 2\n"
	                                         "[z]\nname = \"z\"\nlength = 2\n"));
	IOTest::WriteFile(dir / "c.wdb", doc("", "[y]\nname = \"y\"\nlength = 3\n"));
	IOTest::WriteFile(dir / "p.wdb", "[setup]\nversion = \"2.1.0\"\nparameters = [\"p.q\"]\n");
	auto app = NewApplication();
	auto module = DissectorOf(app);
	// Order a, b (a's include), c: b's x replaces a's, c's y replaces b's; the main z replaces b's whole.
	std::string main = doc("\"" + dir / "a.wdb" + "\", \"" + dir / "c.wdb" + "\"",
	                       "[z]\nname = \"z\"\n"
	                       "[[setup.hooks]]\nexpression = \"1\"\nlocation = \"frame.payload\"\n[setup.hooks.protocol]\nname = \"t\"\n"
	                       "fields = [{name = \"x\", length = \"#x.length * 8\"}, {name = \"y\", length = \"#y.length * 8\"},"
	                       "{name = \"z\", inherit = \"#z\"}]\n");
	auto hooks = module->GenHooksFromWDBString(main);
	ASSERT_EQ(hooks.size(), 1u);
	auto message = DissectWith(hooks, {0x12, 0x34, 0x56, 0x78, 0x9A});
	EXPECT_EQ(ValueOf(*message, "t.x"), 0x1234u);
	EXPECT_EQ(ValueOf(*message, "t.y"), 0x56789Au);
	auto z = message->GetFieldInstance(*Dissector::Tag::New("t.z"));
	ASSERT_TRUE(z);
	EXPECT_EQ(z->Size()->To<uint64_t>(), 0u); // the main z has no length of its own

	// A parameter an include requires: present, then missing.
	std::string needs = doc("\"" + dir / "p.wdb" + "\"", "expect_no_hooks = true\n");
	EXPECT_TRUE(module->GenHooksFromWDBString(needs + "[p]\nq = 1\n").empty());
	testsupport::LogCapture log;
	EXPECT_TRUE(module->GenHooksFromWDBString(needs).empty());
	auto lines = log.Tagged("TomlParser");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].message, "File given is invalid: file is missing required parameter p.q");
	// An include that cannot be read is named as written.
	testsupport::LogCapture missing;
	EXPECT_TRUE(module->GenHooksFromWDBString(doc("\"/no/such.wdb\"", "expect_no_hooks = true\n")).empty());
	ASSERT_EQ(missing.Tagged("TomlParser").size(), 1u);
	EXPECT_EQ(missing.Tagged("TomlParser")[0].message, "File given is invalid: invalid include /no/such.wdb");
}
