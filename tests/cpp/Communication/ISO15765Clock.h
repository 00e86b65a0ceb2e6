#pragma once
// The names and the manual scheduler shared by the ISO 15765-2 tests and benchmark (no gtest).

#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Communication/ISO15765_2.h"
#include "Runtime/RuntimeTestSupport.h"

#include <chrono>
#include <memory>

namespace ISOTP {

using Communication::ISO15765_2;
using Communication::ISO11898::FrameFormats;
using Communication::ISO11898::TransferStatuses;
using MessageType = ISO15765_2::MessageType;
using NAT = ISO15765_2::NetworkAddressType;

// Time moves only when the test ticks; every tick is one pass of the transports' timers.
class TickScheduler : public TestSupport::TestScheduler {
public:
	TimingCallback GetTimingCallback(std::chrono::microseconds, const std::shared_ptr<Runtime::Component>&) override {
		return timing;
	}
	// Advances by one period, then runs the passes.
	void Tick(std::chrono::nanoseconds period = std::chrono::microseconds(100)) {
		Advance(period);
		timing(this);
	}
	TimingCallback timing;
};

} // namespace ISOTP
