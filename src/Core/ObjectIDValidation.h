#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The rules for the textual IDs of resolver objects and their stored form.
namespace Core::ObjectIDValidation {

enum ValidationResult : uint32_t {
	ValidatedOK = 0,
	InvalidEmpty = 1,
	InvalidBeginsWithWhitespace = 2,
	InvalidEndsWithWhitespace = 3,
};

ValidationResult Validate(std::string_view id) noexcept;
// Throws Core::ResolverInvalidIDException (Resolver::InvalidIDException) for an invalid ID.
void ValidateOrThrow(std::string_view id);
// The stored form: trimmed, '/' escaped as "\/", CR LF, LF, CR, tab and '@' turned into
// blanks. The result of a valid ID is always valid.
std::string Sanitize(std::string_view id);
bool InvalidStartCharacter(char ch) noexcept;

} // namespace Core::ObjectIDValidation
