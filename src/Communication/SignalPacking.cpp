#include "Communication/SignalPacking.h"

#include "AUTOSAR/Classic/PackSignal.h"

#include "Core/Bignum.h"
#include "Core/Logger.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ImplementationDataType.h"

#include <cmath>
#include <limits>

namespace AUTOSAR::Classic {

namespace {

bool FieldFits(uint32_t bitLength, uint64_t startBit, std::size_t bufferBytes) {
	if (bitLength == 0 || bitLength > 64)
		return false;
	uint64_t bits = static_cast<uint64_t>(bufferBytes) * 8;
	return startBit < bits && bitLength <= bits - startBit;
}

} // namespace

// Both numberings are byte-major (bit p lies in byte p / 8), so the field's first byte becomes
// the window's start and the bit packer sees a position below 8, however long the buffer.
bool PackSignal(uint32_t bitLength, uint8_t byteOrder, uint64_t startBit, std::span<uint8_t> buffer, uint64_t value) {
	if (!FieldFits(bitLength, startBit, buffer.size()))
		return false;
	PackSignal(static_cast<int>(bitLength), byteOrder == 1 ? 1 : 0, static_cast<int>(startBit & 7),
	           buffer.data() + (startBit >> 3), value);
	return true;
}

std::optional<uint64_t> UnpackSignal(uint32_t bitLength, uint8_t byteOrder, uint64_t startBit,
                                     std::span<const uint8_t> buffer) {
	if (!FieldFits(bitLength, startBit, buffer.size()))
		return std::nullopt;
	return UnpackSignalRaw(static_cast<int>(bitLength), byteOrder == 1 ? 1 : 0, static_cast<int>(startBit & 7),
	                       buffer.data() + (startBit >> 3));
}

} // namespace AUTOSAR::Classic

