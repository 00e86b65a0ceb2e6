#include "DissectorTestSupport.h"
#include "support/LogCapture.h"

#include "Dissector/CompiledExpression.h"
#include "Dissector/Expression.h"
#include "Dissector/Tag.h"

#include <gtest/gtest.h>

#include <functional>

using Dissector::CompiledExpression;
using Dissector::Expression;
using Token = Dissector::Expression::Token;
using namespace dissectortest;

namespace {

CompiledExpression Compile(const std::string& text) {
	return CompiledExpression(*Expression::GenExpression(text));
}

// Postfix list as text: numbers, references (with :getter), operator numbers as "op<N>".
std::string Describe(const Token::List& list) {
	std::string out;
	for (const auto& t : list) {
		if (!out.empty())
			out += " ";
		switch (t->GetTokenType()) {
		case Token::TokenType::Operand:
			out += t->Operand().ToString();
			break;
		case Token::TokenType::Variable:
			out += t->Variable().String();
			if (t->GetVariableType() != Token::VariableType::Value)
				out += ":" + std::to_string(static_cast<int>(t->GetVariableType()));
			break;
		case Token::TokenType::Operator:
			out += "op" + std::to_string(static_cast<int>(t->Operator()));
			break;
		case Token::TokenType::Tokens:
			out += "(" + Describe(t->Tokens()) + ")";
			break;
		}
	}
	return out;
}

struct ConstantCase {
	std::string text;
	Core::Numeric expected;
	size_t kind;
};

TEST(DissectorExpression, ConstantsFoldWhenCompiled) {
	const std::vector<ConstantCase> cases{
	    {"1 + 2 * 3", Core::Numeric(int64_t{7}), 2},
	    {"2 ^ 3 ^ 2", Core::Numeric(int64_t{512}), 2},
	    {"1 + 8 - 2", Core::Numeric(int64_t{7}), 2},
	    {"(0 - 7) / 2", Core::Numeric(int64_t{-3}), 2},
	    {"7 / 2", Core::Numeric(int64_t{3}), 2},
	    {"2 ^ (0 - 1)", Core::Numeric(0.5), 0},
	    {"2 ^ 0", Core::Numeric(int32_t{1}), 3},
	    {"0x1F", Core::Numeric(int64_t{31}), 2},
	    {"010", Core::Numeric(int64_t{8}), 2},
	    {"09", Core::Numeric(Core::Bignum(uint64_t{9})), 10},
	    {"18446744073709551615", Core::Numeric(uint64_t{18446744073709551615u}), 6},
	    {"! 0", Core::Numeric(int32_t{1}), 3},
	    {"! 7", Core::Numeric(int32_t{0}), 3},
	    {"!0 == 1", Core::Numeric(int32_t{1}), 3},
	    {"1 || 0 && 0", Core::Numeric(int32_t{0}), 3},
	    {"3 >= 3", Core::Numeric(int32_t{1}), 3},
	    {"  4 <= 3", Core::Numeric(int32_t{0}), 3},
	    {"((1))", Core::Numeric(int64_t{1}), 2},
	    {"(1 + 2", Core::Numeric(int64_t{3}), 2},
	    {"(1 + 2)) * 5", Core::Numeric(int64_t{3}), 2},
	    {"1 2", Core::Numeric(int64_t{2}), 2},
	};
	for (const auto& c : cases) {
		auto compiled = Compile(c.text);
		ASSERT_TRUE(compiled.IsConstant()) << c.text;
		EXPECT_EQ(compiled.GetStaticValue().index(), c.kind) << c.text;
		EXPECT_EQ(compiled.GetStaticValue(), c.expected) << c.text;
	}
}

TEST(DissectorExpression, ReferencesStayInThePostfixList) {
	const std::vector<std::pair<std::string, std::string>> cases{
	    {"1 + 2 + ab.cd", "3 ab.cd op0"},
	    {"frame.protocol == 2", "frame.protocol 2 op5"},
	    {"ab.cd:length * 8", "ab.cd:3 8 op3"},
	    {"ab.cd:start + ab.cd:end + ab.cd: + ab.cd:value", "ab.cd:1 ab.cd:2 op0 ab.cd op0 ab.cd op0"},
	    {"ab^2", "ab 2 op4"},
	    {"ab^.cd + .ef - ^.^.gh", "ab ^.cd .ef ^.^.gh op1 op0"},
	    {"0X1F", "0 X1F"},
	    {"ab.cd && ! ef.gh", "ab.cd ef.gh op13 op12"},
	    {"xy + 2 - 4", "xy 2 4 op1 op0"},
	};
	for (const auto& [text, postfix] : cases) {
		auto compiled = Compile(text);
		ASSERT_FALSE(compiled.IsConstant()) << text;
		EXPECT_EQ(Describe(compiled.Postfix()), postfix) << text;
		EXPECT_THROW(compiled.GetStaticValue(), std::bad_variant_access);
	}
	// Groups stay groups in the source-order list.
	EXPECT_EQ(Describe(Expression::GenExpression("(ab + 1) * 2")->Tokens()), "(ab op0 1) op3 2");
	EXPECT_EQ(Describe(Expression::GenExpression("()")->Tokens()), "()");
	EXPECT_TRUE(Expression::GenExpression("")->Tokens().empty());
	// "+" is one shared token in every expression.
	EXPECT_EQ(Expression::GenExpression("a1 + 1")->Tokens()[1], Expression::GenExpression("b1 + 2")->Tokens()[1]);
}

TEST(DissectorExpression, ValuesComeFromTheRun) {
	auto fields = MakeFixed("p", {{"ab.cd", Core::Numeric(int32_t{1})},
	                              {"ef.gh", Core::Numeric(int32_t{5})},
	                              {"zero", Core::Numeric(int32_t{0})},
	                              {"u.three", Core::Numeric(uint32_t{3})},
	                              {"u.five", Core::Numeric(uint32_t{5})},
	                              {"big.u", Core::Numeric(uint64_t{4})},
	                              {"frame.protocol", Core::Numeric(int32_t{2})}});
	auto run = RunWith({fields});
	struct Case {
		std::string text;
		std::optional<Core::Numeric> expected;
	};
	const std::vector<Case> cases{
	    {"frame.protocol == 2", Core::Numeric(int32_t{1})},
	    {"frame.protocol == 3", Core::Numeric(int32_t{0})},
	    {"u.three - u.five", Core::Numeric(uint32_t{4294967294u})},
	    {"ab.cd && ! ef.gh", Core::Numeric(int32_t{0})},
	    {"ab.cd && ! zero", Core::Numeric(int32_t{1})},
	    {"ef.gh || 0", Core::Numeric(int32_t{1})},
	    {"ef.gh * 2 + 1", Core::Numeric(int64_t{11})},
	    {"missing.field == 2", std::nullopt},
	    {"ab.cd + missing.field", std::nullopt},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(Compile(c.text).GetValue(*run), c.expected) << c.text;
	}
	EXPECT_THROW(Compile("(0 - 1) == big.u").GetValue(*run), Core::Numeric::NarrowingCastException);
	EXPECT_THROW(Compile("ef.gh / zero").GetValue(*run), Core::Numeric::InvalidOperationException);
	EXPECT_THROW(Compile("1").GetDynamicValue(*run), std::bad_variant_access);
	Release(run);
}

TEST(DissectorExpression, InvalidTextsAreRefused) {
	for (std::string text : {"1 + 2 ", "x1 = 2", "1.5", "\t1", "=", "a", "   ", "a1 | b1", "$x", "ab.cd # 1",
	                         "1 + 2 \t", "x.500000 + 1.500000"}) {
		try {
			Expression::GenExpression(text);
			ADD_FAILURE() << "accepted: " << text;
		} catch (const std::invalid_argument& e) {
			EXPECT_EQ(std::string(e.what()), "Expression is not valid : " + text);
		}
	}
	// Operators without operands and empty expressions fail when compiled.
	for (std::string text : {"1 +", "+ 1", "", "()", "a1 *", "* a1", "1 + * 2", "!"}) {
		auto expression = Expression::GenExpression(text);
		EXPECT_THROW(CompiledExpression{*expression}, std::invalid_argument) << text;
	}
	EXPECT_THROW(Compile("1 / 0"), Core::Numeric::InvalidOperationException);
	// Parentheses nested beyond any sensible depth are refused instead of recursed into.
	EXPECT_THROW(Expression::GenExpression(std::string(100000, '(') + "1"), std::invalid_argument);
	EXPECT_TRUE(Compile(std::string(200, '(') + "1" + std::string(200, ')')).IsConstant());
}

TEST(DissectorExpression, UnsupportedGetterWarns) {
	testsupport::LogCapture log;
	auto expression = Expression::GenExpression("ab.cd:Length");
	ASSERT_EQ(expression->Tokens().size(), 1u);
	EXPECT_EQ(expression->Tokens()[0]->GetVariableType(), Token::VariableType::Value);
	EXPECT_EQ(expression->Tokens()[0]->Variable().String(), "ab.cd");
	auto lines = log.Tagged("Expression");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].level, Core::Logger::Level::Warning);
	EXPECT_EQ(lines[0].message, "unsupported getter used in the following token: ab.cd:Length Using value instead");
}

