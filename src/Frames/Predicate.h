#pragma once

#include "Core/BytesView.h"
#include "Core/Function.h"

#include <memory>
#include <optional>

namespace Frames {

class CANFrameBuilder;
class NetworkEvent;

namespace EthernetFrameBuilder {
class Base;
}

// Represents a predicate handler used in comparison of message frame objects of various types:
// one replaceable function from a shared network event to bool (empty by default; calling an
// empty one fails with "Call of empty function"). Held in shared ownership; copies copy the
// function slot.
class Predicate {
public:
	using FunctionType = Core::Function<bool(const std::shared_ptr<NetworkEvent>&)>;

	Predicate() = default;
	explicit Predicate(FunctionType function) : Function(std::move(function)) {}
	Predicate(const Predicate&) = default;
	Predicate& operator=(const Predicate&) = default;

	bool operator()(const std::shared_ptr<NetworkEvent>& event) const { return Function(event); }

	FunctionType Function;
};

// The frame matchers (Part 24.107). Each returns a new predicate whose function owns private
// copies of what it compares, made when the matcher is made: later changes to the builder or
// the viewed bytes do not affect it, and the function only reads, so one predicate may be
// called from any number of threads at once. Matching never throws: events of another type,
// non-frames and frames too short give false.

// CAN frames whose header fields agree with the builder's wherever its masks are set (ArbID,
// IsCANFD, DLC, IsExtended, IsRemote; BaudrateSwitch takes no part) and whose data agree with
// the builder's padded Data wherever its padded Mask is set. A frame shorter than the last
// non-zero byte of the padded mask does not match. The builder's Data and Mask are padded and
// copied here, so a DLC the builder's Data refuses (above 15 on CAN FD) throws here.
std::shared_ptr<Predicate> CANFrameMatcher(const CANFrameBuilder& builder);
// Ethernet frames at least as long as the pattern whose first bytes equal the pattern (without
// mask) or agree with it wherever the mask is set. Positions beyond a shorter mask are not
// compared.
std::shared_ptr<Predicate> EthernetFrameMatcher(const Core::BytesView& data, const std::optional<Core::BytesView>& mask);
// The builder's Data as the pattern and its MaskView as the mask.
std::shared_ptr<Predicate> EthernetFrameMatcher(const EthernetFrameBuilder::Base& builder);

} // namespace Frames