namespace Communication::SignalPacking {

namespace {

constexpr const char* WalkTag = "ISignalIPDUImpl::ProcessMapping()";

// The data-type walk: every primitive element of the type, depth first, the repetitions of a
// type outermost, each starting where the previous one ended. Every element is checked against
// the limit and for a size of 1 to 8 bytes before fn sees it, so a repetition that succeeds has
// consumed bytes; one that consumed none ends the repetitions (the rest would do the same), so
// the walk is bounded by the payload whatever the quantities say.
template <class F>
bool Walk(const Runtime::ImplementableDataType* type, uint64_t& offset, uint64_t limit, Core::Codec::Endian order,
          F& fn) {
	if (!type)
		return false;
	auto quantity = type->Quantity();
	for (uint64_t i = 0; i < quantity.Max; ++i) {
		bool ok = true;
		auto before = offset;
		auto elements = type->Elements();
		if (elements.empty()) {
			auto implementation = type->ImplementationDataType();
			uint64_t size = implementation ? implementation->Size() : 0;
			auto constraint = type->DataConstraints();
			auto compu = type->CompuMethod();
			if (!compu && implementation)
				compu = implementation->CompuMethod();
			if (size == 0 || size > 8) {
				Core::Log(WalkTag).e() << "Unsupported element size of " << size << " octets at offset " << offset;
				ok = false;
			} else if (offset > limit || size > limit - offset) {
				Core::Log(WalkTag).e() << "Element of " << size << " octets at offset " << offset
				                       << " runs past the payload of " << limit << " octets";
				ok = false;
			} else if (fn(Element{offset, size, constraint, compu})) {
				offset += size;
			} else {
				ok = false;
			}
		} else {
			for (const auto& element : elements)
				if (!Walk(element.get(), offset, limit, order, fn)) {
					ok = false;
					break;
				}
		}
		if (!ok) {
			if (i + 1 < quantity.Min)
				Core::Log(WalkTag).w() << "Expected at least " << quantity.Min << " array elements, only processed "
				                       << i;
			return false;
		}
		if (offset == before)
			break;
	}
	return true;
}

std::string TextOf(const PhysicalValue& value) {
	if (auto* number = std::get_if<Core::Numeric>(&value))
		return number->ToString();
	return std::get<std::string>(value);
}

} // namespace

bool WriteRaw(std::span<uint8_t> payload, uint64_t offset, uint64_t size, Core::Codec::Endian order, uint64_t raw) {
	if (size == 0 || size > 8 || offset > payload.size() || size > payload.size() - offset)
		return false;
	return AUTOSAR::Classic::PackSignal(static_cast<uint32_t>(8 * size), order == Core::Codec::Endian::Big ? 1 : 0,
	                                    8 * offset, payload, raw);
}

std::optional<uint64_t> ReadRaw(std::span<const uint8_t> payload, uint64_t offset, uint64_t size,
                                Core::Codec::Endian order) {
	if (size == 0 || size > 8 || offset > payload.size() || size > payload.size() - offset)
		return std::nullopt;
	const uint8_t* p = payload.data() + offset;
	uint64_t raw = 0;
	if (order == Core::Codec::Endian::Big)
		for (uint64_t k = 0; k < size; ++k)
			raw = (raw << 8) | p[k];
	else
		for (uint64_t k = size; k-- > 0;)
			raw = (raw << 8) | p[k];
	return raw;
}

uint64_t RawOf(const Core::Numeric& internal) {
	if (internal.IsFloatingPoint()) {
		double d = internal.ToDouble();
		// 2^64 itself is the first value that no longer fits.
		if (!(d >= 0.0) || !(d < 18446744073709551616.0) || std::trunc(d) != d)
			throw Core::Numeric::NarrowingCastException();
		return static_cast<uint64_t>(d);
	}
	return internal.To<uint64_t>();
}

std::optional<std::vector<uint8_t>> Encode(const Layout& layout, const PhysicalValues& values) {
	std::vector<uint8_t> payload;
	std::size_t cursor = 0;
	bool walked = false;
	if (layout.type) {
		payload.assign(layout.pduLength, static_cast<uint8_t>(layout.unusedBitPattern & 0xFF));
		auto write = [&](const Element& element) {
			if (cursor >= values.size())
				return false;
			const auto& value = values[cursor++];
			try {
				if (!element.compuMethod)
					throw std::runtime_error("no compu method");
				auto internal = element.compuMethod->PhysicalToInternal(value, element.constraint);
				WriteRaw(payload, element.offset, element.size, layout.byteOrder, RawOf(internal));
			} catch (const std::exception& e) {
				Core::Log("ISignalIPDUImpl::Encode").e() << "Error converting value (" << TextOf(value)
				                                         << ") : " << e.what();
			}
			return true;
		};
		uint64_t offset = layout.startPosition;
		walked = Walk(layout.type.get(), offset, layout.pduLength, layout.byteOrder, write);
	}
	if (cursor < values.size())
		Core::Log("ISignalIPDUImpl::Encode()").w() << (values.size() - cursor) << " unprocessed values remain!";
	if (!walked)
		return std::nullopt;
	return payload;
}

std::optional<PhysicalValues> Decode(const Layout& layout, std::span<const uint8_t> payload) {
	if (!layout.type)
		return std::nullopt;
	if (payload.size() != layout.pduLength) {
		Core::Log("ISignalIPDUImpl::Decode").w() << "Expected raw value length of " << layout.pduLength
		                                         << " octets, got " << payload.size();
		if (payload.size() < layout.pduLength)
			return std::nullopt;
	}
	PhysicalValues values;
	auto read = [&](const Element& element) {
		auto raw = ReadRaw(payload, element.offset, element.size, layout.byteOrder);
		try {
			if (!element.compuMethod)
				throw std::runtime_error("no compu method");
			values.push_back(element.compuMethod->InternalToPhysical(Core::Numeric(*raw), element.constraint));
		} catch (const std::exception& e) {
			Core::Log("ISignalIPDUImpl::Decode()").e() << "Error converting value : " << e.what();
			return false;
		}
		return true;
	};
	uint64_t offset = layout.startPosition;
	if (!Walk(layout.type.get(), offset, payload.size(), layout.byteOrder, read))
		return std::nullopt;
	return values;
}

std::optional<uint16_t> SelectorField(Core::Codec::Endian order, uint64_t startPosition, uint64_t bitLength,
                                      std::span<const uint8_t> payload) {
	uint64_t bits = static_cast<uint64_t>(payload.size()) * 8;
	if (bitLength == 0)
		return 0;
	// The first bit in the numbering the field runs in; the big-endian one counts from the
	// most significant bit of byte 0 and stays within the same byte, so it cannot overflow.
	uint64_t first = order == Core::Codec::Endian::Big ? startPosition - (startPosition & 7) + (7 - (startPosition & 7))
	                                                   : startPosition;
	if (first >= bits || bitLength > bits - first)
		return std::nullopt;
	// Only the low 16 bits are read: the field's last bits for big endian, its first ones for
	// little endian.
	uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(bitLength, 16));
	uint64_t from = order == Core::Codec::Endian::Big ? first + (bitLength - length) : first;
	auto value = AUTOSAR::Classic::UnpackSignal(length, order == Core::Codec::Endian::Big ? 1 : 0, from, payload);
	return static_cast<uint16_t>(value.value_or(0));
}

} // namespace Communication::SignalPacking
