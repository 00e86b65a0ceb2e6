#pragma once

#include "Core/BytesView.h"
#include "Frames/CANFrame.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace Frames {

// The plain value CAN frame (CAN and CAN FD): every property is a stored field, nothing is
// derived from a wire image or checked against the others (a DLC of 15 over 8 bytes stays so).
// Clones share the bytes and the identifiers. Reports CANFrame as its type. Published frames are
// read from any thread; timestamp and Arbitrary may be written from any thread.
class BasicCANFrame final : public CANFrame {
public:
	enum Flags : uint8_t { Remote = 1u << 0, Extended = 1u << 1, CANFD = 1u << 2, BaudrateSwitchFlag = 1u << 3 };

	BasicCANFrame(Core::BytesView data, Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
	              std::shared_ptr<NetworkIdentifier> network, uint32_t arbID, uint16_t arbitrary, uint8_t dlc,
	              uint8_t flags) noexcept
	    : data(std::move(data)), timestamp(timestamp), source(std::move(source)), network(std::move(network)), arbID(arbID),
	      arbitrary(arbitrary), dlc(dlc), flags(static_cast<uint8_t>(flags & 0x0F)) {}

	const std::type_info& GetTypeInfo() const override { return typeid(CANFrame); }

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

	Core::BytesView Data() const override { return data; }
	Core::BytesView PeekData() const override { return Core::BytesView(data.data(), data.size()); }
	FrameType GetType() const override { return FrameType::CAN; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	uint32_t ArbID() const override { return arbID; }
	uint8_t DLC() const override { return dlc; }
	bool IsRemote() const override { return flags & Remote; }
	bool IsExtended() const override { return flags & Extended; }
	bool IsCANFD() const override { return flags & CANFD; }
	bool BaudrateSwitch() const override { return flags & BaudrateSwitchFlag; }

private:
	const Core::BytesView data;
	AtomicTimestamp timestamp;
	const std::shared_ptr<SourceIdentifier> source;
	const std::shared_ptr<NetworkIdentifier> network;
	const uint32_t arbID;
	AtomicArbitrary arbitrary;
	const uint8_t dlc;
	const uint8_t flags;
};

} // namespace Frames
