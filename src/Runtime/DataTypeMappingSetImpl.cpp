#include "Runtime/DataTypeMappingSetImpl.h"

#include "Core/Application.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ImplementationDataType.h"

#include <algorithm>
#include <unordered_map>

namespace Runtime {

namespace {

// Every initialised mapping set, in the order of initialisation, so that a mapping is found
// without a walk over every object of the resolver; and per application an index of the first
// mapping that names each application data type, valid while the data types stay as they were
// (ImplementableDataType::Generation).
struct SetRegistry {
	struct Index {
		uint64_t generation = 0;
		std::unordered_map<const ImplementableDataType*, std::weak_ptr<DataTypeMapping>> byApplicationType;
	};

	std::mutex mutex;
	std::vector<std::pair<const DataTypeMappingSet*, std::weak_ptr<DataTypeMappingSet>>> sets;
	std::unordered_map<const Core::Application*, Index> indexes;
};

SetRegistry& Registry() {
	// Never destroyed: sets may die while static destructors run.
	static auto* registry = new SetRegistry();
	return *registry;
}

// The live sets of the application, in the order of initialisation.
std::vector<std::shared_ptr<DataTypeMappingSet>> SetsOf(const Core::Application* application) {
	std::vector<std::shared_ptr<DataTypeMappingSet>> sets;
	{
		auto& registry = Registry();
		std::lock_guard lock(registry.mutex);
		for (const auto& entry : registry.sets)
			if (auto set = entry.second.lock())
				sets.push_back(std::move(set));
	}
	std::erase_if(sets, [application](const auto& set) {
		try {
			return set->GetApplication() != application;
		} catch (const Core::ResolverObject::UninitializedException&) {
			return true;
		}
	});
	return sets;
}

// The first mapping naming the application data type, through the application's index (built
// again when the data types have changed).
std::shared_ptr<DataTypeMapping> IndexedMapping(const Core::Application* application,
                                                const ImplementableDataType* applicationType) {
	auto& registry = Registry();
	const uint64_t generation = ImplementableDataType::Generation();
	{
		std::lock_guard lock(registry.mutex);
		auto index = registry.indexes.find(application);
		if (index != registry.indexes.end() && index->second.generation == generation) {
			auto found = index->second.byApplicationType.find(applicationType);
			return found == index->second.byApplicationType.end() ? nullptr : found->second.lock();
		}
	}
	// Built without the registry's lock: resolving the mappings queries the resolver.
	SetRegistry::Index built{generation, {}};
	for (const auto& set : SetsOf(application))
		for (const auto& mapping : set->DataTypeMappings())
			if (auto type = mapping->ApplicationDataType())
				built.byApplicationType.emplace(type.get(), mapping);
	auto found = built.byApplicationType.find(applicationType);
	auto result = found == built.byApplicationType.end() ? nullptr : found->second.lock();
	std::lock_guard lock(registry.mutex);
	registry.indexes[application] = std::move(built);
	return result;
}

} // namespace

std::shared_ptr<DataTypeMappingSet> DataTypeMappingSet::New(const Configuration& config) {
	return std::shared_ptr<DataTypeMappingSet>(new DataTypeMappingSetImpl(config));
}

DataTypeMappingImpl::DataTypeMappingImpl(std::weak_ptr<Core::Application> application, const Config::DataTypeMap& entry)
    : application(std::move(application)) {
	applicationSide.ref = entry.applicationdatatyperef().ref();
	implementationSide.ref = entry.implementationdatatyperef().ref();
}

template <typename T>
std::shared_ptr<T> DataTypeMappingImpl::Resolve(const Side<T>& side) const {
	return side.found.GetUnlessMissed([&]() -> std::shared_ptr<T> {
		auto app = application.lock();
		auto resolver = app ? app->GetResolver() : nullptr;
		return resolver ? FindLenient<T>(*resolver, side.ref) : nullptr;
	});
}

std::shared_ptr<ImplementableDataType> DataTypeMappingImpl::ApplicationDataType() const {
	return Resolve(applicationSide);
}

std::shared_ptr<Runtime::ImplementationDataType> DataTypeMappingImpl::ImplementationDataType() const {
	return Resolve(implementationSide);
}

DataTypeMappingSetImpl::~DataTypeMappingSetImpl() {
	auto& registry = Registry();
	{
		std::lock_guard lock(registry.mutex);
		std::erase_if(registry.sets, [this](const auto& entry) { return entry.first == this; });
		if (registry.sets.empty())
			registry.indexes.clear();
	}
	ImplementableDataType::TypesChanged();
}

void DataTypeMappingSetImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                                        const Core::Serialization::CreationParameters& params) {
	DataTypeMappingSet::Initialize(app, id, std::move(uuid), params);
	auto& registry = Registry();
	{
		std::lock_guard lock(registry.mutex);
		registry.sets.emplace_back(this, std::static_pointer_cast<DataTypeMappingSet>(shared_from_this()));
	}
	ImplementableDataType::TypesChanged();
}

const DataTypeMappingSet::Mappings& DataTypeMappingSetImpl::DataTypeMappings() const {
	return mappings.Get([this] {
		std::weak_ptr<Core::Application> app = LockApplication();
		Mappings built;
		std::lock_guard lock(configurationMutex);
		for (const auto& entry : configuration.datatypemaps())
			built.push_back(std::make_shared<DataTypeMappingImpl>(app, entry));
		return built;
	});
}

std::shared_ptr<DataTypeMapping> DataTypeMappingSet::FindMapping(
    Core::Application* application, const std::shared_ptr<ImplementableDataType>& applicationType,
    const std::shared_ptr<Runtime::ImplementationDataType>& implementationType) {
	if (!application || (!applicationType && !implementationType))
		return nullptr;
	if (!implementationType)
		return IndexedMapping(application, applicationType.get());
	for (const auto& set : SetsOf(application)) {
		for (const auto& mapping : set->DataTypeMappings()) {
			if (applicationType && mapping->ApplicationDataType() != applicationType)
				continue;
			if (mapping->ImplementationDataType() != implementationType)
				continue;
			return mapping;
		}
	}
	return nullptr;
}

} // namespace Runtime
