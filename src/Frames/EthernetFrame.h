#pragma once

#include "Frames/Frame.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace Frames {

class SourceIdentifier;
class NetworkIdentifier;

// Represents an Ethernet message frame. Data holds the whole frame from the destination MAC
// address on (no preamble; the FCS only where IsFCSAvailable says so).
class EthernetFrame : public Frame {
public:
	static constexpr uint16_t InterfaceBit = EthernetFrameBit;

	const std::type_info& GetTypeInfo() const override { return typeid(EthernetFrame); }
	const void* GetMostDerived() const override { return this; }

	// The frame was sent with frame preemption.
	virtual bool IsPreemptionEnabled() const = 0;
	// The preemption flags reported with the frame; 0 when preemption is not enabled.
	virtual uint8_t PreemptionFlags() const = 0;
	// The frame check sequence was captured with the frame.
	virtual bool IsFCSAvailable() const = 0;
	// The frame was shorter than the Ethernet minimum.
	virtual bool IsFrameTooShort() const = 0;
	// The frame was captured without padding.
	virtual bool IsNoPadding() const = 0;

	// A new BasicEthernetFrame in shared ownership holding the five arguments (the view shares
	// the caller's bytes, the identifiers are shared), with cleared processing flags.
	static std::shared_ptr<EthernetFrame> New(Core::BytesView data, Runtime::Timestamp timestamp,
	                                          std::shared_ptr<SourceIdentifier> source,
	                                          std::shared_ptr<NetworkIdentifier> network, uint16_t arbitrary);

protected:
	EthernetFrame() noexcept { AddInterface(EthernetFrameBit); }
	EthernetFrame(const EthernetFrame& other) noexcept : Frame(other) { AddInterface(EthernetFrameBit); }
	EthernetFrame& operator=(const EthernetFrame&) noexcept { return *this; }
};

// The plain Ethernet frame that EthernetFrame::New makes: bytes, timestamp, source, network and
// Arbitrary as given; no preemption, no FCS, not too short, padding present. Clones share the
// bytes. Reports EthernetFrame as its type.
class BasicEthernetFrame final : public EthernetFrame {
public:
	BasicEthernetFrame(Core::BytesView data, Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
	                   std::shared_ptr<NetworkIdentifier> network, uint16_t arbitrary) noexcept
	    : data(std::move(data)), timestamp(timestamp), source(std::move(source)), network(std::move(network)),
	      arbitrary(arbitrary) {}

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

	Core::BytesView Data() const override { return data; }
	FrameType GetType() const override { return FrameType::Ethernet; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	bool IsPreemptionEnabled() const override { return false; }
	uint8_t PreemptionFlags() const override { return 0; }
	bool IsFCSAvailable() const override { return false; }
	bool IsFrameTooShort() const override { return false; }
	bool IsNoPadding() const override { return false; }

private:
	const Core::BytesView data;
	AtomicTimestamp timestamp;
	const std::shared_ptr<SourceIdentifier> source;
	const std::shared_ptr<NetworkIdentifier> network;
	AtomicArbitrary arbitrary;
};

} // namespace Frames
