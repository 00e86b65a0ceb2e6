// Descriptions and frames made to hurt: cycles, explosive references, loops the data drives.
// Every case must end quickly, in bounded memory, with one log line. Run this suite under
// AddressSanitizer/LeakSanitizer too.

#include "DescriptionTestSupport.h"
#include "IO/TestFiles.h"
#include "support/LogCapture.h"

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Dissector/Module.h"
#include "Dissector/StructuredProtocol.h"

#include <gtest/gtest.h>

#include <random>

using namespace dissectortest;

namespace {

size_t Count(const testsupport::LogCapture& log, const std::string& tag, Core::Logger::Level level) {
	size_t n = 0;
	for (const auto& line : log.Tagged(tag))
		n += line.level == level;
	return n;
}

// Descriptions of every shape the tests use, each hooked for unknown frames.
const std::vector<std::string>& TestDescriptions() {
	static const std::vector<std::string> descriptions{
	    Described(R"([{name = "len", length = 8}, {name = "data", type = "string", length = "^.len * 8"}, {name = "tail", length = 16}])"),
	    Described(R"([{name = "kind", length = 8}, {name = "body", type = "switch", switch = "^.kind", fields = [)"
	              R"({name = "one", case = 1, length = 8}, {name = "two", case = [2, 3], length = 16}, {name = "other", length = 4}]}, )"
	              R"({name = "tail", length = 8}])"),
	    Described(R"([{name = "n", length = 8}, {name = "item", length = 8, loop_type = "loop", loop = "^.n"}])"),
	    Described(R"([{name = "s", type = "string"}, {name = "f", type = "string", length = 16}])"),
	    Described(R"([{name = "c", type = "else_if", fields = [{name = "neg", else_if = "0 - 1", length = 8}, {name = "other", length = 16}]}])"),
	    Described(R"([{name = "p", type = "three_pack", length = 8, fields = [{name = "a", length = 8}, {name = "b", length = 8}]}])"),
	    Described(R"([{name = "tlv", loop_type = "fill", length = "frame.length * 8", fields = [{name = "type", length = 8}, )"
	              R"({name = "len", length = 8}, {name = "value", type = "string", length = "^.len * 8"}]}])"),
	    Described(R"([{name = "w", loop_type = "while", loop = "^.w != 0", length = 8}, {name = "d", loop_type = "do_while", )"
	              R"(loop = "^.d > 7", length = 4}, {name = "opt", length = 8, enable = "^.w == 3"}])"),
	};
	return descriptions;
}

std::shared_ptr<Dissector::Module> NewModule(std::shared_ptr<Core::Application>& app) {
	app = Core::Application::New();
	app->Initialize(false, "");
	return std::dynamic_pointer_cast<Dissector::Module>(app->GetModuleManager()->GetModule("Dissector"));
}

} // namespace

TEST(HostileDescription, IncludeCyclesEnd) {
	IOTest::TempDir dir;
	auto includes = [&](const std::string& name, const std::string& target) {
		IOTest::WriteFile(dir / name, "[setup]\nversion = \"2.1.0\"\nexpect_no_hooks = true\ninclude = [\"" + target + "\"]\n");
	};
	includes("self.wdb", "self.wdb");
	includes("a.wdb", "b.wdb");
	includes("b.wdb", "a.wdb");
	includes("deep0.wdb", dir / "deep0.wdb"); // absolute, to itself
	std::shared_ptr<Core::Application> app;
	auto module = NewModule(app);
	for (const char* name : {"self.wdb", "a.wdb", "deep0.wdb"}) {
		SCOPED_TRACE(name);
		testsupport::LogCapture log;
		EXPECT_TRUE(module->GenHooksFromWDBFile(dir / name).empty());
		ASSERT_EQ(Count(log, "TomlParser", Core::Logger::Level::Error), 1u);
		EXPECT_EQ(log.Tagged("TomlParser")[0].message.rfind("File given is invalid: invalid include ", 0), 0u);
	}
	// A long chain without a cycle stops at the nesting limit.
	for (int i = 0; i < 40; ++i)
		includes("chain" + std::to_string(i) + ".wdb", "chain" + std::to_string(i + 1) + ".wdb");
	includes("chain40.wdb", "a-missing-file.wdb");
	testsupport::LogCapture log;
	EXPECT_TRUE(module->GenHooksFromWDBFile(dir / "chain0.wdb").empty());
	EXPECT_EQ(Count(log, "TomlParser", Core::Logger::Level::Error), 1u);
}

