#pragma once

#include "Communication/PointProcessor.h"

#include <memory>

namespace Communication {

// The discovery processor of the LIN bus, which the LIN controller puts into its ECU's stack
// like every bus: it discovers nothing (LIN traffic no frame triggering claims passes without a
// discovered traceable), declines every point and keeps no table. A tagger; reports itself as
// a PointProcessor.
class LINDiscoveryProcessor : public PointProcessor {
public:
	static std::shared_ptr<LINDiscoveryProcessor> New();
};

} // namespace Communication
