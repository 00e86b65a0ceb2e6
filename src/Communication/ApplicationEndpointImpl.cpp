#include "Communication/ApplicationEndpointImpl.h"

#include "Communication/NetworkEndpoint.h"
#include "Communication/ServiceInstance.h"
#include "Core/Logger.h"
#include "Core/Resolver.h"

#include <stdexcept>
#include <string>

namespace Communication {

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;

// The ID of an initialised object, else the class name (an endpoint may be used before it is placed).
std::string NameForLog(const Core::ResolverObject& object) {
	try {
		return object.ID();
	} catch (const Core::ResolverObject::UninitializedException&) {
		return "ApplicationEndpoint";
	}
}

enum class PortKind { Absent, Present, OutOfRange };

// The port a UDP or TCP configuration gives: none without a Port message, 0 when it is
// dynamically assigned (or holds nothing), its number otherwise.
template <typename TransportConfig>
std::pair<PortKind, uint16_t> PortOf(const TransportConfig& config) {
	if (!config.has_port())
		return {PortKind::Absent, 0};
	const auto& port = config.port();
	if (port.TPPortType_case() != cm::TransportProtocolPort::kPortNumber)
		return {PortKind::Present, 0};
	if (port.portnumber() > UINT16_MAX)
		return {PortKind::OutOfRange, 0};
	return {PortKind::Present, static_cast<uint16_t>(port.portnumber())};
}

} // namespace

std::shared_ptr<ApplicationEndpoint> ApplicationEndpoint::New(const morvadelle::tarqo::rpc::Communication::ApplicationEndpoint& config) {
	return std::make_shared<ApplicationEndpointImpl>(config);
}

std::vector<std::shared_ptr<ServiceInstance>> ApplicationEndpoint::GetServiceInstances(bool provided) {
	std::vector<std::shared_ptr<ServiceInstance>> out;
	if (provided)
		for (auto& instance : ProvidedServiceInstances())
			out.push_back(instance);
	else
		for (auto& instance : ConsumedServiceInstances())
			out.push_back(instance);
	return out;
}

ApplicationEndpoint::TransportProtocols ApplicationEndpointImpl::TransportProtocol() {
	std::lock_guard lock(cacheMutex);
	if (!transportProtocol)
		transportProtocol = ReadConfiguration([](const Configuration& c) {
			if (!c.has_tpconfiguration())
				return TransportProtocols::NONE;
			switch (c.tpconfiguration().TransportProtocolSubclass_case()) {
			case cm::TransportProtocolConfiguration::kUDPConfig: return TransportProtocols::UDP;
			case cm::TransportProtocolConfiguration::kTCPConfig: return TransportProtocols::TCP;
			case cm::TransportProtocolConfiguration::kGenericConfig: return TransportProtocols::Generic;
			case cm::TransportProtocolConfiguration::kHTTPConfig: return TransportProtocols::HTTP;
			case cm::TransportProtocolConfiguration::kIEEE1722Config: return TransportProtocols::IEEE1722;
			case cm::TransportProtocolConfiguration::kRTPConfig: return TransportProtocols::RTP;
			default: return TransportProtocols::NONE;
			}
		});
	return *transportProtocol;
}

std::optional<uint16_t> ApplicationEndpointImpl::Port() {
	const auto protocol = TransportProtocol();
	std::lock_guard lock(cacheMutex);
	if (port)
		return *port;
	bool keep = true;
	const auto [kind, number] = ReadConfiguration([&](const Configuration& c) -> std::pair<PortKind, uint16_t> {
		const auto& tp = c.tpconfiguration();
		switch (protocol) {
		case TransportProtocols::UDP: return PortOf(tp.udpconfig());
		case TransportProtocols::TCP: return PortOf(tp.tcpconfig());
		case TransportProtocols::HTTP: return PortOf(tp.httpconfig().tcpconfig());
		case TransportProtocols::RTP:
			if (tp.rtpconfig().has_udpconfig())
				return PortOf(tp.rtpconfig().udpconfig());
			if (tp.rtpconfig().has_tcpconfig())
				return PortOf(tp.rtpconfig().tcpconfig());
			keep = false;
			return {PortKind::Absent, 0};
		default: return {PortKind::Absent, 0};
		}
	});
	std::optional<uint16_t> result;
	if (kind == PortKind::Present)
		result = number;
	if (kind == PortKind::OutOfRange)
		Core::Log("Application Endpoint").w() << NameForLog(*this)
		                                      << " has a port number above 65535, which gives it no port";
	if (keep)
		port = result;
	return result;
}

std::shared_ptr<NetworkEndpoint> ApplicationEndpointImpl::GetNetworkEndpoint() {
	{
		std::lock_guard lock(cacheMutex);
		if (networkEndpoint)
			return *networkEndpoint;
	}
	const auto ref = ReadConfiguration([](const Configuration& c) -> std::optional<std::string> {
		if (!c.has_networkendpoint())
			return std::nullopt;
		return c.networkendpoint().ref();
	});
	if (!ref) {
		std::lock_guard lock(cacheMutex);
		networkEndpoint.emplace();
		return nullptr;
	}
	auto resolver = GetResolver(); // UninitializedException when never initialised
	if (!resolver)
		throw std::runtime_error("ApplicationEndpoint uninitialized in call to GetNetworkEndpoint");
	auto found = Runtime::FindLenient<NetworkEndpoint>(*resolver, *ref);
	if (!found)
		return nullptr; // not kept: the reference may resolve later
	std::lock_guard lock(cacheMutex);
	if (!networkEndpoint)
		networkEndpoint = found;
	return *networkEndpoint;
}

template <typename T>
std::vector<std::shared_ptr<T>> ApplicationEndpointImpl::FindServiceInstances(
    std::optional<std::vector<std::shared_ptr<T>>>& cache) {
	{
		std::lock_guard lock(cacheMutex);
		if (cache)
			return *cache;
	}
	auto resolver = GetResolver();
	if (!resolver)
		throw Core::ResolverObject::UninitializedException();
	auto self = std::static_pointer_cast<ApplicationEndpoint>(shared_from_this());
	std::vector<std::shared_ptr<T>> found;
	// The query holds the resolver's lock only while it collects; the instances are asked after.
	for (auto& object : resolver->Query("*"))
		if (auto instance = std::dynamic_pointer_cast<T>(object); instance && instance->UsesApplicationEndpoint(self))
			found.push_back(std::move(instance));
	std::lock_guard lock(cacheMutex);
	if (!cache)
		cache = std::move(found);
	return *cache;
}

std::vector<std::shared_ptr<ProvidedServiceInstance>> ApplicationEndpointImpl::ProvidedServiceInstances() {
	return FindServiceInstances(provided);
}

std::vector<std::shared_ptr<ConsumedServiceInstance>> ApplicationEndpointImpl::ConsumedServiceInstances() {
	return FindServiceInstances(consumed);
}

} // namespace Communication
