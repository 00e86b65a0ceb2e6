#include "Runtime/SystemMappingImpl.h"

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Runtime/Trigger.h"
#include "Runtime/VariableDataPrototype.h"

#include <algorithm>
#include <utility>

namespace Runtime {

namespace {

struct MappingRegistry {
	std::mutex mutex;
	std::vector<std::pair<const SystemMapping*, std::weak_ptr<SystemMapping>>> mappings;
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

SystemMappingImpl::~SystemMappingImpl() {
	auto& registry = Registry();
	std::lock_guard lock(registry.mutex);
	std::erase_if(registry.mappings, [this](const auto& entry) { return entry.first == this; });
}

void SystemMappingImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                                   const Core::Serialization::CreationParameters& params) {
	SystemMapping::Initialize(app, id, std::move(uuid), params);
	auto& registry = Registry();
	std::lock_guard lock(registry.mutex);
	if (std::none_of(registry.mappings.begin(), registry.mappings.end(),
	                 [this](const auto& entry) { return entry.first == this; }))
		registry.mappings.emplace_back(this, std::static_pointer_cast<SystemMapping>(shared_from_this()));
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
