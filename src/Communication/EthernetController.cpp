#include "Communication/EthernetController.h"

#include "Communication/ControllerBase.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetDiscoveryProcessor.h"
#include "Communication/Processors/DissectorProcessor.h"
#include "Frames/EthernetDriver.h"
#include "Frames/FrameType.h"
#include "Runtime/FieldNames.h"
#include "Runtime/Point.h"
#include "TCPIP/IPDatagramPoint.h"
#include "TCPIP/IPDiscoveryProcessor.h"
#include "TCPIP/IPv4Follower.h"
#include "TCPIP/IPv6Follower.h"
#include "TCPIP/TCPFollower.h"
#include "TCPIP/UDPFollower.h"

#include <array>
#include <string>
#include <string_view>

namespace Communication {

namespace {

using DissectorConfiguration = morvadelle::tarqo::rpc::Communication::DissectorProcessor;

const Core::Tag etherTypeTag{"eth.type"};
constexpr uint16_t etherTypeIPv6 = 0x86DD;

// The roles of the default chain below the template's discovery processor, in the order they
// are added (the SOME/IP processor has no implementation yet and is left out).
constexpr std::array<std::string_view, 7> chainRoles{"Ethernet Dissector", "IPv4 Follower", "IPv6 Follower",
                                                     "TCP Follower",       "UDP Follower",  "IP Discovery Processor",
                                                     "IPv4 Dissector"};

// Accepts Ethernet data-link points (first data-link level) for the Ethernet dissector. A
// "WireType" that does not fit a 16-bit frame type throws Core::Numeric::NarrowingCastException.
bool IsEthernetDataLinkPoint(const std::shared_ptr<Runtime::Point>& point) {
	if (!point)
		return false;
	const auto value = point->GetAttribute(Runtime::FieldNames::WireType);
	const auto* number = value.GetNumeric();
	if (!number)
		return false;
	const auto type = number->To<Frames::FrameType::Enum>();
	const auto& level = point->Level();
	return type == Frames::FrameType::Ethernet && level.primary == Runtime::PointLevel::DataLinkPDU &&
	       level.secondary == 0;
}

// Accepts routing-layer IP datagram points that are not IPv6 for the IPv4 dissector; one
// without a numeric "eth.type" is accepted. An "eth.type" that does not fit 16 bits throws.
bool IsIPv4DatagramPoint(const std::shared_ptr<Runtime::Point>& point) {
	const auto* datagram = dynamic_cast<const TCPIP::IPDatagramPoint*>(point.get());
	if (!datagram || !datagram->IsRoutingLayer())
		return false;
	const auto value = point->GetAttribute(etherTypeTag);
	const auto* number = value.GetNumeric();
	if (!number)
		return true;
	return number->To<uint16_t>() != etherTypeIPv6;
}

void AddFile(DissectorConfiguration& config, std::string_view name) {
	config.add_hooks()->set_file("builtin://WDB/ethernet/" + std::string(name) + ".wdb");
}

void AddHijack(DissectorConfiguration& config, const char* protocol, const char* tag, const char* attribute) {
	auto* hijack = config.add_hooks()->mutable_hijack();
	hijack->set_protocol(protocol);
	hijack->set_hijacktag(tag);
	hijack->set_payloadattribute(attribute);
}

// Frames from their Ethernet header upwards, from the payload of the data-link point.
DissectorConfiguration EthernetDissectorConfiguration() {
	DissectorConfiguration config;
	for (auto name : {"double-vlan", "ethernet", "ipv4", "ipv6", "udp", "tcp", "vlan"})
		AddFile(config, name);
	AddHijack(config, "eth", "frame.payload", "Payload");
	return config;
}

// IPv4 datagrams from their IPv4 header upwards, from the datagram's "eth.payload".
DissectorConfiguration IPv4DissectorConfiguration() {
	DissectorConfiguration config;
	for (auto name : {"ethernet", "ipv4", "udp", "tcp"})
		AddFile(config, name);
	AddHijack(config, "ipv4", "eth.payload", "eth.payload");
	return config;
}

class EthernetControllerImpl final
    : public ControllerBase<EthernetController, EthernetConnector, Frames::EthernetDriver, EthernetDiscoveryProcessor> {
public:
	EthernetControllerImpl() = default;
	explicit EthernetControllerImpl(const Configuration& config) : ControllerBase(config) {}

	std::string MACAddress() const override {
		auto lock = LockConfigurationRead();
		return configuration.macaddress();
	}

	// The discovery processor, then the rest of the chain in order. Every call makes new
	// processors; a failure leaves those already added in the stack.
	void ConfigureStack(const std::shared_ptr<Stack>& stack) const override {
		ControllerBase::ConfigureStack(stack);
		auto self = Self();
		auto add = [&](const std::shared_ptr<PointProcessor>& processor, std::string_view role) {
			processor->Initialize(GetApplication(), ID() + " " + std::string(role));
			processor->SetController(self);
			stack->AddPointProcessor(processor);
		};
		auto ethernet = Processors::DissectorProcessor::New(EthernetDissectorConfiguration());
		ethernet->AcceptanceFilter(Processors::DissectorProcessor::Filter(&IsEthernetDataLinkPoint));
		add(ethernet, chainRoles[0]);
		add(TCPIP::IPv4Follower::New(), chainRoles[1]);
		add(TCPIP::IPv6Follower::New(), chainRoles[2]);
		add(TCPIP::TCPFollower::New(), chainRoles[3]);
		add(TCPIP::UDPFollower::New(), chainRoles[4]);
		add(TCPIP::IPDiscoveryProcessor::New(), chainRoles[5]);
		auto ipv4 = Processors::DissectorProcessor::New(IPv4DissectorConfiguration());
		ipv4->AcceptanceFilter(Processors::DissectorProcessor::Filter(&IsIPv4DatagramPoint));
		add(ipv4, chainRoles[6]);
	}

	// Releases one processor of every role, found by its name; roles not found are passed over.
	void UnconfigureStack(const std::shared_ptr<Stack>& stack) const override {
		ControllerBase::UnconfigureStack(stack);
		for (auto role : chainRoles)
			stack->ReleasePointProcessor(stack->GetPointProcessorByID(ID() + " " + std::string(role)));
	}

private:
	// std::bad_weak_ptr when the controller is not held in shared ownership.
	std::shared_ptr<Controller> Self() const {
		return std::const_pointer_cast<Controller>(std::static_pointer_cast<const Controller>(
		    std::static_pointer_cast<const Runtime::Component>(shared_from_this())));
	}
};

} // namespace

std::shared_ptr<EthernetController> EthernetController::New(const Configuration& config) {
	return std::make_shared<EthernetControllerImpl>(config);
}

} // namespace Communication
