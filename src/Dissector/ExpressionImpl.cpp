#include "Core/Logger.h"
#include "Dissector/Expression.h"
#include "Dissector/Tag.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace Dissector {

using Token = Expression::Token;
using TokenType = Token::TokenType;
using OperatorType = Token::OperatorType;
using VariableType = Token::VariableType;

namespace {

// The neutral answers of accessors that do not belong to a token's kind.
const Tag& EmptyTag() {
	static const std::shared_ptr<Tag> tag = Tag::New(std::string());
	return *tag;
}
const Core::Numeric& NeutralNumber() {
	static const Core::Numeric number(0.0);
	return number;
}
const Token::List& EmptyList() {
	static const Token::List list;
	return list;
}

// Parentheses nest at most this deep; deeper texts are refused rather than recursed into.
constexpr size_t MaxGroupDepth = 256;

[[noreturn]] void Invalid(const std::string& text) {
	throw std::invalid_argument("Expression is not valid : " + text);
}

} // namespace

template <>
class ExpressionImpl::GenericToken<Core::Numeric, VariableType::Value> final : public Token {
public:
	explicit GenericToken(Core::Numeric value) : value(std::move(value)) {}
	TokenType GetTokenType() const override { return TokenType::Operand; }
	OperatorType Operator() const override { return OperatorType::Add; }
	const Core::Numeric& Operand() const override { return value; }
	const Tag& Variable() const override { return EmptyTag(); }
	VariableType GetVariableType() const override { return VariableType::Value; }
	const List& Tokens() const override { return EmptyList(); }

private:
	Core::Numeric value;
};

template <>
class ExpressionImpl::GenericToken<OperatorType, VariableType::Value> final : public Token {
public:
	explicit GenericToken(OperatorType op) : op(op) {}
	TokenType GetTokenType() const override { return TokenType::Operator; }
	OperatorType Operator() const override { return op; }
	const Core::Numeric& Operand() const override { return NeutralNumber(); }
	const Tag& Variable() const override { return EmptyTag(); }
	VariableType GetVariableType() const override { return VariableType::Value; }
	const List& Tokens() const override { return EmptyList(); }

private:
	OperatorType op;
};

template <VariableType V>
class ExpressionImpl::GenericToken<std::shared_ptr<Tag>, V> final : public Token {
public:
	explicit GenericToken(std::shared_ptr<Tag> tag) : tag(std::move(tag)) {}
	TokenType GetTokenType() const override { return TokenType::Variable; }
	OperatorType Operator() const override { return OperatorType::Add; }
	const Core::Numeric& Operand() const override { return NeutralNumber(); }
	const Tag& Variable() const override { return *tag; }
	VariableType GetVariableType() const override { return V; }
	const List& Tokens() const override { return EmptyList(); }

private:
	std::shared_ptr<Tag> tag;
};

template <>
class ExpressionImpl::GenericToken<Token::List, VariableType::Value> final : public Token {
public:
	explicit GenericToken(List tokens) : tokens(std::move(tokens)) {}
	TokenType GetTokenType() const override { return TokenType::Tokens; }
	OperatorType Operator() const override { return OperatorType::Add; }
	const Core::Numeric& Operand() const override { return NeutralNumber(); }
	const Tag& Variable() const override { return EmptyTag(); }
	VariableType GetVariableType() const override { return VariableType::Value; }
	const List& Tokens() const override { return tokens; }

private:
	List tokens;
};

