// Field kinds of structured protocols, dissected from small descriptions.

#include "DescriptionTestSupport.h"

#include "Dissector/FieldDefinition.h"
#include "Dissector/StructuredProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dissectortest;
using Dissector::Tag;

namespace {

struct KindCase {
	const char* name;
	std::string fields;
	std::vector<uint8_t> bytes;
	std::vector<std::pair<std::string, std::optional<uint64_t>>> values;
};

const std::string Switch = R"([{name = "kind", length = 8},
    {name = "body", type = "switch", switch = "^.kind", fields = [
        {name = "one", case = 1, length = 8}, {name = "two", case = [2, 3], length = 16}, {name = "other", length = 4}]},
    {name = "tail", length = 8}])";

class FieldKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FieldKinds, Values) {
	auto hooks = HooksOf(Described(GetParam().fields));
	ASSERT_EQ(hooks.size(), 1u);
	auto message = DissectWith(hooks, GetParam().bytes);
	for (const auto& [tag, expected] : GetParam().values) {
		SCOPED_TRACE(tag);
		EXPECT_EQ(ValueOf(*message, tag), expected);
	}
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Described, FieldKinds,
    ::testing::Values(
        KindCase{"SwitchCaseOne", Switch, {1, 0xAA, 0x55},
                 {{"t.body.one", 0xAA}, {"t.body.two", std::nullopt}, {"t.tail", 0x55}}},
        KindCase{"SwitchCaseOfTwoValues", Switch, {3, 0xAA, 0xBB, 0x55},
                 {{"t.body.two", 0xAABB}, {"t.body.one", std::nullopt}, {"t.tail", 0x55}}},
        KindCase{"SwitchDefault", Switch, {9, 0xA0, 0x55}, {{"t.body.other", 0xA}, {"t.tail", 0x05}}},
        // A chosen case whose last field is optional ends where the switch does: the walk never
        // goes on into the next case's fields.
        KindCase{"CaseEndingInAnOptionalField",
                 R"([{name = "kind", length = 8}, {name = "body", type = "switch", switch = "^.kind", fields = [)"
                 R"({name = "one", case = 1, fields = [{name = "a", length = 8}, {name = "b", length = 8, enable = "frame.length > 2"}]},)"
                 R"({name = "two", case = 2, fields = [{name = "c", length = 16}]}]}, {name = "tail", length = 8}])",
                 {1, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
                 {{"t.body.one.a", 0xAA}, {"t.body.one.b", 0xBB}, {"t.body.two.c", std::nullopt}, {"t.tail", 0xCC}}},
        KindCase{"DisabledCase",
                 R"([{name = "kind", length = 8}, {name = "body", type = "switch", switch = "^.kind", fields = [)"
                 R"({name = "off", case = 1, length = 8, enable = false}, {name = "two", case = 2, length = 8}]}, {name = "tail", length = 8}])",
                 {2, 0xAA, 0x55}, {{"t.body.two", 0xAA}, {"t.tail", 0x55}}},
        KindCase{"DisabledCaseChosen",
                 R"([{name = "kind", length = 8}, {name = "body", type = "switch", switch = "^.kind", fields = [)"
                 R"({name = "off", case = 1, length = 8, enable = false}, {name = "two", case = 2, length = 8}]}, {name = "tail", length = 8}])",
                 {1, 0x55}, {{"t.body.two", std::nullopt}, {"t.tail", 0x55}}},
        KindCase{"CountedLoop",
                 R"([{name = "n", length = 8}, {name = "item", length = 8, loop_type = "loop", loop = "^.n"}, {name = "tail", length = 8}])",
                 {2, 0x0A, 0x0B, 0xEE}, {{"t.item", 0x0B}, {"t.tail", 0xEE}}},
        KindCase{"WhileLoop",
                 R"([{name = "w", loop_type = "while", loop = "^.w != 0", length = 8}, {name = "term", length = 8}, {name = "tail", length = 8}])",
                 {1, 2, 0, 0xEE}, {{"t.w", 2}, {"t.term", 0}, {"t.tail", 0xEE}}},
        KindCase{"FilledRecords",
                 R"([{name = "tlv", loop_type = "fill", length = "frame.length * 8 - 8", fields = [{name = "type", length = 8}, )"
                 R"({name = "len", length = 8}, {name = "value", type = "string", length = "^.len * 8"}]}, {name = "end", length = 8}])",
                 {1, 2, 0xAA, 0xBB, 3, 1, 0xCC, 0xEE}, {{"t.tlv.type", 3}, {"t.tlv.value", 0xCC}, {"t.end", 0xEE}}},
        KindCase{"Strings", R"([{name = "s", type = "string"}, {name = "f", type = "string", length = 16}])",
                 {'A', 'B', 0, 'C', 'D'}, {{"t.s", 0x414200}, {"t.f", 0x4344}}},
        KindCase{"UnterminatedString", R"([{name = "n", length = 8}, {name = "s", type = "string"}])",
                 {1, 'A', 'B'}, {{"t.s", 0x4142}}},
        KindCase{"NegativeConditionHolds",
                 R"([{name = "c", type = "else_if", fields = [{name = "neg", else_if = "0 - 1", length = 8},
                     {name = "other", length = 16}]}])",
                 {0x12, 0x34}, {{"t.c.neg", 0x12}, {"t.c.other", std::nullopt}}},
        KindCase{"ElseBranch",
                 R"([{name = "c", type = "else_if", fields = [{name = "no", else_if = 0, length = 8},
                     {name = "other", length = 16}]}])",
                 {0x12, 0x34}, {{"t.c.other", 0x1234}, {"t.c.no", std::nullopt}}},
        KindCase{"DisabledFieldKeepsItsPlace",
                 R"([{name = "a", length = 8, enable = false}, {name = "b", length = 8}])", {1, 2},
                 {{"t.a", std::nullopt}, {"t.b", 2}}},
        KindCase{"DynamicEnable",
                 R"([{name = "f", length = 8}, {name = "opt", length = 8, enable = "^.f == 1"}, {name = "b", length = 8}])",
                 {0, 7, 8}, {{"t.opt", std::nullopt}, {"t.b", 7}}},
        KindCase{"LittleEndian", R"([{name = "a", length = 16, endian = "little"}])", {0x34, 0x12}, {{"t.a", 0x1234}}},
        KindCase{"ConstantStart", R"([{name = "a", length = 8, start = 16}, {name = "b", length = 8}])", {1, 2, 3, 4},
                 {{"t.a", 3}, {"t.b", 4}}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(FieldKindsTree, LoopGivesOneChildPerPass) {
	auto hooks = HooksOf(Described(R"([{name = "n", length = 8}, {name = "item", length = 8, loop_type = "loop", loop = "^.n"}])"));
	auto message = DissectWith(hooks, {2, 0x0A, 0x0B});
	auto t = message->GetFieldInstance(*Tag::New("t"));
	ASSERT_TRUE(t);
	auto children = t->Children();
	ASSERT_EQ(children.size(), 3u);
	EXPECT_EQ(children[1]->FieldRef()->TagRef()->String(), "t.item");
	EXPECT_EQ(children[1]->Value()->To<uint64_t>(), 0x0Au);
	EXPECT_EQ(children[2]->Value()->To<uint64_t>(), 0x0Bu);
}

TEST(FieldKindsTree, ThreePackDigits) {
	const std::string digits3 = R"([{name = "a", length = 8}, {name = "b", length = 8}, {name = "c", length = 8}])";
	auto hooks = HooksOf(Described("[{name = \"p\", type = \"three_pack\", length = 8, fields = " + digits3 +
	                               "}, {name = \"q\", type = \"three_pack\", length = 8, fields = " + digits3 + "}]"));
	ASSERT_EQ(hooks.size(), 1u);
	auto message = DissectWith(hooks, {0xD7, 0xFF});
	auto digits = [&](const std::string& tag) {
		std::vector<uint64_t> values;
		auto pack = message->GetFieldInstance(*Tag::New(tag));
		for (const auto& digit : pack->Children()) {
			values.push_back(digit->Value()->To<uint64_t>());
			EXPECT_EQ(digit->Size()->To<uint64_t>(), 8u);
		}
		return values;
	};
	EXPECT_EQ(digits("t.p"), (std::vector<uint64_t>{5, 5, 5}));
	EXPECT_EQ(digits("t.q"), (std::vector<uint64_t>{7, 0, 3}));
	auto pack = message->GetFieldInstance(*Tag::New("t.q"));
	EXPECT_TRUE(pack->GetChild(*Tag::New("t.q.b")));
}

TEST(FieldKindsTree, HookFieldHandsOverAtItsTag) {
	auto hooks = HooksOf(Described(R"([{name = "a", length = 8}, {name = "payload", type = "hook"}, {name = "z", length = 8}])"));
	auto inner = HooksOf("[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"t.a == 1\"\nlocation = \"t.payload\"\n"
	                     "[setup.hooks.protocol]\nname = \"u\"\nfields = [{name = \"x\", length = 8}]\n");
	ASSERT_EQ(hooks.size(), 1u);
	ASSERT_EQ(inner.size(), 1u);
	hooks.push_back(inner[0]);
	auto message = DissectWith(hooks, {1, 0x42});
	EXPECT_EQ(ValueOf(*message, "u.x"), 0x42u);
	EXPECT_EQ(ValueOf(*message, "t.z"), 0x42u); // the hook field has no size: z follows a
	auto other = DissectWith(hooks, {2, 0x42});
	EXPECT_EQ(ValueOf(*other, "u.x"), std::nullopt);
}

// The kinds' own rules, on definitions made by the factory.
TEST(FieldDefinitions, DefaultsAndSetters) {
	Dissector::FieldDefinitionFactory factory;
	auto field = std::dynamic_pointer_cast<Dissector::FieldDefinitionImpl>(factory.GenIntegerFieldDefinition({}));
	EXPECT_TRUE(field->IsStaticallyEnabled());
	EXPECT_FALSE(field->HasDynamicPlacement());
	EXPECT_FALSE(field->HasDynamicSize());
	EXPECT_EQ(field->GetLength()->GetStaticValue().To<uint64_t>(), 0u);
	field->SetLength(Dissector::Expression::GenExpression("16"));
	EXPECT_EQ(field->GetLength()->GetStaticValue().To<uint64_t>(), 16u);
	field->SetLength(nullptr);
	EXPECT_EQ(field->GetLength()->GetStaticValue().To<uint64_t>(), 0u);
	field->SetEnabled(Dissector::Expression::GenExpression("0"));
	EXPECT_TRUE(field->IsStaticallyDisabled());
	field->SetEnabled(Dissector::Expression::GenExpression("a.b == 1"));
	EXPECT_TRUE(field->HasDynamicPlacement());
	field->SetLoop(Dissector::Expression::GenExpression("a.b"));
	EXPECT_TRUE(field->HasDynamicSize());

	auto a = factory.GenFloatFieldDefinition();
	auto b = factory.GenFloatFieldDefinition();
	EXPECT_TRUE(*a == *b); // no tags yet
	a->SetTag("x", {});
	b->SetTag("x", {});
	EXPECT_FALSE(*a == *b); // separate tag objects

	auto string = std::dynamic_pointer_cast<Dissector::FieldDefinitionImpl>(factory.GenNullTermStringFieldDefinition());
	string->SetEndianType(Dissector::FieldDefinition::EndianType::Little);
	EXPECT_EQ(string->GetEndianType(), Dissector::FieldDefinition::EndianType::Big);
	EXPECT_TRUE(string->HasDynamicSize());
}

TEST(FieldDefinitions, GroupsSumAndSwitchesRebind) {
	Dissector::FieldDefinitionFactory factory;
	auto sized = [&](int bits) {
		auto f = factory.GenIntegerFieldDefinition({});
		f->SetLength(Dissector::Expression::GenExpression(std::to_string(bits)));
		return f;
	};
	auto group = std::dynamic_pointer_cast<Dissector::FieldDefinitionImpl>(
	    factory.GenGroupFieldDefinition({sized(8), sized(16), sized(8)}));
	EXPECT_EQ(group->GetLength()->GetStaticValue().To<uint64_t>(), 32u);
	EXPECT_EQ(group->GetChildren()[0]->GetParent(), group);
	EXPECT_EQ(group->GetChildren()[0]->GetDepth(), 1u);

	auto a = sized(8), b = sized(8), c = sized(8), d = sized(8);
	auto sw = std::dynamic_pointer_cast<Dissector::FieldDefinitionImpl>(factory.GenSwitchFieldDefinition(
	    *Dissector::Expression::GenExpression("x.y"),
	    {{{Core::Numeric(int64_t{1}), Core::Numeric(int64_t{2})}, a}, {{Core::Numeric(int64_t{3})}, b}, {{}, d},
	     {{Core::Numeric(uint8_t{2})}, c}}));
	ASSERT_EQ(sw->GetChildren().size(), 4u);
	EXPECT_EQ(sw->GetChildren()[1], std::dynamic_pointer_cast<Dissector::FieldDefinitionImpl>(c));
	EXPECT_EQ(sw->GetChildren()[3], std::dynamic_pointer_cast<Dissector::FieldDefinitionImpl>(d));
	EXPECT_TRUE(a->GetTypeInfo() == typeid(Dissector::FieldDefinition));
}

TEST(FieldDefinitions, ATreeFreesItself) {
	std::weak_ptr<Dissector::FieldDefinition> child;
	std::weak_ptr<Dissector::StructuredProtocol> protocol;
	{
		Dissector::FieldDefinitionFactory factory;
		auto leaf = factory.GenIntegerFieldDefinition({});
		leaf->SetTag("r.l", {});
		leaf->SetLength(Dissector::Expression::GenExpression("8"));
		leaf->SetLoopType(Dissector::FieldDefinition::LoopType::Fill);
		child = leaf;
		auto root = factory.GenGroupFieldDefinition({leaf});
		root->SetTag("r", {});
		protocol = Dissector::FieldDefinitionFactory::GenProtocol(root);
	}
	EXPECT_TRUE(child.expired());
	EXPECT_TRUE(protocol.expired());
}

TEST(FieldKindsThreads, OneProtocolServesRunsOnManyThreads) {
	auto hooks = HooksOf(Described(R"([{name = "tlv", loop_type = "fill", length = "frame.length * 8", fields = [)"
	                               R"({name = "type", length = 8}, {name = "len", length = 8}, {name = "value", type = "string", length = "^.len * 8"}]}])"));
	ASSERT_EQ(hooks.size(), 1u);
	auto engine = std::make_shared<Dissector::EngineImpl>();
	engine->AddHook(hooks[0]);
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&, t] {
			for (int i = 0; i < 300; ++i) {
				uint8_t last = static_cast<uint8_t>(t * 50 + i % 50);
				auto message = engine->DissectFrame(PlainFrame(Frames::FrameType::Unknown, {1, 1, 0xAA, last, 2, 0xBB, 0xCC}));
				if (ValueOf(*message, "t.tlv.type") != last || ValueOf(*message, "t.tlv.value") != 0xBBCCu)
					++wrong;
			}
		});
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(wrong.load(), 0);
}
