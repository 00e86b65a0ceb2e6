#include "Runtime/SystemImpl.h"

namespace Runtime {

std::shared_ptr<System> System::New(const Configuration& config) {
	return std::shared_ptr<System>(new SystemImpl(config));
}

} // namespace Runtime
