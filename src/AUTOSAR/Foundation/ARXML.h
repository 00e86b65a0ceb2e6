#pragma once

#include "Communication/TopologySubset.h"

#include <memory>

namespace Core {
class ResolverOwningCollection;
}

namespace AUTOSAR::Foundation {

// An imported AUTOSAR XML document: a resolver object named after the file, owning two
// children. "Packages" holds one owning collection per AR-PACKAGE (nested as in the file) with
// the objects of that package's elements; "Topology" holds the communication topology that
// the import builds. Both exist once the document is initialised and never change after, so
// the accessors may be called from any thread.
class ARXML : public Communication::TopologySubset {
public:
	// A new, uninitialised, empty document (what a saved setup reads back).
	static std::shared_ptr<ARXML> New();

	// Empty before Initialize.
	virtual std::shared_ptr<Core::ResolverOwningCollection> Packages() const = 0;
};

} // namespace AUTOSAR::Foundation
