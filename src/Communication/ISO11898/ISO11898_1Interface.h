#pragma once
// The ISO 11898-1 data-link service: the frame formats and transfer statuses of its L_Data
// primitives, and the interface through which an upper layer requests CAN frames and learns of
// received frames and finished transmissions.

#include "Core/BytesView.h"
#include "Core/Callback.h"

#include <cstdint>

namespace Communication::ISO11898 {

// Bit 0 marks a 29-bit identifier, bit 1 a CAN FD frame. Other values may be held (all bits set
// means "no format"); the predicates treat them as neither.
enum class FrameFormats : uint32_t {
	ClassicalBase = 0,
	ClassicalExtended = 1,
	FDBase = 2,
	FDExtended = 3,
};

// The outcome of one requested frame.
enum class TransferStatuses : uint32_t {
	Complete = 0,
	Not_Complete = 1,
	Aborted = 2,
};

constexpr bool FrameFormatIsCANFD(FrameFormats format) noexcept {
	return format == FrameFormats::FDBase || format == FrameFormats::FDExtended;
}
constexpr bool FrameFormatIsExtended(FrameFormats format) noexcept {
	return format == FrameFormats::ClassicalExtended || format == FrameFormats::FDExtended;
}
constexpr FrameFormats MakeFrameFormat(bool canfd, bool extended) noexcept {
	return static_cast<FrameFormats>((canfd ? 2u : 0u) | (extended ? 1u : 0u));
}

// An implementation of the L_Data service, always held in shared ownership. The DLC is the
// 4-bit code carried in the frame (9 to 15 stand for 12 to 64 bytes in CAN FD), not a count.
// Indications are raised on the thread that delivers the received frame.
class ISO11898_1Interface {
public:
	virtual ~ISO11898_1Interface() = default;

	// Ask the implementation to transmit one frame; the outcome arrives through L_Data_Confirm.
	virtual void L_Data_Request(uint32_t identifier, FrameFormats format, uint8_t dlc, Core::BytesView data) = 0;

	// Raised once for every frame the implementation receives.
	Core::Callback<void(uint32_t, FrameFormats, uint8_t, const Core::BytesView&)> L_Data_Indication;
	// Raised when the transmission of a frame has ended.
	Core::Callback<void(uint32_t, TransferStatuses)> L_Data_Confirm;
};

} // namespace Communication::ISO11898
