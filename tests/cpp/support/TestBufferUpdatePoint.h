#pragma once
// A buffer-update point that carries the event it was made with.

#include "Communication/BufferUpdatePoint.h"

#include <memory>

namespace TestSupport {

class TestBufferUpdatePoint : public Communication::BufferUpdatePoint {
public:
	explicit TestBufferUpdatePoint(std::shared_ptr<Frames::NetworkEvent> event)
	    : BufferUpdatePoint(Direction::Transmit, Runtime::PointLevel(Runtime::PointLevel::Primary::DataLinkPDU), nullptr),
	      event(std::move(event)) {}

	static Consuming<Runtime::Point> New(std::shared_ptr<Frames::NetworkEvent> event) {
		return Consuming<Runtime::Point>(std::make_shared<TestBufferUpdatePoint>(std::move(event)));
	}
	std::shared_ptr<Frames::NetworkEvent> NetworkEvent() const override { return event; }

private:
	std::shared_ptr<Frames::NetworkEvent> event;
};

} // namespace TestSupport
