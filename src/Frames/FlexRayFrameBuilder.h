#pragma once

#include "Frames/FlexRayFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Frames {

// A mutable FlexRay frame (Part 24.106): every property of FlexRayFrame as a plain field with a
// chaining setter, plus the payload. It computes and checks nothing: CRCs, lengths and status
// fields read back exactly what was set. Data returns a view owning a fresh copy. No masks, no
// matching. One thread at a time; reports FlexRayFrame as its type.
class FlexRayFrameBuilder : public FlexRayFrame {
public:
	FlexRayFrameBuilder() = default;
	// Carries payload, lengths, FrameCRC, SlotID, Cycle, the flags, Symbol, Channel and both CRC
	// statuses; HeaderCRC, Arbitrary, the timestamp and the processing flags start at 0.
	FlexRayFrameBuilder(const FlexRayFrameBuilder& other);

	const std::type_info& GetTypeInfo() const override { return typeid(FlexRayFrame); }
	const void* GetMostDerived() const override { return this; }

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return nullptr; }

	Core::BytesView Data() const override { return Core::BytesView::Copy(payload.data(), payload.size()); }
	FrameType GetType() const override { return FrameType::FlexRay; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	uint8_t GetCycle() const override { return cycle; }
	uint16_t GetSlotID() const override { return slotID; }
	double GetTSSLen() const override { return tssLen; }
	double GetFrameLen() const override { return frameLen; }
	FlexRaySymbol GetSymbol() const override { return symbol; }
	FlexRayCRCStatus GetHeaderCRCStatus() const override { return headerCRCStatus; }
	uint16_t GetHeaderCRC() const override { return headerCRC; }
	FlexRayCRCStatus GetCRCStatus() const override { return crcStatus; }
	uint32_t GetFrameCRC() const override { return frameCRC; }
	FlexRayChannel GetChannel() const override { return channel; }
	bool GetIsNullFrame() const override { return isNullFrame; }
	bool GetReservedBit() const override { return reservedBit; }
	bool GetPayloadPreamble() const override { return payloadPreamble; }
	bool GetIsSyncFrame() const override { return isSyncFrame; }
	bool GetIsStartupFrame() const override { return isStartupFrame; }
	bool GetIsDynamicFrame() const override { return isDynamicFrame; }

	FlexRayFrameBuilder& SetCycle(uint8_t value) { return Set(cycle, value); }
	FlexRayFrameBuilder& SetSlotID(uint16_t value) { return Set(slotID, value); }
	FlexRayFrameBuilder& SetTSSLen(double value) { return Set(tssLen, value); }
	FlexRayFrameBuilder& SetFrameLen(double value) { return Set(frameLen, value); }
	FlexRayFrameBuilder& SetSymbol(FlexRaySymbol value) { return Set(symbol, value); }
	FlexRayFrameBuilder& SetHeaderCRCStatus(FlexRayCRCStatus value) { return Set(headerCRCStatus, value); }
	FlexRayFrameBuilder& SetHeaderCRC(uint16_t value) { return Set(headerCRC, value); }
	FlexRayFrameBuilder& SetCRCStatus(FlexRayCRCStatus value) { return Set(crcStatus, value); }
	FlexRayFrameBuilder& SetFrameCRC(uint32_t value) { return Set(frameCRC, value); }
	FlexRayFrameBuilder& SetChannel(FlexRayChannel value) { return Set(channel, value); }
	FlexRayFrameBuilder& SetIsNullFrame(bool value) { return Set(isNullFrame, value); }
	FlexRayFrameBuilder& SetReservedBit(bool value) { return Set(reservedBit, value); }
	FlexRayFrameBuilder& SetPayloadPreamble(bool value) { return Set(payloadPreamble, value); }
	FlexRayFrameBuilder& SetIsSyncFrame(bool value) { return Set(isSyncFrame, value); }
	FlexRayFrameBuilder& SetIsStartupFrame(bool value) { return Set(isStartupFrame, value); }
	FlexRayFrameBuilder& SetIsDynamicFrame(bool value) { return Set(isDynamicFrame, value); }

	// Replaces the payload (the vector taken over, the view copied).
	void DataSet(std::vector<uint8_t> bytes) { payload = std::move(bytes); }
	void DataSet(const Core::BytesView& bytes) { payload = bytes.ToVector(); }

private:
	template <typename T>
	FlexRayFrameBuilder& Set(T& field, T value) {
		field = value;
		return *this;
	}

	std::vector<uint8_t> payload;
	double tssLen = 0.0;
	double frameLen = 0.0;
	uint32_t frameCRC = 0;
	uint16_t slotID = 0;
	uint16_t headerCRC = 0;
	AtomicArbitrary arbitrary;
	uint8_t cycle = 0;
	bool isNullFrame = false;
	bool reservedBit = false;
	bool payloadPreamble = false;
	bool isSyncFrame = false;
	bool isStartupFrame = false;
	bool isDynamicFrame = false;
	FlexRaySymbol symbol = FlexRaySymbol::NONE;
	FlexRayChannel channel = FlexRayChannel::A;
	FlexRayCRCStatus headerCRCStatus = FlexRayCRCStatus::OK;
	FlexRayCRCStatus crcStatus = FlexRayCRCStatus::OK;
	AtomicTimestamp timestamp;
};

} // namespace Frames
