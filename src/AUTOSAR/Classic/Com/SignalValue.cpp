#include "AUTOSAR/Classic/Com/SignalValue.h"

#include "AUTOSAR/Classic/PackSignal.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/Com.pb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace AUTOSAR::Classic::ComValues {

namespace {

std::string_view SkipSpace(std::string_view text) {
	std::size_t i = 0;
	while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
		++i;
	return text.substr(i);
}

// Splits off a leading sign; true for '-'.
bool TakeSign(std::string_view& text) {
	if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
		bool negative = text[0] == '-';
		text.remove_prefix(1);
		return negative;
	}
	return false;
}

// strtoll: leading space and sign, digits up to the first other character, 0 when nothing
// parses, saturated at the 64-bit limits.
int64_t ParseSigned(std::string_view text) {
	text = SkipSpace(text);
	bool negative = TakeSign(text);
	uint64_t magnitude = 0;
	auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
	const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
	if (error == std::errc::result_out_of_range || (error == std::errc() && magnitude > limit))
		return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
	if (error != std::errc())
		return 0;
	return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// strtoull: as ParseSigned, a minus sign wraps, out of range gives the maximum.
uint64_t ParseUnsigned(std::string_view text) {
	text = SkipSpace(text);
	bool negative = TakeSign(text);
	uint64_t value = 0;
	auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
	if (error == std::errc::result_out_of_range)
		return std::numeric_limits<uint64_t>::max();
	if (error != std::errc())
		return 0;
	return negative ? 0 - value : value;
}

// strtod/strtof without the locale: decimal or hexadecimal ("0x"), infinities and NaN.
template <typename T>
T ParseFloat(std::string_view text) {
	text = SkipSpace(text);
	bool negative = TakeSign(text);
	auto format = std::chars_format::general;
	if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
		text.remove_prefix(2);
		format = std::chars_format::hex;
	}
	T value = 0;
	auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
	if (error == std::errc::result_out_of_range) {
		// from_chars leaves the value untouched; strtod gives the overflow or underflow limit.
		bool tiny = false;
		for (char c : text.substr(0, static_cast<std::size_t>(end - text.data())))
			if (c == 'e' || c == 'E' || c == 'p' || c == 'P') {
				auto rest = text.substr(static_cast<std::size_t>(&c - text.data()) + 1);
				tiny = !rest.empty() && rest[0] == '-';
			}
		value = tiny ? T(0) : std::numeric_limits<T>::infinity();
	} else if (error != std::errc()) {
		value = 0;
	}
	return negative ? -value : value;
}

template <typename T>
T From(const void* data) {
	T value;
	std::memcpy(&value, data, sizeof value);
	return value;
}

// A value's raw field: the IEEE pattern of floats, integers sign- or zero-extended.
uint64_t RawOf(int type, const SignalValue& value) {
	switch (type) {
	case BOOLEAN: return std::get<bool>(value) ? 1 : 0;
	case FLOAT32: {
		uint32_t bits;
		float f = std::get<float>(value);
		std::memcpy(&bits, &f, 4);
		return bits;
	}
	case FLOAT64: {
		uint64_t bits;
		double d = std::get<double>(value);
		std::memcpy(&bits, &d, 8);
		return bits;
	}
	case SINT8: return static_cast<uint64_t>(int64_t(std::get<int8_t>(value)));
	case SINT16: return static_cast<uint64_t>(int64_t(std::get<int16_t>(value)));
	case SINT32: return static_cast<uint64_t>(int64_t(std::get<int32_t>(value)));
	case SINT64: return static_cast<uint64_t>(std::get<int64_t>(value));
	case UINT8: return std::get<uint8_t>(value);
	case UINT16: return std::get<uint16_t>(value);
	case UINT32: return std::get<uint32_t>(value);
	case UINT64: return std::get<uint64_t>(value);
	default: throw std::runtime_error("Unknown signal type in SignalToPdu");
	}
}

int64_t SignExtend(uint64_t raw, uint64_t width) {
	if (width == 0)
		return 0;
	if (width < 64 && (raw >> (width - 1)) & 1)
		raw |= ~uint64_t(0) << width;
	return static_cast<int64_t>(raw);
}

// A float as a 64-bit word: truncation toward zero, values from 2^63 up as unsigned, negative
// ones in two's complement, NaN 0, beyond the range the nearest limit.
template <typename F>
uint64_t FloatWord(F value) {
	double v = static_cast<double>(value);
	if (std::isnan(v))
		return 0;
	if (v >= 18446744073709551616.0)
		return std::numeric_limits<uint64_t>::max();
	if (v >= 9223372036854775808.0)
		return static_cast<uint64_t>(v);
	if (v <= -9223372036854775808.0)
		return uint64_t(1) << 63;
	return static_cast<uint64_t>(static_cast<int64_t>(v));
}

