// Protocol descriptions: loading, the format's rules and texts, and dissection through the
// protocols they describe.

#include "DescriptionTestSupport.h"
#include "support/LogCapture.h"

#include "Dissector/CompiledExpression.h"
#include "Dissector/Expression.h"
#include "Dissector/StructuredProtocol.h"

#include <gtest/gtest.h>

using namespace dissectortest;
using Dissector::Tag;

namespace {

std::shared_ptr<Dissector::StructuredProtocol> ProtocolOf(const std::shared_ptr<Dissector::Hook>& hook) {
	return std::dynamic_pointer_cast<Dissector::StructuredProtocol>(hook->Protocol);
}

// The field of the protocol with the tag, from the sector that holds it.
std::shared_ptr<Dissector::FieldDefinitionImpl> FieldOf(const Dissector::StructuredProtocol& protocol, const std::string& tag) {
	auto wanted = Tag::New(tag);
	for (const auto& sector : protocol.Sectors())
		if (const auto* entry = sector->FindTag(*wanted))
			return entry->field;
	return nullptr;
}

bool SameExpression(const Dissector::CompiledExpression& compiled, const std::string& text) {
	return compiled == Dissector::CompiledExpression(*Dissector::Expression::GenExpression(text));
}

std::vector<std::string> LinesOf(const testsupport::LogCapture& log, Core::Logger::Level level) {
	std::vector<std::string> lines;
	for (const auto& line : log.Tagged("TomlParser"))
		if (line.level == level)
			lines.push_back(line.message);
	return lines;
}

std::vector<std::string> ErrorsOf(const testsupport::LogCapture& log) {
	return LinesOf(log, Core::Logger::Level::Error);
}

std::vector<std::string> WarningsOf(const testsupport::LogCapture& log) {
	return LinesOf(log, Core::Logger::Level::Warning);
}

} // namespace

TEST(Description, LengthFromAnEarlierField) {
	auto hooks = HooksOf(Described(R"([{name = "len", length = 8},
	    {name = "data", type = "string", length = "^.len * 8"},
	    {name = "tail", length = 16}])"));
	ASSERT_EQ(hooks.size(), 1u);
	auto message = DissectWith(hooks, {0x03, 0x41, 0x42, 0x43, 0xBE, 0xEF});
	EXPECT_EQ(ValueOf(*message, "t.len"), 3u);
	EXPECT_EQ(ValueOf(*message, "t.data"), 0x414243u);
	EXPECT_EQ(StartOf(*message, "t.data"), 8u);
	EXPECT_EQ(EndOf(*message, "t.data"), 32u);
	EXPECT_EQ(ValueOf(*message, "t.tail"), 0xBEEFu);
	EXPECT_EQ(StartOf(*message, "t.tail"), 32u);
	EXPECT_EQ(EndOf(*message, "t.tail"), 48u);
	auto data = FieldOf(*ProtocolOf(hooks[0]), "t.data");
	ASSERT_TRUE(data);
	EXPECT_TRUE(SameExpression(*data->GetLength(), "t.len * 8"));
}

TEST(Description, ChildrenFormATree) {
	auto hooks = HooksOf(Described(R"([{name = "g", fields = [{name = "x", length = 8}, {name = "y", length = 8}]},
	    {name = "z", length = 8}])"));
	ASSERT_EQ(hooks.size(), 1u);
	auto message = DissectWith(hooks, {1, 2, 3});
	auto t = message->GetFieldInstance(*Tag::New("t"));
	ASSERT_TRUE(t);
	auto children = t->Children();
	ASSERT_EQ(children.size(), 2u);
	EXPECT_EQ(children[0]->FieldRef()->TagRef()->String(), "t.g");
	EXPECT_EQ(children[1]->FieldRef()->TagRef()->String(), "t.z");
	ASSERT_EQ(children[0]->Children().size(), 2u);
	EXPECT_EQ(children[0]->Children()[1]->Value()->To<uint64_t>(), 2u);
	EXPECT_EQ(children[1]->Value()->To<uint64_t>(), 3u);
}

// Each case: a description, the hooks it must give, and the one error line expected (empty when
// the load succeeds).
struct LoadCase {
	const char* name;
	std::string text;
	size_t hooks;
	std::string error;
};

class DescriptionLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(DescriptionLoad, HooksOrError) {
	testsupport::LogCapture log;
	auto hooks = HooksOf(GetParam().text);
	EXPECT_EQ(hooks.size(), GetParam().hooks);
	auto errors = ErrorsOf(log);
	if (GetParam().error.empty()) {
		EXPECT_TRUE(errors.empty());
	} else {
		ASSERT_EQ(errors.size(), 1u);
		EXPECT_EQ(errors[0], "File given is invalid: " + GetParam().error);
	}
}

