#pragma once
// The undo list of an operation that changes run-time state in several steps. After each change
// that succeeded the operation pushes the step reversing it; at its end it calls Cancel. When an
// exception leaves the operation early, destroying the roll-back completes the pushed steps from
// the last to the first. A failing step is logged under "Rollback"; an optional step's failure
// does not stop the others.
//
// Both texts are kept as copies, so a roll-back built from temporaries (Python strings among
// them) never refers to released text.

#include <string>
#include <string_view>
#include <vector>

#include "Core/Function.h"

namespace Core {

class Rollback {
public:
	class Step {
	public:
		// `what` completes the words "Failed to" ("set running back to false").
		Step(std::string_view what, Function<void()> action, bool optional = true)
		    : what(what), action(std::move(action)), optional(optional) {}

		// Runs the action once; true when it completed (or was skipped), else `optional`.
		// Never throws. A Python action whose environment refuses entry counts as failed.
		bool Run(std::string_view during) noexcept;

		const std::string& What() const noexcept { return what; }
		bool Optional() const noexcept { return optional; }

	private:
		std::string what;
		Function<void()> action;
		bool optional;
	};

	// `actionDescription` names the protected action ("scheduler start").
	explicit Rollback(std::string_view actionDescription) : actionDescription(actionDescription) {}
	Rollback(const Rollback&) = delete;
	Rollback& operator=(const Rollback&) = delete;
	// Completes the steps still pushed, from the last to the first, stopping at the first failed
	// step that is not optional.
	~Rollback();

	void Push(std::string_view what, const Function<void()>& action, bool optional = true) {
		steps.emplace_back(what, action, optional);
	}
	void Cancel() noexcept { steps.clear(); }

private:
	std::string actionDescription;
	std::vector<Step> steps;
};

} // namespace Core