TEST(DissectorExpression, NeutralAccessors) {
	auto tokens = Expression::GenExpression("ab + 1")->Tokens();
	EXPECT_EQ(tokens[0]->Operand(), Core::Numeric(0.0));
	EXPECT_EQ(tokens[0]->Tokens().size(), 0u);
	EXPECT_EQ(tokens[1]->Variable().String(), "");
	EXPECT_EQ(tokens[2]->Operator(), Token::OperatorType::Add);
	auto nan = Expression::GenExpression("nan")->Tokens();
	EXPECT_EQ(nan[0]->GetTokenType(), Token::TokenType::Operand);
}

TEST(DissectorExpression, LongTextsTokenizeIteratively) {
	std::string text = "a1";
	while (text.size() < 200000)
		text += " + a1";
	auto expression = Expression::GenExpression(text);
	EXPECT_EQ(expression->Tokens().size(), 2 * ((text.size() - 2) / 5) + 1);
	CompiledExpression compiled(*expression);
	auto run = RunWith({MakeFixed("p", {{"a1", Core::Numeric(int32_t{1})}})});
	EXPECT_EQ(compiled.GetValue(*run), Core::Numeric(int64_t{static_cast<int64_t>(expression->Tokens().size() / 2 + 1)}));
	Release(run);
}

