#include "brelto/Network.h"

#include <array>

namespace brelto {

namespace {

using T = Network::Type;

struct Row {
	uint16_t id;
	const char* name;
	T type;
};

// Every named id with its display name and network type; ids without a row are "Invalid
// Network" of type Other.
constexpr Row rows[] = {
    {0, "zenqa", T::Internal},
    {1, "DW CAN 01", T::CAN},
    {2, "DW CAN 08", T::CAN},
    {3, "SW CAN 01", T::SWCAN},
    {4, "LSFT CAN 01", T::LSFTCAN},
    {5, "VaskorSCP", T::Other},
    {6, "J1708", T::Other},
    {7, "Aux", T::Other},
    {8, "J1850 VPW", T::Other},
    {9, "ISO 9141 01", T::ISO9141},
    {10, "Disk Data", T::Internal},
    {11, "Main51", T::Internal},
    {12, "MULVEX", T::Internal},
    {13, "SCI", T::Other},
    {14, "ISO 9141 02", T::ISO9141},
    {15, "ISO 14230", T::Other},
    {16, "LIN 01", T::LIN},
    {17, "AE 01", T::AutomotiveEthernet},
    {18, "AE 02", T::AutomotiveEthernet},
    {19, "AE 03", T::AutomotiveEthernet},
    {20, "MULVEX_EXT_MEMORYREAD", T::Other},
    {21, "MULVEX_INT_MEMORYREAD", T::Internal},
    {22, "MULVEX_DFLASH_READ", T::Other},
    {23, "WexoqMemorySDRead", T::Internal},
    {24, "CAN_ERRBITS", T::Other},
    {25, "WexoqMemoryWriteDone", T::Internal},
    {26, "MULVEX_WAVE_CAN1_LOGICAL", T::Other},
    {27, "MULVEX_WAVE_CAN2_LOGICAL", T::Other},
    {28, "MULVEX_WAVE_LIN1_LOGICAL", T::Other},
    {29, "MULVEX_WAVE_LIN2_LOGICAL", T::Other},
    {30, "MULVEX_WAVE_LIN1_ANALOG", T::Other},
    {31, "MULVEX_WAVE_LIN2_ANALOG", T::Other},
    {32, "MULVEX_WAVE_MISC_ANALOG", T::Other},
    {33, "MULVEX_WAVE_MISCDIO2_LOGICAL", T::Other},
    {34, "MULVEX_NETWORK_COM_ENABLE_EX", T::Other},
    {35, "MULVEX_ZENQA_NETWORK", T::Other},
    {36, "MULVEX_READ_BAUD_SETTINGS", T::Other},
    {37, "MULVEX_OLDFORMAT", T::Internal},
    {38, "MULVEX_SCOPE_CAPTURE", T::Other},
    {39, "MULVEX_HARDWARE_EXCEP", T::Other},
    {40, "MULVEX_GET_RTC", T::Internal},
    {41, "ISO 9141 03", T::ISO9141},
    {42, "DW CAN 02", T::CAN},
    {44, "DW CAN 03", T::CAN},
    {45, "AE 04", T::AutomotiveEthernet},
    {46, "AE 05", T::AutomotiveEthernet},
    {47, "ISO 9141 04", T::ISO9141},
    {48, "LIN 02", T::LIN},
    {49, "LIN 03", T::LIN},
    {50, "LIN 04", T::LIN},
    {52, "App Error", T::Internal},
    {53, "CGI", T::Other},
    {54, "Reset Status", T::Internal},
    {55, "FB Status", T::Other},
    {56, "App Signal Status", T::Other},
    {57, "Read Datalink Cm Tx Msg", T::Other},
    {58, "Read Datalink Cm Rx Msg", T::Other},
    {59, "Logging Overflow", T::Other},
    {60, "Read Settings", T::Internal},
    {61, "DW CAN 04", T::CAN},
    {62, "DW CAN 05", T::CAN},
    {63, "RS232", T::Other},
    {64, "UART 01", T::Other},
    {65, "UART 02", T::Other},
    {66, "UART 03", T::Other},
    {67, "UART 04", T::Other},
    {68, "SW CAN 02", T::SWCAN},
    {69, "Ethernet DAQ", T::Ethernet},
    {70, "Data To Host", T::Internal},
    {71, "TextAPI To Host", T::Other},
    {72, "SPI 01", T::SPI},
    {73, "AE 06", T::AutomotiveEthernet},
    {74, "Mulvex VBat", T::Other},
    {75, "AE 07", T::AutomotiveEthernet},
    {76, "AE 08", T::AutomotiveEthernet},
    {77, "AE 09", T::AutomotiveEthernet},
    {78, "AE 10", T::AutomotiveEthernet},
    {79, "AE 11", T::AutomotiveEthernet},
    {80, "FlexRay 01A", T::FlexRay},
    {81, "FlexRay 01B", T::FlexRay},
    {82, "FlexRay 02A", T::FlexRay},
    {83, "FlexRay 02B", T::FlexRay},
    {84, "LIN 05", T::LIN},
    {85, "FlexRay 01", T::FlexRay},
    {86, "FlexRay 02", T::FlexRay},
    {87, "AE 12", T::AutomotiveEthernet},
    {88, "I2C 01", T::I2C},
    {90, "MOST 25", T::MOST},
    {91, "MOST 50", T::MOST},
    {92, "MOST 150", T::MOST},
    {93, "Ethernet 01", T::Ethernet},
    {94, "GMFSA", T::Other},
    {95, "TCP", T::Other},
    {96, "DW CAN 06", T::CAN},
    {97, "DW CAN 07", T::CAN},
    {98, "LIN 06", T::LIN},
    {99, "LSFT CAN 02", T::LSFTCAN},
    {187, "Logical Disk Information", T::Internal},
    {221, "Skorrel Command", T::Internal},
    {224, "Script Status", T::Internal},
    {239, "Ethernet PHY Register Control", T::Internal},
    {240, "Extended Command", T::Internal},
    {242, "Extended Data", T::Internal},
    {243, "FlexRay Control", T::Internal},
    {244, "VessaMin PreLoad", T::Internal},
    {512, "HW COM Latency Test", T::Other},
    {513, "Device Status", T::Internal},
    {514, "UDP", T::Other},
    {516, "Forwarded Message", T::Other},
    {517, "I2C 02", T::I2C},
    {518, "I2C 03", T::I2C},
    {519, "I2C 04", T::I2C},
    {520, "Ethernet 02", T::Ethernet},
    {521, "Ethernet TX Wrap", T::Ethernet},
    {522, "A2B 01", T::A2B},
    {523, "A2B 02", T::A2B},
    {524, "Ethernet 03", T::Ethernet},
    {532, "WBMS 01", T::Other},
    {534, "DW CAN 09", T::CAN},
    {535, "DW CAN 10", T::CAN},
    {536, "DW CAN 11", T::CAN},
    {537, "DW CAN 12", T::CAN},
    {538, "DW CAN 13", T::CAN},
    {539, "DW CAN 14", T::CAN},
    {540, "DW CAN 15", T::CAN},
    {541, "DW CAN 16", T::CAN},
    {542, "LIN 07", T::LIN},
    {543, "LIN 08", T::LIN},
    {544, "SPI 02", T::SPI},
    {545, "MDIO 01", T::MDIO},
    {546, "MDIO 02", T::MDIO},
    {547, "MDIO 03", T::MDIO},
    {548, "MDIO 04", T::MDIO},
    {549, "MDIO 05", T::MDIO},
    {550, "MDIO 06", T::MDIO},
    {551, "MDIO 07", T::MDIO},
    {552, "MDIO 08", T::MDIO},
    {553, "AE 13", T::AutomotiveEthernet},
    {554, "AE 14", T::AutomotiveEthernet},
    {555, "AE 15", T::AutomotiveEthernet},
    {556, "AE 16", T::AutomotiveEthernet},
    {557, "SPI 03", T::SPI},
    {558, "SPI 04", T::SPI},
    {559, "SPI 05", T::SPI},
    {560, "SPI 06", T::SPI},
    {561, "SPI 07", T::SPI},
    {562, "SPI 08", T::SPI},
    {563, "LIN 09", T::LIN},
    {564, "LIN 10", T::LIN},
    {565, "LIN 11", T::LIN},
    {566, "LIN 12", T::LIN},
    {567, "LIN 13", T::LIN},
    {568, "LIN 14", T::LIN},
    {569, "LIN 15", T::LIN},
    {570, "LIN 16", T::LIN},
};

constexpr uint16_t tableSize = 571; // ids 0 to 570 may have a row
constexpr uint8_t noRow = 0xFF;

// The row index of every id below tableSize (noRow for none), built at compile time.
constexpr auto rowOfId = [] {
	static_assert(sizeof(rows) / sizeof(rows[0]) < noRow);
	std::array<uint8_t, tableSize> index{};
	index.fill(noRow);
	for (std::size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
		index[rows[i].id] = static_cast<uint8_t>(i);
	return index;
}();

// The base id of each slot of the two 50-id virtual-network ranges (101-150 and 201-250).
constexpr uint16_t virtualNetworkBaseIds[50] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 41,
                                                42, 44, 47, 48, 49, 50, 0,  53, 88, 72, 80, 90, 91, 92, 61, 62, 63,
                                                64, 65, 66, 67, 68, 81, 82, 83, 84, 93, 69, 52, 96, 97, 98, 99};

const Row* RowOf(uint16_t id) noexcept {
	if (id >= tableSize || rowOfId[id] == noRow)
		return nullptr;
	return &rows[rowOfId[id]];
}

struct Split {
	uint16_t base;
	uint8_t slot;
};

Split Fold(uint16_t id) noexcept {
	if (id == 100)
		return {0, 1};
	if (id == 200)
		return {0, 2};
	if (id >= 101 && id <= 150)
		return {virtualNetworkBaseIds[id - 101], 1};
	if (id >= 201 && id <= 250)
		return {virtualNetworkBaseIds[id - 201], 2};
	if (id >= 0x1200 && id <= 0x21FF)
		return {static_cast<uint16_t>(id - 0x1200), 1};
	if (id >= 0x2200 && id <= 0x31FF)
		return {static_cast<uint16_t>(id - 0x2200), 2};
	return {id, 0};
}

Network::Type UnfoldedType(uint16_t id) noexcept {
	if (id == 0xFFFE || id == 0xFFFF)
		return Network::Type::Invalid;
	const Row* row = RowOf(id);
	return row ? row->type : Network::Type::Other;
}

} // namespace

Network::Network(uint16_t id, bool fold) noexcept : netid(id), type(GetTypeOfNetID(id, fold)), baseNetID(id), virtualNetwork(0) {
	if (fold) {
		const Split split = Fold(id);
		baseNetID = split.base;
		virtualNetwork = split.slot;
	}
}

Network::Type Network::GetTypeOfNetID(uint16_t netid, bool fold) noexcept {
	return UnfoldedType(fold ? Fold(netid).base : netid);
}

const char* Network::GetNameOfNetID(uint16_t netid, bool fold) noexcept {
	const Row* row = RowOf(fold ? Fold(netid).base : netid);
	return row ? row->name : "Invalid Network";
}

uint32_t Network::SplitVirtualNetID(uint16_t netid) noexcept {
	const Split split = Fold(netid);
	return (uint32_t(split.base) << 16) | split.slot;
}

} // namespace brelto
