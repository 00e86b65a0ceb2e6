#include "python/Casters.h"

#include "Core/Util/String.h"
#include "Core/Util/String/Conversion.h"
#include "Core/Util/String/Encoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace py = pybind11;

namespace tq {

namespace {

namespace S = Core::Util::String;
using Prefix = std::optional<std::string_view>;

// The text forms of Replace never end for an empty search text: refuse it before the search.
std::string_view SearchText(std::string_view o) {
	if (o.empty())
		throw py::value_error("The text to replace must not be empty");
	return o;
}

const char* const kToNumericDoc =
    "Turn the given string into a Core::Numeric, if possible.\n"
    " \n"
    " The base will be deduced, so a 0x string will be interpreted as\n"
    " hexadecimal.\n"
    " \n"
    " Whitespace is allowed at the beginning of the string.\n"
    " \n"
    " If a decimal is used at any point, the number will be treated as\n"
    " a floating point value.\n"
    " \n"
    " If a given floating point value is integral (within 1-2 double\n"
    " epsilons) and within the bounds of a 64-bit integer, the resulting\n"
    " Core::Numeric will be an integer.\n"
    " \n"
    " The sequence \"Infinity\" (case-insensitive) optionally with a\n"
    " leading '+' or '-' will produce a Core::Numeric with a double\n"
    " set to the floating-point infinity.\n"
    " \n"
    " The sequence \"NaN\" (case-insensitive) or \"NaN(any_text_123)\" \n"
    " (additionally case insensitive, with the text in the parentheses\n"
    " allowing latin letters, digits, and underscores) both optionally\n"
    " with a leading '+' or '-', will produce a Core::Numeric with a\n"
    " double set to the floating-point quiet NaN.\n"
    " \n"
    " Note that Core::Numeric(NaN) != Core::Numeric(NaN) due to the\n"
    " properties of NaN.\n"
    " \n"
    " The sequence \"5e4\" (case-insensitive) will produce a Core::Numeric\n"
    " with a double set to the floating-point 5000.\n"
    " \n"
    "\n";

void DefineSplitAndTrim(py::module_& m) {
	m.def("Empty", &S::Empty, py::return_value_policy::reference_internal, "");
	m.def(
	    "SplitCopy", [](std::string_view input, std::string_view delimiter) { return S::SplitCopy(input, delimiter, '\0'); },
	    py::arg("input"), py::arg("delimiter"), "");
	m.def(
	    "SplitCopy",
	    [](std::string_view input, std::string_view delimiter, char escape) { return S::SplitCopy(input, delimiter, escape); },
	    py::arg("input"), py::arg("delimiter"), py::arg("escape"), "");
	m.def(
	    "SplitCopy", [](std::string_view input, char delimiter) { return S::SplitCopy(input, delimiter, '\0'); },
	    py::arg("input"), py::arg("delimiter"), "");
	m.def(
	    "SplitCopy", [](std::string_view input, char delimiter, char escape) { return S::SplitCopy(input, delimiter, escape); },
	    py::arg("input"), py::arg("delimiter"), py::arg("escape"), "");
	m.def("TrimLeading", &S::TrimLeading, py::arg("str"), "");
	m.def(
	    "TrimLeadingInPlace", [](std::string str) { return std::move(S::TrimLeadingInPlace(str)); }, py::arg("str"), "");
	m.def("TrimTrailing", &S::TrimTrailing, py::arg("str"), "");
	m.def(
	    "TrimTrailingInPlace", [](std::string str) { return std::move(S::TrimTrailingInPlace(str)); }, py::arg("str"), "");
	m.def(
	    "Trim", [](const std::string& str) { return S::Trim(str); }, py::arg("str"), "");
	m.def(
	    "Trim", [](std::string_view str) { return S::Trim(str); }, py::arg("str"), "");
	m.def(
	    "TrimInPlace", [](std::string str) { return std::move(S::TrimInPlace(str)); }, py::arg("str"), "");
}

// Every form works on a copy of the Python text and returns the result as a new str.
void DefineReplace(py::module_& m) {
	m.def(
	    "Replace", [](std::string str, char oldChar, char newChar) { return S::Replace(std::move(str), oldChar, newChar); },
	    py::arg("str"), py::arg("oldChar"), py::arg("newChar"), "");
	m.def(
	    "ReplaceInPlace",
	    [](std::string str, char oldChar, char newChar) { return std::move(S::ReplaceInPlace(str, oldChar, newChar)); },
	    py::arg("str"), py::arg("oldChar"), py::arg("newChar"), "");
	m.def(
	    "Replace",
	    [](std::string str, std::string_view o, std::string_view n) {
		    return S::Replace(std::move(str), SearchText(o), n, std::nullopt);
	    },
	    py::arg("str"), py::arg("o"), py::arg("n"), "");
	m.def(
	    "Replace",
	    [](std::string str, std::string_view o, std::string_view n, Prefix unlessPrefixedBy) {
		    return S::Replace(std::move(str), SearchText(o), n, unlessPrefixedBy);
	    },
	    py::arg("str"), py::arg("o"), py::arg("n"), py::arg("unlessPrefixedBy"), "");
	m.def(
	    "ReplaceInPlace",
	    [](std::string str, std::string_view o, std::string_view n) {
		    return std::move(S::ReplaceInPlace(str, SearchText(o), n, std::nullopt));
	    },
	    py::arg("str"), py::arg("o"), py::arg("n"), "");
	m.def(
	    "ReplaceInPlace",
	    [](std::string str, std::string_view o, std::string_view n, Prefix unlessPrefixedBy) {
		    return std::move(S::ReplaceInPlace(str, SearchText(o), n, unlessPrefixedBy));
	    },
	    py::arg("str"), py::arg("o"), py::arg("n"), py::arg("unlessPrefixedBy"), "");
	m.def(
	    "Replace", [](std::string str, char o, std::string_view n) { return S::Replace(std::move(str), o, n, std::nullopt); },
	    py::arg("str"), py::arg("o"), py::arg("n"), "");
	m.def(
	    "Replace",
	    [](std::string str, char o, std::string_view n, Prefix unlessPrefixedBy) {
		    return S::Replace(std::move(str), o, n, unlessPrefixedBy);
	    },
	    py::arg("str"), py::arg("o"), py::arg("n"), py::arg("unlessPrefixedBy"), "");
	m.def(
	    "ReplaceInPlace",
	    [](std::string str, char o, std::string_view n) { return std::move(S::ReplaceInPlace(str, o, n, std::nullopt)); },
	    py::arg("str"), py::arg("o"), py::arg("n"), "");
	m.def(
	    "ReplaceInPlace",
	    [](std::string str, char o, std::string_view n, Prefix unlessPrefixedBy) {
		    return std::move(S::ReplaceInPlace(str, o, n, unlessPrefixedBy));
	    },
	    py::arg("str"), py::arg("o"), py::arg("n"), py::arg("unlessPrefixedBy"), "");
}

void DefineNumbersAndTests(py::module_& m) {
	using Core::BytesView;
	m.def(
	    "BytesToHexString", [](const BytesView& bv) { return S::BytesToHexString(bv, false, false); }, py::arg("bv"), "");
	m.def(
	    "BytesToHexString", [](const BytesView& bv, bool uppercase) { return S::BytesToHexString(bv, uppercase, false); },
	    py::arg("bv"), py::arg("uppercase"), "");
	m.def("BytesToHexString", &S::BytesToHexString, py::arg("bv"), py::arg("uppercase"), py::arg("prefix"), "");
	m.def("BytesToPrettyString", &S::BytesToPrettyString, py::arg("bytes"), "");
	m.def(
	    "ToNumeric", [](const std::string& s) { return S::ToNumeric(s); }, py::arg("s"), kToNumericDoc);
	m.def(
	    "IsNumber", [](const std::string& s) { return S::IsNumber(s); }, py::arg("s"), "");
	m.def(
	    "IsDecimalNumber", [](const std::string& s) { return S::IsDecimalNumber(s); }, py::arg("s"), "");
	m.def(
	    "IsHexNumber", [](const std::string& s) { return S::IsHexNumber(s); }, py::arg("s"), "");
	m.def("IsDecimalInteger", &S::IsDecimalInteger, py::arg("s"), "");
	m.def("IsHexInteger", &S::IsHexInteger, py::arg("s"), "");
	m.def("StartsWith", &S::StartsWith, py::arg("str"), py::arg("prefix"), "");
	m.def("EndsWith", &S::EndsWith, py::arg("str"), py::arg("suffix"), "");
	// Both texts must be there: None is refused rather than compared.
	m.def(
	    "Equal",
	    [](const char* a, const char* b) {
		    if (!a || !b)
			    throw py::type_error("Equal compares two texts; None is not a text");
		    return S::Equal(a, b);
	    },
	    py::arg("a"), py::arg("b"), "");
	m.def(
	    "FromPossiblyNull", [](const char* s) { return std::string(s ? s : ""); }, py::arg("s"), "");
	m.def(
	    "To", [](std::string_view sv) { return S::To<double>(sv); }, py::arg("sv"), "");
	m.def(
	    "To", [](std::string_view sv) { return S::To<float>(sv); }, py::arg("sv"), "");
}

} // namespace

void register_Core_Util_String_Empty(const NamespaceLookup& lookup) {
	auto& m = lookup("Core::Util::String");
	DefineSplitAndTrim(m);
	DefineReplace(m);
	DefineNumbersAndTests(m);
}

void register_Core_Util_String_CaseInsensitive_Equality(const NamespaceLookup& lookup) {
	namespace C = Core::Util::String::CaseInsensitive;
	auto& m = lookup("Core::Util::String::CaseInsensitive");
	m.def("Equality", &C::Equality, py::arg("lhs"), py::arg("rhs"), "");
	m.def("Lexicographic", &C::Lexicographic, py::arg("lhs"), py::arg("rhs"), "");
	m.def("Contains", &C::Contains, py::arg("str"), py::arg("find"), "");
	m.def("StartsWith", &C::StartsWith, py::arg("str"), py::arg("prefix"), "");
	m.def("EndsWith", &C::EndsWith, py::arg("str"), py::arg("suffix"), "");
}

void register_Core_Util_String_Encoding_ToUTF8FromSystemWide(const NamespaceLookup& lookup) {
	namespace E = Core::Util::String::Encoding;
	auto& m = lookup("Core::Util::String::Encoding");
	m.def("ToUTF8FromSystemWide", &E::ToUTF8FromSystemWide, py::arg("wide"), "");
	m.def("ToSystemWideFromUTF8", &E::ToSystemWideFromUTF8, py::arg("utf"), "");
	// Counted over a NUL-terminated copy, so the count never reads past the Python text.
	m.def(
	    "GetNumUTF8CodePoints", [](std::string_view str) { return E::GetNumUTF8CodePoints(std::string(str).c_str()); },
	    py::arg("str"), "");
	m.def("FromBase64", &E::FromBase64, py::arg("str"), "");
	m.def("ToBase64", &E::ToBase64, py::arg("bytes"), "");
}

} // namespace tq
