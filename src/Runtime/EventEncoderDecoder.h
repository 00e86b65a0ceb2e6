#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Runtime {

class EventPhysicalValueContainer;

// Something that knows a payload layout and turns payloads into physical values and back, for a
// caller that does not know the layout (a SOME/IP event hands its payloads to one). The
// signal-based I-PDU (Communication::ISignalIPDU) implements it. Implementations say which
// threads may call them.
class EventEncoderDecoder {
public:
	virtual ~EventEncoderDecoder() = default;

	// The length of the payload layout in bytes.
	virtual std::size_t PDULength() const = 0;
	// The values the payload carries; null when nothing was decoded.
	virtual std::shared_ptr<EventPhysicalValueContainer> EventDecode(const std::vector<uint8_t>& data) = 0;
	// The payload carrying the values; nothing when they are not encoded (also for a null
	// container or one of a kind the implementation does not know).
	virtual std::optional<std::vector<uint8_t>> EventEncode(std::shared_ptr<EventPhysicalValueContainer> value) = 0;

protected:
	EventEncoderDecoder() = default;
	EventEncoderDecoder(const EventEncoderDecoder&) = default;

public:
	// An interface without data: assignment copies nothing.
	EventEncoderDecoder& operator=(const EventEncoderDecoder&) = default;
};

} // namespace Runtime
