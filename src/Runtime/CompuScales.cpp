#include "Runtime/CompuScales.h"

#include "Core/Logger.h"
#include "Core/Util/String/Conversion.h"
#include "Runtime/Unit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>

namespace Runtime::Compu {

namespace {

using Config = morvadelle::tarqo::rpc::Runtime::CompuScale;

const Core::NumericValue& AsVariant(const Core::Numeric& v) {
	return v;
}

// The value of a fixed-width integer kind.
bool IntegerValue(const Core::Numeric& v, __int128& out) {
	const auto& value = AsVariant(v);
	switch (value.index()) {
	case 2: out = *std::get_if<2>(&value); return true;
	case 3: out = *std::get_if<3>(&value); return true;
	case 4: out = *std::get_if<4>(&value); return true;
	case 5: out = *std::get_if<5>(&value); return true;
	case 6: out = *std::get_if<6>(&value); return true;
	case 7: out = *std::get_if<7>(&value); return true;
	case 8: out = *std::get_if<8>(&value); return true;
	case 9: out = *std::get_if<9>(&value); return true;
	default: return false;
	}
}

bool IsFloating(const Core::Numeric& v) {
	const auto index = AsVariant(v).index();
	return index == 0 || index == 1;
}

// The nearest double, for every kind (a big integer through its decimal text).
double ApproxDouble(const Core::Numeric& v) {
	const auto& value = AsVariant(v);
	__int128 x;
	if (IntegerValue(v, x))
		return static_cast<double>(x);
	if (const auto* d = std::get_if<0>(&value))
		return *d;
	if (const auto* f = std::get_if<1>(&value))
		return *f;
	return std::strtod(std::get_if<10>(&value)->ToString().c_str(), nullptr);
}

template <typename T>
int Order(T x, T y) {
	return (x > y) - (x < y);
}

// An int64 when the whole number fits, else a uint64, else the nearest double.
Core::Numeric FromWhole(__int128 q) {
	if (q >= std::numeric_limits<int64_t>::min() && q <= std::numeric_limits<int64_t>::max())
		return Core::Numeric(static_cast<int64_t>(q));
	if (q > 0 && q <= static_cast<__int128>(std::numeric_limits<uint64_t>::max()))
		return Core::Numeric(static_cast<uint64_t>(q));
	return Core::Numeric(static_cast<double>(q));
}

// The exact quotient of num by c, when there is one.
bool WholeQuotient(__int128 num, int64_t c, __int128& q) {
	if (c == 1) {
		q = num;
		return true;
	}
	if (c == -1) {
		q = -num;
		return true;
	}
	if (num >= std::numeric_limits<int64_t>::min() && num <= std::numeric_limits<int64_t>::max()) {
		const auto n = static_cast<int64_t>(num);
		if (n % c != 0)
			return false;
		q = n / c;
		return true;
	}
	if (num % c != 0)
		return false;
	q = num / c;
	return true;
}

std::size_t HashWhole(__int128 x) {
	return std::hash<uint64_t>{}(static_cast<uint64_t>(x));
}

// Hash of the numbers outside the 64-bit integer range that are whole: they share one bucket.
constexpr std::size_t kWideHash = 0x9e3779b97f4a7c15ull;
constexpr std::size_t kNaNHash = 0x7ff8000000000000ull;

bool LowerBefore(const Bound& x, const Bound& y) {
	if (x.IsInfinite() || y.IsInfinite())
		return x.IsInfinite() && !y.IsInfinite();
	const int order = Core::Numeric::KeyCompare(x.value, y.value);
	if (order != 0)
		return order < 0;
	return !x.IsOpen() && y.IsOpen();
}

// No value lies both below the upper limit and above the lower limit.
bool Separated(const Bound& upper, const Bound& lower) {
	if (upper.IsInfinite() || lower.IsInfinite())
		return false;
	const int order = Core::Numeric::KeyCompare(upper.value, lower.value);
	return order < 0 || (order == 0 && (upper.IsOpen() || lower.IsOpen()));
}

// Below this many entries a scan is as quick as a search.
constexpr std::size_t kIndexThreshold = 8;

} // namespace

Bound::Bound(Core::Numeric v, BoundType t) : value(std::move(v)), type(t) {
	const auto& variant = AsVariant(value);
	if (const auto* x = std::get_if<int64_t>(&variant)) {
		integerLimit = true;
		integer = *x;
		// Every double compares exactly with an integer of at most 53 bits.
		floatingLimit = integer >= -(int64_t{1} << 53) && integer <= (int64_t{1} << 53);
		floating = static_cast<double>(integer);
	} else if (const auto* x = std::get_if<double>(&variant); x && !std::isnan(*x)) {
		floatingLimit = true;
		floating = *x;
	}
}

Linear::Linear(Core::Numeric a, Core::Numeric b, Core::Numeric c) : a(std::move(a)), b(std::move(b)), c(std::move(c)) {
	zeroDivisor = this->c.IsZero();
	__int128 x = 0, y = 0, z = 0;
	integral = IntegerValue(this->a, x) && IntegerValue(this->b, y) && IntegerValue(this->c, z) &&
	           std::abs(static_cast<double>(x)) < 0x1p63 && std::abs(static_cast<double>(y)) < 0x1p63 &&
	           std::abs(static_cast<double>(z)) < 0x1p63;
	if (integral) {
		ai = static_cast<int64_t>(x);
		bi = static_cast<int64_t>(y);
		ci = static_cast<int64_t>(z);
	}
	ad = ApproxDouble(this->a);
	bd = ApproxDouble(this->b);
	cd = ApproxDouble(this->c);
}

double Linear::Evaluate(double v) const noexcept {
	const double t = v * bd;
	const double s = ad + t;
	return cd == 1 ? s : s / cd;
}

// Numeric::FromDouble without the library's rounding call for the usual magnitudes: an int64
// when x lies within 2^-51 of an integer, else the double.
static Core::Numeric WholeOrDouble(double x) {
	if (!(std::fabs(x) < 0x1p62))
		return Core::Numeric::FromDouble(x);
	const auto whole = static_cast<int64_t>(x);
	const double fraction = x - static_cast<double>(whole);
	if (std::fabs(fraction) <= 0x1p-51)
		return Core::Numeric(whole);
	if (std::fabs(fraction) >= 1 - 0x1p-51)
		return Core::Numeric(whole + (fraction > 0 ? 1 : -1));
	return Core::Numeric(x);
}

Core::Numeric Linear::At(const Core::Numeric& v) const {
	if (zeroDivisor)
		throw std::domain_error("Cannot divide by zero");
	__int128 x;
	if (IntegerValue(v, x)) {
		if (integral) {
			// |x| < 2^64 and |ai|, |bi| < 2^63: the sum stays within 128 bits.
			const __int128 num = static_cast<__int128>(ai) + x * bi;
			__int128 q;
			if (WholeQuotient(num, ci, q))
				return FromWhole(q);
			return Core::Numeric(static_cast<double>(static_cast<long double>(num) / ci));
		}
		return WholeOrDouble(Evaluate(static_cast<double>(x)));
	}
	if (IsFloating(v))
		return Core::Numeric(Evaluate(ApproxDouble(v)));
	return WholeOrDouble(Evaluate(ApproxDouble(v)));
}

template <typename V>
void Table<V>::Seal() {
	byLower.clear();
	if (entries.size() < kIndexThreshold)
		return;
	std::vector<uint32_t> order(entries.size());
	for (uint32_t i = 0; i < order.size(); ++i)
		order[i] = i;
	std::stable_sort(order.begin(), order.end(), [this](uint32_t x, uint32_t y) {
		return LowerBefore(entries[x].range.lower, entries[y].range.lower);
	});
	for (std::size_t i = 1; i < order.size(); ++i)
		if (!Separated(entries[order[i - 1]].range.upper, entries[order[i]].range.lower))
			return;
	byLower = std::move(order);
}

template <typename V>
auto Table<V>::Search(const Core::Numeric& v) const -> const Entry* {
	// The ranges are disjoint: only the last one whose lower limit admits v can hold it.
	auto end = std::partition_point(byLower.begin(), byLower.end(),
	                                [&](uint32_t i) { return entries[i].range.lower.AdmitsAbove(v); });
	if (end == byLower.begin())
		return nullptr;
	const Entry& candidate = entries[*(end - 1)];
	return candidate.range.upper.AdmitsBelow(v) ? &candidate : nullptr;
}

template class Table<Constant>;
template class Table<Linear>;
template class Table<std::string>;

std::size_t ValueHash::operator()(const Core::Numeric& v) const {
	__int128 x;
	if (IntegerValue(v, x))
		return HashWhole(x);
	if (const auto* big = std::get_if<10>(&AsVariant(v))) {
		// Hashed like the fixed-width integer of equal value, when one exists.
		try {
			return HashWhole(big->To<int64_t>());
		} catch (const std::out_of_range&) {
		}
		try {
			return HashWhole(big->To<uint64_t>());
		} catch (const std::out_of_range&) {
		}
		return kWideHash;
	}
	const double d = ApproxDouble(v);
	if (std::isnan(d))
		return kNaNHash;
	if (d == std::trunc(d)) {
		if (d >= -0x1p63 && d < 0x1p64)
			return HashWhole(static_cast<__int128>(d));
		if (!std::isinf(d))
			return kWideHash;
	}
	return std::hash<double>{}(d);
}

namespace {

// The limit, or nothing when its text is no number (logged).
std::optional<Bound> ParseLimit(const Config::Bound& limit, const char* side, std::string_view id) {
	auto number = Core::Util::String::ToNumeric(limit.value());
	if (!number) {
		Core::Log("CompuMethod").w() << "The " << side << " limit '" << limit.value() << "' for a CompuScale of " << id
		                             << " is invalid, disabling the CompuScale.";
		return std::nullopt;
	}
	return Bound(std::move(*number), limit.type());
}

} // namespace

std::unique_ptr<Tables> Build(const morvadelle::tarqo::rpc::Runtime::CompuMethod& config, std::string_view id) {
	auto tables = std::make_unique<Tables>();
	tables->scaleCount = static_cast<std::size_t>(config.internaltophysical_size());
	for (const auto& scale : config.internaltophysical()) {
		Range range;
		if (scale.has_limits() && scale.limits().has_lowerlimit()) {
			auto lower = ParseLimit(scale.limits().lowerlimit(), "lower", id);
			if (!lower)
				continue;
			range.lower = std::move(*lower);
		}
		if (scale.has_limits() && scale.limits().has_upperlimit()) {
			auto upper = ParseLimit(scale.limits().upperlimit(), "upper", id);
			if (!upper)
				continue;
			range.upper = std::move(*upper);
		}
		switch (scale.ScaleType_case()) {
		case Config::kConstant: {
			const auto& constant = scale.constant();
			if (constant.Value_case() == Config::Const::kNumber) {
				auto number = Core::Numeric::FromDouble(constant.number());
				tables->numberToInternal.emplace(number, range.lower);
				tables->constants.Add(range, std::move(number));
			} else if (constant.Value_case() == Config::Const::kText) {
				tables->textToInternal.emplace(constant.text(), range.lower);
				tables->constants.Add(range, constant.text());
			} else {
				throw std::runtime_error("Unknown constant type");
			}
			break;
		}
		case Config::kRational: {
			const auto& numerator = scale.rational().numerator();
			if (numerator.size() > 2)
				throw std::runtime_error("Non-linear functions are not supported");
			Core::Numeric n0 = numerator.size() > 0 ? Core::Numeric::FromDouble(numerator[0]) : Core::Numeric(int32_t{0});
			Core::Numeric n1 = numerator.size() > 1 ? Core::Numeric::FromDouble(numerator[1]) : Core::Numeric(int32_t{0});
			Core::Numeric denominator = Core::Numeric::FromDouble(scale.rational().denominator());
			if (denominator.IsZero()) {
				Core::Log("CompuMethod").d() << id << " had a denominator of 0, it was defaulted to 1";
				denominator = Core::Numeric(int32_t{1});
			}
			tables->inverseRationals.Add(range, Linear(-n0, denominator, n1));
			tables->rationals.Add(range, Linear(std::move(n0), std::move(n1), std::move(denominator)));
			break;
		}
		default:
			break;
		}
		if (!scale.symbol().empty()) {
			tables->symbolToInternal.emplace(scale.symbol(), range.lower);
			tables->symbols.Add(range, scale.symbol());
		}
	}
	tables->constants.Seal();
	tables->rationals.Seal();
	tables->symbols.Seal();
	tables->inverseRationals.Seal();
	return tables;
}

} // namespace Runtime::Compu
