#include "Dissector/CompiledExpression.h"

#include "Dissector/Dissecting.h"
#include "Dissector/Tag.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Dissector {

using Token = Expression::Token;
using TokenType = Token::TokenType;
using OperatorType = Token::OperatorType;
using VariableType = Token::VariableType;
using TokenList = CompiledExpression::TokenList;

namespace {

constexpr std::array<int64_t, 14> precedence{3, 4, 5, 5, 6, 2, 2, 2, 2, 2, 2, 1, 1, 7};

[[noreturn]] void MissingOperands() {
	throw std::invalid_argument("Expression is not valid : an operator lacks its operands");
}

// Refuses a postfix list in which an operator would find fewer values than it takes, and an
// empty list.
void CheckArity(const TokenList& postfix) {
	size_t depth = 0;
	for (const auto& token : postfix) {
		switch (token->GetTokenType()) {
		case TokenType::Operand:
		case TokenType::Variable:
			++depth;
			break;
		case TokenType::Operator:
			if (token->Operator() == OperatorType::Not) {
				if (depth < 1)
					MissingOperands();
			} else {
				if (depth < 2)
					MissingOperands();
				--depth;
			}
			break;
		default:
			break;
		}
	}
	if (depth == 0)
		MissingOperands();
}

Core::Numeric Truth(bool b) {
	return Core::Numeric(int32_t{b ? 1 : 0});
}

Core::Numeric Apply(OperatorType op, const Core::Numeric& l, const Core::Numeric& r) {
	switch (op) {
	case OperatorType::Add:
		return l + r;
	case OperatorType::Subtract:
		return l - r;
	case OperatorType::Divide:
		return l / r;
	case OperatorType::Multiply:
		return l * r;
	case OperatorType::Power:
		return Core::Numeric::Pow(l, r);
	case OperatorType::Equal:
		return Truth(l == r);
	case OperatorType::NotEqual:
		return Truth(l != r);
	case OperatorType::GreaterThen:
		return Truth(l > r);
	case OperatorType::GreaterThenEqualTo:
		return Truth(l >= r);
	case OperatorType::LessThen:
		return Truth(l < r);
	case OperatorType::LessThenEqualTo:
		return Truth(l <= r);
	case OperatorType::Or:
		return Truth(l.IsNonZero() || r.IsNonZero());
	case OperatorType::And:
		return Truth(!l.IsZero() && r.IsNonZero());
	default:
		throw std::invalid_argument("Expression is not valid : unknown operator");
	}
}

// Each thread's operand stacks: an evaluation started while another runs on the same thread
// (a reference answered by evaluating another expression) takes the next stack. Stacks keep
// their capacity, so steady-state evaluation does not allocate.
struct OperandStacks {
	uint64_t depth = 0;
	std::array<std::vector<Core::Numeric>, CompiledExpression::MaxNesting> stacks;
};

// The pool lives on the heap: the module's thread-local block must stay small, since a module
// loaded into a running process gets its thread-local storage from a small reserve.
OperandStacks& Pool() {
	thread_local std::unique_ptr<OperandStacks> pool;
	if (!pool)
		pool = std::make_unique<OperandStacks>();
	return *pool;
}

} // namespace

// One postfix token with what evaluation needs of it read out once, so that evaluating runs
// without calls into the tokens.
struct CompiledExpression::Step {
	TokenType type;
	OperatorType op;
	VariableType variable;
	const Tag* tag;
	const Core::Numeric* operand;
};

