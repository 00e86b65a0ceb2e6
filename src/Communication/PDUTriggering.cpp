#include "Communication/PDUTriggering.h"

#include "Communication/AUTOSARTriggeringBase.h"
#include "Communication/ISignalTriggering.h"
#include "Communication/PDU.h"

namespace Communication {

namespace {

// Places one PDU on a channel. The PDU and the signal triggerings are looked up anew on each
// call. Stack configuration from the triggering is not built yet: ConfigureStack and
// UnconfigureStack leave the stack as it is.
class PDUTriggeringImpl final : public AUTOSARTriggeringBase<PDUTriggering> {
public:
	explicit PDUTriggeringImpl(const Configuration& config) : AUTOSARTriggeringBase(config) {}

	std::shared_ptr<ConnectorPort> MakePort(int32_t direction) override {
		IPDUPort::Configuration config;
		config.mutable_connectorportbase()->set_direction(
		    static_cast<morvadelle::tarqo::rpc::Communication::Directions>(direction));
		config.set_ipdusignalprocessing(IPDUPort::Configuration::IMMEDIATE);
		return IPDUPort::New(config);
	}

	void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) override {
		AddPortWith(port, permanent, [](Configuration& c) { return c.add_pduports(); });
	}

	std::vector<std::shared_ptr<ConnectorPort>> Ports() override {
		return PortsWith([](const Configuration& c) { return c.pduports(); });
	}

	std::shared_ptr<Communication::PDU> PDU() override {
		auto ref = ReadConfiguration([](const Configuration& c) -> std::optional<std::string> {
			if (!c.has_pdu())
				return std::nullopt;
			return c.pdu().ref();
		});
		if (!ref)
			return nullptr;
		return Runtime::FindLenient<Communication::PDU>(*RequireResolver(), *ref);
	}

	std::vector<std::shared_ptr<ISignalTriggering>> ISignalTriggerings() override {
		auto refs = ReadConfiguration([](const Configuration& c) { return c.isignaltriggerings(); });
		return Core::ResolveReferences<ISignalTriggering>(*RequireResolver(), refs, false, false);
	}

	void ConfigureStack(const std::shared_ptr<Stack>&, const std::shared_ptr<ConnectorPort>&,
	                    const std::weak_ptr<Connector>&) override {}
};

} // namespace

std::shared_ptr<PDUTriggering> PDUTriggering::New(const Configuration& config) {
	return std::make_shared<PDUTriggeringImpl>(config);
}

} // namespace Communication
