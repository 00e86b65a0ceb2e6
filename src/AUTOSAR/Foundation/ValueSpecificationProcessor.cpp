#include "AUTOSAR/Foundation/ValueSpecificationProcessor.h"

#include "AUTOSAR/Foundation/TextReaders.h"
#include "Core/Logger.h"

#include <algorithm>
#include <charconv>

namespace AUTOSAR::Foundation {

namespace {

bool IsDigit(char c) {
	return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
	return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view WithoutSign(std::string_view text) {
	if (!text.empty() && (text[0] == '+' || text[0] == '-'))
		text.remove_prefix(1);
	return text;
}

// Optional sign, then decimal digits, "0x" and hexadecimal digits or "0b" and binary digits.
bool IsIntegerForm(std::string_view text) {
	text = WithoutSign(text);
	auto all = [](std::string_view digits, auto test) { return !digits.empty() && std::ranges::all_of(digits, test); };
	if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
		return all(text.substr(2), IsHexDigit);
	if (text.size() > 1 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
		return all(text.substr(2), [](char c) { return c == '0' || c == '1'; });
	return all(text, IsDigit);
}

// Optional sign, digits with an optional fraction (or a fraction alone), optional exponent.
bool IsDecimalForm(std::string_view text) {
	text = WithoutSign(text);
	std::size_t i = 0;
	auto digits = [&] {
		std::size_t from = i;
		while (i < text.size() && IsDigit(text[i]))
			++i;
		return i - from;
	};
	std::size_t mantissa = digits();
	if (i < text.size() && text[i] == '.') {
		++i;
		mantissa += digits();
	}
	if (mantissa == 0)
		return false;
	if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
		++i;
		if (i < text.size() && (text[i] == '+' || text[i] == '-'))
			++i;
		if (digits() == 0)
			return false;
	}
	return i == text.size();
}

} // namespace

bool ReadNumericalValue(std::string_view text, morvadelle::tarqo::rpc::Runtime::ValueSpecification& value) {
	text = Trimmed(text);
	if (IsIntegerForm(text)) {
		if (auto magnitude = ParseUnsigned(text)) {
			value.set_unsigned_(*magnitude);
			return true;
		}
		auto number = ParseSigned(text);
		if (!number)
			return false;
		if (*number < 0)
			value.set_signed_(*number);
		else
			value.set_unsigned_(static_cast<uint64_t>(*number));
		return true;
	}
	double real = 0;
	if (text == "INF" || text == "-INF" || text == "NaN") {
		std::from_chars(text.data(), text.data() + text.size(), real);
	} else {
		if (!IsDecimalForm(text))
			return false;
		if (text[0] == '+')
			text.remove_prefix(1);
		auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
		if (error != std::errc() || end != text.data() + text.size())
			return false;
	}
	value.set_floating(real);
	return true;
}

bool ValueSpecificationProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Value();
	if (name == ownTag)
		return true;
	if (name == "NUMERICAL-VALUE-SPECIFICATION") {
		kind = Kind::Numerical;
		return true;
	}
	if (name == "TEXT-VALUE-SPECIFICATION") {
		kind = Kind::Text;
		return true;
	}
	if (name != "VALUE")
		return false;
	const char* text = element.GetText();
	std::string_view value = text ? text : "";
	if (kind == Kind::Text) {
		target->set_text(std::string(value));
	} else if (kind == Kind::Numerical) {
		if (!ReadNumericalValue(value, *target))
			Core::Log("ARXML").w() << "Invalid numerical VALUE " << value;
	}
	return false;
}

} // namespace AUTOSAR::Foundation
