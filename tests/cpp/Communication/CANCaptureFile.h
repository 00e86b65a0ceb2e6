#pragma once
// The frames of a classic SocketCAN pcap whose identifiers are stored little-endian (as scapy's
// candump tools write them); shared by the ISO 15765-2 tests and benchmark (no gtest).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ISOTP {

inline std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ReadCANCapture(const std::string& path) {
	std::ifstream in(path, std::ios::binary);
	std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames;
	auto u32 = [&](std::size_t at) {
		uint32_t v;
		std::memcpy(&v, file.data() + at, 4);
		return v;
	};
	for (std::size_t at = 24; at + 16 <= file.size();) {
		const uint32_t captured = u32(at + 8);
		const std::size_t record = at + 16;
		if (record + captured > file.size() || captured < 8)
			break;
		const uint32_t id = u32(record);
		const std::size_t length = std::min<std::size_t>(uint8_t(file[record + 4]), captured - 8);
		frames.emplace_back(id, std::vector<uint8_t>(file.begin() + std::ptrdiff_t(record + 8),
		                                              file.begin() + std::ptrdiff_t(record + 8 + length)));
		at = record + captured;
	}
	return frames;
}

} // namespace ISOTP
