#include "Core/ObjectIDValidation.h"

#include "Core/ResolverExceptions.h"
#include "Core/Util/String.h"

namespace Core::ObjectIDValidation {

using Util::String::IsSpace;

ValidationResult Validate(std::string_view id) noexcept {
	if (id.empty())
		return ValidationResult::InvalidEmpty;
	if (IsSpace(id.front()))
		return ValidationResult::InvalidBeginsWithWhitespace;
	if (IsSpace(id.back()))
		return ValidationResult::InvalidEndsWithWhitespace;
	return ValidationResult::ValidatedOK;
}

void ValidateOrThrow(std::string_view id) {
	switch (Validate(id)) {
	case ValidationResult::ValidatedOK:
		return;
	case ValidationResult::InvalidEmpty:
		throw ResolverInvalidIDException("Object ID must not be empty");
	case ValidationResult::InvalidBeginsWithWhitespace:
		throw ResolverInvalidIDException("Object ID must not begin with whitespace: " + std::string(id));
	case ValidationResult::InvalidEndsWithWhitespace:
		throw ResolverInvalidIDException("Object ID must not end with whitespace: " + std::string(id));
	}
}

std::string Sanitize(std::string_view id) {
	using namespace Util::String;
	std::string text(id);
	TrimInPlace(text);
	ReplaceInPlace(text, '/', "\\/", "\\");
	ReplaceInPlace(text, "\r\n", " ");
	std::string trimmed = text;
	for (char c : {'\n', '\r', '\t', '@'})
		ReplaceInPlace(text, c, ' ');
	// An '@' at either end turns into a blank that the ID rules refuse: trim it off. An ID
	// made of nothing but '@' and inner whitespace keeps its '@'s rather than becoming empty.
	TrimInPlace(text);
	if (text.empty() && !trimmed.empty()) {
		for (char c : {'\n', '\r', '\t'})
			ReplaceInPlace(trimmed, c, ' ');
		return trimmed;
	}
	return text;
}

bool InvalidStartCharacter(char ch) noexcept { return IsSpace(ch); }

} // namespace Core::ObjectIDValidation
