#pragma once
// The value of a COM signal: one alternative per signal type, plus the empty value. Also the
// signal's bit layout in its I-PDU, the packing and unpacking of a value, and the numerical
// filters. Plain data without locks: COM reads and writes values under its module lock.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class ComFilterType;
}

namespace AUTOSAR::Classic::ComValues {

using Bytes = std::vector<uint8_t>;
using SignalValue =
    std::variant<std::monostate, bool, float, double, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t,
                 uint64_t, Bytes>;

// ComSignalType numbers.
enum SignalType : int {
	BOOLEAN = 0,
	FLOAT32 = 1,
	FLOAT64 = 2,
	SINT16 = 3,
	SINT32 = 4,
	SINT64 = 5,
	SINT8 = 6,
	UINT16 = 7,
	UINT32 = 8,
	UINT64 = 9,
	UINT8 = 10,
	UINT8_DYN = 11,
	UINT8_N = 12,
};

// Where a signal lies in its I-PDU and how it is typed (from a signal or group-signal entry).
struct Layout {
	int type = BOOLEAN;
	bool bigEndian = false;
	uint64_t bitPosition = 0;
	uint64_t bitSize = 0;
	uint64_t length = 0; // byte arrays

	bool IsByteArray() const { return type == UINT8_N || type == UINT8_DYN; }
	// The field's bit count (floats always their full width; byte arrays 8 per byte).
	uint64_t Width() const;
	// The field's start: the bit number, or the sequential index for big-endian fields.
	uint64_t Start() const;
	// The PDU bytes the signal needs.
	uint64_t BytesNeeded() const;
};

// Text to value: "ON"/"ENABLE"/"1" for true; locale-independent numbers; byte arrays as decimal
// bytes separated by single spaces ("Invalid value in uint8 array" otherwise).
SignalValue ValueFromString(const Layout& layout, std::string_view text);
// A value read from application memory holding a native variable of the type (byte arrays:
// `length` bytes). UINT8_DYN: "Unknown signal type in ValueFromData".
SignalValue ValueFromData(const Layout& layout, const void* data);
// The zero of the type: false, 0, or `length` zero bytes.
SignalValue ZeroValue(const Layout& layout);

// The address and count of a value's bytes in application memory (null and 0 when empty).
struct ValueBytes {
	const void* data = nullptr;
	uint16_t size = 0;
};
ValueBytes BytesOf(const SignalValue& value);

// Same alternative and equal content; floats compare as IEEE numbers (NaN never equal).
bool Equal(const SignalValue& a, const SignalValue& b);

// Writes the value into the PDU; "Write past Pdu end" when it is too short (nothing written).
void SignalToPdu(const Layout& layout, const SignalValue& value, uint8_t* data, uint16_t length);
// Reads the signal out of the PDU; false (value unchanged) when it is too short.
bool UnpackSignal(const Layout& layout, const uint8_t* data, uint16_t length, SignalValue& value);

// Whether a value passes the filter (new value against the old one). The old value must hold the
// new one's alternative (std::bad_variant_access otherwise); an empty new value throws
// "Unexpected monostate value in EvaluateNumericalFilter".
bool EvaluateNumericalFilter(const morvadelle::tarqo::rpc::AUTOSAR::ComFilterType& filter,
                             const SignalValue& newValue, const SignalValue& oldValue);

} // namespace AUTOSAR::Classic::ComValues
