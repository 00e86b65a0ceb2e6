#pragma once
// Frames over the device library's message objects: a device CAN, Ethernet or FlexRay message
// stands wherever a frame of its bus is expected, without being copied.

#include "Frames/CANFrame.h"
#include "Frames/EthernetFrame.h"
#include "Frames/FlexRayFrame.h"
#include "brelto/Message.h"

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>

namespace Frames {

// The frame type of a device network type code: 2, 7 and 8 CAN; 3 LIN; 4 FlexRay; 5 MOST; 6 and
// 14 Ethernet; 9 ISO9141; 10 I2C; 11 A2B; 12 SPI; 13 MDIO; every other code Unknown.
FrameType FrameTypeFromNetworkType(uint8_t networkType) noexcept;
inline FrameType FrameTypeFromNetworkType(brelto::Network::Type networkType) noexcept {
	return FrameTypeFromNetworkType(static_cast<uint8_t>(networkType));
}

// Throws std::runtime_error "Invalid cast to MESSAGETYPE : " + the run-time type name of the
// message (less a leading '*'), or + "no message" without one.
[[noreturn]] void ThrowInvalidMessageCast(const brelto::Message* message);

// A frame of the bus interface FRAME over a shared device message of class MESSAGETYPE. Every
// property reads the message; only the timestamp and Arbitrary (the message's `description`)
// are written, into the message itself, so every holder of the message sees them (relaxed
// atomic accesses: any thread may read and write them). Clone copies the message deeply. Data
// shares ownership of the message, so a view outlives the frame. Reports the bus interface as
// its type (consumers and Python see a plain frame of its bus).
template <typename FRAME, typename DERIVED, typename MESSAGETYPE>
class breltoFrameBase : public FRAME {
public:
	// Narrows the message to MESSAGETYPE; a message of another class, or none, throws
	// (ThrowInvalidMessageCast). Source and network are kept as given, empty or not.
	static std::shared_ptr<DERIVED> New(const std::shared_ptr<brelto::Message>& message,
	                                    std::shared_ptr<SourceIdentifier> source,
	                                    std::shared_ptr<NetworkIdentifier> network) {
		auto narrowed = std::dynamic_pointer_cast<MESSAGETYPE>(message);
		if (!narrowed)
			ThrowInvalidMessageCast(message.get());
		return std::make_shared<DERIVED>(std::move(narrowed), std::move(source), std::move(network));
	}

	breltoFrameBase(std::shared_ptr<MESSAGETYPE> message, std::shared_ptr<SourceIdentifier> source,
	                std::shared_ptr<NetworkIdentifier> network) noexcept
	    : message(std::move(message)), source(std::move(source)), network(std::move(network)) {}

	const std::type_info& GetTypeInfo() const override { return typeid(FRAME); }
	const void* GetMostDerived() const override { return this; }

	std::shared_ptr<NetworkEvent> Clone() const override {
		return std::make_shared<DERIVED>(std::make_shared<MESSAGETYPE>(*message), source, network);
	}
	Runtime::Timestamp Timestamp() const override {
		return Runtime::Timestamp(
		    std::chrono::nanoseconds(static_cast<int64_t>(TimestampRef().load(std::memory_order_relaxed))));
	}
	void SetTimestamp(Runtime::Timestamp timestamp) override {
		TimestampRef().store(static_cast<uint64_t>(timestamp.NanosSince1Jan2007().count()), std::memory_order_relaxed);
	}
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

	Core::BytesView Data() const override {
		return Core::BytesView(std::shared_ptr<const void>(message, message->data.data()), message->data.data(),
		                       message->data.size());
	}
	Core::BytesView PeekData() const override { return Core::BytesView(message->data.data(), message->data.size()); }
	FrameType GetType() const override { return FrameTypeFromNetworkType(message->network.type); }
	void SetArbitrary(uint16_t value) override { DescriptionRef().store(value, std::memory_order_relaxed); }
	uint16_t Arbitrary() const override { return DescriptionRef().load(std::memory_order_relaxed); }

	// The wrapped message, shared.
	const std::shared_ptr<MESSAGETYPE>& Message() const noexcept { return message; }

protected:
	const std::shared_ptr<MESSAGETYPE> message;

private:
	std::atomic_ref<uint64_t> TimestampRef() const noexcept { return std::atomic_ref<uint64_t>(message->timestamp); }
	std::atomic_ref<uint16_t> DescriptionRef() const noexcept { return std::atomic_ref<uint16_t>(message->description); }

	const std::shared_ptr<SourceIdentifier> source;
	const std::shared_ptr<NetworkIdentifier> network;
};

class breltoCANFrame final : public breltoFrameBase<CANFrame, breltoCANFrame, brelto::CANMessage> {
public:
	using breltoFrameBase::breltoFrameBase;

	uint32_t ArbID() const override { return message->arbID; }
	uint8_t DLC() const override { return message->wireDLC; }
	bool IsRemote() const override { return message->isRemote; }
	bool IsExtended() const override { return message->isExtended; }
	bool IsCANFD() const override { return message->isCANFD; }
	bool BaudrateSwitch() const override { return message->baudrateSwitch; }
};

class breltoEthernetFrame final : public breltoFrameBase<EthernetFrame, breltoEthernetFrame, brelto::EthernetMessage> {
public:
	using breltoFrameBase::breltoFrameBase;

	bool IsPreemptionEnabled() const override { return message->preemptionFlags.has_value(); }
	uint8_t PreemptionFlags() const override { return message->preemptionFlags.value_or(0); }
	bool IsFCSAvailable() const override { return message->fcs.has_value(); }
	bool IsFrameTooShort() const override { return message->shortFrame; }
	bool IsNoPadding() const override { return message->suppressPadding; }
};

// Symbol codes above 3 fail with "Unknown symbol", CRC status codes above 2 with "Unknown
// status". The channel is B for code 2, AB for code 3 (both channels), A for every other code.
class breltoFlexRayFrame final : public breltoFrameBase<FlexRayFrame, breltoFlexRayFrame, brelto::FlexRayMessage> {
public:
	using breltoFrameBase::breltoFrameBase;

	uint8_t GetCycle() const override { return message->cycle; }
	uint16_t GetSlotID() const override { return message->slotid; }
	double GetTSSLen() const override { return message->tssLength; }
	double GetFrameLen() const override { return message->frameLength; }
	FlexRaySymbol GetSymbol() const override;
	FlexRayCRCStatus GetHeaderCRCStatus() const override { return CRCStatusOf(message->headerCRCStatus); }
	uint16_t GetHeaderCRC() const override { return message->headerCRC; }
	FlexRayCRCStatus GetCRCStatus() const override { return CRCStatusOf(message->crcStatus); }
	uint32_t GetFrameCRC() const override { return message->frameCRC; }
	FlexRayChannel GetChannel() const override;
	bool GetIsNullFrame() const override { return message->nullFrame; }
	bool GetReservedBit() const override { return message->reservedBit; }
	bool GetPayloadPreamble() const override { return message->payloadPreamble; }
	bool GetIsSyncFrame() const override { return message->sync; }
	bool GetIsStartupFrame() const override { return message->startup; }
	bool GetIsDynamicFrame() const override { return message->dynamic; }

private:
	static FlexRayCRCStatus CRCStatusOf(brelto::FlexRayMessage::CRCStatus status);
};

} // namespace Frames
