#pragma once

#include "Core/ResolverObject.h"

#include <memory>

namespace Communication {

class Topology;

// Network topology subset: anything that brings its own topology, above all the imported
// network databases (DBC, QMDB, ARXML documents).
class TopologySubset : public Core::ResolverObject {
public:
	// The topology that holds the subset's objects.
	virtual std::shared_ptr<Communication::Topology> Topology() const = 0;
};

} // namespace Communication