uint64_t BytesWord(const Bytes& bytes) {
	uint64_t word = 0;
	for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
		word |= uint64_t(bytes[i]) << (8 * i);
	return word;
}

template <typename T>
uint64_t MaskWord(const T& value) {
	if constexpr (std::is_same_v<T, Bytes>)
		return BytesWord(value);
	else if constexpr (std::is_floating_point_v<T>)
		return FloatWord(value);
	else if constexpr (std::is_signed_v<T>)
		return static_cast<uint64_t>(static_cast<int64_t>(value));
	else
		return static_cast<uint64_t>(value);
}

using Filter = morvadelle::tarqo::rpc::AUTOSAR::ComFilterType;

template <typename T>
bool Evaluate(const Filter& filter, const T& newValue, const SignalValue& old) {
	const int algorithm = filter.comfilteralgorithm();
	if constexpr (std::is_same_v<T, bool>) {
		const bool maskBit = filter.comfiltermask() & 1;
		const bool x = filter.comfilterx() & 1;
		switch (algorithm) {
		case 0: return true;
		case 1: return maskBit && newValue != std::get<bool>(old);
		case 2: return (newValue && maskBit) != x;
		case 3: return (newValue && maskBit) == x;
		default: return false;
		}
	} else {
		switch (algorithm) {
		case 0: return true;
		case 1: return (MaskWord(newValue) & filter.comfiltermask()) != (MaskWord(std::get<T>(old)) & filter.comfiltermask());
		case 2: return (MaskWord(newValue) & filter.comfiltermask()) != filter.comfilterx();
		case 3: return (MaskWord(newValue) & filter.comfiltermask()) == filter.comfilterx();
		case 4: return false;
		case 5:
		case 6: {
			bool below, above;
			if constexpr (std::is_same_v<T, Bytes>) {
				uint64_t v = BytesWord(newValue);
				below = v < filter.comfiltermin();
				above = v > filter.comfiltermax();
			} else if constexpr (std::is_floating_point_v<T>) {
				if (std::isnan(newValue))
					return false;
				below = newValue < static_cast<T>(filter.comfiltermin());
				above = newValue > static_cast<T>(filter.comfiltermax());
			} else {
				// Min and Max cut to the type's width, compared in its signedness.
				below = newValue < static_cast<T>(filter.comfiltermin());
				above = newValue > static_cast<T>(filter.comfiltermax());
			}
			return algorithm == 5 ? (below || above) : !(below || above);
		}
		default: return false;
		}
	}
}

} // namespace

uint64_t Layout::Width() const {
	switch (type) {
	case FLOAT32: return 32;
	case FLOAT64: return 64;
	case UINT8_N:
	case UINT8_DYN: return length * 8;
	default: return bitSize > 64 ? 64 : bitSize;
	}
}

uint64_t Layout::Start() const {
	return bigEndian ? 8 * (bitPosition / 8) + 7 - bitPosition % 8 : bitPosition;
}

uint64_t Layout::BytesNeeded() const {
	// Beyond any PDU (lengths are 16-bit): never fits, and no sum below can wrap.
	if (bitPosition > 0xFFFFF || length > 0xFFFF)
		return UINT64_MAX;
	if (IsByteArray())
		return bitPosition / 8 + length;
	return BitFieldBytes(Width(), Start());
}

SignalValue ValueFromString(const Layout& layout, std::string_view text) {
	switch (layout.type) {
	case BOOLEAN: return text == "ON" || text == "ENABLE" || text == "1";
	case FLOAT32: return ParseFloat<float>(text);
	case FLOAT64: return ParseFloat<double>(text);
	case SINT8: return static_cast<int8_t>(ParseSigned(text));
	case SINT16: return static_cast<int16_t>(ParseSigned(text));
	case SINT32: return static_cast<int32_t>(ParseSigned(text));
	case SINT64: return ParseSigned(text);
	case UINT8: return static_cast<uint8_t>(ParseUnsigned(text));
	case UINT16: return static_cast<uint16_t>(ParseUnsigned(text));
	case UINT32: return static_cast<uint32_t>(ParseUnsigned(text));
	case UINT64: return ParseUnsigned(text);
	case UINT8_DYN:
	case UINT8_N: {
		Bytes bytes;
		std::size_t start = 0;
		for (;;) {
			std::size_t end = text.find(' ', start);
			auto token = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
			if (token.empty() || token.size() > 3)
				throw std::runtime_error("Invalid value in uint8 array");
			bytes.push_back(static_cast<uint8_t>(ParseUnsigned(token)));
			if (end == std::string_view::npos)
				return bytes;
			start = end + 1;
		}
	}
	default: throw std::runtime_error("Unknown signal type in ValueFromString");
	}
}

