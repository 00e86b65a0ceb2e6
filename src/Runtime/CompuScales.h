#pragma once
// The lookup tables a compu method builds from its scales. Scales keep their configuration
// order and the first scale whose range contains a value wins; touching or overlapping scales
// are never merged. Limits compare by value and then by openness, so open limits of any kind of
// number work. Built once, then only read.

#include "Core/Numeric.h"
#include "morvadelle/tarqo/rpc/Runtime/CompuMethod.pb.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Runtime {
class Unit;
}

namespace Runtime::Compu {

using BoundType = morvadelle::tarqo::rpc::Runtime::CompuScale_Bound_Types;

// One limit of a range; an unbounded side is the 32-bit 0 with type Infinite.
struct Bound {
	Bound() = default;
	Bound(Core::Numeric value, BoundType type);

	Core::Numeric value{int32_t{0}};
	BoundType type = morvadelle::tarqo::rpc::Runtime::CompuScale_Bound_Types_Infinite;

	bool IsInfinite() const noexcept { return type == morvadelle::tarqo::rpc::Runtime::CompuScale_Bound_Types_Infinite; }
	bool IsOpen() const noexcept { return type == morvadelle::tarqo::rpc::Runtime::CompuScale_Bound_Types_Open; }
	// Whether v lies on the inner side of this limit taken as a lower / an upper limit.
	bool AdmitsAbove(const Core::Numeric& v) const {
		if (IsInfinite())
			return true;
		const int order = CompareWith(v);
		return IsOpen() ? order > 0 : order >= 0;
	}
	bool AdmitsBelow(const Core::Numeric& v) const {
		if (IsInfinite())
			return true;
		const int order = CompareWith(v);
		return IsOpen() ? order < 0 : order <= 0;
	}

private:
	// v compared with the limit's value: negative, zero or positive. Integers compare with an
	// integer limit, and doubles with a limit a double holds exactly, without the generic path.
	int CompareWith(const Core::Numeric& v) const {
		const Core::NumericValue& variant = v;
		if (const auto* x = std::get_if<int64_t>(&variant); x && integerLimit)
			return (*x > integer) - (*x < integer);
		if (const auto* x = std::get_if<double>(&variant); x && floatingLimit && *x == *x)
			return (*x > floating) - (*x < floating);
		return Core::Numeric::KeyCompare(v, value);
	}

	bool integerLimit = false;
	bool floatingLimit = false;
	int64_t integer = 0;
	double floating = 0;
};

struct Range {
	Bound lower;
	Bound upper;

	bool Contains(const Core::Numeric& v) const { return lower.AdmitsAbove(v) && upper.AdmitsBelow(v); }
};

// v -> (a + v * b) / c. Integer values with integral coefficients are computed exactly and stay
// integers while the quotient is whole; otherwise the value is computed in floating point. No
// intermediate result can overflow.
class Linear {
public:
	Linear(Core::Numeric a, Core::Numeric b, Core::Numeric c);

	// std::domain_error "Cannot divide by zero" when c is zero.
	Core::Numeric At(const Core::Numeric& v) const;

	const Core::Numeric& A() const noexcept { return a; }
	const Core::Numeric& B() const noexcept { return b; }
	const Core::Numeric& C() const noexcept { return c; }

private:
	double Evaluate(double v) const noexcept;

	Core::Numeric a, b, c;
	double ad = 0, bd = 0, cd = 1;
	int64_t ai = 0, bi = 0, ci = 1;
	bool integral = false;
	bool zeroDivisor = false;
};

// The entries of one kind of scale in configuration order; the first whose range contains a
// value is found. Disjoint ranges are also indexed by their lower limits for a binary search.
template <typename V>
class Table {
public:
	struct Entry {
		Range range;
		V value;
	};

	void Add(const Range& range, V value) { entries.push_back(Entry{range, std::move(value)}); }
	// Builds the index; call once after the last Add.
	void Seal();
	const Entry* Find(const Core::Numeric& v) const {
		if (byLower.empty()) {
			for (const auto& entry : entries)
				if (entry.range.Contains(v))
					return &entry;
			return nullptr;
		}
		return Search(v);
	}

	bool Empty() const noexcept { return entries.empty(); }
	const std::vector<Entry>& Entries() const noexcept { return entries; }

private:
	// The binary search over the index.
	const Entry* Search(const Core::Numeric& v) const;

	std::vector<Entry> entries;
	std::vector<uint32_t> byLower;
};

// Hash and equality of numbers by value: equal values of any kinds (an integral double and the
// equal integer among them) are one key.
struct ValueHash {
	std::size_t operator()(const Core::Numeric& v) const;
};
struct ValueEqual {
	bool operator()(const Core::Numeric& a, const Core::Numeric& b) const {
		return Core::Numeric::KeyCompare(a, b) == 0;
	}
};

using Constant = std::variant<Core::Numeric, std::string>;

struct Tables {
	std::size_t scaleCount = 0;
	Table<Constant> constants;
	Table<Linear> rationals;
	Table<std::string> symbols;
	// Text, number and symbol to the lower limit of the first scale that has it.
	std::unordered_map<std::string, Bound> textToInternal;
	std::unordered_map<Core::Numeric, Bound, ValueHash, ValueEqual> numberToInternal;
	Table<Linear> inverseRationals;
	std::unordered_map<std::string, Bound> symbolToInternal;
	std::shared_ptr<Runtime::Unit> unit;
};

// The tables of the configuration's scales. A limit text that is no number disables its scale
// with a warning naming the compu method by id; a constant without a value ("Unknown constant
// type") and a function of a degree above one ("Non-linear functions are not supported") throw.
std::unique_ptr<Tables> Build(const morvadelle::tarqo::rpc::Runtime::CompuMethod& config, std::string_view id);

} // namespace Runtime::Compu
