#include "Runtime/DataDefinitionImpl.h"

#include "Core/Application.h"
#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"

namespace Runtime {

std::shared_ptr<DataDefinition> DataDefinition::New(const Configuration& config) {
	return std::shared_ptr<DataDefinition>(new DataDefinitionImpl(config));
}

std::shared_ptr<DataDefinition> DataDefinition::New(const std::shared_ptr<Runtime::BaseType>& baseType,
                                                    const std::shared_ptr<Runtime::CompuMethod>& compuMethod) {
	// Both URIs come from the application of the base type (of the compu method without one).
	Core::ResolverObject* anchor = baseType ? static_cast<Core::ResolverObject*>(baseType.get()) : compuMethod.get();
	Configuration config;
	if (anchor) {
		auto* app = anchor->GetApplication();
		auto resolver = app ? app->GetResolver() : nullptr;
		if (!resolver)
			throw Core::ResolverObject::UninitializedException();
		if (baseType)
			config.mutable_basetype()->set_ref(resolver->URITo(baseType));
		if (compuMethod)
			config.mutable_compumethod()->set_ref(resolver->URITo(compuMethod));
	}
	return New(config);
}

std::shared_ptr<Runtime::BaseType> DataDefinitionImpl::BaseType() const {
	std::optional<Config::BaseTypeRef> ref;
	{
		std::lock_guard lock(configurationMutex);
		if (configuration.has_basetype())
			ref = configuration.basetype();
	}
	if (!ref)
		return nullptr;
	return Core::ResolveReference<Runtime::BaseType>(*RequireResolver(), *ref);
}

std::shared_ptr<Runtime::CompuMethod> DataDefinitionImpl::CompuMethod() const {
	std::shared_ptr<Core::Resolver> resolver;
	std::optional<Core::URI> uri;
	{
		std::lock_guard lock(compuMethodMutex);
		if (auto cached = compuMethodCache.lock())
			return cached;
		resolver = compuMethodResolver.lock();
		uri = compuMethodURI;
	}
	if (!uri || !resolver) {
		std::optional<std::string> ref;
		{
			std::lock_guard lock(configurationMutex);
			if (configuration.has_compumethod())
				ref = configuration.compumethod().ref();
		}
		if (!ref)
			return nullptr;
		uri.emplace(*ref);
		resolver = RequireResolver();
		std::lock_guard lock(compuMethodMutex);
		compuMethodResolver = resolver;
		compuMethodURI = uri;
	}
	// The lookup runs without any lock of this object; its errors pass.
	auto found = Core::FindOne<Runtime::CompuMethod>(*resolver, *uri);
	std::lock_guard lock(compuMethodMutex);
	compuMethodCache = found;
	return found;
}

} // namespace Runtime
