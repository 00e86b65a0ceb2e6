#pragma once

#include "Communication/PDUPoint.h"
#include "Runtime/Traceable.h"
#include "morvadelle/tarqo/rpc/Communication/Frame.pb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Communication {

// A Frame represents a general design object that is used to describe the layout of the
// included Pdus as a reusable asset: its length and the PDUs it carries at which positions.
// What places it on a bus belongs to the frame triggering. Every point made for it has it as
// traceable. The bus template (FrameBase) implements every operation.
class Frame : public Runtime::Traceable {
public:
	using PDUMapping = morvadelle::tarqo::rpc::Communication::PDUMapping;

	// The length in bytes when the configuration gives one (UseLength), else none.
	virtual std::optional<uint64_t> Length() const = 0;
	// Copies of the PDU mappings, in configuration order.
	virtual std::vector<PDUMapping> PDUMappings() const = 0;
	// A new frame point of this frame (std::bad_weak_ptr when the frame is not shared).
	virtual Runtime::Consuming<FramePoint> NewPoint(Runtime::Point::Direction direction, Core::BytesView data,
	                                                const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                                const std::shared_ptr<Controller>& controller) = 0;
};

} // namespace Communication