namespace {

using Step = CompiledExpression::Step;

std::vector<Step> MakeSteps(const TokenList& postfix) {
	std::vector<Step> steps;
	steps.reserve(postfix.size());
	for (const auto& token : postfix) {
		auto type = token->GetTokenType();
		if (type == TokenType::Tokens)
			continue;
		steps.push_back(Step{type, token->Operator(), token->GetVariableType(), &token->Variable(), &token->Operand()});
	}
	return steps;
}

template <class Resolver>
std::optional<Core::Numeric> Evaluate(const std::vector<Step>& steps, Resolver&& resolve) {
	auto& pool = Pool();
	if (pool.depth >= CompiledExpression::MaxNesting)
		return std::nullopt;
	auto& stack = pool.stacks[pool.depth];
	++pool.depth;
	struct Leave {
		uint64_t& depth;
		~Leave() { --depth; }
	} leave{pool.depth};
	stack.clear();
	for (const Step& step : steps) {
		switch (step.type) {
		case TokenType::Operand:
			stack.push_back(*step.operand);
			break;
		case TokenType::Variable: {
			auto value = resolve(*step.tag, step.variable);
			if (!value)
				return std::nullopt;
			stack.push_back(std::move(*value));
			break;
		}
		case TokenType::Operator:
			if (step.op == OperatorType::Not) {
				if (stack.empty())
					MissingOperands();
				stack.back() = Truth(stack.back().IsZero());
			} else {
				if (stack.size() < 2)
					MissingOperands();
				Core::Numeric right = std::move(stack.back());
				stack.pop_back();
				stack.back() = Apply(step.op, stack.back(), right);
			}
			break;
		default:
			break;
		}
	}
	if (stack.empty())
		MissingOperands();
	return std::move(stack.back());
}

template <class Resolver>
std::optional<Core::Numeric> Evaluate(const TokenList& postfix, Resolver&& resolve) {
	return Evaluate(MakeSteps(postfix), std::forward<Resolver>(resolve));
}

// A list is folded into a constant when it holds no reference.
bool HoldsReference(const TokenList& list) {
	for (const auto& token : list)
		if (token->GetTokenType() == TokenType::Variable)
			return true;
	return false;
}

const TokenList& EmptyTokens() {
	static const TokenList empty;
	return empty;
}

bool SameToken(const Token& a, const Token& b) {
	if (a.GetTokenType() != b.GetTokenType())
		return false;
	switch (a.GetTokenType()) {
	case TokenType::Operand:
		return !(a.Operand() != b.Operand());
	case TokenType::Operator:
		return a.Operator() == b.Operator();
	case TokenType::Variable:
		return a.Variable() == b.Variable() && a.GetVariableType() == b.GetVariableType();
	default:
		return true;
	}
}

} // namespace

int64_t GetPrecedence(OperatorType op) {
	auto index = static_cast<uint64_t>(op);
	return index < precedence.size() ? precedence[index] : 0;
}

bool IsLeftAssociative(OperatorType op) {
	auto index = static_cast<uint64_t>(op);
	return index >= 64 || ((UINT64_C(0xffffffffffffdfef) >> index) & 1) != 0;
}

TokenList ConvertToPostfix(const TokenList& tokens) {
	TokenList output;
	std::vector<std::shared_ptr<Token>> operators;
	bool fold = true;
	auto foldOutput = [&] {
		if (!fold || output.empty())
			return;
		if (auto folded = SolveNonVariadicExpression(output))
			output = std::move(*folded);
		else
			fold = false;
	};
	for (const auto& token : tokens) {
		switch (token->GetTokenType()) {
		case TokenType::Operand:
		case TokenType::Variable:
			output.push_back(token);
			break;
		case TokenType::Tokens: {
			auto inner = ConvertToPostfix(token->Tokens());
			output.insert(output.end(), inner.begin(), inner.end());
			break;
		}
		case TokenType::Operator: {
			auto incoming = token->Operator();
			while (!operators.empty()) {
				auto top = operators.back()->Operator();
				if (GetPrecedence(top) < GetPrecedence(incoming))
					break;
				if (GetPrecedence(top) == GetPrecedence(incoming) && !IsLeftAssociative(incoming))
					break;
				output.push_back(operators.back());
				operators.pop_back();
			}
			operators.push_back(token);
			if (operators.size() == 1)
				foldOutput();
			break;
		}
		default:
			break;
		}
	}
	while (!operators.empty()) {
		output.push_back(operators.back());
		operators.pop_back();
	}
	foldOutput();
	return output;
}

TokenList ConvertToPostfix(const Expression& expression) {
	return ConvertToPostfix(expression.Tokens());
}

std::optional<TokenList> SolveNonVariadicExpression(const TokenList& postfix) {
	if (postfix.size() == 1 && postfix.front()->GetTokenType() == TokenType::Operand)
		return postfix;
	if (HoldsReference(postfix))
		return std::nullopt;
	CheckArity(postfix);
	auto value = Evaluate(postfix, [](const Tag&, VariableType) { return std::optional<Core::Numeric>(int32_t{0}); });
	if (!value)
		throw std::invalid_argument("Expression is not valid : nested too deep");
	return TokenList{ExpressionImpl::MakeOperand(std::move(*value))};
}

