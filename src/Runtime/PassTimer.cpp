#include "Runtime/TimedDispatcher.h"

namespace Runtime {

// The application's statistics do not keep timers yet: passes go untimed.
std::shared_ptr<PassTimer> PassTimer::For(Core::Application*, const std::string&) {
	return nullptr;
}

} // namespace Runtime
