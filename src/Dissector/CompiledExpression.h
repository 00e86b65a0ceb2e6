#pragma once

#include "Dissector/Expression.h"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <variant>
#include <vector>

namespace Dissector {

class Dissecting;

// An expression in the form the dissector keeps and evaluates: either one constant (every
// part without a field reference is folded when compiling) or a postfix token list whose
// references the run answers. Compiling refuses an operator without its operands ("1 +",
// "+ 1") and an empty expression with std::invalid_argument, as well as constant parts that
// cannot be computed (1 / 0). Any number of threads may evaluate one compiled expression at
// once: each thread evaluates on its own operand stacks, nested at most MaxNesting deep (a
// deeper evaluation answers empty). A reference the run cannot answer makes the value empty.
class CompiledExpression {
public:
	using TokenList = Expression::Token::List;
	using VariableResolver = std::function<std::optional<Core::Numeric>(
	    const Tag&, const Expression::Token::VariableType&)>;
	static constexpr uint64_t MaxNesting = 64;

	CompiledExpression() : value(Core::Numeric(int32_t{0})) {}
	CompiledExpression(bool b) : value(Core::Numeric(int32_t{b ? 1 : 0})) {}
	CompiledExpression(int i) : value(Core::Numeric(int32_t{i})) {}
	explicit CompiledExpression(const TokenList& tokens);
	explicit CompiledExpression(const Expression& expression) : CompiledExpression(expression.Tokens()) {}
	CompiledExpression(const CompiledExpression&) = default;
	CompiledExpression(CompiledExpression&&) noexcept = default;
	CompiledExpression& operator=(const CompiledExpression&) = default;
	CompiledExpression& operator=(CompiledExpression&&) noexcept = default;
	virtual ~CompiledExpression() = default;

	virtual bool IsConstant() const { return value.index() == 0; }
	// std::bad_variant_access on a token list.
	virtual Core::Numeric GetStaticValue() const { return std::get<0>(value); }
	// std::bad_variant_access on a constant.
	virtual std::optional<Core::Numeric> GetDynamicValue(const Dissecting& dissecting) const;

	// The constant, or the value computed against the run.
	std::optional<Core::Numeric> GetValue(const Dissecting& dissecting) const {
		if (IsConstant())
			return GetStaticValue();
		return GetDynamicValue(dissecting);
	}

	// Answers of references kept while expressions are evaluated against a run that does not
	// change in between (one expression naming a field twice, the conditions of the hooks at one
	// location): each reference, by name and getter, is asked of the run once.
	class ReferenceMemo {
	public:
		template <class Ask>
		std::optional<Core::Numeric> Answer(const Tag& tag, Expression::Token::VariableType variable, Ask&& ask) {
			for (const auto& known : answers)
				if (known.variable == variable && SameReference(*known.tag, tag))
					return known.value;
			auto value = ask();
			if (answers.size() < MaxAnswers)
				answers.push_back({&tag, variable, value});
			return value;
		}

		// One tag object, or two without aliases of one name: the run answers both alike.
		static bool SameReference(const Tag& a, const Tag& b);

	private:
		static constexpr size_t MaxAnswers = 8;
		struct Known {
			const Tag* tag;
			Expression::Token::VariableType variable;
			std::optional<Core::Numeric> value;
		};
		boost::container::small_vector<Known, 4> answers;
	};
	// GetValue, asking the memo before the run.
	std::optional<Core::Numeric> GetValue(const Dissecting& dissecting, ReferenceMemo& memo) const;

	// Adds other to this expression; lists stay lists.
	CompiledExpression& operator+=(const CompiledExpression& other);
	// Same form and equal constants, or token by token equal lists (references equal when
	// their tags are equal and their getters the same).
	bool operator==(const CompiledExpression& other) const;

	// The postfix list (empty for a constant).
	const TokenList& Postfix() const;

	struct Step;

private:
	// Reads the postfix list into the steps evaluation runs over.
	void Prepare();

	std::variant<Core::Numeric, TokenList> value;
	std::shared_ptr<const std::vector<Step>> steps;
	// Some reference appears more than once.
	bool repeatsReference = false;
};

// Operator table of the expression language.
int64_t GetPrecedence(Expression::Token::OperatorType op);
bool IsLeftAssociative(Expression::Token::OperatorType op);
// Source order (with groups) to postfix order, folding constant prefixes.
CompiledExpression::TokenList ConvertToPostfix(const CompiledExpression::TokenList& tokens);
CompiledExpression::TokenList ConvertToPostfix(const Expression& expression);
// One constant token for a list without references; empty when the list holds a reference.
std::optional<CompiledExpression::TokenList> SolveNonVariadicExpression(const CompiledExpression::TokenList& postfix);
// Evaluates a postfix list; empty as soon as a reference has no value, or when nested too deep.
std::optional<Core::Numeric> SolveExpression(const CompiledExpression::TokenList& postfix,
                                             const CompiledExpression::VariableResolver& resolver);

} // namespace Dissector
