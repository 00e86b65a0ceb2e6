#pragma once
// The main Python environment while the module is imported by an interpreter of its own
// (hosted), until a scripting layer provides one: Python handlers and callables added on the
// interpreter's threads belong to it.

namespace tq __attribute__((visibility("hidden"))) {

// Registers the hosted main environment once, unless a provider already answers for the
// calling thread. Call with the interpreter lock held, during the import.
void EnsureHostedEnvironment();

} // namespace tq
