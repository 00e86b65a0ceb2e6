#pragma once

#include "Communication/SharedSlot.h"
#include "Runtime/Environment.h"

#include <memory>

namespace Communication {

class Stack;

// The run-time environment of communication objects (ECUs, machines, observers): an
// environment that may own a stack of point processors. A point submitted into an
// architecture that has a stack goes through that stack, whose OnPoint carries it and every
// point derived from it onwards; without a stack the point reaches the environment directly.
// A point that is already done being consumed cannot be claimed: it is reported (three
// Warning lines under "Architecture") and handed to the environment.
//
// The stack reference is read and replaced atomically, so any thread may submit while a
// derived class changes it.
class Architecture : public Runtime::Environment {
public:
	Architecture();
	~Architecture() override;

	void SubmitPoint(const std::shared_ptr<Runtime::Point>& point) override;

	// The stack, or empty.
	std::shared_ptr<Communication::Stack> Stack() const { return stack.Load(); }

protected:
	// Replaces the stack and returns the previous one, which the caller releases.
	[[nodiscard]] std::shared_ptr<Communication::Stack> ExchangeStack(std::shared_ptr<Communication::Stack> next) {
		return stack.Exchange(std::move(next));
	}

private:
	SharedSlot<Communication::Stack> stack;
};

} // namespace Communication
