#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Communication {

// The QMDB network database. For now only its two fixed network tables: device network ids to
// network indexes, and network indexes to their default names. Both are static, need no
// database object, are built once on first use (thread-safe) and are only read afterwards, so
// any thread may call them at any time.
class QMDB {
public:
	// The network index of a device network id 0 to 570 (0 for the ids that name no network of
	// their own, id 1 among them); nothing for larger ids.
	static std::optional<uint16_t> GetTolvanmark3NetworkFromNetid(uint16_t netid);
	// The default names of a network index 0 to 160: the long display name, then the short
	// standard name where there is one; nothing for larger indexes. The list is stored once and
	// never changes.
	static const std::vector<std::string>* GetTolvanmark3DefaultNetworkNames(uint16_t network);
};

} // namespace Communication
