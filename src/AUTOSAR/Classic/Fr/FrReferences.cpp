#include "AUTOSAR/Classic/Fr/FrReferences.h"

#include "AUTOSAR/Classic/ECUConfiguration.h"

#include <stdexcept>

namespace AUTOSAR::Classic::FrReferences {

template <std::size_t Count>
Numbers<Count> Resolve(std::string_view reference, const Pattern& pattern) {
	const auto match = ECUConfiguration::ResolveReference(reference, pattern.text, pattern.regex);
	Numbers<Count> numbers{};
	for (std::size_t i = 0; i < Count; ++i)
		numbers.values[i] = std::stoi(match[i + 1].str());
	return numbers;
}

template Numbers<1> Resolve<1>(std::string_view, const Pattern&);
template Numbers<2> Resolve<2>(std::string_view, const Pattern&);
template Numbers<3> Resolve<3>(std::string_view, const Pattern&);

std::size_t Position(std::string_view reference, int number, std::size_t size, std::string_view list) {
	if (number < 0 || static_cast<std::size_t>(number) >= size)
		throw std::runtime_error("Reference \"" + std::string(reference) + "\" names " + std::string(list) + " " +
		                         std::to_string(number) + ", which does not exist (" + std::to_string(size) +
		                         " configured)");
	return static_cast<std::size_t>(number);
}

} // namespace AUTOSAR::Classic::FrReferences