TEST(DissectorExpression, NestedEvaluationsAreBounded) {
	CompiledExpression reference = Compile("x.y + 1");
	int deepestResolved = 0;
	std::function<std::optional<Core::Numeric>(int)> evaluate = [&](int depth) {
		return Dissector::SolveExpression(reference.Postfix(), [&](const Dissector::Tag&, const Token::VariableType&) {
			deepestResolved = std::max(deepestResolved, depth);
			if (depth >= 100)
				return std::optional<Core::Numeric>(int64_t{0});
			return evaluate(depth + 1);
		});
	};
	EXPECT_FALSE(evaluate(1));
	EXPECT_EQ(deepestResolved, 64);
	// Nesting within the bound works and leaves the outer stack intact.
	std::function<std::optional<Core::Numeric>(int)> shallow = [&](int depth) {
		return Dissector::SolveExpression(reference.Postfix(), [&](const Dissector::Tag&, const Token::VariableType&) {
			if (depth >= 10)
				return std::optional<Core::Numeric>(int64_t{0});
			return shallow(depth + 1);
		});
	};
	EXPECT_EQ(shallow(1), Core::Numeric(int64_t{10}));
}

TEST(DissectorExpression, AddingAndComparing) {
	CompiledExpression four(4);
	four += CompiledExpression(4);
	EXPECT_EQ(four.GetStaticValue(), Core::Numeric(int32_t{8}));
	auto list = Compile("ab.cd");
	list += CompiledExpression(1);
	EXPECT_EQ(Describe(list.Postfix()), "ab.cd 1 op0");
	auto constant = CompiledExpression(2);
	constant += Compile("ab.cd");
	EXPECT_EQ(Describe(constant.Postfix()), "2 ab.cd op0");
	auto twice = Compile("ab.cd");
	twice += twice;
	EXPECT_EQ(Describe(twice.Postfix()), "ab.cd ab.cd op0");

	EXPECT_TRUE(Compile("ab.cd + 1") == Compile("ab.cd + 1"));
	EXPECT_FALSE(Compile("ab.cd + 1") == Compile("ab.cd + 2"));
	EXPECT_FALSE(Compile("ab.cd:length") == Compile("ab.cd"));
	EXPECT_FALSE(Compile("ab.cd") == Compile("ef.gh"));
	EXPECT_TRUE(CompiledExpression(1) == Compile("1"));
	EXPECT_FALSE(CompiledExpression(1) == Compile("ab.cd"));
	EXPECT_TRUE(CompiledExpression(true).GetStaticValue() == Core::Numeric(int32_t{1}));
}

} // namespace
