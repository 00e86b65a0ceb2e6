#include "Communication/ISignalTriggering.h"

#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalPort.h"
#include "Core/ReferenceResolution.h"
#include "Runtime/ModelObject.h"

#include <mutex>
#include <vector>

namespace Communication {

namespace {

using Configuration = morvadelle::tarqo::rpc::Communication::ISignalTriggering;

// Configured ports are held as reference texts and resolved on every request, after the
// configuration lock is released; ports added in memory are held until the triggering dies.
// Notifications (the configuration's mutation callback and OnPortsChanged) are raised after
// every lock of the triggering is released. Any thread may call every operation.
class ISignalTriggeringImpl final : public Runtime::ModelObject<ISignalTriggering, ISignalTriggering, Configuration> {
public:
	explicit ISignalTriggeringImpl(const Configuration& config) : ModelObject(config) {}

	void MarkApplicationDirty() override {
		ModelObject::MarkApplicationDirty();
		OnPortsChanged();
	}

	std::shared_ptr<ConnectorPort> MakePort(int32_t direction) override {
		ISignalPort::Configuration config;
		config.mutable_connectorportbase()->set_direction(
		    static_cast<morvadelle::tarqo::rpc::Communication::Directions>(direction));
		return ISignalPort::New(config);
	}

	// A permanent port's URI is formed before anything is written, so a port that has none
	// leaves the configuration unchanged.
	void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) override {
		if (permanent) {
			auto uri = port->URITo(false);
			auto lock = LockConfigurationWrite();
			configuration.add_isignalports()->set_ref(std::move(uri));
			return;
		}
		{
			std::lock_guard lock(configurationMutex);
			runtimePorts.push_back(port);
		}
		OnPortsChanged();
	}

	std::vector<std::shared_ptr<ConnectorPort>> Ports() override {
		auto resolver = RequireResolver();
		google::protobuf::RepeatedPtrField<morvadelle::tarqo::rpc::Communication::ISignalPortRef> references;
		std::vector<std::shared_ptr<ConnectorPort>> added;
		{
			std::lock_guard lock(configurationMutex);
			references = configuration.isignalports();
			added = runtimePorts;
		}
		auto ports = Core::ResolveReferences<ConnectorPort>(*resolver, references, false, false);
		ports.insert(ports.end(), added.begin(), added.end());
		return ports;
	}

	std::vector<std::shared_ptr<ISignalPort>> GetISignalPorts() override {
		auto resolver = RequireResolver();
		auto references = ReadConfiguration([](const Configuration& c) { return c.isignalports(); });
		return Core::ResolveReferences<ISignalPort>(*resolver, references, false, false);
	}

	Item Trigger() override {
		auto config = CopyConfiguration();
		switch (config.Triggering_case()) {
		case Configuration::kISignal:
			return Core::ResolveReference<ISignal>(*RequireResolver(), config.isignal());
		case Configuration::kISignalGroup:
			return Core::ResolveReference<ISignalGroup>(*RequireResolver(), config.isignalgroup());
		default:
			return std::shared_ptr<ISignal>();
		}
	}

	// Signal triggerings only describe the topology: an ECU's stack needs nothing for them.
	void ConfigureStack(const std::shared_ptr<Stack>&, const std::shared_ptr<ConnectorPort>&,
	                    const std::weak_ptr<Connector>&) override {}
	void UnconfigureStack(const std::shared_ptr<Stack>&, const std::shared_ptr<ConnectorPort>&,
	                      const std::weak_ptr<Connector>&) override {}

private:
	std::vector<std::shared_ptr<ConnectorPort>> runtimePorts;
};

} // namespace

std::shared_ptr<ISignalTriggering> ISignalTriggering::New(const Configuration& config) {
	return std::make_shared<ISignalTriggeringImpl>(config);
}

} // namespace Communication
