#include "Frames/FrameBuilder.h"

#include "Frames/Identifier.h"

namespace Frames {

FrameBuilder::FrameBuilder() : timestamp(Runtime::Timestamp::Now()) {}

FrameBuilder::FrameBuilder(const FrameBuilder& other)
    : Frame(other), payload(other.payload), type(other.type), source(other.source), network(other.network),
      timestamp(other.timestamp) {}

std::shared_ptr<NetworkEvent> FrameBuilder::Clone() const {
	return std::make_shared<FrameBuilder>(*this);
}

FrameBuilder& FrameBuilder::SetType(const FrameType& value) {
	type = value;
	return *this;
}

FrameBuilder& FrameBuilder::SetSource(std::shared_ptr<SourceIdentifier> value) {
	source = std::move(value);
	return *this;
}

FrameBuilder& FrameBuilder::SetNetwork(std::shared_ptr<NetworkIdentifier> value) {
	network = std::move(value);
	return *this;
}

FrameBuilder& FrameBuilder::DataSet(std::vector<uint8_t> bytes) {
	payload = SharedBytes(std::move(bytes));
	return *this;
}

} // namespace Frames
