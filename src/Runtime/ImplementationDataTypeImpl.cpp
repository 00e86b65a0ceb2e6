#include "Runtime/ImplementationDataTypeImpl.h"

#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"

#include <optional>

namespace Runtime {

std::shared_ptr<ImplementationDataType> ImplementationDataType::New(const Configuration& config) {
	return std::shared_ptr<ImplementationDataType>(new ImplementationDataTypeImpl(config));
}

template <typename T>
std::shared_ptr<T> ImplementationDataTypeImpl::Lookup(const DataTypeWalk::Remembered<T>& remembered,
                                                      const std::optional<std::string>& ref) const {
	if (!ref)
		return nullptr;
	return remembered.Get([&] { return FindLenient<T>(*RequireResolver(), *ref); });
}

std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataTypeImpl::ImplementationDataType() const {
	auto ref = ReadConfiguration([](const Configuration& config) -> std::optional<std::string> {
		if (!config.properties().has_implementationdatatyperef())
			return std::nullopt;
		return config.properties().implementationdatatyperef().ref();
	});
	if (!ref) {
		// Itself; not kept, so that the object does not own itself.
		return std::const_pointer_cast<Runtime::ImplementationDataType>(
		    std::static_pointer_cast<const Runtime::ImplementationDataType>(shared_from_this()));
	}
	return Lookup(implementationDataType, ref);
}

std::shared_ptr<Runtime::CompuMethod> ImplementationDataTypeImpl::CompuMethod() const {
	return Lookup(compuMethod, ReadConfiguration([](const Configuration& config) -> std::optional<std::string> {
		if (!config.properties().has_compumethod())
			return std::nullopt;
		return config.properties().compumethod().ref();
	}));
}

std::shared_ptr<Runtime::DataConstraint> ImplementationDataTypeImpl::DataConstraints() const {
	return Lookup(dataConstraint, ReadConfiguration([](const Configuration& config) -> std::optional<std::string> {
		if (!config.properties().has_dataconstraints())
			return std::nullopt;
		return config.properties().dataconstraints().ref();
	}));
}

uint64_t ImplementationDataTypeImpl::Size() const {
	if (sized.load(std::memory_order_acquire))
		return size.load(std::memory_order_relaxed);
	DataTypeWalk::Guard guard(this, DataTypeWalk::Step::Size);
	std::optional<Config::ImplementationDataTypeRef> typeRef;
	std::optional<Config::BaseTypeRef> baseTypeRef;
	{
		std::lock_guard lock(configurationMutex);
		if (configuration.properties().has_implementationdatatyperef())
			typeRef = configuration.properties().implementationdatatyperef();
		else if (configuration.properties().has_basetyperef())
			baseTypeRef = configuration.properties().basetyperef();
	}
	// No lock of this type is held while the referred type answers.
	uint64_t found = 0;
	if (typeRef)
		found = Core::ResolveReference<Runtime::ImplementationDataType>(*RequireResolver(), *typeRef)->Size();
	else if (baseTypeRef)
		found = Core::ResolveReference<Runtime::BaseType>(*RequireResolver(), *baseTypeRef)->Size();
	size.store(found, std::memory_order_relaxed);
	sized.store(true, std::memory_order_release);
	return found;
}

} // namespace Runtime
