#include "Communication/NetworkEndpointImpl.h"

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "Communication/Controller.h"
#include "Communication/EthernetController.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Communication/Stack.h"
#include "Core/Logger.h"
#include "TCPIP/Interface.h"
#include "TCPIP/Network.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

namespace Communication {

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace ar = morvadelle::tarqo::rpc::AUTOSAR;
using Method = ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethodEnumType;

constexpr const char* LogTag = "Network Endpoint";
constexpr const char* ClassicProcessorID = "AUTOSAR Classic Processor";
constexpr const char* NetworkID = "TCPIP Stack";
constexpr uint8_t FallbackIPv4Prefix = 24;
constexpr uint8_t FallbackIPv6Prefix = 64;

// The parsed address of a configured entry; empty for an entry of neither family. An address
// that does not parse is reported (once per call of the caller) and gives nothing either.
struct Parsed {
	Core::IPAddress address;
	uint8_t prefixLength = 0;
	bool parsed = false;
};

Parsed ParseEntry(const std::string& id, const cm::NetworkEndpointAddress& entry) {
	Parsed out;
	if (entry.has_ipv4()) {
		const auto& v4 = entry.ipv4();
		if (!out.address.ApplyString(v4.address(), Core::IPVersion::IPv4)) {
			Core::Log(LogTag).w() << id << " has an IPv4 address that does not parse '" << v4.address()
			                      << "', skipping";
			return out;
		}
		out.prefixLength = NetworkEndpointImpl::PrefixOfNetmask(v4.networkmask()).value_or(FallbackIPv4Prefix);
		out.parsed = true;
	} else if (entry.has_ipv6()) {
		const auto& v6 = entry.ipv6();
		if (!out.address.ApplyString(v6.address(), Core::IPVersion::IPv6)) {
			Core::Log(LogTag).w() << id << " has an IPv6 address that does not parse '" << v6.address()
			                      << "', skipping";
			return out;
		}
		if (v6.prefixlength() > 128) {
			Core::Log(LogTag).w() << id << " has an IPv6 address with an invalid prefix length " << v6.prefixlength()
			                      << " using /" << int(FallbackIPv6Prefix);
			out.prefixLength = FallbackIPv6Prefix;
		} else {
			out.prefixLength = static_cast<uint8_t>(v6.prefixlength());
		}
		out.parsed = true;
	}
	return out;
}

// What one address adds to its TcpIp local-address entry.
struct LocalAddress {
	uint16_t id = 0;
	bool ipv6 = false;
	std::vector<Method> methods;
	bool hasStatic = false;
	ar::TcpIpStaticIpAddressConfigType staticConfig;
};

void AddAssignments(LocalAddress& local, const cm::NetworkEndpointAddress& entry) {
	auto add = [&](std::initializer_list<Method> methods) { local.methods.insert(local.methods.end(), methods); };
	if (entry.has_ipv4()) {
		switch (entry.ipv4().addresssource()) {
		case cm::AutoIP: add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_LINKLOCAL}); break;
		case cm::AutoIPorDHCPv4:
			add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_LINKLOCAL,
			     ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_DHCP});
			break;
		case cm::AutoIPDoIP: add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_LINKLOCAL_DOIP}); break;
		case cm::DHCPv4: add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_DHCP}); break;
		default: break;
		}
	} else {
		switch (entry.ipv6().addresssource()) {
		case cm::DHCPv6: add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_DHCP}); break;
		case cm::LinkLocal: add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_LINKLOCAL}); break;
		case cm::LinkLocalDoIP: add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_LINKLOCAL_DOIP}); break;
		case cm::RouterAdvertisement: add({ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_IPV6_ROUTER}); break;
		default: break;
		}
	}
}

// The stack's AUTOSAR Classic processor with one more use counted, made and added when absent.
std::shared_ptr<Processors::AUTOSARClassicProcessor> AcquireClassicProcessor(Stack& stack, Core::Application* app) {
	if (auto found = stack.GetPointProcessorByID(ClassicProcessorID)) {
		auto processor = std::dynamic_pointer_cast<Processors::AUTOSARClassicProcessor>(found);
		if (!processor)
			throw std::runtime_error("Stack has an 'AUTOSAR Classic Processor' that is not a Processors::AUTOSARClassicProcessor!");
		processor->IncrementUseCount();
		return processor;
	}
	auto processor = Processors::AUTOSARClassicProcessor::New();
	processor->Initialize(app, ClassicProcessorID, std::nullopt, Core::Serialization::CreationParameters::Default());
	stack.AddPointProcessor(processor);
	return processor;
}

