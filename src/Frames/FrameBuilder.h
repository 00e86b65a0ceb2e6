#pragma once

#include "Frames/Frame.h"
#include "Frames/SharedBytes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Frames {

// Represents the basis of a message frame builder: a frame of any bus type made by hand
// (Part 24.107): payload, type, source, network, timestamp (the current time when made) and
// Arbitrary. Data views keep the bytes of their moment. One thread at a time; reports Frame as
// its type (it is a plain Frame even when its type says CAN, Ethernet or FlexRay).
class FrameBuilder : public Frame {
public:
	FrameBuilder();
	// Payload, type, source, network and timestamp; Arbitrary and the processing flags start at 0.
	FrameBuilder(const FrameBuilder& other);

	const std::type_info& GetTypeInfo() const override { return typeid(Frame); }
	const void* GetMostDerived() const override { return this; }

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

	Core::BytesView Data() const override { return payload.View(); }
	FrameType GetType() const override { return type; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	FrameBuilder& SetType(const FrameType& value);
	FrameBuilder& SetSource(std::shared_ptr<SourceIdentifier> value);
	FrameBuilder& SetNetwork(std::shared_ptr<NetworkIdentifier> value);
	// The payload takes the bytes over.
	FrameBuilder& DataSet(std::vector<uint8_t> bytes);

private:
	SharedBytes payload;
	FrameType type;
	std::shared_ptr<SourceIdentifier> source;
	std::shared_ptr<NetworkIdentifier> network;
	AtomicTimestamp timestamp;
	AtomicArbitrary arbitrary;
};

} // namespace Frames
