#include "TCPIP/Frame.h"

#include <cstring>
#include <utility>

namespace TCPIP {

Frame::Frame(const std::shared_ptr<Frames::SourceIdentifier>& source,
             const std::shared_ptr<Frames::NetworkIdentifier>& network, std::unique_ptr<uint8_t[]>& bytes, size_t size,
             Runtime::Timestamp) noexcept
    : source(source), network(network), bytes(std::move(bytes)), size(size) {}

std::shared_ptr<Frame> Frame::New(const std::shared_ptr<Frames::SourceIdentifier>& source,
                                  const std::shared_ptr<Frames::NetworkIdentifier>& network, const uint8_t* bytes,
                                  size_t size, Runtime::Timestamp creationTime) {
	auto copy = std::make_unique_for_overwrite<uint8_t[]>(size);
	if (size != 0)
		std::memcpy(copy.get(), bytes, size);
	return std::make_shared<Frame>(source, network, copy, size, creationTime);
}

std::shared_ptr<Frames::NetworkEvent> Frame::Clone() const {
	return New(source, network, bytes.get(), size, Runtime::Timestamp{});
}

Core::BytesView Frame::Data() const {
	return Core::BytesView(std::shared_ptr<const void>(shared_from_this()), bytes.get(), size);
}

} // namespace TCPIP
