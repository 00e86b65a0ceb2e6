#pragma once
// Frames made by the capture-file readers.

#include "Frames/CaptureInput.h"
#include "Frames/EthernetFrame.h"

#include <memory>

namespace Frames {

// A captured Ethernet frame that carries its bytes in its own allocation (one allocation per
// frame: the reader's hot path). Data shares ownership of the frame itself; clones are
// BasicEthernetFrames over the same bytes. Reports EthernetFrame as its type; otherwise as
// BasicEthernetFrame (no preemption, no FCS, Arbitrary 0 when read).
class CapturedEthernetFrame final : public EthernetFrame {
public:
	// The next `length` bytes of the input (checked against the file size first) as a frame.
	static std::shared_ptr<NetworkEvent> Read(CaptureInput& input, uint32_t length, Runtime::Timestamp timestamp,
	                                          const std::shared_ptr<SourceIdentifier>& source,
	                                          const std::shared_ptr<NetworkIdentifier>& network);

	// Use Read; public for the allocator only. `bytes` names the storage allocated behind the
	// frame, read when the frame is constructed.
	CapturedEthernetFrame(uint8_t* const& bytes, uint32_t length, Runtime::Timestamp timestamp,
	                      const std::shared_ptr<SourceIdentifier>& source, const std::shared_ptr<NetworkIdentifier>& network) noexcept
	    : bytes(bytes), length(length), timestamp(timestamp), source(source), network(network) {}

	const std::type_info& GetTypeInfo() const override { return typeid(EthernetFrame); }
	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

	Core::BytesView Data() const override { return Core::BytesView(shared_from_this(), bytes, length); }
	Core::BytesView PeekData() const override { return Core::BytesView(bytes, length); }
	FrameType GetType() const override { return FrameType::Ethernet; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	bool IsPreemptionEnabled() const override { return false; }
	uint8_t PreemptionFlags() const override { return 0; }
	bool IsFCSAvailable() const override { return false; }
	bool IsFrameTooShort() const override { return false; }
	bool IsNoPadding() const override { return false; }

	uint8_t* Bytes() const noexcept { return bytes; }

private:
	uint8_t* const bytes;
	const uint32_t length;
	AtomicTimestamp timestamp;
	const std::shared_ptr<SourceIdentifier> source;
	const std::shared_ptr<NetworkIdentifier> network;
	AtomicArbitrary arbitrary;
};

} // namespace Frames
