#include "Runtime/ApplicationPrimitiveDataTypeImpl.h"

#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/DataTypeMappingSet.h"
#include "Runtime/ImplementationDataType.h"

#include <optional>
#include <string>
#include <vector>

namespace Runtime {

std::shared_ptr<ApplicationPrimitiveDataType> ApplicationPrimitiveDataType::New(const Configuration& config) {
	return std::shared_ptr<ApplicationPrimitiveDataType>(new ApplicationPrimitiveDataTypeImpl(config));
}

std::shared_ptr<ImplementationDataType> MappedImplementationDataType(const ImplementableDataType& type) {
	auto self = std::static_pointer_cast<ImplementableDataType>(
	    std::const_pointer_cast<Core::Object>(type.shared_from_this()));
	auto mapping = DataTypeMappingSet::FindMapping(type.GetApplication(), self, nullptr);
	return mapping ? mapping->ImplementationDataType() : nullptr;
}

std::shared_ptr<Runtime::ImplementationDataType> ApplicationPrimitiveDataTypeImpl::ImplementationDataType() const {
	return implementationDataType.GetUnlessMissed([this] { return MappedImplementationDataType(*this); });
}

std::shared_ptr<Runtime::CompuMethod> ApplicationPrimitiveDataTypeImpl::CompuMethod() const {
	std::vector<std::string> refs;
	{
		std::lock_guard lock(configurationMutex);
		for (const auto& definition : configuration.properties())
			refs.push_back(definition.compumethod().ref());
	}
	if (refs.empty())
		return nullptr;
	return compuMethod.Get([&]() -> std::shared_ptr<Runtime::CompuMethod> {
		auto resolver = RequireResolver();
		for (const auto& ref : refs)
			if (auto found = FindLenient<Runtime::CompuMethod>(*resolver, ref))
				return found;
		return nullptr;
	});
}

std::shared_ptr<Runtime::DataConstraint> ApplicationPrimitiveDataTypeImpl::DataConstraints() const {
	return dataConstraint.Get([this]() -> std::shared_ptr<Runtime::DataConstraint> {
		auto resolver = RequireResolver();
		std::optional<std::string> ref;
		{
			std::lock_guard lock(configurationMutex);
			if (configuration.properties_size() > 0)
				ref = configuration.properties(0).dataconstraints().ref();
		}
		return ref ? FindLenient<Runtime::DataConstraint>(*resolver, *ref) : nullptr;
	});
}

} // namespace Runtime
