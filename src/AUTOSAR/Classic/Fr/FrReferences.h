#pragma once
// Resolution of the EcuC references of the FlexRay driver and interface configurations: a
// reference is matched whole against its pattern (ECUConfiguration::ResolveReference) and each
// captured number is a position in a list of the configuration. Patterns are compiled once;
// any thread may use them.

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>

namespace AUTOSAR::Classic::FrReferences {

struct Pattern {
	std::string text;
	std::regex regex;
	explicit Pattern(std::string pattern) : text(std::move(pattern)), regex(text, std::regex::ECMAScript) {}
};

// The captured numbers of the reference (groups 1..count), read as decimal int (std::stoi:
// "stoi" on overflow). The resolution error of ECUConfiguration when the reference does not match.
template <std::size_t Count>
struct Numbers {
	int values[Count];
	int operator[](std::size_t i) const { return values[i]; }
};
template <std::size_t Count>
Numbers<Count> Resolve(std::string_view reference, const Pattern& pattern);

// The number as a position in a list of `size` elements; std::runtime_error naming the
// reference and the list when it names no element.
std::size_t Position(std::string_view reference, int number, std::size_t size, std::string_view list);

extern template Numbers<1> Resolve<1>(std::string_view, const Pattern&);
extern template Numbers<2> Resolve<2>(std::string_view, const Pattern&);
extern template Numbers<3> Resolve<3>(std::string_view, const Pattern&);

} // namespace AUTOSAR::Classic::FrReferences
