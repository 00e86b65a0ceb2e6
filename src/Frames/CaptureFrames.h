#pragma once
// Frames made by the capture-file readers.

#include "Frames/CaptureInput.h"
#include "Frames/EthernetFrame.h"

#include <memory>

namespace Frames {

// A BasicEthernetFrame of the next `length` bytes of the input (checked against the file size
// before anything is allocated), with Arbitrary 0.
inline std::shared_ptr<NetworkEvent> ReadEthernetFrame(CaptureInput& input, uint32_t length, Runtime::Timestamp timestamp,
                                                       const std::shared_ptr<SourceIdentifier>& source,
                                                       const std::shared_ptr<NetworkIdentifier>& network) {
	input.Require(length);
	auto bytes = std::make_shared_for_overwrite<uint8_t[]>(length);
	input.ReadInto(bytes.get(), length);
	const uint8_t* data = bytes.get();
	return std::make_shared<BasicEthernetFrame>(Core::BytesView(std::move(bytes), data, length), timestamp, source, network, 0);
}

} // namespace Frames
