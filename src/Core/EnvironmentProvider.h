#pragma once

#include <memory>

// The interpreter's thread state, declared as the interpreter declares it.
typedef struct _ts PyThreadState;

namespace Core {

// The execution context in which Python handlers run; implemented by the scripting layer.
class Environment;

// Knows the environments of Python threads and is told when a native thread blocks, so that
// it can let the interpreter run meanwhile. Implementations must be thread-safe and must not
// add or remove providers from inside these calls.
class EnvironmentProvider {
public:
	virtual ~EnvironmentProvider() = default;
	// The environment owning the thread state (which may be null), or empty when unknown.
	virtual std::shared_ptr<Environment> GetEnvironment(PyThreadState* state) = 0;
	// The calling native thread is about to block.
	virtual void EnterBlockingSection() = 0;
	// The calling native thread has stopped blocking.
	virtual void LeaveBlockingSection() = 0;
};

// The process-wide registry of providers, consulted in registration order. The registry does
// not own its providers: a provider must be removed before it is destroyed. Once Remove has
// returned, no call into the removed provider is running or can start.
class EnvironmentProviders {
public:
	EnvironmentProviders() = default;

	// Appends the provider; one added twice is consulted twice.
	static void Add(EnvironmentProvider* provider);
	// Removes the first entry equal to the provider, if any.
	static void Remove(EnvironmentProvider* provider);
	// The first non-empty answer of the providers, or empty.
	static std::shared_ptr<Environment> GetEnvironment(PyThreadState* state);
	static void EnterBlockingSection();
	static void LeaveBlockingSection();
};

// Brackets a wait that may block: enters a blocking section on construction and leaves it on
// destruction, also when the wait ends by an exception. Waits that cannot block (polls, zero
// timeouts) must not use it.
class BlockingSection {
public:
	BlockingSection() { EnvironmentProviders::EnterBlockingSection(); }
	~BlockingSection() { EnvironmentProviders::LeaveBlockingSection(); }
	BlockingSection(const BlockingSection&) = delete;
	BlockingSection& operator=(const BlockingSection&) = delete;
};

} // namespace Core
