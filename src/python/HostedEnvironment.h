#pragma once
// The main Python environment of an interpreter: entering takes the interpreter lock for the
// calling thread (nesting per thread), a blocking section gives it back for the wait, and as a
// provider it answers for its main thread state or none. While the module is imported by an
// interpreter of its own (hosted), one such environment serves until a scripting layer
// provides one.

#include <atomic>
#include <memory>
#include <string>

#include "Core/Environment.h"
#include "Core/EnvironmentProvider.h"

namespace tq __attribute__((visibility("hidden"))) {

class InterpreterEnvironment : public Core::Environment,
                               public Core::EnvironmentProvider,
                               public std::enable_shared_from_this<InterpreterEnvironment> {
public:
	InterpreterEnvironment(std::string description, PyThreadState* mainState)
	    : description(std::move(description)), mainState(mainState) {}

	std::string Description() override { return description; }
	Core::Callback<void(Core::Environment*)>& OnDestroyed() override { return destroyed; }
	// Refused once closed: what native objects still hold of Python is then left alone rather
	// than touched while the interpreter shuts down.
	bool Enter() override;
	void Leave() override;

	std::shared_ptr<Core::Environment> GetEnvironment(PyThreadState* state) override;
	void EnterBlockingSection() override;
	void LeaveBlockingSection() override;

	void Close() { closing.store(true); }

protected:
	Core::Callback<void(Core::Environment*)> destroyed;

private:
	std::string description;
	PyThreadState* mainState;
	std::atomic<bool> closing{false};
};

// Registers the hosted main environment once, unless a provider already answers for the
// calling thread. Call with the interpreter lock held, during the import.
void EnsureHostedEnvironment();

} // namespace tq