std::optional<Core::Numeric> SolveExpression(const TokenList& postfix,
                                             const CompiledExpression::VariableResolver& resolver) {
	return Evaluate(postfix, [&](const Tag& tag, VariableType type) { return resolver(tag, type); });
}

namespace {

std::variant<Core::Numeric, TokenList> Compile(const TokenList& tokens) {
	auto postfix = ConvertToPostfix(tokens);
	if (auto folded = SolveNonVariadicExpression(postfix))
		return folded->front()->Operand();
	CheckArity(postfix);
	return postfix;
}

} // namespace

CompiledExpression::CompiledExpression(const TokenList& tokens) : value(Compile(tokens)) {
	Prepare();
}

void CompiledExpression::Prepare() {
	repeatsReference = false;
	if (value.index() != 1) {
		steps.reset();
		return;
	}
	steps = std::make_shared<const std::vector<Step>>(MakeSteps(std::get<1>(value)));
	for (size_t i = 0; i < steps->size() && !repeatsReference; ++i) {
		const Step& a = (*steps)[i];
		if (a.type != TokenType::Variable)
			continue;
		for (size_t j = i + 1; j < steps->size(); ++j) {
			const Step& b = (*steps)[j];
			if (b.type == TokenType::Variable && a.variable == b.variable && ReferenceMemo::SameReference(*a.tag, *b.tag)) {
				repeatsReference = true;
				break;
			}
		}
	}
}

bool CompiledExpression::ReferenceMemo::SameReference(const Tag& a, const Tag& b) {
	return &a == &b || (!a.HasAliases() && !b.HasAliases() && Tag::SameName(a, b));
}

namespace {

std::optional<Core::Numeric> AskRun(const Dissecting& dissecting, const Tag& tag, VariableType type) {
	switch (type) {
	case VariableType::Value:
		return dissecting.GetFieldValue(tag);
	case VariableType::Start:
		return dissecting.GetFieldStart(tag);
	case VariableType::End:
		return dissecting.GetFieldEnd(tag);
	case VariableType::Length:
		return dissecting.GetFieldSize(tag);
	default:
		return std::nullopt;
	}
}

} // namespace

std::optional<Core::Numeric> CompiledExpression::GetDynamicValue(const Dissecting& dissecting) const {
	(void)std::get<1>(value); // a constant has no steps: std::bad_variant_access
	if (repeatsReference) {
		ReferenceMemo memo;
		return GetValue(dissecting, memo);
	}
	return Evaluate(*steps, [&dissecting](const Tag& tag, VariableType type) { return AskRun(dissecting, tag, type); });
}

std::optional<Core::Numeric> CompiledExpression::GetValue(const Dissecting& dissecting, ReferenceMemo& memo) const {
	if (IsConstant())
		return GetStaticValue();
	(void)std::get<1>(value);
	return Evaluate(*steps, [&](const Tag& tag, VariableType type) {
		return memo.Answer(tag, type, [&] { return AskRun(dissecting, tag, type); });
	});
}

CompiledExpression& CompiledExpression::operator+=(const CompiledExpression& other) {
	const auto& add = Expression::OperatorToken(OperatorType::Add);
	if (value.index() == 0 && other.value.index() == 0) {
		value = std::get<0>(value) + std::get<0>(other.value);
	} else if (value.index() == 0) {
		TokenList list{ExpressionImpl::MakeOperand(std::get<0>(value))};
		const auto& tail = std::get<1>(other.value);
		list.insert(list.end(), tail.begin(), tail.end());
		list.push_back(add);
		value = std::move(list);
	} else {
		auto& list = std::get<1>(value);
		if (other.value.index() == 0) {
			list.push_back(ExpressionImpl::MakeOperand(std::get<0>(other.value)));
		} else {
			TokenList tail = std::get<1>(other.value); // a copy: other may be this expression
			list.insert(list.end(), tail.begin(), tail.end());
		}
		list.push_back(add);
	}
	Prepare();
	return *this;
}

bool CompiledExpression::operator==(const CompiledExpression& other) const {
	if (value.index() != other.value.index())
		return false;
	if (value.index() == 0)
		return std::get<0>(value) == std::get<0>(other.value);
	const auto& a = std::get<1>(value);
	const auto& b = std::get<1>(other.value);
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i)
		if (!SameToken(*a[i], *b[i]))
			return false;
	return true;
}

const TokenList& CompiledExpression::Postfix() const {
	if (value.index() == 1)
		return std::get<1>(value);
	return EmptyTokens();
}

} // namespace Dissector
