#include "Runtime/SystemMappingImpl.h"

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Runtime/Trigger.h"
#include "Runtime/VariableDataPrototype.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Runtime {

namespace {

// Every initialised mapping, in the order of initialisation, and per application an index from
// system-signal reference to the data mapping that maps it, valid while no mapping came or went.
struct MappingRegistry {
	struct Index {
		uint64_t generation = 0;
		std::unordered_map<std::string, std::shared_ptr<DataMapping>> bySignal;
	};

	std::mutex mutex;
	std::vector<std::pair<const SystemMapping*, std::weak_ptr<SystemMapping>>> mappings;
	uint64_t generation = 1;
	std::unordered_map<const Core::Application*, Index> indexes;
};

MappingRegistry& Registry() {
	// Never destroyed: mappings may die while static destructors run.
	static auto* registry = new MappingRegistry();
	return *registry;
}

} // namespace

std::shared_ptr<SystemMapping> SystemMapping::New(const Configuration& config) {
	return std::shared_ptr<SystemMapping>(new SystemMappingImpl(config));
}

std::vector<std::shared_ptr<SystemMapping>> SystemMapping::InitializedOf(const Core::Application* application) {
	std::vector<std::shared_ptr<SystemMapping>> live;
	{
		auto& registry = Registry();
		std::lock_guard lock(registry.mutex);
		for (const auto& entry : registry.mappings)
			if (auto mapping = entry.second.lock())
				live.push_back(std::move(mapping));
	}
	// Asked outside the registry's lock; the last references may drop here too.
	std::erase_if(live, [application](const auto& mapping) {
		try {
			return mapping->GetApplication() != application;
		} catch (const Core::ResolverObject::UninitializedException&) {
			return true;
		}
	});
	return live;
}

std::shared_ptr<DataMapping> SystemMapping::FindDataMapping(const Core::Application* application, std::string_view ref) {
	auto& registry = Registry();
	uint64_t generation;
	{
		std::lock_guard lock(registry.mutex);
		generation = registry.generation;
		auto index = registry.indexes.find(application);
		if (index != registry.indexes.end() && index->second.generation == generation) {
			auto found = index->second.bySignal.find(std::string(ref));
			return found == index->second.bySignal.end() ? nullptr : found->second;
		}
	}
	// Built without the registry's lock: building data mappings takes each mapping's lock.
	MappingRegistry::Index built{generation, {}};
	for (const auto& mapping : InitializedOf(application)) {
		std::unordered_set<std::string_view> inThisMapping;
		for (const auto& data : mapping->DataMappings()) {
			auto signal = data->SystemSignalRef();
			if (!signal.empty() && inThisMapping.insert(signal).second)
				built.bySignal[std::string(signal)] = data;
		}
	}
	auto found = built.bySignal.find(std::string(ref));
	auto result = found == built.bySignal.end() ? nullptr : found->second;
	MappingRegistry::Index stale;
	{
		std::lock_guard lock(registry.mutex);
		if (registry.generation == generation) {
			auto& slot = registry.indexes[application];
			stale = std::move(slot);
			slot = std::move(built);
		}
	}
	return result;
}

SystemMappingImpl::~SystemMappingImpl() {
	auto& registry = Registry();
	std::unordered_map<const Core::Application*, MappingRegistry::Index> stale;
	std::lock_guard lock(registry.mutex);
	std::erase_if(registry.mappings, [this](const auto& entry) { return entry.first == this; });
	++registry.generation;
	if (registry.mappings.empty())
		stale.swap(registry.indexes);
}

void SystemMappingImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                                   const Core::Serialization::CreationParameters& params) {
	SystemMapping::Initialize(app, id, std::move(uuid), params);
	auto& registry = Registry();
	std::lock_guard lock(registry.mutex);
	if (std::none_of(registry.mappings.begin(), registry.mappings.end(),
	                 [this](const auto& entry) { return entry.first == this; })) {
		registry.mappings.emplace_back(this, std::static_pointer_cast<SystemMapping>(shared_from_this()));
		++registry.generation;
	}
}

DataMappingImpl::DataMappingImpl(std::weak_ptr<Core::Application> application, const Config::DataMapping& entry)
    : application(std::move(application)) {
	switch (entry.Mapping_case()) {
	case Config::DataMapping::kClientServerToSignalMapping:
		systemSignalRef = entry.clientservertosignalmapping().callsignal().ref();
		targetRef = entry.clientservertosignalmapping().clientserveroperation().targetoperation().ref();
		break;
	case Config::DataMapping::kSenderReceiverToSignalMapping:
		systemSignalRef = entry.senderreceivertosignalmapping().systemsignal().ref();
		targetRef = entry.senderreceivertosignalmapping().dataelement().targetdataprototype().ref();
		break;
	case Config::DataMapping::kTriggerToSignalMapping:
		systemSignalRef = entry.triggertosignalmapping().systemsignal().ref();
		targetRef = entry.triggertosignalmapping().trigger().trigger().ref();
		break;
	default: break;
	}
}

DataMapping::TargetValue DataMappingImpl::Target() const {
	{
		std::lock_guard lock(targetMutex);
		if (target.index() != 0 || targetRef.empty())
			return target;
	}
	std::shared_ptr<Core::ResolverObject> object;
	if (auto app = application.lock())
		if (auto resolver = app->GetResolver())
			object = FindLenient<Core::ResolverObject>(*resolver, targetRef);
	TargetValue found;
	if (auto prototype = std::dynamic_pointer_cast<VariableDataPrototype>(object))
		found = std::move(prototype);
	else if (auto trigger = std::dynamic_pointer_cast<Trigger>(object))
		found = std::move(trigger);

	std::lock_guard lock(targetMutex);
	if (target.index() != 0)
		return target;
	if (found.index() != 0) {
		target = std::move(found);
		return target;
	}
	if (!failureLogged) {
		failureLogged = true;
		if (!object)
			Core::Log("DataMapping").e() << "Failed to resolve target ref: " << targetRef;
		else
			Core::Log("DataMapping").w() << "Not a valid variable data prototype: " << targetRef;
	}
	return target;
}

const SystemMapping::Mappings& SystemMappingImpl::DataMappings() const {
	return mappings.Get([this] {
		std::weak_ptr<Core::Application> app = LockApplication();
		Mappings built;
		std::lock_guard lock(configurationMutex);
		for (const auto& entry : configuration.datamappings())
			built.push_back(std::make_shared<DataMappingImpl>(app, entry));
		return built;
	});
}

} // namespace Runtime
