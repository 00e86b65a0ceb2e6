#pragma once

#include "Core/Numeric.h"
#include "Core/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Dissector {

class Tag;

// A dissector expression in source order: numbers, references to fields by tag (with an
// optional getter, "ab.cd:length"), fourteen operators and parenthesised groups, each group
// folded into one token. CompiledExpression brings it into evaluation order. Expressions and
// tokens never change once built and may be shared by any number of threads.
//
// Language: blanks (spaces only) may stand before a token. A reference is an optional prefix
// (any number of "^." parent steps, or one "."), a letter and at least one more letter, digit,
// "_" or ".", then optionally ":" and a getter (value, start, end, length). Numbers are "0x"
// and hexadecimal digits, or decimal digits (a leading 0 reads octal). Operators by binding
// level, tightest first: "!" (prefix), "^" (right to left), "/" "*", "-", "+", comparisons
// ("==" "!=" ">" ">=" "<" "<="), then "||" "&&". A character that begins no token, and
// anything after the last token, makes the text invalid:
// std::invalid_argument "Expression is not valid : " + text.
class Expression : public Core::Object {
public:
	class Token {
	public:
		enum class TokenType : int32_t { Operator = 0, Operand = 1, Variable = 2, Tokens = 3 };
		enum class OperatorType : int32_t {
			Add = 0,
			Subtract = 1,
			Divide = 2,
			Multiply = 3,
			Power = 4,
			Equal = 5,
			NotEqual = 6,
			GreaterThen = 7,
			GreaterThenEqualTo = 8,
			LessThen = 9,
			LessThenEqualTo = 10,
			Or = 11,
			And = 12,
			Not = 13,
		};
		enum class VariableType : int32_t { Value = 0, Start = 1, End = 2, Length = 3 };
		using List = std::vector<std::shared_ptr<Token>>;

		virtual ~Token() = default;
		virtual TokenType GetTokenType() const = 0;
		// Each accessor that does not belong to the token's kind answers a neutral value (Add,
		// the double 0, the empty tag, Value, the empty list).
		virtual OperatorType Operator() const = 0;
		virtual const Core::Numeric& Operand() const = 0;
		virtual const Tag& Variable() const = 0;
		virtual VariableType GetVariableType() const = 0;
		virtual const List& Tokens() const = 0;
		Token& assign(const Token&) { return *this; }
	};

	static std::shared_ptr<Expression> GenExpression(const Core::Numeric& numeric);
	static std::shared_ptr<Expression> GenExpression(const std::string& str);

	virtual const Token::List& Tokens() const = 0;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override { return this; }

	// The process-wide expressions of the constants int32 1 and int32 0.
	static const std::shared_ptr<Expression>& ConstantTrue();
	static const std::shared_ptr<Expression>& ConstantFalse();
	// The shared token of an operator; every expression refers to these.
	static const std::shared_ptr<Token>& OperatorToken(Token::OperatorType op);
};

// The token list of an expression, built from text or from one number.
class ExpressionImpl final : public Expression {
public:
	template <class T, Token::VariableType V>
	class GenericToken;

	explicit ExpressionImpl(const std::string& text);
	explicit ExpressionImpl(const Core::Numeric& numeric);
	explicit ExpressionImpl(Core::Numeric&& numeric);

	const Token::List& Tokens() const override { return tokens; }

	// The token texts of an expression text, in order.
	static std::vector<std::string> Tokenize(const std::string& text);
	static std::shared_ptr<Token> ParseToken(const std::string& text);
	static std::shared_ptr<Token> MakeOperand(Core::Numeric value);
	// A number as the expression language reads it: "0x" hexadecimal, a leading "0" octal,
	// int64 when it fits, else uint64, else a Bignum; words the platform reads as floating
	// values (nan, inf) too. Empty when the text is no number.
	static std::optional<Core::Numeric> NumberFromString(const std::string& text);

private:
	Token::List tokens;
};

} // namespace Dissector