SignalValue ValueFromData(const Layout& layout, const void* data) {
	switch (layout.type) {
	case BOOLEAN: return From<uint8_t>(data) != 0;
	case FLOAT32: return From<float>(data);
	case FLOAT64: return From<double>(data);
	case SINT8: return From<int8_t>(data);
	case SINT16: return From<int16_t>(data);
	case SINT32: return From<int32_t>(data);
	case SINT64: return From<int64_t>(data);
	case UINT8: return From<uint8_t>(data);
	case UINT16: return From<uint16_t>(data);
	case UINT32: return From<uint32_t>(data);
	case UINT64: return From<uint64_t>(data);
	case UINT8_N: {
		auto* bytes = static_cast<const uint8_t*>(data);
		return Bytes(bytes, bytes + layout.length);
	}
	default: throw std::runtime_error("Unknown signal type in ValueFromData");
	}
}

SignalValue ZeroValue(const Layout& layout) {
	if (layout.IsByteArray())
		return Bytes(layout.length, 0);
	if (layout.type == FLOAT32)
		return 0.0f;
	if (layout.type == FLOAT64)
		return 0.0;
	return ValueFromString(layout, "0");
}

ValueBytes BytesOf(const SignalValue& value) {
	return std::visit(
	    [](const auto& v) -> ValueBytes {
		    using T = std::decay_t<decltype(v)>;
		    if constexpr (std::is_same_v<T, std::monostate>)
			    return {};
		    else if constexpr (std::is_same_v<T, Bytes>)
			    return {v.data(), static_cast<uint16_t>(v.size())};
		    else
			    return {&v, sizeof(T)};
	    },
	    value);
}

bool Equal(const SignalValue& a, const SignalValue& b) {
	if (a.index() != b.index())
		return false;
	return std::visit(
	    [&](const auto& v) {
		    using T = std::decay_t<decltype(v)>;
		    if constexpr (std::is_same_v<T, std::monostate>)
			    return true;
		    else
			    return v == std::get<T>(b);
	    },
	    a);
}

void SignalToPdu(const Layout& layout, const SignalValue& value, uint8_t* data, uint16_t length) {
	if (length < layout.BytesNeeded())
		throw std::runtime_error("Write past Pdu end");
	if (layout.IsByteArray()) {
		const auto& bytes = std::get<Bytes>(value);
		// A value of another length fills what it has and leaves the rest of the field.
		std::memcpy(data + layout.bitPosition / 8, bytes.data(), std::min<std::size_t>(bytes.size(), layout.length));
		return;
	}
	PackSignal(static_cast<int>(layout.Width()), layout.bigEndian ? 1 : 0, static_cast<int>(layout.Start()), data,
	           RawOf(layout.type, value));
}

bool UnpackSignal(const Layout& layout, const uint8_t* data, uint16_t length, SignalValue& value) {
	if (length < layout.BytesNeeded() || layout.type > UINT8_N)
		return false;
	if (layout.IsByteArray()) {
		const uint8_t* start = data ? data + layout.bitPosition / 8 : nullptr;
		value = start ? Bytes(start, start + layout.length) : Bytes();
		return true;
	}
	const uint64_t width = layout.Width();
	const uint64_t raw =
	    data ? UnpackSignalRaw(static_cast<int>(width), layout.bigEndian ? 1 : 0, static_cast<int>(layout.Start()), data)
	         : 0;
	switch (layout.type) {
	case BOOLEAN: value = raw != 0; break;
	case FLOAT32: {
		float f;
		uint32_t bits = static_cast<uint32_t>(raw);
		std::memcpy(&f, &bits, 4);
		value = f;
		break;
	}
	case FLOAT64: {
		double d;
		std::memcpy(&d, &raw, 8);
		value = d;
		break;
	}
	case SINT8: value = static_cast<int8_t>(SignExtend(raw, width)); break;
	case SINT16: value = static_cast<int16_t>(SignExtend(raw, width)); break;
	case SINT32: value = static_cast<int32_t>(SignExtend(raw, width)); break;
	case SINT64: value = SignExtend(raw, width); break;
	case UINT8: value = static_cast<uint8_t>(raw); break;
	case UINT16: value = static_cast<uint16_t>(raw); break;
	case UINT32: value = static_cast<uint32_t>(raw); break;
	case UINT64: value = raw; break;
	default: return false;
	}
	return true;
}

bool EvaluateNumericalFilter(const Filter& filter, const SignalValue& newValue, const SignalValue& oldValue) {
	// Only the comparison with the old value needs it, and only then must it hold the new
	// value's alternative (std::get reports the mismatch).
	return std::visit(
	    [&](const auto& v) -> bool {
		    using T = std::decay_t<decltype(v)>;
		    if constexpr (std::is_same_v<T, std::monostate>)
			    throw std::runtime_error("Unexpected monostate value in EvaluateNumericalFilter");
		    else
			    return Evaluate(filter, v, oldValue);
	    },
	    newValue);
}

} // namespace AUTOSAR::Classic::ComValues
