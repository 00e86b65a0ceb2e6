#include "Dissector/NumericText.h"

#include <charconv>
#include <iomanip>
#include <sstream>
#include <type_traits>
#include <variant>

namespace Dissector {

namespace {

template <class F>
void WriteFloating(std::ostream& stream, F value) {
	char buffer[64];
	auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
	stream << std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

std::string BignumHex(const Core::Bignum& value) {
	static constexpr char digits[] = "0123456789abcdef";
	auto bytes = value.ToBigEndianBytes();
	std::string text;
	text.reserve(bytes.size() * 2 + 1);
	for (uint8_t b : bytes) {
		text.push_back(digits[b >> 4]);
		text.push_back(digits[b & 0xF]);
	}
	auto first = text.find_first_not_of('0');
	text = first == std::string::npos ? std::string("0") : text.substr(first);
	if (!value.IsPositive() && !value.IsZero())
		text.insert(text.begin(), '-');
	return text;
}

// Sets the width for the next output when one is asked.
void PadNext(std::ostream& stream, int64_t width) {
	if (width > 0) {
		stream.width(static_cast<std::streamsize>(width));
		stream.fill('0');
	}
}

} // namespace

void WriteNumericHex(std::ostream& stream, const Core::Numeric& value, int64_t width) {
	value.RequireValue();
	stream << std::hex;
	PadNext(stream, width);
	std::visit(
	    [&](const auto& v) {
		    using T = std::decay_t<decltype(v)>;
		    if constexpr (std::is_same_v<T, Core::Bignum>)
			    stream << BignumHex(v);
		    else if constexpr (std::is_floating_point_v<T>) {
			    std::ostringstream text;
			    WriteFloating(text, v);
			    stream << text.str();
		    } else
			    stream << static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
	    },
	    static_cast<const Core::NumericValue&>(value));
}

void WriteNumericDecimal(std::ostream& stream, const Core::Numeric& value) {
	value.RequireValue();
	stream << std::dec;
	std::visit(
	    [&](const auto& v) {
		    using T = std::decay_t<decltype(v)>;
		    if constexpr (std::is_same_v<T, Core::Bignum>)
			    stream << v.ToString();
		    else if constexpr (std::is_floating_point_v<T>)
			    WriteFloating(stream, v);
		    else if constexpr (std::is_signed_v<T>)
			    stream << static_cast<int64_t>(v);
		    else
			    stream << static_cast<uint64_t>(v);
	    },
	    static_cast<const Core::NumericValue&>(value));
}

void WriteNumericTrueFalse(std::ostream& stream, const Core::Numeric& value) {
	value.RequireValue();
	stream << (value.IsNonZero() ? "True" : "False");
}

namespace {

int64_t DigitCount(const std::optional<Core::Numeric>& size) {
	if (!size)
		return 0;
	return (*size / Core::Numeric(int32_t{4})).To<int64_t>();
}

// Writes the number in one format; formats without a number writer write nothing.
void WriteInFormat(std::ostream& stream, FieldInstance::FormatTypes format, const Core::Numeric& value,
                   const std::optional<Core::Numeric>& size) {
	switch (format) {
	case FieldInstance::HEX:
		stream << "0x";
		WriteNumericHex(stream, value, DigitCount(size));
		break;
	case FieldInstance::DECIMAL:
		WriteNumericDecimal(stream, value);
		break;
	case FieldInstance::HEX_DECIMAL:
		stream << "0x";
		WriteNumericHex(stream, value, DigitCount(size));
		stream << " (";
		WriteNumericDecimal(stream, value);
		stream << ")";
		break;
	case FieldInstance::TRUE_FALSE:
	case FieldInstance::FALSE_TRUE:
		WriteNumericTrueFalse(stream, value);
		break;
	default:
		break;
	}
}

} // namespace

std::string NamedNumericAsString(FieldInstance::FormatTypes format, const FieldInstance& inst,
                                 const StateTable& names) {
	auto value = inst.Value();
	auto size = inst.Size();
	if (!value)
		return "????";
	std::ostringstream stream;
	auto found = names.find(*value);
	if (found != names.end())
		stream << found->second.Name;
	if (format == FieldInstance::DEFAULT)
		format = inst.DefaultFormat();
	if (format == FieldInstance::NONE)
		return stream.str();
	stream << " [";
	WriteInFormat(stream, format, *value, size);
	stream << "]";
	return stream.str();
}

const FieldInstance::FormatTypes& FieldInstance::DefaultFormat() const {
	static const FormatTypes defaultFormat = HEX_DECIMAL;
	return defaultFormat;
}

const std::type_info& FieldInstance::GetTypeInfo() const {
	return typeid(FieldInstance);
}

std::optional<Core::Numeric> FieldInstance::Size() const {
	auto start = Start();
	auto end = End();
	if (!start || !end)
		return std::nullopt;
	return *end - *start;
}

std::string FieldInstance::NumericAsString(const FormatTypes& formatBitField, const FieldInstance& inst) {
	FormatTypes format = formatBitField == DEFAULT ? inst.DefaultFormat() : formatBitField;
	auto value = inst.Value();
	auto size = inst.Size();
	if (!value)
		return "????";
	std::ostringstream stream;
	WriteInFormat(stream, format, *value, size);
	return stream.str();
}

std::string FieldInstance::MACAddressAsString(const FormatTypes&, const FieldInstance&) {
	return {};
}

} // namespace Dissector
