#pragma once

#include "Core/BytesView.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 and the platform's wide text (UTF-32 code units), and Base64 (RFC 4648). Invalid
// input parts are dropped; nothing here throws for bad input.
namespace Core::Util::String::Encoding {

// Values above U+10FFFF and surrogates are dropped.
std::string ToUTF8FromSystemWide(std::wstring_view wide);
// Stray continuation bytes, overlong forms, surrogates and values above U+10FFFF are dropped;
// a sequence broken by a byte that does not continue it is dropped, and decoding resumes at
// that byte.
std::wstring ToSystemWideFromUTF8(std::string_view utf);
// The number of bytes before the terminating NUL that are not UTF-8 continuation bytes.
uint64_t GetNumUTF8CodePoints(const char* str);

std::string ToBase64(const BytesView& bytes);
// Decodes up to the first '=' or character outside the alphabet; a final group of two or
// three characters gives one or two bytes.
std::vector<uint8_t> FromBase64(std::string_view str);

} // namespace Core::Util::String::Encoding
