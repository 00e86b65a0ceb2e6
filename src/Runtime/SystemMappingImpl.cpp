#include "Runtime/SystemMappingImpl.h"

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Runtime/Trigger.h"
#include "Runtime/VariableDataPrototype.h"

namespace Runtime {

std::shared_ptr<SystemMapping> SystemMapping::New(const Configuration& config) {
	return std::shared_ptr<SystemMapping>(new SystemMappingImpl(config));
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