void WriteLocalAddresses(ar::ECUConfiguration& config, const std::vector<LocalAddress>& locals) {
	if (locals.empty())
		return;
	auto* entries = config.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpiplocaladdr();
	for (const auto& local : locals) {
		while (entries->size() <= local.id)
			entries->Add();
		auto& entry = (*entries)[local.id];
		entry.set_tcpipaddrid(local.id);
		entry.set_tcpipdomaintype(local.ipv6 ? ar::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET6
		                                     : ar::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET);
		if (local.hasStatic)
			entry.mutable_tcpipstaticipaddressconfig()->CopyFrom(local.staticConfig);
		for (auto method : local.methods)
			entry.add_tcpipaddrassignment()->set_tcpipassignmentmethod(method);
	}
}

} // namespace

std::shared_ptr<NetworkEndpoint> NetworkEndpoint::New(const morvadelle::tarqo::rpc::Communication::NetworkEndpoint& config) {
	return std::make_shared<NetworkEndpointImpl>(config);
}

std::optional<uint8_t> NetworkEndpointImpl::PrefixOfNetmask(std::string_view mask) {
	Core::IPv4Address parsed(0u);
	if (!parsed.ApplyString(mask))
		return std::nullopt;
	const uint32_t bits = parsed.UIntHost();
	const uint32_t host = ~bits;
	// The host part must be a run of ones from the bottom: adding one clears it entirely.
	if ((host & (host + 1)) != 0)
		return std::nullopt;
	return static_cast<uint8_t>(std::popcount(bits));
}

std::vector<NetworkEndpoint::Address> NetworkEndpointImpl::GetAddresses() const {
	const auto entries = ReadConfiguration([](const Configuration& c) { return c.networkendpointaddresses(); });
	std::string id = "NetworkEndpoint";
	try {
		id = ID();
	} catch (const Core::ResolverObject::UninitializedException&) {
	}
	std::vector<Address> out;
	out.reserve(entries.size());
	for (const auto& entry : entries) {
		auto parsed = ParseEntry(id, entry);
		if (parsed.parsed)
			out.push_back({parsed.prefixLength, parsed.address});
	}
	return out;
}

std::shared_ptr<TCPIP::Network> NetworkEndpointImpl::Network() const {
	std::lock_guard lock(networkMutex);
	return network;
}

