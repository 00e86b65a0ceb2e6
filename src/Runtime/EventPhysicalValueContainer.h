#pragma once

namespace Runtime {

// What an event decoding yields and an event encoding takes: a polymorphic handle without data
// of its own. The kinds of payload that carry values derive from it and hold them
// (Communication::EventPhysicalValueContainer holds the physical values of an I-PDU's signals).
// Copying copies only this base part.
class EventPhysicalValueContainer {
public:
	EventPhysicalValueContainer() = default;
	EventPhysicalValueContainer(const EventPhysicalValueContainer&) = default;
	EventPhysicalValueContainer& operator=(const EventPhysicalValueContainer&) = default;
	virtual ~EventPhysicalValueContainer() = default;
};

} // namespace Runtime
