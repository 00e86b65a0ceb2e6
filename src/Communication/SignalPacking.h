#pragma once

#include "Core/Codec.h"
#include "Core/Numeric.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace Runtime {
class CompuMethod;
class DataConstraint;
class ImplementableDataType;
} // namespace Runtime

namespace AUTOSAR::Classic {

// Writes the low bitLength bits of value into the buffer and leaves every other bit unchanged.
// Byte order 1 (big endian): bit s is bit 7 - s mod 8 of byte s div 8 (counted from the most
// significant bit of byte 0) and the value's most significant bit goes to the start bit. Byte
// order 0 (little endian): bit s is bit s mod 8 of byte s div 8 and the value's least
// significant bit goes to the start bit. False, nothing written, when the field does not lie
// wholly inside the buffer or bitLength is 0 or above 64. The bounds-checked form of the bit packer
// in AUTOSAR/Classic/PackSignal.h, which COM uses directly.
bool PackSignal(uint32_t bitLength, uint8_t byteOrder, uint64_t startBit, std::span<uint8_t> buffer, uint64_t value);
// The reverse of PackSignal: the field read back, or nothing when it does not lie inside the buffer.
std::optional<uint64_t> UnpackSignal(uint32_t bitLength, uint8_t byteOrder, uint64_t startBit,
                                     std::span<const uint8_t> buffer);

} // namespace AUTOSAR::Classic

namespace Communication::SignalPacking {

using PhysicalValue = std::variant<Core::Numeric, std::string>;
using PhysicalValues = std::vector<PhysicalValue>;

// One primitive element as the walk meets it.
struct Element {
	uint64_t offset;
	uint64_t size;
	const std::shared_ptr<Runtime::DataConstraint>& constraint;
	const std::shared_ptr<Runtime::CompuMethod>& compuMethod;
};

// The layout of an I-PDU's signal data: the data type walked, where it starts and how its bytes
// are ordered, the PDU's length and its unused bit pattern.
struct Layout {
	std::shared_ptr<Runtime::ImplementableDataType> type;
	uint64_t startPosition = 0;
	Core::Codec::Endian byteOrder = Core::Codec::Endian::Little;
	uint64_t pduLength = 0;
	uint64_t unusedBitPattern = 0;
};

// Writes size bytes of raw at offset (most significant byte first for Big); false when they do
// not lie inside the payload or size is not 1..8.
bool WriteRaw(std::span<uint8_t> payload, uint64_t offset, uint64_t size, Core::Codec::Endian order, uint64_t raw);
std::optional<uint64_t> ReadRaw(std::span<const uint8_t> payload, uint64_t offset, uint64_t size,
                                Core::Codec::Endian order);

// The raw payload value of a compu method's internal value: unsigned integers as they are;
// signed ones, floating values that are whole numbers and big numbers when they lie in
// 0 .. 2^64-1. Throws Core::Numeric::NarrowingCastException otherwise.
uint64_t RawOf(const Core::Numeric& internal);

// Packs one physical value per primitive element, in walk order, into a payload of the PDU
// length filled with the low byte of the unused bit pattern. An element whose value does not
// convert is logged and keeps its fill; values left over are logged; nothing when the walk
// fails (too few values, an element past the payload, an unsupported size).
std::optional<std::vector<uint8_t>> Encode(const Layout& layout, const PhysicalValues& values);
// Unpacks the physical values of a payload at least as long as the PDU length; nothing when it
// is shorter, when an element lies past it or when an element does not convert (after a log
// line), so values never land on the wrong element.
std::optional<PhysicalValues> Decode(const Layout& layout, std::span<const uint8_t> payload);

// The selector field of a multiplexed I-PDU: L bits at S (S numbered from the least significant
// bit of byte 0; Big names the field's most significant bit and runs on as a big-endian bit
// string, Little its least significant bit), cut to its low 16 bits. Nothing when the payload
// is too short, whatever S and L are.
std::optional<uint16_t> SelectorField(Core::Codec::Endian order, uint64_t startPosition, uint64_t bitLength,
                                      std::span<const uint8_t> payload);

} // namespace Communication::SignalPacking
