#pragma once

#include "Communication/TopologySubset.h"

#include <memory>

namespace Core {
class ResolverOwningCollection;
}

namespace Communication {

// An imported CAN database (DBC file): a resolver object named after the file with two
// children. "Objects" owns every object the import made (ECUs with their controllers and
// connectors, the per-message collections, data types, channel and cluster); "Topology" lists
// them in its collections. Both children exist once the object is initialised and never change
// after, so the accessors may be called from any thread. Loading (Communication/DBCImpl.h)
// runs on the load task's thread only.
class DBC : public TopologySubset {
public:
	// A new, uninitialised, empty database (what a saved setup reads back).
	static std::shared_ptr<DBC> New();

	// Empty before Initialize.
	virtual std::shared_ptr<Core::ResolverOwningCollection> Objects() const = 0;
};

} // namespace Communication