namespace {

std::string WithVersion(const std::string& version) {
	return "[setup]\nversion = " + version + "\n[[setup.hooks]]\nexpression = \"1\"\nlocation = \"x\"\n"
	       "[setup.hooks.protocol]\nname = \"t\"\nlength = 8\n";
}

std::string OneHook(const std::string& protocol, const std::string& setupExtra = "", const std::string& top = "") {
	return top + "[setup]\nversion = \"2.1.0\"\n" + setupExtra +
	       "[[setup.hooks]]\nexpression = \"1\"\nlocation = \"x\"\n[setup.hooks.protocol]\n" + protocol;
}

const std::string Unsupported = "unsupported file version givin";

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Format, DescriptionLoad,
    ::testing::Values(
        LoadCase{"Version217", WithVersion("\"2.1.7\""), 1, ""},
        LoadCase{"Version21", WithVersion("\"2.1\""), 0, Unsupported},
        LoadCase{"Version2100", WithVersion("\"2.10.0\""), 0, Unsupported},
        LoadCase{"Version300", WithVersion("\"3.0.0\""), 0, Unsupported},
        LoadCase{"VersionNumber", WithVersion("2.1"), 0, Unsupported},
        LoadCase{"NoSetup", "a = 1\n", 0, Unsupported},
        LoadCase{"Empty", "", 0, Unsupported},
        LoadCase{"NoHooks", "[setup]\nversion = \"2.1.0\"\n", 0, "No hooks given"},
        LoadCase{"ExpectNoHooks", "[setup]\nversion = \"2.1.0\"\nexpect_no_hooks = true\n[setup.hooks]\na = 1\n", 0, ""},
        LoadCase{"HooksAsTable", "[setup]\nversion = \"2.1.0\"\n[setup.hooks]\na = 1\n", 0, "No hooks given"},
        LoadCase{"UnknownType", OneHook("name = \"t\"\ntype = \"x\"\n"), 0, "unsupported field 'type' equal 'x'"},
        LoadCase{"TypeNotString", OneHook("name = \"t\"\ntype = 3\n"), 0, "using 'type' to inherit is no longer supported"},
        LoadCase{"NoExpression", "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nlocation = \"x\"\n", 0,
                 "Hook does not contain valid 'expression'"},
        LoadCase{"NoLocation", "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"1\"\n", 0,
                 "Hook does not contain valid 'location'"},
        LoadCase{"NoProtocol", "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"1\"\nlocation = \"x\"\n", 0,
                 "Hook does not contain valid 'protocol'"},
        LoadCase{"NoTag", OneHook("length = 8\n"), 0, "Could not find Tag For Field in "},
        LoadCase{"BlankName", OneHook("name = \"   \"\nlength = 8\n"), 0, "Could not find Tag For Field in "},
        LoadCase{"SwitchWithoutSelector", OneHook("name = \"t\"\ntype = \"switch\"\nfields = [{name = \"a\"}]\n"), 0,
                 "no 'switch' statement given to 'type' of 'switch'"},
        LoadCase{"TooManySteps",
                 OneHook("name = \"t\"\nfields = [{name = \"a\", length = 8, start = \"^.^.x\"}]\n"), 0,
                 "could not identify path using expression start relative to t"},
        LoadCase{"ConditionSyntax", "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"1 +\"\nlocation = \"x\"\n"
                                    "[setup.hooks.protocol]\nname = \"t\"\nlength = 8\n",
                 0, "Expression is not valid : an operator lacks its operands"},
        LoadCase{"FieldErrorBeforeCondition",
                 "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"1 +\"\nlocation = \"x\"\n"
                 "[setup.hooks.protocol]\nname = \"t\"\ntype = \"x\"\n",
                 0, "unsupported field 'type' equal 'x'"},
        LoadCase{"NegativeStateValue", OneHook("name = \"t\"\nlength = 8\nstates = [{value = -1, name = \"n\"}]\n"), 0,
                 "T cannot store negative value in get"},
        LoadCase{"MissingParameterOfText", OneHook("name = \"t\"\nlength = 8\n", "parameters = [\"d.x\"]\n"), 1, ""},
        LoadCase{"ReferenceMissingKey", OneHook("name = \"t\"\nlength = \"#d.x\"\n", "", "[d]\nname = \"d\"\n"), 0,
                 "unordered_map::at"},
        LoadCase{"TableReferenceAmongWords",
                 OneHook("name = \"t\"\nlength = \"#d 1\"\n", "", "[d]\nname = \"d\"\nlength = 8\n"), 0,
                 "Could not find preproccessing path #d"},
        LoadCase{"ReferenceNoMatch", OneHook("name = \"t\"\nlength = \"#$nothing\"\n"), 0,
                 "Could not find preproccessing path #$nothing"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(Description, ConditionConstantDivisionByZeroFailsTheLoad) {
	testsupport::LogCapture log;
	auto hooks = HooksOf("[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"1 / 0\"\nlocation = \"x\"\n"
	                     "[setup.hooks.protocol]\nname = \"t\"\nlength = 8\n");
	EXPECT_TRUE(hooks.empty());
	EXPECT_EQ(ErrorsOf(log).size(), 1u);
}

TEST(Description, NamesAndTags) {
	auto hooks = HooksOf(OneHook("name = \"t\"\nfields = [{name = \"Source Port\", length = 16},"
	                             "{name = \"x\", long_name = \"Long\", short_name = \"S\", tag = \"Tx\", aliases = [\"a.b\"], length = 8}]\n"));
	ASSERT_EQ(hooks.size(), 1u);
	auto protocol = ProtocolOf(hooks[0]);
	auto port = FieldOf(*protocol, "t.sourceport");
	ASSERT_TRUE(port);
	EXPECT_EQ(port->ShortName(), "SourcePort");
	EXPECT_EQ(port->LongName(), "Source Port");
	auto x = FieldOf(*protocol, "a.b");
	ASSERT_TRUE(x);
	EXPECT_EQ(x->TagRef()->String(), "t.Tx");
	EXPECT_EQ(x->LongName(), "Long");
	EXPECT_EQ(x->ShortName(), "S");
	EXPECT_EQ(protocol->TagRef()->String(), "t");
}

TEST(Description, RelativeReferencesAreRewritten) {
	// Under the parent tag "t.p", in the field "f": each length text and the text it becomes.
	struct Rewrite {
		std::string field;
		std::string length;
		std::string expected;
	};
	const std::vector<Rewrite> rewrites{
	    {"{name = \"f\", length = \".n * 8\"}", "", "t.p.f.n * 8"},
	    {"{name = \"f\", length = \"^.n\"}", "", "t.p.n"},
	    {"{name = \"f\", length = \"^.^.n\"}", "", "t.n"},
	    {"{name = \"f\", length = \".n\", visible = false}", "", "t.p.n"},
	    {"{name = \"f\", length = \".n\", visible = \"TRUE\"}", "", "t.p.f.n"},
	    {"{name = \"f\", length = \"(.nn)\"}", "", "(.nn)"},
	};
	for (const auto& rewrite : rewrites) {
		SCOPED_TRACE(rewrite.field);
		auto hooks = HooksOf(OneHook("name = \"t\"\nfields = [{name = \"p\", fields = [" + rewrite.field + "]}]\n"));
		ASSERT_EQ(hooks.size(), 1u);
		auto f = FieldOf(*ProtocolOf(hooks[0]), "t.p.f");
		ASSERT_TRUE(f);
		EXPECT_TRUE(SameExpression(*f->GetLength(), rewrite.expected));
	}
	// The root's own expressions and the hook condition keep their words.
	auto hooks = HooksOf("[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"^.xx == 1\"\nlocation = \"x\"\n"
	                     "[setup.hooks.protocol]\nname = \"t\"\nlength = \".nn\"\n");
	ASSERT_EQ(hooks.size(), 1u);
	EXPECT_TRUE(Dissector::CompiledExpression(*hooks[0]->Expression) ==
	            Dissector::CompiledExpression(*Dissector::Expression::GenExpression("^.xx == 1")));
}

TEST(Description, StatesAndTheirWarnings) {
	testsupport::LogCapture log;
	auto hooks = HooksOf(Described("[{name = \"v\", length = 8, states = [{value = 1, name = \"one\"}, {end = 3, name = \"e\"},"
	                               "{start = 4, name = \"s\"}, {name = \"none\"}, {value = 5}, {value = 2, start = 0, end = 9, name = \"two\"}]}]"));
	ASSERT_EQ(hooks.size(), 1u);
	EXPECT_EQ(WarningsOf(log), (std::vector<std::string>{"States must have start if an end is given",
	                                                      "States must have end if an start is given",
	                                                      "States must have value", "States must have name"}));
	auto root = std::dynamic_pointer_cast<Dissector::IntegerFieldImpl>(FieldOf(*ProtocolOf(hooks[0]), "t.v"));
	ASSERT_TRUE(root);
	ASSERT_EQ(root->States().size(), 2u);
	EXPECT_EQ(root->States().begin()->second.Name, "one");
	EXPECT_EQ(root->States().rbegin()->second.Name, "two");
	EXPECT_EQ(root->States().rbegin()->second.Start.To<uint64_t>(), 2u);
	auto message = DissectWith(hooks, {2});
	auto instance = message->GetFieldInstance(*Tag::New("t.v"));
	ASSERT_TRUE(instance);
	EXPECT_EQ(instance->AsString(Dissector::FieldInstance::DECIMAL), "two [2]");
}

TEST(Description, ThreePackWithFourChildrenHasNone) {
	testsupport::LogCapture log;
	auto hooks = HooksOf(OneHook("name = \"t\"\ntype = \"three_pack\"\nlength = 8\nfields = [{name = \"a\", length = 8},"
	                             "{name = \"b\", length = 8}, {name = \"c\", length = 8}, {name = \"d\", length = 8}]\n"));
	ASSERT_EQ(hooks.size(), 1u);
	EXPECT_EQ(WarningsOf(log), std::vector<std::string>{"ThreePack fields cannot have more then 3 children"});
	auto pack = std::dynamic_pointer_cast<Dissector::ThreePackFieldImpl>(FieldOf(*ProtocolOf(hooks[0]), "t"));
	ASSERT_TRUE(pack);
	EXPECT_TRUE(pack->Digits().empty());
}

TEST(Description, DefaultsTemplatesAndTypes) {
	testsupport::LogCapture log;
	auto hooks = HooksOf(OneHook(
	    "name = \"t\"\nfields = [{name = \"a\", length = 8}, {name = \"s\", type = \"string\"},"
	    "{name = \"f\", type = \"string\", length = 16}, {name = \"i\", inherit = \"#d\"}, {name = \"g\", fields = []}]\n",
	    "[setup.defaults]\nother = 1\n[setup.defaults.fields]\nlength = 3\nendian = \"little\"\n",
	    "[d]\nname = \"tmpl\"\ntype = \"float\"\nlength = 32\n"));
	ASSERT_EQ(hooks.size(), 1u);
	EXPECT_EQ(WarningsOf(log), (std::vector<std::string>{"Cannot set default for setup.default.fields.length",
	                                                      "Cannot set default for setup.default.other"}));
	auto protocol = ProtocolOf(hooks[0]);
	EXPECT_TRUE(std::dynamic_pointer_cast<Dissector::IntegerFieldImpl>(FieldOf(*protocol, "t.a")));
	EXPECT_EQ(FieldOf(*protocol, "t.a")->GetEndianType(), Dissector::FieldDefinition::EndianType::Little);
	EXPECT_TRUE(std::dynamic_pointer_cast<Dissector::NullTermStringFieldImpl>(FieldOf(*protocol, "t.s")));
	EXPECT_TRUE(std::dynamic_pointer_cast<Dissector::FixedLengthStringFieldImpl>(FieldOf(*protocol, "t.f")));
	auto inherited = FieldOf(*protocol, "t.i");
	ASSERT_TRUE(std::dynamic_pointer_cast<Dissector::FloatFieldImpl>(inherited));
	EXPECT_EQ(inherited->GetLength()->GetStaticValue().To<uint64_t>(), 32u);
	EXPECT_TRUE(std::dynamic_pointer_cast<Dissector::GroupFieldImpl>(FieldOf(*protocol, "t")));
}

TEST(Description, ReferencesInsertTextsAndCopies) {
	auto hooks = HooksOf(OneHook("name = \"t\"\nfields = [{name = \"a\", length = \"#d.$x.length + #d.$x.$on.value\"},"
	                             "{name = \"b\", long_name = \"#d.half\", length = 8}, {name = \"c\", length = \"#d.flag\"}]\n",
	                             "", "[d]\nname = \"d\"\nhalf = 1.5\nflag = true\nfields = [{name = \"x\", length = 8, states = [{name = \"On\", value = 2}]}]\n"));
	ASSERT_EQ(hooks.size(), 1u);
	auto protocol = ProtocolOf(hooks[0]);
	EXPECT_EQ(FieldOf(*protocol, "t.a")->GetLength()->GetStaticValue().To<uint64_t>(), 10u);
	EXPECT_EQ(FieldOf(*protocol, "t.b")->LongName(), "1.5");
	EXPECT_EQ(FieldOf(*protocol, "t.c")->GetLength()->GetStaticValue().To<uint64_t>(), 1u);
}

TEST(Description, TwoHooksGetIndependentCopiesOfOneDefinition) {
	auto hooks = HooksOf("[d]\nname = \"p\"\nlength = 8\n[setup]\nversion = \"2.1.0\"\n"
	                     "[[setup.hooks]]\nexpression = \"1\"\nlocation = \"x\"\nprotocol = \"#d\"\n"
	                     "[[setup.hooks]]\nexpression = \"1\"\nlocation = \"y\"\nprotocol = \"#$p\"\n");
	ASSERT_EQ(hooks.size(), 2u);
	EXPECT_NE(hooks[0]->Protocol, hooks[1]->Protocol);
	EXPECT_EQ(hooks[1]->HijackLocation->String(), "y");
}
