// Temporary until the scheduler lands: the scheduler's type hooks.
#include "Runtime/Scheduler.h"

namespace Runtime {
const std::type_info& Scheduler::GetTypeInfo() const {
	return typeid(Scheduler);
}
const void* Scheduler::GetMostDerived() const {
	return this;
}
} // namespace Runtime
