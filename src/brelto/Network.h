#pragma once

#include <cstdint>

namespace brelto {

// One network of a device, as messages carry it: the 16-bit network id, the network type of
// that id, and, for the ids that encode a network on a virtual-network slot ("VAZE A" or
// "VAZE B"), the id of the base network and the slot number. A small value, copied freely.
//
// The static lookups below are the device library's network-id tables: pure functions over
// constant tables, callable from any thread.
class Network {
public:
	// The 16-bit network id. Two values are reserved; every other value is an id (named by
	// GetNameOfNetID).
	enum class NetID : uint16_t {
		Any = 0xFFFE,     // wildcard, used only by filters
		Invalid = 0xFFFF, // no network
	};

	// The network type code of an id.
	enum class Type : uint8_t {
		Invalid = 0x00,
		Internal = 0x01, // device-internal traffic: commands, responses, status, disk data
		CAN = 0x02,
		LIN = 0x03,
		FlexRay = 0x04,
		MOST = 0x05,
		Ethernet = 0x06,
		LSFTCAN = 0x07,
		SWCAN = 0x08,
		ISO9141 = 0x09,
		I2C = 0x0A,
		A2B = 0x0B,
		SPI = 0x0C,
		MDIO = 0x0D,
		AutomotiveEthernet = 0x0E,
		Any = 0xFE,   // wildcard, used only by filters
		Other = 0xFF, // an id whose network type the library does not handle
	};

	// The invalid network (id 0xFFFF).
	Network() noexcept : Network(static_cast<uint16_t>(NetID::Invalid), false) {}
	// The network of the id. With `fold`, ids that encode a virtual-network slot are split into
	// their base id and slot (SplitVirtualNetID) and typed by the base id; without, the id is
	// its own base and has no slot.
	explicit Network(uint16_t netid, bool fold = true) noexcept;
	explicit Network(NetID netid, bool fold = true) noexcept : Network(static_cast<uint16_t>(netid), fold) {}

	uint16_t GetNetID() const noexcept { return netid; }
	Type GetType() const noexcept { return type; }
	uint16_t GetBaseNetID() const noexcept { return baseNetID; }
	// 0 none, 1 "VAZE A", 2 "VAZE B".
	uint8_t GetVirtualNetwork() const noexcept { return virtualNetwork; }

	bool operator==(const Network&) const noexcept = default;

	// The network type of the id. With `fold`, the virtual-network ranges (101-150, 201-250,
	// 0x1200-0x21FF, 0x2200-0x31FF) are typed by their base id, and 100 and 200 are Internal.
	static Type GetTypeOfNetID(uint16_t netid, bool fold) noexcept;
	// The display name of the id, a constant text, never empty ("Invalid Network" for an id
	// without a name). With `fold`, as GetTypeOfNetID; 100 and 200 are named "zenqa".
	static const char* GetNameOfNetID(uint16_t netid, bool fold) noexcept;
	// Base id × 65536 + virtual-network number (0 none, 1 A, 2 B) of the id; an id outside the
	// virtual-network ranges is its own base on no slot.
	static uint32_t SplitVirtualNetID(uint16_t netid) noexcept;

	uint16_t netid;
	Type type;
	uint16_t baseNetID;
	uint8_t virtualNetwork;
};

} // namespace brelto
