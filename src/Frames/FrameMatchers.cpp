#include "Frames/CANFrame.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/EthernetFrameBuilder/Base.h"
#include "Frames/Predicate.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Frames {

namespace {

// True when (pattern XOR frame) AND mask is zero over the first n bytes.
bool MaskedEqual(const uint8_t* pattern, const uint8_t* frame, const uint8_t* mask, std::size_t n) noexcept {
	std::size_t i = 0;
	uint64_t difference = 0;
	for (; i + 8 <= n; i += 8) {
		uint64_t p, f, m;
		std::memcpy(&p, pattern + i, 8);
		std::memcpy(&f, frame + i, 8);
		std::memcpy(&m, mask + i, 8);
		difference |= (p ^ f) & m;
	}
	for (; i < n; ++i)
		difference |= static_cast<uint64_t>((pattern[i] ^ frame[i]) & mask[i]);
	return difference == 0;
}

// A padded copy of a CAN builder's pattern; only read once made.
struct CANPattern {
	uint32_t arbID = 0;
	uint32_t arbIDMask = 0;
	uint8_t dlc = 0;
	uint8_t dlcMask = 0;
	bool isCANFD = false;
	bool canFDMask = false;
	bool isExtended = false;
	bool extendedMask = false;
	bool isRemote = false;
	bool remoteMask = false;
	bool maskEmpty = true;
	// The data and mask bytes up to the last non-zero mask byte.
	std::vector<uint8_t> data;
	std::vector<uint8_t> mask;

	bool operator()(const std::shared_ptr<NetworkEvent>& event) const {
		const Frame* frame = InterfaceCast<Frame>(event.get());
		if (!frame || frame->GetType().GetEnum() != FrameType::CAN)
			return false;
		const CANFrame* can = InterfaceCast<CANFrame>(frame);
		if (!can)
			return false; // claims CAN but has no CAN fields to compare
		if (arbIDMask && ((arbID ^ can->ArbID()) & arbIDMask))
			return false;
		if (canFDMask && isCANFD != can->IsCANFD())
			return false;
		if (dlcMask && ((dlc ^ can->DLC()) & dlcMask))
			return false;
		if (extendedMask && isExtended != can->IsExtended())
			return false;
		if (remoteMask && isRemote != can->IsRemote())
			return false;
		if (maskEmpty || mask.empty())
			return true;
		const Core::BytesView bytes = can->Data();
		if (bytes.size() < mask.size())
			return false; // too short for the bytes the pattern cares about
		return MaskedEqual(data.data(), bytes.data(), mask.data(), mask.size());
	}
};

struct EthernetPattern {
	std::vector<uint8_t> data;
	std::vector<uint8_t> mask;
	bool hasMask = false;

	bool operator()(const std::shared_ptr<NetworkEvent>& event) const {
		const Frame* frame = InterfaceCast<Frame>(event.get());
		if (!frame || frame->GetType().GetEnum() != FrameType::Ethernet)
			return false;
		const Core::BytesView bytes = frame->Data();
		if (bytes.size() < data.size())
			return false;
		if (!hasMask)
			return data.empty() || std::memcmp(bytes.data(), data.data(), data.size()) == 0;
		return MaskedEqual(data.data(), bytes.data(), mask.data(), std::min(data.size(), mask.size()));
	}
};

} // namespace

std::shared_ptr<Predicate> CANFrameMatcher(const CANFrameBuilder& builder) {
	CANFrameBuilder copy(builder);
	CANPattern pattern;
	pattern.arbID = copy.ArbID();
	pattern.arbIDMask = copy.ArbIDMask();
	pattern.dlc = copy.DLC();
	pattern.dlcMask = copy.DLCMask();
	pattern.isCANFD = copy.IsCANFD();
	pattern.canFDMask = copy.CANFDMask();
	pattern.isExtended = copy.IsExtended();
	pattern.extendedMask = copy.ExtendedMask();
	pattern.isRemote = copy.IsRemote();
	pattern.remoteMask = copy.RemoteMask();
	const Core::BytesView mask = copy.Mask();
	const Core::BytesView data = copy.Data();
	pattern.maskEmpty = mask.empty();
	std::size_t relevant = mask.size();
	while (relevant > 0 && mask[relevant - 1] == 0)
		--relevant;
	pattern.mask.assign(mask.begin(), mask.begin() + relevant);
	pattern.data.assign(relevant, 0x00);
	std::copy_n(data.begin(), std::min(relevant, data.size()), pattern.data.begin());
	return std::make_shared<Predicate>(Predicate::FunctionType(std::move(pattern)));
}

std::shared_ptr<Predicate> EthernetFrameMatcher(const Core::BytesView& data, const std::optional<Core::BytesView>& mask) {
	EthernetPattern pattern;
	pattern.data = data.ToVector();
	if (mask) {
		pattern.hasMask = true;
		pattern.mask = mask->ToVector();
	}
	return std::make_shared<Predicate>(Predicate::FunctionType(std::move(pattern)));
}

std::shared_ptr<Predicate> EthernetFrameMatcher(const EthernetFrameBuilder::Base& builder) {
	const Core::BytesView mask = builder.MaskView();
	const Core::BytesView data = builder.Data();
	return EthernetFrameMatcher(data, mask);
}

} // namespace Frames
