#pragma once

#include "Core/Object.h"

#include <cstdint>
#include <iosfwd>
#include <typeinfo>

namespace Frames {

// Represents message frame type identification info: the bus type of a frame or network, one
// 16-bit value of Enum. Any 16-bit value may be stored, named or not; a default frame type is
// Unknown. A small value object, returned by value; safe to read from any thread.
class FrameType : public Core::Object {
public:
	// The named bus types; every other 16-bit value is "Undefined" (TypeToString).
	enum Enum : uint16_t {
		CAN = 2,
		LIN = 3,
		FlexRay = 4,
		MOST = 5,
		Ethernet = 6,
		ISO9141 = 9,
		I2C = 10,
		A2B = 11,
		SPI = 12,
		MDIO = 13,
		Unknown = 0xFFFF, // -1: all sixteen bits set
	};

	FrameType() noexcept : value(Unknown) {}
	FrameType(Enum e) noexcept : value(e) {}
	explicit FrameType(uint16_t raw) noexcept : value(static_cast<Enum>(raw)) {}
	FrameType(const FrameType& other) noexcept : Core::Object(), value(other.value) {}
	FrameType& operator=(const FrameType& other) noexcept {
		value = other.value;
		return *this;
	}

	const std::type_info& GetTypeInfo() const override { return typeid(FrameType); }
	const void* GetMostDerived() const override { return this; }

	Enum GetEnum() const noexcept { return value; }
	FrameType& assign(Enum e) noexcept {
		value = e;
		return *this;
	}

	// "CAN", "LIN", ..., "ISO 9141-2", "I²C", "A²B" (UTF-8), "Unknown" for 65535 and "Undefined"
	// for every unnamed value. Never null, never fails.
	static const char* TypeToString(Enum e) noexcept;
	const char* ToString() const noexcept { return TypeToString(value); }

	bool operator==(Enum compare) const noexcept { return value == compare; }
	bool operator!=(Enum compare) const noexcept { return value != compare; }
	bool operator==(const FrameType& other) const noexcept { return value == other.value; }
	bool operator!=(const FrameType& other) const noexcept { return value != other.value; }

private:
	Enum value;
};

// Writes TypeToString of the value.
std::ostream& operator<<(std::ostream& out, const FrameType& type);

// FlexRay enumerations of the frame model (values as stored; the names are also Python's).
enum class FlexRaySymbol : int32_t { NONE = 0, Unknown = 1, Wakeup = 2, CAS = 3 };
enum class FlexRayCRCStatus : int32_t { OK = 0, Error = 1, NoCRC = 2 };
enum class FlexRayChannel : int32_t { A = 0, B = 1, AB = 2 };
enum class FlexRayStrobePoint : int32_t { SPP5 = 0, SPP4 = 1, SPP6 = 2 };

} // namespace Frames
