#include "Communication/QMDB.h"

#include <array>
#include <utility>

namespace Communication {

namespace {

constexpr std::size_t netidCount = 571;
constexpr std::size_t networkCount = 161;

// Device network id and the network index it stands for; every other id up to 570 is index 0.
constexpr std::pair<uint16_t, uint16_t> networkOfNetid[] = {
    {0, 8},     {2, 1},     {3, 2},     {4, 5},     {5, 6},     {6, 7},     {8, 3},     {9, 4},     {14, 16},
    {16, 15},   {17, 87},   {18, 88},   {19, 89},   {41, 17},   {42, 9},    {44, 10},   {45, 90},   {46, 91},
    {47, 18},   {48, 11},   {49, 12},   {50, 13},   {53, 14},   {61, 19},   {62, 20},   {64, 21},   {65, 22},
    {69, 71},   {72, 141},  {73, 92},   {75, 93},   {76, 94},   {77, 95},   {78, 96},   {79, 97},   {84, 23},
    {85, 99},   {86, 100},  {87, 98},   {88, 113},  {93, 72},   {94, 81},   {95, 82},   {96, 83},   {97, 84},
    {98, 85},   {99, 86},   {514, 111}, {517, 114}, {518, 115}, {519, 116}, {520, 117}, {522, 118}, {523, 119},
    {524, 120}, {532, 121}, {534, 122}, {535, 123}, {536, 124}, {537, 125}, {538, 126}, {539, 127}, {540, 128},
    {541, 129}, {542, 130}, {543, 131}, {544, 142}, {545, 133}, {546, 134}, {547, 135}, {548, 136}, {549, 137},
    {550, 138}, {551, 139}, {552, 140}, {553, 143}, {554, 144}, {555, 145}, {556, 146}, {557, 147}, {558, 148},
    {559, 149}, {560, 150}, {561, 151}, {562, 152}, {563, 153}, {564, 154}, {565, 155}, {566, 156}, {567, 157},
    {568, 158}, {569, 159}, {570, 160},
};

// The default names of every network index, in index order: display name, then the short
// standard name ("" where there is none).
constexpr std::pair<const char*, const char*> namesOfNetwork[networkCount] = {
    {"HS CAN", "DW CAN 01"},
    {"MS CAN", "DW CAN 08"},
    {"SW CAN", "SW CAN 01"},
    {"J1850 VPW", "J1850 VPW 01"},
    {"ISO9141/KW2K", "ISO9141/KW2K 01"},
    {"LSFT CAN", "LSFT CAN 01"},
    {"J1850 PWM", "J1850 PWM 01"},
    {"J1708", "J1708 01"},
    {"zenqa", ""},
    {"HS CAN2 (zenqa 3G)", "DW CAN 02"},
    {"HS CAN3 (zenqa 3G)", "DW CAN 03"},
    {"LIN2 (zenqa 3G)", "LIN 02"},
    {"LIN3 (zenqa 3G)", "LIN 03"},
    {"LIN4 (zenqa 3G)", "LIN 04"},
    {"CGI (zenqa 3G)", "CGI 01"},
    {"LIN", "LIN 01"},
    {"ISO9141/KW2K 2", "ISO9141/KW2K 02"},
    {"ISO9141/KW2K 3", "ISO9141/KW2K 03"},
    {"ISO9141/KW2K 4", "ISO9141/KW2K 04"},
    {"HS CAN4", "DW CAN 04"},
    {"HS CAN5", "DW CAN 05"},
    {"UART (zenqa 3G)", "UART 01"},
    {"UART2 (zenqa 3G)", "UART 02"},
    {"LIN5 (zenqa 3G)", "LIN 05"},
    {"MOST (KERV A)", "MOST25 (EXP 1)"},
    {"FlexRay1A (KERV A)", "FlexRay1A (EXP 1)"},
    {"FlexRay1B (KERV A)", "FlexRay1B (EXP 1)"},
    {"FlexRay2A (KERV A)", "FlexRay2A (EXP 1)"},
    {"FlexRay2B (KERV A)", "FlexRay2B (EXP 1)"},
    {"HS CAN (KERV A)", "DW CAN 01 (EXP 1)"},
    {"MS CAN (KERV A)", "DW CAN 08 (EXP 1)"},
    {"SW CAN (KERV A)", "SW CAN 01 (EXP 1)"},
    {"J1850 VPW (KERV A)", "J1850 VPW 01 (EXP 1)"},
    {"LSFT CAN (KERV A)", "LSFT CAN 01 (EXP 1)"},
    {"J1708 (KERV A)", "J1708 01 (EXP 1)"},
    {"zenqa (KERV A)", "zenqa (EXP 1)"},
    {"HS CAN2 (KERV A)", "DW CAN 02 (EXP 1)"},
    {"HS CAN3 (KERV A)", "DW CAN 03 (EXP 1)"},
    {"LIN (KERV A)", "LIN 01 (EXP 1)"},
    {"LIN2 (KERV A)", "LIN 02 (EXP 1)"},
    {"LIN3 (KERV A)", "LIN 03 (EXP 1)"},
    {"LIN4 (KERV A)", "LIN 04 (EXP 1)"},
    {"CGI (KERV A)", "CGI 01 (EXP 1)"},
    {"ISO9141/KW2K (KERV A)", "ISO9141/KW2K 01 (EXP 1)"},
    {"ISO9141/KW2K 2 (KERV A)", "ISO9141/KW2K 02 (EXP 1)"},
    {"ISO9141/KW2K 3 (KERV A)", "ISO9141/KW2K 03 (EXP 1)"},
    {"ISO9141/KW2K 4 (KERV A)", "ISO9141/KW2K 04 (EXP 1)"},
    {"HS CAN (KERV B)", "DW CAN 01 (EXP 2)"},
    {"MS CAN (KERV B)", "DW CAN 08 (EXP 2)"},
    {"SW CAN (KERV B)", "SW CAN 01 (EXP 2)"},
    {"J1850 VPW (KERV B)", "J1850 VPW 01 (EXP 2)"},
    {"LSFT CAN (KERV B)", "LSFT CAN 01 (EXP 2)"},
    {"J1708 (KERV B)", "J1708 01 (EXP 2)"},
    {"zenqa (KERV B)", "zenqa (EXP 2)"},
    {"HS CAN2 (KERV B)", "DW CAN 02 (EXP 2)"},
    {"HS CAN3 (KERV B)", "DW CAN 03 (EXP 2)"},
    {"LIN (KERV B)", "LIN 01 (EXP 2)"},
    {"LIN2 (KERV B)", "LIN 02 (EXP 2)"},
    {"LIN3 (KERV B)", "LIN 03 (EXP 2)"},
    {"LIN4 (KERV B)", "LIN 04 (EXP 2)"},
    {"CGI (KERV B)", "CGI 01 (EXP 2)"},
    {"ISO9141/KW2K (KERV B)", "ISO9141/KW2K 01 (EXP 2)"},
    {"ISO9141/KW2K 2 (KERV B)", "ISO9141/KW2K 02 (EXP 2)"},
    {"ISO9141/KW2K 3 (KERV B)", "ISO9141/KW2K 03 (EXP 2)"},
    {"ISO9141/KW2K 4 (KERV B)", "ISO9141/KW2K 04 (EXP 2)"},
    {"HS CAN4 (KERV A)", "DW CAN 04 (EXP 1)"},
    {"HS CAN5 (KERV A)", "DW CAN 05 (EXP 1)"},
    {"LIN5 (KERV A)", "LIN 05 (EXP 1)"},
    {"HS CAN4 (KERV B)", "DW CAN 04 (EXP 2)"},
    {"HS CAN5 (KERV B)", "DW CAN 05 (EXP 2)"},
    {"LIN5 (KERV B)", "LIN 05 (EXP 2)"},
    {"Ethernet DAQ (zenqa 3G)", "Ethernet (DAQ)"},
    {"Ethernet", ""},
    {"MOST (KERV B)", "MOST25 (EXP 2)"},
    {"FlexRay1A (KERV B)", "FlexRay1A (EXP 2)"},
    {"FlexRay1B (KERV B)", "FlexRay1B (EXP 2)"},
    {"FlexRay2A (KERV B)", "FlexRay2A (EXP 2)"},
    {"FlexRay2B (KERV B)", "FlexRay2B (EXP 2)"},
    {"SW CAN2 (zenqa 3G)", "SW CAN 02"},
    {"SW CAN2 (KERV A)", "SW CAN 02 (EXP 1)"},
    {"SW CAN2 (KERV B)", "SW CAN 02 (EXP 2)"},
    {"(FSA Virtual)", "FSA"},
    {"(TCP Virtual)", "TCP"},
    {"HS CAN6", "DW CAN 06"},
    {"HS CAN7", "DW CAN 07"},
    {"LIN6", "LIN 06"},
    {"LSFT CAN2", "LSFT CAN 02"},
    {"OP (BR) ETH1", "AE 01"},
    {"OP (BR) ETH2", "AE 02"},
    {"OP (BR) ETH3", "AE 03"},
    {"OP (BR) ETH4", "AE 04"},
    {"OP (BR) ETH5", "AE 05"},
    {"OP (BR) ETH6", "AE 06"},
    {"OP (BR) ETH7", "AE 07"},
    {"OP (BR) ETH8", "AE 08"},
    {"OP (BR) ETH9", "AE 09"},
    {"OP (BR) ETH10", "AE 10"},
    {"OP (BR) ETH11", "AE 11"},
    {"OP (BR) ETH12", "AE 12"},
    {"FlexRay", "FlexRay 01"},
    {"FlexRay2", "FlexRay 02"},
    {"LIN6 (KERV A)", "LIN 06 (EXP 1)"},
    {"LIN6 (KERV B)", "LIN 06 (EXP 2)"},
    {"HS CAN6 (KERV A)", "DW CAN 06 (EXP 1)"},
    {"HS CAN6 (KERV B)", "DW CAN 06 (EXP 2)"},
    {"HS CAN7 (KERV A)", "DW CAN 07 (EXP 1)"},
    {"HS CAN7 (KERV B)", "DW CAN 07 (EXP 2)"},
    {"LSFT CAN2 (KERV A)", "LSFT CAN 02 (EXP 1)"},
    {"LSFT CAN2 (KERV B)", "LSFT CAN 02 (EXP 2)"},
    {"Ethernet (KERV A)", "Ethernet (EXP 1)"},
    {"Ethernet (KERV B)", "Ethernet (EXP 2)"},
    {"(UDP Virtual)", "UDP"},
    {"(AUTOSAR Virtual)", "AUTOSAR"},
    {"I2C1", "I2C 01"},
    {"I2C2", "I2C 02"},
    {"I2C3", "I2C 03"},
    {"I2C4", "I2C 04"},
    {"Ethernet2", "Ethernet 02"},
    {"A2B 01", ""},
    {"A2B 02", ""},
    {"Ethernet3", "Ethernet 03"},
    {"wBMS", "wBMS 01"},
    {"DW CAN 09", ""},
    {"DW CAN 10", ""},
    {"DW CAN 11", ""},
    {"DW CAN 12", ""},
    {"DW CAN 13", ""},
    {"DW CAN 14", ""},
    {"DW CAN 15", ""},
    {"DW CAN 16", ""},
    {"LIN 07", ""},
    {"LIN 08", ""},
    {"wBMS 02", ""},
    {"MDIO 01", ""},
    {"MDIO 02", ""},
    {"MDIO 03", ""},
    {"MDIO 04", ""},
    {"MDIO 05", ""},
    {"MDIO 06", ""},
    {"MDIO 07", ""},
    {"MDIO 08", ""},
    {"SPI1", "SPI 01"},
    {"SPI2", "SPI 02"},
    {"OP (BR) ETH13", "AE 13"},
    {"OP (BR) ETH14", "AE 14"},
    {"OP (BR) ETH15", "AE 15"},
    {"OP (BR) ETH16", "AE 16"},
    {"SPI3", "SPI 03"},
    {"SPI4", "SPI 04"},
    {"SPI5", "SPI 05"},
    {"SPI6", "SPI 06"},
    {"SPI7", "SPI 07"},
    {"SPI8", "SPI 08"},
    {"LIN 09", ""},
    {"LIN 10", ""},
    {"LIN 11", ""},
    {"LIN 12", ""},
    {"LIN 13", ""},
    {"LIN 14", ""},
    {"LIN 15", ""},
    {"LIN 16", ""},
};

} // namespace

std::optional<uint16_t> QMDB::GetTolvanmark3NetworkFromNetid(uint16_t netid) {
	static const std::array<uint16_t, netidCount> table = [] {
		std::array<uint16_t, netidCount> built{};
		for (const auto& [id, network] : networkOfNetid)
			built[id] = network;
		return built;
	}();
	if (netid >= table.size())
		return std::nullopt;
	return table[netid];
}

const std::vector<std::string>* QMDB::GetTolvanmark3DefaultNetworkNames(uint16_t network) {
	static const std::vector<std::vector<std::string>> table = [] {
		std::vector<std::vector<std::string>> built;
		built.reserve(networkCount);
		for (const auto& [name, standardName] : namesOfNetwork) {
			built.push_back({name});
			if (*standardName)
				built.back().emplace_back(standardName);
		}
		return built;
	}();
	if (network >= table.size())
		return nullptr;
	return &table[network];
}

} // namespace Communication