void NetworkEndpointImpl::ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<Controller>& ctrl,
                                         bool listenOnly) {
	if (!stack)
		throw std::invalid_argument("ConfigureStack needs a stack");
	auto app = GetApplication();
	auto self = std::static_pointer_cast<NetworkEndpoint>(shared_from_this());
	auto processor = AcquireClassicProcessor(*stack, app);

	// The network of this stack only: one held from an earlier stack is never reused.
	std::shared_ptr<TCPIP::Network> net;
	if (auto found = stack->GetPointProcessorByID(NetworkID)) {
		net = std::dynamic_pointer_cast<TCPIP::Network>(found);
		if (!net)
			throw std::runtime_error("Stack has an 'TCPIP Stack' that is not a TCPIP::Network!");
	}
	{
		std::lock_guard lock(networkMutex);
		network = net;
	}

	auto instance = processor->ECUInstance();
	if (!instance)
		throw std::runtime_error("AUTOSARClassicProcessor does not have an ECU instance");
	auto ecuConfig = instance->GetECUConfiguration();
	if (!ecuConfig)
		throw std::runtime_error("ECUInstance does not have a Configuration");

	const auto config = CopyConfiguration();
	const auto id = ID();
	std::vector<LocalAddress> locals;
	auto write = [&] {
		// One batch, whatever happened: the mutation callback fires once, after the lock is released.
		auto lock = ecuConfig->LockConfigurationWrite();
		WriteLocalAddresses(ecuConfig->MutableConfiguration(), locals);
	};
	try {
		for (const auto& entry : config.networkendpointaddresses()) {
			if (entry.has_macmulticast()) {
				Core::Log(LogTag).w() << id << " has a MAC Multicast address, which is not currently supported, skipping";
				continue;
			}
			if (!entry.has_ipv4() && !entry.has_ipv6()) {
				Core::Log(LogTag).w() << id << " has an empty address which will be skipped";
				continue;
			}
			const auto parsed = ParseEntry(id, entry);
			if (!parsed.parsed)
				continue;
			if (processor->GetNetworkEndpointID(self, parsed.address))
				continue;

			TCPIP::Interface::Configuration interfaceConfig;
			if (auto ethernet = std::dynamic_pointer_cast<EthernetController>(ctrl))
				interfaceConfig.set_macaddress(ethernet->MACAddress());
			if (!listenOnly) {
				if (net) {
					net->IncrementUseCount();
				} else {
					net = TCPIP::Network::New();
					net->Initialize(app, NetworkID, std::nullopt, Core::Serialization::CreationParameters::Default());
					stack->AddPointProcessor(net);
					std::lock_guard lock(networkMutex);
					network = net;
				}
			}

			const auto localID = processor->RegisterNetworkEndpoint(self, parsed.address, ctrl);
			// Recorded at once, so that the entry is written even when a later step fails.
			auto& local = locals.emplace_back();
			local.id = localID;
			local.ipv6 = entry.has_ipv6();
			AddAssignments(local, entry);

			std::shared_ptr<TCPIP::Interface> iface;
			auto makeInterface = [&] {
				iface = TCPIP::Interface::New(interfaceConfig);
				iface->Initialize(app, id + " Interface", std::nullopt, Core::Serialization::CreationParameters::Default());
				iface->SetController(ctrl);
			};
			if (entry.has_ipv4() && entry.ipv4().addresssource() == cm::Fixed) {
				const auto& v4 = entry.ipv4();
				if (parsed.address.IsMulticast()) {
					Core::Log(LogTag).w() << id << " has a fixed IPv4 multicast address, skipping";
					continue;
				}
				auto prefix = PrefixOfNetmask(v4.networkmask());
				if (!prefix) {
					Core::Log(LogTag).w() << id << " has an IPv4 address with an invalid netmask '" << v4.networkmask()
					                      << "' using CIDR /24";
					prefix = FallbackIPv4Prefix;
				}
				Core::IPv4Address gateway(0u);
				const bool gatewayParsed = gateway.ApplyString(v4.defaultgateway());
				if (!gatewayParsed && !v4.defaultgateway().empty())
					Core::Log(LogTag).w() << id << " has an IPv4 default gateway that does not parse '"
					                      << v4.defaultgateway() << "', not using it";
				local.hasStatic = true;
				local.staticConfig.set_tcpipstaticipaddress(parsed.address.ToString());
				local.staticConfig.set_tcpipnetmask(*prefix);
				local.staticConfig.set_tcpipdefaultrouter(gatewayParsed ? gateway.ToString() : v4.defaultgateway());
				local.methods.push_back(ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_STATIC);
				if (net) {
					makeInterface();
					iface->SetIPv4Address(Core::IPv4Address(parsed.address.ToString()));
					iface->SetIPv4Netmask(Core::IPv4Address::MaskFromPrefix(*prefix));
					if (gatewayParsed)
						iface->SetIPv4Gateway(gateway);
				}
			} else if (entry.has_ipv6() && entry.ipv6().addresssource() == cm::Fixedv6) {
				const auto& v6 = entry.ipv6();
				Core::IPAddress router;
				const bool routerParsed = router.ApplyString(v6.defaultrouter(), Core::IPVersion::IPv6);
				local.hasStatic = true;
				local.staticConfig.set_tcpipstaticipaddress(parsed.address.ToString());
				local.staticConfig.set_tcpipnetmask(parsed.prefixLength);
				local.staticConfig.set_tcpipdefaultrouter(routerParsed ? router.ToString() : v6.defaultrouter());
				local.methods.push_back(ar::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_STATIC);
				if (net) {
					makeInterface();
					iface->BindToIPv6Address(parsed.address.IPv6().second);
				}
			}
			if (net && iface)
				net->AddInterface(iface);
		}
	} catch (...) {
		write();
		throw;
	}
	write();
}

} // namespace Communication
