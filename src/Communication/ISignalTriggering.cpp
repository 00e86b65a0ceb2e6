#include "Communication/ISignalTriggering.h"

#include "Communication/AUTOSARTriggeringBase.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalPort.h"
#include "Core/ReferenceResolution.h"

#include <vector>

namespace Communication {

namespace {

using Configuration = morvadelle::tarqo::rpc::Communication::ISignalTriggering;

// Describes where a signal or signal group is triggered; ports as every triggering holds them.
class ISignalTriggeringImpl final : public AUTOSARTriggeringBase<ISignalTriggering, Configuration> {
public:
	explicit ISignalTriggeringImpl(const Configuration& config) : AUTOSARTriggeringBase(config) {}

	std::shared_ptr<ConnectorPort> MakePort(int32_t direction) override {
		ISignalPort::Configuration config;
		config.mutable_connectorportbase()->set_direction(
		    static_cast<morvadelle::tarqo::rpc::Communication::Directions>(direction));
		return ISignalPort::New(config);
	}

	void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) override {
		AddPortWith(port, permanent, [](Configuration& c) { return c.add_isignalports(); });
	}

	std::vector<std::shared_ptr<ConnectorPort>> Ports() override {
		return PortsWith([](const Configuration& c) { return c.isignalports(); });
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
};

} // namespace

std::shared_ptr<ISignalTriggering> ISignalTriggering::New(const Configuration& config) {
	return std::make_shared<ISignalTriggeringImpl>(config);
}

} // namespace Communication
