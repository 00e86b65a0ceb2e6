#pragma once

#include "Communication/CommunicationPoint.h"
#include "Core/ObjectLevels.h"

#include <memory>

namespace Frames {
class NetworkEvent;
}

namespace Communication {

// A point at the data-link level that carries one network event that is not a frame (a
// transmit confirmation, an error-state or link change, a simulation reset), so that such
// events flow through a stack like any other traffic. Every class of this kind reports itself
// as a DataLinkEventPoint at object level 2005. The event is set at construction, never empty
// and never changed; the point's timestamp is the event's.
class DataLinkEventPoint : public CommunicationPoint {
public:
	const std::type_info& GetTypeInfo() const final { return typeid(DataLinkEventPoint); }
	const void* GetMostDerived() const override { return this; }
	uint32_t GetObjectLevel() const final { return Core::ObjectLevel::CommunicationDataLinkEventPoint; }
	bool IsObjectLevel(uint32_t level) const final {
		return level == Core::ObjectLevel::CommunicationDataLinkEventPoint || CommunicationPoint::IsObjectLevel(level);
	}

	virtual std::shared_ptr<Frames::NetworkEvent> NetworkEvent() const { return networkEvent; }

	// The point of a non-frame event with direction Receive: the CAN error-counts point of a
	// CAN error-counts event, a SimResetEventPoint of a simulation reset, a generic point of any
	// other event. An empty event throws std::runtime_error.
	static Runtime::Consuming<DataLinkEventPoint> NewFromEvent(const std::shared_ptr<Controller>& controller,
	                                                           const std::shared_ptr<Frames::NetworkEvent>& event);

protected:
	// `emptyError` is the text thrown for an empty event.
	DataLinkEventPoint(std::shared_ptr<Frames::NetworkEvent> event, Direction direction,
	                   const std::shared_ptr<Controller>& controller, const char* emptyError);

	// The communication point's records and "Payload".
	void AddPayloadRecord(AttributeMap& out) const;

private:
	const std::shared_ptr<Frames::NetworkEvent> networkEvent;
};

// The point of an event without a point class of its own: "Payload" is "Network Event", and
// its successors may be interesting.
class GenericDataLinkEventPoint final : public DataLinkEventPoint {
public:
	GenericDataLinkEventPoint(std::shared_ptr<Frames::NetworkEvent> event, Direction direction,
	                          const std::shared_ptr<Controller>& controller);

	void GetAvailableAttributes(AttributeMap& out) const override { AddPayloadRecord(out); }
	using DataLinkEventPoint::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;
	Interesting GetInteresting() const override { return Interesting::SuccessorsMayBe; }
};

// See documentation for Frames.SimResetEvent: the point that tells heuristic followers a
// simulation source has reset. "Payload" is "Simulation Reset"; never interesting itself.
class SimResetEventPoint final : public DataLinkEventPoint {
public:
	SimResetEventPoint(std::shared_ptr<Frames::NetworkEvent> event, Direction direction,
	                   const std::shared_ptr<Controller>& controller);

	void GetAvailableAttributes(AttributeMap& out) const override { AddPayloadRecord(out); }
	using DataLinkEventPoint::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;
	Interesting GetInteresting() const override { return Interesting::No; }
};

} // namespace Communication