TEST(HostileDescription, DoublingReferencesHitTheBudget) {
	std::string text = "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"1\"\nlocation = \"x\"\nprotocol = \"#d0\"\n";
	for (int i = 0; i < 40; ++i)
		text += "[d" + std::to_string(i) + "]\nname = \"d\"\nx = \"#d" + std::to_string(i + 1) + "\"\ny = \"#d" +
		        std::to_string(i + 1) + "\"\n";
	text += "[d40]\nname = \"d\"\nlength = 8\n";
	testsupport::LogCapture log;
	EXPECT_TRUE(HooksOf(text).empty());
	EXPECT_EQ(Count(log, "TomlParser", Core::Logger::Level::Error), 1u);

	// A table that refers to itself.
	testsupport::LogCapture selfLog;
	EXPECT_TRUE(HooksOf("[d]\nname = \"d\"\ninherit = \"#d\"\n[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\n"
	                    "expression = \"1\"\nlocation = \"x\"\nprotocol = \"#d\"\n")
	                .empty());
	EXPECT_EQ(Count(selfLog, "TomlParser", Core::Logger::Level::Error), 1u);

	// Fields nested past the limit.
	std::string nested = "{name = \"x\", length = 8}";
	for (int i = 0; i < 100; ++i)
		nested = "{name = \"g\", fields = [" + nested + "]}";
	testsupport::LogCapture deepLog;
	EXPECT_TRUE(HooksOf(Described("[" + nested + "]")).empty());
	EXPECT_EQ(Count(deepLog, "TomlParser", Core::Logger::Level::Error), 1u);
}

TEST(HostileDescription, DataDrivenLoopsEndWithOneLine) {
	struct Case {
		const char* name;
		std::string fields;
		std::vector<uint8_t> bytes;
	};
	const std::vector<Case> cases{
	    {"HugeCount", R"([{name = "n", length = 32}, {name = "item", length = 8, loop_type = "loop", loop = "^.n"}])",
	     {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
	    {"EmptyFillBody", R"([{name = "f", loop_type = "fill", length = 64, fields = [{name = "x", length = 0}]}])", {1, 2}},
	    {"AlwaysWhile", R"([{name = "w", loop_type = "while", loop = 1, length = 8}])", {1, 2, 3, 4, 5, 6, 7, 8}},
	    {"AlwaysWhileWithoutSize", R"([{name = "w", loop_type = "while", loop = 1, length = 0}])", {1}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		auto hooks = HooksOf(Described(c.fields));
		ASSERT_EQ(hooks.size(), 1u);
		testsupport::LogCapture log;
		auto message = DissectWith(hooks, c.bytes);
		ASSERT_TRUE(message);
		EXPECT_EQ(Count(log, "Dissector", Core::Logger::Level::Warning), 1u);
		auto t = message->GetFieldInstance(*Dissector::Tag::New("t"));
		ASSERT_TRUE(t);
		auto* instance = dynamic_cast<const Dissector::StructuredInstance*>(t.get());
		ASSERT_TRUE(instance);
		EXPECT_LE(instance->sectors.size(), c.bytes.size() * 8 + Dissector::StructuredProtocol::MaxExtraVisits + 2);
	}
	// The empty region ends at once, without a line.
	auto hooks = HooksOf(Described(R"([{name = "f", loop_type = "fill", length = 0, fields = [{name = "x", length = 8}]}])"));
	testsupport::LogCapture log;
	DissectWith(hooks, {1, 2});
	EXPECT_EQ(Count(log, "Dissector", Core::Logger::Level::Warning), 0u);
}

TEST(HostileDescription, RandomFramesThroughEveryDescription) {
	std::vector<std::vector<std::shared_ptr<Dissector::Hook>>> all;
	for (const auto& text : TestDescriptions()) {
		all.push_back(HooksOf(text));
		ASSERT_EQ(all.back().size(), 1u) << text;
	}
	testsupport::LogCapture quiet;
	std::mt19937 random(35);
	std::uniform_int_distribution<int> length(0, 40), byte(0, 255);
	size_t dissected = 0;
	for (int i = 0; i < 10000; ++i) {
		std::vector<uint8_t> bytes(static_cast<size_t>(length(random)));
		for (auto& b : bytes)
			b = static_cast<uint8_t>(byte(random));
		for (const auto& hooks : all) {
			try {
				auto message = DissectWith(hooks, bytes);
				auto t = message->GetFieldInstance(*Dissector::Tag::New("t"));
				if (t) {
					t->AsString(Dissector::FieldInstance::HEX);
					for (const auto& child : t->Children())
						child->AsString(Dissector::FieldInstance::HEX_DECIMAL);
				}
				++dissected;
			} catch (const std::exception&) {
				// Arithmetic the values refuse may end a dissection; it must not crash or leak.
			}
		}
	}
	EXPECT_GT(dissected, 0u);
}

TEST(HostileDescription, RebuildingFreesEverything) {
	std::weak_ptr<Dissector::Protocol> last;
	for (int i = 0; i < 1000; ++i) {
		auto hooks = HooksOf(TestDescriptions()[6]);
		ASSERT_EQ(hooks.size(), 1u);
		DissectWith(hooks, {1, 2, 0xAA, 0xBB, 3, 0});
		last = hooks[0]->Protocol;
	}
	EXPECT_TRUE(last.expired());
}
