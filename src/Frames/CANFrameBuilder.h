#pragma once

#include "Frames/CANFrame.h"
#include "Frames/SharedBytes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Frames {

// Represents CAN frame construction support functionality: a mutable CAN or CAN FD frame that
// doubles as a match pattern (Part 24.104). Every header field has a mask of its own and the
// payload a mask byte per data byte; a mask of 0 lets every value match. Data and Mask pad the
// payload (and its mask) to the length the DLC implies and hand out views that keep the bytes
// of their moment (copy-on-write storage). A plain value class: copyable, no locks, one thread
// at a time (Data and Mask modify the builder); reports CANFrame as its type.
class CANFrameBuilder : public CANFrame {
public:
	// The largest payload index Byte accepts; beyond it Byte throws std::length_error.
	static constexpr std::size_t MaxPayloadIndex = (std::size_t{1} << 20) - 1;

	CANFrameBuilder() = default;
	// Carries every field and both byte vectors; Arbitrary and the processing flags start at 0.
	CANFrameBuilder(const CANFrameBuilder& other);
	CANFrameBuilder& operator=(const CANFrameBuilder& other);

	const std::type_info& GetTypeInfo() const override { return typeid(CANFrame); }
	const void* GetMostDerived() const override { return this; }

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return nullptr; }

	// The payload, padded with 0x00 to PaddedLength (the padding stays).
	Core::BytesView Data() const override;
	FrameType GetType() const override { return FrameType::CAN; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	uint32_t ArbID() const override { return arbID; }
	uint8_t DLC() const override { return dlc; }
	bool IsRemote() const override { return isRemote; }
	bool IsExtended() const override { return isExtended; }
	bool IsCANFD() const override { return isCANFD; }
	bool BaudrateSwitch() const override { return baudrateSwitch; }

	CANFrameBuilder& ArbIDSet(uint32_t set, uint32_t mask = 0xFFFFFFFF);
	CANFrameBuilder& DLCSet(uint8_t set, uint8_t mask = 0xFF);
	CANFrameBuilder& RemoteSet(bool set, bool mask = true);
	CANFrameBuilder& ExtendedSet(bool set, bool mask = true);
	CANFrameBuilder& CANFDSet(bool set, bool mask = true);
	CANFrameBuilder& BaudrateSwitchSet(bool set, bool mask = true);
	// Sets one payload byte and its mask byte, growing payload and mask with 0x00 as needed. An
	// index above MaxPayloadIndex throws std::length_error and writes nothing.
	CANFrameBuilder& Byte(std::size_t index, uint8_t value, uint8_t mask = 0xFF);
	// Automatically set the DLC given the currently set Data. The IsCANFD flag enables the upper
	// DLC values; a payload too long for the frame kind throws std::runtime_error.
	CANFrameBuilder& DLCAutosetFromDataSizeAndCANFDFlag();

	// The payload becomes the bytes (copied, or taken over) and its mask that many 0xFF.
	void DataSet(const Core::BytesView& bytes);
	void DataSet(std::vector<uint8_t> bytes);

	// The payload mask, padded with 0x00 to PaddedLength of the current payload length.
	Core::BytesView Mask() const;
	uint32_t ArbIDMask() const { return arbIDMask; }
	uint8_t DLCMask() const { return dlcMask; }
	bool RemoteMask() const { return remoteMask; }
	bool ExtendedMask() const { return extendedMask; }
	bool CANFDMask() const { return canFDMask; }
	bool BaudrateSwitchMask() const { return baudrateSwitchMask; }

	// The length Data pads to for a payload of n bytes: with IsCANFD and n <= 64,
	// CAN_DLCToDL(max(CAN_DLToDLC(n, true), DLC), true) (throws for a DLC above 15); otherwise
	// max(min(DLC, 8), n).
	std::size_t PaddedLength(std::size_t n) const;

	// Convert a given CAN DLC nibble to a CAN data length. Without fd only 0 to 8 are accepted;
	// anything else throws std::runtime_error "Invalid CAN DLC " + dlc.
	static uint8_t CAN_DLCToDL(uint8_t dlc, bool fd);
	// Convert a given CAN data length to a CAN DLC nibble (the smallest DLC whose length covers
	// it). Without fd only 0 to 8 are accepted; anything else, or beyond 64, throws
	// std::runtime_error "Invalid CAN Data Length " + length.
	static uint8_t CAN_DLToDLC(uint64_t dataLength, bool fd);

private:
	mutable SharedBytes payload;
	mutable SharedBytes mask;
	uint32_t arbID = 0;
	uint32_t arbIDMask = 0;
	AtomicArbitrary arbitrary;
	uint8_t dlc = 0;
	uint8_t dlcMask = 0;
	bool isRemote = false;
	bool remoteMask = false;
	bool isExtended = false;
	bool extendedMask = false;
	bool isCANFD = false;
	bool canFDMask = false;
	bool baudrateSwitch = false;
	bool baudrateSwitchMask = false;
	AtomicTimestamp timestamp;
};

} // namespace Frames
