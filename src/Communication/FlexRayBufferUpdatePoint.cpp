#include "Communication/FlexRayBufferUpdatePoint.h"

#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "Runtime/FieldNames.h"

#include <string>

namespace Communication {

namespace {

namespace Tags = Runtime::FieldNames;

Runtime::Value Flag(bool value) { return Runtime::Value(Core::Numeric(static_cast<int32_t>(value ? 1 : 0))); }

class FlexRayBufferUpdatePointImpl final : public FlexRayBufferUpdatePoint {
public:
	FlexRayBufferUpdatePointImpl(const std::weak_ptr<Controller>& controller, Core::BytesView payload, uint8_t baseCycle,
	                             uint8_t cycleRepetition, uint8_t updateMode, uint16_t slotID, bool isDynamicFrame,
	                             bool isNetworkManagement, bool isKeySlot, bool isSyncFrame, bool isStartupFrame)
	    : FlexRayBufferUpdatePoint(Direction::Transmit, Runtime::PointLevel::DataLinkPDU, nullptr, controller.lock(),
	                               std::move(payload)),
	      baseCycle(baseCycle), cycleRepetition(cycleRepetition), updateMode(updateMode), slotID(slotID),
	      networkManagement(isNetworkManagement), keySlot(isKeySlot), sync(isSyncFrame), startup(isStartupFrame),
	      dynamic(isDynamicFrame) {}

	uint8_t BaseCycle() const override { return baseCycle; }
	uint8_t CycleRepetition() const override { return cycleRepetition; }
	uint8_t UpdateMode() const override { return updateMode; }
	uint16_t SlotID() const override { return slotID; }
	bool IsNetworkManagement() const override { return networkManagement; }
	bool IsKeySlot() const override { return keySlot; }
	bool IsSyncFrame() const override { return sync; }
	bool IsStartupFrame() const override { return startup; }
	bool IsDynamicFrame() const override { return dynamic; }

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		const auto builtIn = AttributeRecord::MakeBuiltIn(true);
		for (const auto* tag : {&Tags::Payload, &Tags::WireType, &Tags::BaseCycle, &Tags::CycleRepetition,
		                        &Tags::UpdateMode, &Tags::SlotID, &Tags::IsNetworkManagement, &Tags::IsKeySlot,
		                        &Tags::IsSyncFrame, &Tags::IsStartupFrame, &Tags::IsDynamicFrame, &Tags::Header})
			out[*tag] = builtIn;
	}
	using FlexRayBufferUpdatePoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Tags::WireType)
			return Runtime::Value(Core::Numeric(static_cast<int32_t>(Frames::FrameType::FlexRay)));
		if (type == Tags::BaseCycle)
			return Runtime::Value(Core::Numeric(baseCycle));
		if (type == Tags::CycleRepetition)
			return Runtime::Value(Core::Numeric(cycleRepetition));
		if (type == Tags::UpdateMode)
			return Runtime::Value(Core::Numeric(static_cast<int32_t>(updateMode)));
		if (type == Tags::SlotID)
			return Runtime::Value(Core::Numeric(slotID));
		if (type == Tags::IsNetworkManagement)
			return Flag(networkManagement);
		if (type == Tags::IsKeySlot)
			return Flag(keySlot);
		if (type == Tags::IsSyncFrame)
			return Flag(sync);
		if (type == Tags::IsStartupFrame)
			return Flag(startup);
		if (type == Tags::IsDynamicFrame)
			return Flag(dynamic);
		if (type == Tags::Header)
			return Runtime::Value(std::to_string(baseCycle) + " | " + std::to_string(cycleRepetition));
		return PDUPoint::GetAttribute(type);
	}

	std::shared_ptr<Frames::NetworkEvent> NetworkEvent() const override {
		return Frames::FlexRayTransmitBufferUpdate::New(
		    GetPayload(), Timestamp(), nullptr, nullptr, baseCycle, cycleRepetition,
		    static_cast<Frames::FlexRayTransmitBufferUpdate::Mode>(updateMode), Frames::FlexRayChannel::A, slotID,
		    dynamic, networkManagement, keySlot, sync, startup);
	}

private:
	const uint8_t baseCycle;
	const uint8_t cycleRepetition;
	const uint8_t updateMode;
	const uint16_t slotID;
	const bool networkManagement, keySlot, sync, startup, dynamic;
};

} // namespace

Runtime::Consuming<FlexRayBufferUpdatePoint>
FlexRayBufferUpdatePoint::New(const std::weak_ptr<Controller>& controller,
                              const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                              Core::BytesView payload, uint8_t baseCycle, uint8_t cycleRepetition, uint8_t updateMode,
                              uint16_t slotID, bool isDynamicFrame, bool isNetworkManagement, bool isKeySlot,
                              bool isSyncFrame, bool isStartupFrame) {
	return Detail::NewLinkedPoint<FlexRayBufferUpdatePoint, FlexRayBufferUpdatePointImpl>(
	    upstreamPoints, controller, std::move(payload), baseCycle, cycleRepetition, updateMode, slotID, isDynamicFrame,
	    isNetworkManagement, isKeySlot, isSyncFrame, isStartupFrame);
}

} // namespace Communication
