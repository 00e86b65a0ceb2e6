#include "Frames/CANFrameBuilder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Frames {

CANFrameBuilder::CANFrameBuilder(const CANFrameBuilder& other)
    : CANFrame(other), payload(other.payload), mask(other.mask), arbID(other.arbID), arbIDMask(other.arbIDMask),
      dlc(other.dlc), dlcMask(other.dlcMask), isRemote(other.isRemote), remoteMask(other.remoteMask),
      isExtended(other.isExtended), extendedMask(other.extendedMask), isCANFD(other.isCANFD), canFDMask(other.canFDMask),
      baudrateSwitch(other.baudrateSwitch), baudrateSwitchMask(other.baudrateSwitchMask), timestamp(other.timestamp) {}

CANFrameBuilder& CANFrameBuilder::operator=(const CANFrameBuilder& other) {
	if (this == &other)
		return *this;
	payload = other.payload;
	mask = other.mask;
	arbID = other.arbID;
	arbIDMask = other.arbIDMask;
	dlc = other.dlc;
	dlcMask = other.dlcMask;
	isRemote = other.isRemote;
	remoteMask = other.remoteMask;
	isExtended = other.isExtended;
	extendedMask = other.extendedMask;
	isCANFD = other.isCANFD;
	canFDMask = other.canFDMask;
	baudrateSwitch = other.baudrateSwitch;
	baudrateSwitchMask = other.baudrateSwitchMask;
	timestamp = other.timestamp;
	arbitrary.Store(0);
	SetProcessingFlags(Runtime::ProcessingFlags::NONE, static_cast<Runtime::ProcessingFlags>(0xFF));
	return *this;
}

std::shared_ptr<NetworkEvent> CANFrameBuilder::Clone() const {
	return std::make_shared<CANFrameBuilder>(*this);
}

uint8_t CANFrameBuilder::CAN_DLCToDL(uint8_t dlc, bool fd) {
	static constexpr uint8_t fdLengths[] = {12, 16, 20, 24, 32, 48, 64};
	if (dlc <= 8)
		return dlc;
	if (fd && dlc <= 15)
		return fdLengths[dlc - 9];
	throw std::runtime_error("Invalid CAN DLC " + std::to_string(dlc));
}

uint8_t CANFrameBuilder::CAN_DLToDLC(uint64_t dataLength, bool fd) {
	if (dataLength <= 8)
		return static_cast<uint8_t>(dataLength);
	if (fd && dataLength <= 64) {
		static constexpr uint8_t fdLengths[] = {12, 16, 20, 24, 32, 48, 64};
		uint8_t code = 9;
		for (uint8_t length : fdLengths) {
			if (dataLength <= length)
				return code;
			++code;
		}
	}
	throw std::runtime_error("Invalid CAN Data Length " + std::to_string(dataLength));
}

std::size_t CANFrameBuilder::PaddedLength(std::size_t n) const {
	if (IsCANFD() && n <= 64)
		return CAN_DLCToDL(std::max(CAN_DLToDLC(n, true), dlc), true);
	return std::max<std::size_t>(std::min<std::size_t>(dlc, 8), n);
}

Core::BytesView CANFrameBuilder::Data() const {
	const std::size_t padded = PaddedLength(payload.size());
	if (payload.size() < padded)
		payload.Write().resize(padded, 0x00);
	return payload.View();
}

Core::BytesView CANFrameBuilder::Mask() const {
	const std::size_t padded = PaddedLength(payload.size());
	if (mask.size() < padded)
		mask.Write().resize(padded, 0x00);
	return mask.View();
}

CANFrameBuilder& CANFrameBuilder::ArbIDSet(uint32_t set, uint32_t m) {
	arbID = set;
	arbIDMask = m;
	return *this;
}

CANFrameBuilder& CANFrameBuilder::DLCSet(uint8_t set, uint8_t m) {
	dlc = set;
	dlcMask = m;
	return *this;
}

CANFrameBuilder& CANFrameBuilder::RemoteSet(bool set, bool m) {
	isRemote = set;
	remoteMask = m;
	return *this;
}

CANFrameBuilder& CANFrameBuilder::ExtendedSet(bool set, bool m) {
	isExtended = set;
	extendedMask = m;
	return *this;
}

CANFrameBuilder& CANFrameBuilder::CANFDSet(bool set, bool m) {
	isCANFD = set;
	canFDMask = m;
	return *this;
}

CANFrameBuilder& CANFrameBuilder::BaudrateSwitchSet(bool set, bool m) {
	baudrateSwitch = set;
	baudrateSwitchMask = m;
	return *this;
}

CANFrameBuilder& CANFrameBuilder::Byte(std::size_t index, uint8_t value, uint8_t m) {
	if (index > MaxPayloadIndex)
		throw std::length_error("CAN frame builder: payload index " + std::to_string(index) +
		                        " is beyond the largest payload (" + std::to_string(MaxPayloadIndex + 1) + " bytes)");
	if (index >= payload.size()) {
		payload.Write().resize(index + 1, 0x00);
		mask.Write().resize(index + 1, 0x00);
	} else if (mask.size() < payload.size()) {
		mask.Write().resize(payload.size(), 0x00);
	}
	payload.Write()[index] = value;
	mask.Write()[index] = m;
	return *this;
}

CANFrameBuilder& CANFrameBuilder::DLCAutosetFromDataSizeAndCANFDFlag() {
	const bool fd = IsCANFD();
	const uint8_t code = CAN_DLToDLC(Data().size(), fd);
	dlc = code;
	dlcMask = 0xFF;
	return *this;
}

void CANFrameBuilder::DataSet(const Core::BytesView& bytes) {
	DataSet(bytes.ToVector());
}

void CANFrameBuilder::DataSet(std::vector<uint8_t> bytes) {
	const std::size_t n = bytes.size();
	payload = SharedBytes(std::move(bytes));
	mask = SharedBytes(std::vector<uint8_t>(n, 0xFF));
}

} // namespace Frames
