#pragma once

#include "Communication/CommunicationPoint.h"
#include "Communication/SharedSlot.h"
#include "Core/BytesView.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Frames {
class Confirmation;
class Frame;
} // namespace Frames

namespace Communication {

// A communication point that carries bytes: a frame, a data-link PDU, an I-PDU, a transport
// message. The payload view shares ownership of its bytes, so a payload taken from a frame keeps
// that frame's buffer alive. It answers "Payload" and accepts a new payload through
// SetAttribute("Payload", bytes).
//
// No lock: the payload is written only by the code that holds the point while consuming it (its
// creator, or a processor through SetAttribute); readers take copies of the view.
class PDUPoint : public CommunicationPoint {
public:
	void GetAvailableAttributes(AttributeMap& out) const override;
	using CommunicationPoint::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;
	// "Payload" takes bytes only (false, payload unchanged, for any other kind of value); other
	// tags go to Runtime::Point.
	bool SetAttribute(const Core::Tag& type, const Runtime::Value& value) override;

	// A copy of the payload view, sharing the bytes' owner.
	virtual Core::BytesView GetPayload() const { return payload; }

protected:
	PDUPoint(Direction direction, Runtime::PointLevel level, const std::shared_ptr<Runtime::Traceable>& traceable,
	         const std::shared_ptr<Controller>& controller, Core::BytesView payload)
	    : CommunicationPoint(direction, level, traceable, controller), payload(std::move(payload)) {}

	Core::BytesView payload;
};

// A point of the data-link level: a PDU point with the frame it went out or came in as and the
// confirmation the controller received for that frame. The confirmation is set late (when the
// driver confirms, possibly after the point was consumed) while other threads may read it.
class DataLinkPDUPoint : public PDUPoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(DataLinkPDUPoint); }
	const void* GetMostDerived() const override { return this; }

	void GetAvailableAttributes(AttributeMap& out) const override;
	using PDUPoint::GetAvailableAttributes;
	// "Confirmation" is a weak reference to the confirmation, an empty one before it is set.
	Runtime::Value GetAttribute(const Core::Tag& type) const override;

	virtual std::shared_ptr<Frames::Frame> Frame() const = 0;

	std::shared_ptr<Frames::Confirmation> Confirmation() const { return confirmation.Load(); }
	// The previous confirmation, if any, is released after the lock.
	void SetConfirmation(std::shared_ptr<Frames::Confirmation> c) { confirmation.Store(std::move(c)); }

	// The point of a frame, by the frame's bus type: a CAN frame becomes a CAN data-link point,
	// a received FlexRay frame a FlexRay data-link point, every other frame (and a frame whose
	// type and class disagree, with a Warning) a generic one. The frame's processing flags pass
	// to the point. An empty frame, or a FlexRay frame to transmit, throws std::runtime_error.
	static Runtime::Consuming<DataLinkPDUPoint> NewFromFrame(const std::shared_ptr<Controller>& controller,
	                                                         std::shared_ptr<Frames::Frame> frame,
	                                                         Direction direction);

protected:
	using PDUPoint::PDUPoint;

private:
	SharedSlot<Frames::Confirmation> confirmation;
};

// The point of a bus frame.
class FramePoint : public PDUPoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(FramePoint); }
	const void* GetMostDerived() const override { return this; }

	// One occurrence of the topology frame `traceable`: a NetworkPDU point carrying the payload,
	// linked to the upstream points (parents of a received point, children of a transmitted
	// one) and re-levelled from them, so it takes their latest timestamp. A linking error
	// drops the point with its handle.
	static Runtime::Consuming<FramePoint> New(Direction direction, Core::BytesView payload,
	                                          const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                          const std::shared_ptr<Controller>& controller,
	                                          const std::weak_ptr<Runtime::Traceable>& traceable);

protected:
	using PDUPoint::PDUPoint;
};

// The plain implementation of a frame point type: Interface (FramePoint or a bus frame point)
// at level NetworkPDU, reporting itself as Interface.
template <typename Interface>
class FramePointBase : public Interface {
public:
	FramePointBase(Runtime::Point::Direction direction, Core::BytesView payload,
	               const std::shared_ptr<Controller>& controller, const std::weak_ptr<Runtime::Traceable>& traceable)
	    : Interface(direction, Runtime::PointLevel::NetworkPDU, traceable.lock(), controller, std::move(payload)) {}

	const std::type_info& GetTypeInfo() const override { return typeid(Interface); }
	const void* GetMostDerived() const override { return this; }
};

namespace Detail {

// A new point of class Impl in its consuming handle, linked to the upstream points and
// re-levelled from them; a linking error drops the point with its handle.
template <typename Interface, typename Impl, typename... Args>
Runtime::Consuming<Interface> NewLinkedPoint(const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                                             Args&&... args) {
	Runtime::Consuming<Interface> point(std::make_shared<Impl>(std::forward<Args>(args)...));
	if (!upstreamPoints.empty())
		point->LinkUpstream(upstreamPoints, true);
	return point;
}

} // namespace Detail

} // namespace Communication
