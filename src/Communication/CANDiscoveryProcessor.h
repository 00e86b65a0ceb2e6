#pragma once

#include "Communication/PointProcessor.h"

#include <memory>

namespace Communication {

// Represents a processor which handles PDU points containing CAN frames: a tagger that gives
// every CAN data-link point without a traceable the CAN frame of its identifier and format
// (one per identifier, identifier length, CAN FD and bit-rate-switch or remote flag, named
// after the channel: "Body $7DF", "Body x123 (FD)", "Body $4EE (FD No-BRS)", "Body $100 (RTR)"),
// and every CAN error-counts point the traceable "<network> Controller Error State". It makes
// at most FrameLimit() frames (65,536 unless set), then warns once and tags no new identifier.
// Reports itself as a PointProcessor. Any thread may submit points; a known identifier is
// looked up under a shared lock of its part of the table, without allocating.
class CANDiscoveryProcessor : public PointProcessor {
public:
	static std::shared_ptr<CANDiscoveryProcessor> New();

	virtual std::size_t FrameLimit() const = 0;
	virtual void SetFrameLimit(std::size_t limit) = 0;
	// The number of frames made since the last environment initialisation.
	virtual std::size_t FrameCount() const = 0;
};

} // namespace Communication