namespace {

// The operator texts in the order the tokenizer tries them (two-character forms first), with
// the operator each one is.
struct OperatorText {
	std::string_view text;
	OperatorType op;
};
constexpr std::array<OperatorText, 14> operatorTexts{{
    {"==", OperatorType::Equal},
    {">=", OperatorType::GreaterThenEqualTo},
    {">", OperatorType::GreaterThen},
    {"<=", OperatorType::LessThenEqualTo},
    {"<", OperatorType::LessThen},
    {"!=", OperatorType::NotEqual},
    {"+", OperatorType::Add},
    {"-", OperatorType::Subtract},
    {"*", OperatorType::Multiply},
    {"/", OperatorType::Divide},
    {"^", OperatorType::Power},
    {"||", OperatorType::Or},
    {"&&", OperatorType::And},
    {"!", OperatorType::Not},
}};

bool IsLetter(char c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
	return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
	return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsNameChar(char c) {
	return IsLetter(c) || IsDigit(c) || c == '_' || c == '.';
}

// Length of a reference at pos, 0 when none starts there.
size_t MatchReference(std::string_view s, size_t pos) {
	const size_t n = s.size();
	size_t p = pos;
	while (p + 1 < n && s[p] == '^' && s[p + 1] == '.')
		p += 2;
	if (p == pos && p + 1 < n && s[p] == '.' && IsLetter(s[p + 1]))
		++p;
	if (p >= n || !IsLetter(s[p]))
		return 0;
	size_t q = p + 1;
	while (q < n && IsNameChar(s[q]))
		++q;
	if (q == p + 1)
		return 0;
	if (q < n && s[q] == ':') {
		++q;
		while (q < n && IsLetter(s[q]))
			++q;
	}
	return q - pos;
}

// Length of the token starting at pos, 0 when no token starts there. The kinds are tried in
// a fixed order and the first that matches is taken, not the longest.
size_t MatchToken(std::string_view s, size_t pos) {
	if (size_t length = MatchReference(s, pos))
		return length;
	const size_t n = s.size();
	if (pos + 2 < n && s[pos] == '0' && s[pos + 1] == 'x' && IsHexDigit(s[pos + 2])) {
		size_t q = pos + 2;
		while (q < n && IsHexDigit(s[q]))
			++q;
		return q - pos;
	}
	if (IsDigit(s[pos])) {
		size_t q = pos;
		while (q < n && IsDigit(s[q]))
			++q;
		return q - pos;
	}
	for (auto& op : operatorTexts)
		if (s.substr(pos, op.text.size()) == op.text)
			return op.text.size();
	if (s[pos] == '(' || s[pos] == ')')
		return 1;
	return 0;
}

std::optional<VariableType> ParseGetter(std::string_view getter) {
	if (getter.empty() || getter == "value")
		return VariableType::Value;
	if (getter == "start")
		return VariableType::Start;
	if (getter == "end")
		return VariableType::End;
	if (getter == "length")
		return VariableType::Length;
	return std::nullopt;
}

std::shared_ptr<Token> ParseVariable(const std::string& text) {
	auto colon = text.find(':');
	auto tag = Tag::New(text.substr(0, colon));
	VariableType kind = VariableType::Value;
	if (colon != std::string::npos) {
		auto getter = std::string_view(text).substr(colon + 1);
		getter = getter.substr(0, getter.find(':'));
		if (auto parsed = ParseGetter(getter))
			kind = *parsed;
		else
			Core::Log("Expression").w() << "unsupported getter used in the following token: " << text
			                            << " Using value instead";
	}
	switch (kind) {
	case VariableType::Start:
		return std::make_shared<ExpressionImpl::GenericToken<std::shared_ptr<Tag>, VariableType::Start>>(std::move(tag));
	case VariableType::End:
		return std::make_shared<ExpressionImpl::GenericToken<std::shared_ptr<Tag>, VariableType::End>>(std::move(tag));
	case VariableType::Length:
		return std::make_shared<ExpressionImpl::GenericToken<std::shared_ptr<Tag>, VariableType::Length>>(std::move(tag));
	default:
		return std::make_shared<ExpressionImpl::GenericToken<std::shared_ptr<Tag>, VariableType::Value>>(std::move(tag));
	}
}

// Folds every parenthesised run of token texts into one group token. A "(" never closed runs
// to the end; texts after a ")" that closes nothing are ignored.
Token::List GroupTokens(const std::vector<std::string>& texts, const std::string& source) {
	std::vector<Token::List> levels(1);
	for (const auto& text : texts) {
		if (text == "(") {
			if (levels.size() > MaxGroupDepth)
				Invalid(source);
			levels.emplace_back();
		} else if (text == ")") {
			if (levels.size() == 1)
				break;
			auto group = std::make_shared<ExpressionImpl::GenericToken<Token::List, VariableType::Value>>(
			    std::move(levels.back()));
			levels.pop_back();
			levels.back().push_back(std::move(group));
		} else {
			levels.back().push_back(ExpressionImpl::ParseToken(text));
		}
	}
	while (levels.size() > 1) {
		auto group = std::make_shared<ExpressionImpl::GenericToken<Token::List, VariableType::Value>>(
		    std::move(levels.back()));
		levels.pop_back();
		levels.back().push_back(std::move(group));
	}
	return std::move(levels.front());
}

} // namespace

std::vector<std::string> ExpressionImpl::Tokenize(const std::string& text) {
	std::vector<std::string> texts;
	std::string_view s(text);
	size_t pos = 0;
	while (pos < s.size()) {
		while (pos < s.size() && s[pos] == ' ')
			++pos;
		size_t length = pos < s.size() ? MatchToken(s, pos) : 0;
		if (length == 0)
			Invalid(text);
		texts.emplace_back(s.substr(pos, length));
		pos += length;
	}
	return texts;
}

std::optional<Core::Numeric> ExpressionImpl::NumberFromString(const std::string& text) {
	if (text.empty())
		return std::nullopt;
	const char* begin = text.c_str();
	const char* end = begin + text.size();
	if (text.find('.') == std::string::npos) {
		char* stop = nullptr;
		errno = 0;
		if (text.find('-') != std::string::npos) {
			long long value = std::strtoll(begin, &stop, 0);
			if (stop == end && errno == 0)
				return Core::Numeric(static_cast<int64_t>(value));
		} else {
			unsigned long long value = std::strtoull(begin, &stop, 0);
			if (stop == end && errno == 0) {
				if (value <= static_cast<unsigned long long>(INT64_MAX))
					return Core::Numeric(static_cast<int64_t>(value));
				return Core::Numeric(static_cast<uint64_t>(value));
			}
		}
		std::string_view digits(text);
		if (!digits.empty() && digits.front() == '-')
			digits.remove_prefix(1);
		bool allDigits = !digits.empty();
		for (char c : digits)
			allDigits = allDigits && IsDigit(c);
		if (allDigits)
			return Core::Numeric(Core::Bignum(std::string_view(text)));
	}
	char* stop = nullptr;
	errno = 0;
	double value = std::strtod(begin, &stop);
	if (stop != end || stop == begin || errno == ERANGE)
		return std::nullopt;
	return Core::Numeric::FromDouble(value);
}

std::shared_ptr<Token> ExpressionImpl::MakeOperand(Core::Numeric value) {
	return std::make_shared<GenericToken<Core::Numeric, VariableType::Value>>(std::move(value));
}

std::shared_ptr<Token> ExpressionImpl::ParseToken(const std::string& text) {
	for (auto& op : operatorTexts)
		if (text == op.text)
			return OperatorToken(op.op);
	if (auto number = NumberFromString(text))
		return MakeOperand(std::move(*number));
	return ParseVariable(text);
}

ExpressionImpl::ExpressionImpl(const std::string& text) : tokens(GroupTokens(Tokenize(text), text)) {}

ExpressionImpl::ExpressionImpl(const Core::Numeric& numeric) : tokens{MakeOperand(numeric)} {}

ExpressionImpl::ExpressionImpl(Core::Numeric&& numeric) : tokens{MakeOperand(std::move(numeric))} {}

std::shared_ptr<Expression> Expression::GenExpression(const Core::Numeric& numeric) {
	return std::make_shared<ExpressionImpl>(numeric);
}

std::shared_ptr<Expression> Expression::GenExpression(const std::string& str) {
	return std::make_shared<ExpressionImpl>(str);
}

const std::type_info& Expression::GetTypeInfo() const {
	return typeid(Expression);
}

const std::shared_ptr<Expression>& Expression::ConstantTrue() {
	static const std::shared_ptr<Expression> expression = std::make_shared<ExpressionImpl>(Core::Numeric(int32_t{1}));
	return expression;
}

const std::shared_ptr<Expression>& Expression::ConstantFalse() {
	static const std::shared_ptr<Expression> expression = std::make_shared<ExpressionImpl>(Core::Numeric(int32_t{0}));
	return expression;
}

const std::shared_ptr<Token>& Expression::OperatorToken(Token::OperatorType op) {
	static const std::array<std::shared_ptr<Token>, 14> tokens = [] {
		std::array<std::shared_ptr<Token>, 14> made;
		for (size_t i = 0; i < made.size(); ++i)
			made[i] = std::make_shared<ExpressionImpl::GenericToken<OperatorType, VariableType::Value>>(
			    static_cast<OperatorType>(i));
		return made;
	}();
	auto index = static_cast<size_t>(op);
	if (index >= tokens.size())
		throw std::out_of_range("No such operator");
	return tokens[index];
}

} // namespace Dissector
