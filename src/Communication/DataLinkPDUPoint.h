#pragma once

#include "Communication/PDUPoint.h"

#include <memory>

namespace Frames {
class Frame;
}

namespace Communication {

// The data-link point of a frame of any bus without a point class of its own (LIN, Ethernet,
// the others), and of a frame whose bus type and class disagree. It reports itself as a
// DataLinkPDUPoint, carries the frame's bytes as its payload (shared, not copied) and the
// frame's timestamp, and answers "Timestamp", "WireType" (the frame type's 16-bit value, so
// Unknown reads 65535), "Confirmation" and "Payload". Made through DataLinkPDUPoint::NewFromFrame;
// immutable afterwards except for its links, flags, dissection and confirmation.
class GenericDataLinkPDUPoint final : public DataLinkPDUPoint {
public:
	// The frame must not be empty ("Cannot create a DataLinkPDUPoint with an empty Frames::Frame").
	GenericDataLinkPDUPoint(std::shared_ptr<Frames::Frame> frame, Direction direction,
	                        const std::shared_ptr<Controller>& controller);

	void GetAvailableAttributes(AttributeMap& out) const override;
	using DataLinkPDUPoint::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;

	std::shared_ptr<Frames::Frame> Frame() const override { return frame; }

private:
	const std::shared_ptr<Frames::Frame> frame;
};

} // namespace Communication
