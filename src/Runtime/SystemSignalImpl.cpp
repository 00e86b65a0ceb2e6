#include "Runtime/SystemSignalImpl.h"

#include "Runtime/DataDefinition.h"

#include <stdexcept>

namespace Runtime {

std::shared_ptr<SystemSignal> SystemSignal::New() {
	return std::shared_ptr<SystemSignal>(new SystemSignalImpl());
}

std::shared_ptr<SystemSignal> SystemSignal::New(const Configuration& config) {
	return std::shared_ptr<SystemSignal>(new SystemSignalImpl(config));
}

std::shared_ptr<SystemSignal> SystemSignal::New(std::string_view description, ReadFunctionType read) {
	// A native function that holds nothing is kept as an empty slot, which a trace refuses.
	if (const auto* native = read.NativeTarget(); native && !*native)
		read = ReadFunctionType();
	return std::shared_ptr<SystemSignal>(new SystemSignalImpl(description, std::move(read)));
}

SystemSignal::SystemSignal(std::string_view description) {
	Core::Object::WriterLock lock(configurationMutex, &onConfigurationMutation);
	auto* localization = configuration.mutable_description()->add_localizations();
	localization->set_value(std::string(description));
	configuration.set_updatemethod(Config::SystemSignal::SynchronousRead);
}

std::string SystemSignal::LongName() const {
	return InPreferredLanguage([](const Configuration& config) { return config.longname(); });
}

std::string SystemSignal::Description() const {
	return InPreferredLanguage([](const Configuration& config) { return config.description(); });
}

SystemSignalImpl::SystemSignalImpl(std::string_view description, ReadFunctionType function)
    : SystemSignal(description), read(std::move(function)) {}

void SystemSignalImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                                  const Core::Serialization::CreationParameters& params) {
	SystemSignal::Initialize(app, id, std::move(uuid), params);
	auto config = ReadConfiguration([](const Configuration& c) -> std::optional<Config::DataDefinition> {
		if (!c.has_definition())
			return std::nullopt;
		return c.definition();
	});
	if (!config)
		return;
	// Linked and initialised without the configuration lock: both take the resolver's lock.
	auto created = DataDefinition::New(*config);
	{
		std::lock_guard lock(definitionMutex);
		definition = created;
	}
	LinkChild(created);
	created->Initialize(app, ID() + "DataDefinition", std::nullopt, Core::Serialization::CreationParameters::Default());
}

Traceable::UpdateMethods SystemSignalImpl::UpdateMethod() const {
	return static_cast<UpdateMethods>(ReadConfiguration([](const Configuration& config) { return config.updatemethod(); }));
}

Traceable::ReadFunctionType SystemSignalImpl::ReadFunction() const {
	if (!read)
		throw std::runtime_error("Read function not supported");
	return *read;
}

std::shared_ptr<DataDefinition> SystemSignalImpl::Definition() const {
	std::lock_guard lock(definitionMutex);
	return definition;
}

} // namespace Runtime
