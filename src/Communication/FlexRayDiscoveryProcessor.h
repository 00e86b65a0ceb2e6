#pragma once

#include "Communication/PointProcessor.h"

#include <cstddef>
#include <memory>

namespace Communication {

// Represents a processor which discovers FlexRay traffic that no frame triggering describes: a
// tagger that gives every FlexRay data-link point without a traceable the FlexRay frame of its
// slot, named after the controller's channel ("FR1 Channel: A Slot: 12", with " (NULL)" for a
// null frame and "Invalid Frame" for a frame without a valid CRC; a symbol becomes "FR1 Channel:
// B Wakeup Symbol"; a point without a slot names its transmit buffer, "FR1 Channel: A Base
// Cycle: 0 Repetition: 4 Update"). Traffic seen on both channels shares the frame of channel A. It makes at most FrameLimit() frames per environment initialisation, then
// warns once and tags no new key. Reports itself as a PointProcessor. Any thread may submit
// points; a known key is looked up under a shared lock, without allocating.
class FlexRayDiscoveryProcessor : public PointProcessor {
public:
	// Every slot on both channels, with its null and invalid forms.
	static constexpr std::size_t DefaultFrameLimit = 16384;

	static std::shared_ptr<FlexRayDiscoveryProcessor> New();

	// The number of frames made since the last environment initialisation.
	virtual std::size_t FrameCount() const = 0;
};

} // namespace Communication
