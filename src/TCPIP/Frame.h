#pragma once
// The Ethernet frame a simulated host sends: a concrete Frames::EthernetFrame that owns one
// copy of the bytes the embedded stack put out, so it outlives the stack buffer it was copied
// from, and carries the source and network identifiers of the sending interface. It reports
// itself as a Frames::EthernetFrame (Python sees an EthernetFrame).
//
// Bytes, source and network are fixed at construction and read from any thread; the timestamp,
// the Arbitrary value and the processing flags are relaxed atomics any holder may change. A
// new frame and every clone start with timestamp 0: the channel that carries a frame stamps it
// with its environment's time, so a simulated frame never carries wall-clock time.

#include "Frames/EthernetFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace TCPIP {

class Frame final : public Frames::EthernetFrame {
public:
	// Takes over the bytes; checks nothing (null identifiers and an empty array are kept as
	// they are). The creation time is not stored (see above).
	Frame(const std::shared_ptr<Frames::SourceIdentifier>& source, const std::shared_ptr<Frames::NetworkIdentifier>& network,
	      std::unique_ptr<uint8_t[]>& bytes, size_t size, Runtime::Timestamp creationTime) noexcept;

	// A new frame in shared ownership holding a copy of the bytes.
	static std::shared_ptr<Frame> New(const std::shared_ptr<Frames::SourceIdentifier>& source,
	                                  const std::shared_ptr<Frames::NetworkIdentifier>& network, const uint8_t* bytes,
	                                  size_t size, Runtime::Timestamp creationTime);

	// A new frame with its own copy of the bytes and the same identifiers; Arbitrary 0,
	// processing flags clear, timestamp 0.
	std::shared_ptr<Frames::NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<Frames::SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<Frames::NetworkIdentifier> GetNetwork() const override { return network; }

	// Shares ownership of the frame; std::bad_weak_ptr for a frame not held in shared ownership.
	Core::BytesView Data() const override;
	Core::BytesView PeekData() const override { return Core::BytesView(bytes.get(), size); }
	Frames::FrameType GetType() const override { return Frames::FrameType::Ethernet; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	bool IsPreemptionEnabled() const override { return false; }
	uint8_t PreemptionFlags() const override { return 0; }
	bool IsFCSAvailable() const override { return false; }
	bool IsFrameTooShort() const override { return false; }
	bool IsNoPadding() const override { return false; }

private:
	const std::shared_ptr<Frames::SourceIdentifier> source;
	const std::shared_ptr<Frames::NetworkIdentifier> network;
	const std::unique_ptr<uint8_t[]> bytes;
	const size_t size;
	Frames::AtomicArbitrary arbitrary;
	Frames::AtomicTimestamp timestamp;
};

} // namespace TCPIP
