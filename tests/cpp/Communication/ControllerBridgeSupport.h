#pragma once
// Checks of the driver bridge that every bus's controller shares.

#include "Communication/Controller.h"
#include "Frames/Driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ControllerBridge {

// What the controller observes goes to the driver, whose answer is the controller's vote.
// Driver: a recording test driver (Answer, Submitted).
template <typename Driver>
void ExpectDriverAnswersAreVotes(Communication::Controller& controller, Driver& driver,
                                 const std::function<std::shared_ptr<Frames::NetworkEvent>()>& event) {
	using Action = Communication::Connector::IngressActions;
	using Answer = Frames::Driver::IngressResult;
	struct Case {
		Answer answer;
		Action vote;
	};
	for (auto c : {Case{Answer::Successful, Action::Forwarded}, Case{Answer::Requested, Action::Forwarded},
	               Case{Answer::Nop, Action::Ignored}, Case{Answer::Failed, Action::Rejected}}) {
		driver.Answer(c.answer);
		auto observed = event();
		EXPECT_EQ(controller.ObserveEvent(observed), c.vote) << static_cast<int>(c.answer);
		ASSERT_FALSE(driver.Submitted().empty());
		EXPECT_EQ(driver.Submitted().back(), observed);
	}
}

} // namespace ControllerBridge
