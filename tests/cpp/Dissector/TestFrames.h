#pragma once
// Frames for the tests: a CAN frame with settable fields and a plain frame of any type.

#include "Frames/CANFrame.h"
#include "Frames/Frame.h"

#include <memory>
#include <vector>

namespace dissectortest {

template <class Interface>
class TestFrameBase : public Interface {
public:
	std::shared_ptr<Frames::NetworkEvent> Clone() const override { return nullptr; }
	Runtime::Timestamp Timestamp() const override { return timestamp; }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp = t; }
	std::shared_ptr<Frames::SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<Frames::NetworkIdentifier> GetNetwork() const override { return nullptr; }
	Core::BytesView Data() const override { return data; }
	Frames::FrameType GetType() const override { return type; }
	void SetArbitrary(uint16_t) override {}
	uint16_t Arbitrary() const override { return 0; }

	Core::BytesView data;
	Frames::FrameType type;
	Runtime::Timestamp timestamp;
};

class TestFrame final : public TestFrameBase<Frames::Frame> {};

class TestCANFrame final : public TestFrameBase<Frames::CANFrame> {
public:
	uint32_t ArbID() const override { return id; }
	uint8_t DLC() const override { return dlc; }
	bool IsRemote() const override { return remote; }
	bool IsExtended() const override { return extended; }
	bool IsCANFD() const override { return fd; }
	bool BaudrateSwitch() const override { return brs; }

	uint32_t id = 0;
	uint8_t dlc = 0;
	bool remote = false, extended = false, fd = false, brs = false;
};

inline std::shared_ptr<TestCANFrame> CANFrame(uint32_t id, std::vector<uint8_t> bytes, bool fd = false,
                                              bool extended = false, bool brs = false, uint8_t dlc = 0) {
	auto frame = std::make_shared<TestCANFrame>();
	frame->type = Frames::FrameType::CAN;
	frame->dlc = dlc ? dlc : static_cast<uint8_t>(bytes.size());
	frame->data = Core::BytesView::Owning(std::move(bytes));
	frame->id = id;
	frame->fd = fd;
	frame->extended = extended;
	frame->brs = brs;
	return frame;
}

inline std::shared_ptr<TestFrame> PlainFrame(Frames::FrameType type, std::vector<uint8_t> bytes) {
	auto frame = std::make_shared<TestFrame>();
	frame->type = type;
	frame->data = Core::BytesView::Owning(std::move(bytes));
	return frame;
}

} // namespace dissectortest
