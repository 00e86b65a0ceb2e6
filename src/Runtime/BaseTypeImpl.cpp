#include "Runtime/BaseTypeImpl.h"

namespace Runtime {

std::shared_ptr<BaseType> BaseType::New(const Configuration& config) {
	return std::shared_ptr<BaseType>(new BaseTypeImpl(config));
}

uint64_t BaseTypeImpl::Size() const {
	uint64_t bits;
	{
		std::lock_guard lock(configurationMutex);
		bits = configuration.bitlength();
	}
	return (bits >> 3) + ((bits & 7) != 0 ? 1 : 0);
}

} // namespace Runtime
