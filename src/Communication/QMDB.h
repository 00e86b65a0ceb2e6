#pragma once

#include "Communication/TopologySubset.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Core {
class ResolverOwningCollection;
}

namespace Communication {

// An imported QMDB XML network database: a resolver object named after the file with two
// children. "Objects" owns the shared objects the import made (the "BaseTypes" collection of
// data types and the like); "Topology" lists what the import built. Both children exist once
// the object is initialised and never change after, so the accessors may be called from any
// thread. Loading (Communication/QMDBImpl.h) runs on the load task's thread only.
//
// The two fixed network tables (device network ids to network indexes, network indexes to
// their default names) are static, need no database object, are built once on first use
// (thread-safe) and are only read afterwards, so any thread may call them at any time.
class QMDB : public TopologySubset {
public:
	// A new, uninitialised, empty database (what a saved setup reads back).
	static std::shared_ptr<QMDB> New();

	// Empty before Initialize.
	virtual std::shared_ptr<Core::ResolverOwningCollection> Objects() const = 0;

	// The network index of a device network id 0 to 570 (0 for the ids that name no network of
	// their own, id 1 among them); nothing for larger ids.
	static std::optional<uint16_t> GetTolvanmark3NetworkFromNetid(uint16_t netid);
	// The default names of a network index 0 to 160: the long display name, then the short
	// standard name where there is one; nothing for larger indexes. The list is stored once and
	// never changes.
	static const std::vector<std::string>* GetTolvanmark3DefaultNetworkNames(uint16_t network);
};

} // namespace Communication
