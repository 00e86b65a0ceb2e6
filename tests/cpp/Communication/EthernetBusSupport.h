#pragma once
// Ethernet frame bytes for the Ethernet bus tests: 802.1Q tags inserted and the hex captures
// (.dat) of the shared test data.

#include "Frames/ExternalTools.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace EthernetBus {

using Bytes = std::vector<uint8_t>;

// The frame with a tag (tpid, tci) inserted after the source address.
inline Bytes Tagged(Bytes untagged, uint16_t tci, uint16_t tpid = 0x8100) {
	const uint8_t tag[4] = {static_cast<uint8_t>(tpid >> 8), static_cast<uint8_t>(tpid), static_cast<uint8_t>(tci >> 8),
	                        static_cast<uint8_t>(tci)};
	untagged.insert(untagged.begin() + 12, tag, tag + 4);
	return untagged;
}

// The bytes of a hex capture file (whitespace and other non-hex characters skipped); empty
// when it cannot be read.
inline std::optional<Bytes> DatFile(const std::filesystem::path& path) {
	std::ifstream in(path);
	if (!in)
		return std::nullopt;
	std::string digits;
	for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
		if (std::isxdigit(static_cast<unsigned char>(*it)))
			digits += *it;
	Bytes out;
	for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
		out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
	return out;
}

// A capture of ../shared/testdata by its relative path.
inline std::optional<Bytes> SharedDatFile(const std::string& relative) {
	auto path = FramesTest::SharedTestData(relative);
	return path ? DatFile(*path) : std::nullopt;
}

} // namespace EthernetBus
