#include "Runtime/VariableDataPrototypeImpl.h"

#include "Runtime/ImplementableDataType.h"

namespace Runtime {

std::shared_ptr<VariableDataPrototype> VariableDataPrototype::New(const Configuration& config) {
	return std::shared_ptr<VariableDataPrototype>(new VariableDataPrototypeImpl(config));
}

std::shared_ptr<ImplementableDataType> VariableDataPrototypeImpl::RecordDataType() const {
	auto resolver = RequireResolver();
	std::string ref;
	{
		std::lock_guard lock(configurationMutex);
		ref = configuration.typetref().ref();
	}
	return FindLenient<ImplementableDataType>(*resolver, ref);
}

} // namespace Runtime
