#include "Runtime/UnitImpl.h"

namespace Runtime {

std::shared_ptr<Unit> Unit::New(const Configuration& config) {
	return std::shared_ptr<Unit>(new UnitImpl(config));
}

std::shared_ptr<Unit> Unit::New(const std::string& displayName) {
	Configuration config;
	config.set_displayname(displayName);
	return New(config);
}

} // namespace Runtime
