#pragma once

#include "Communication/NetworkEndpoint.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/Socket.pb.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace Communication {

// The network endpoint of the topology: its configuration lists IPv4 and IPv6 addresses with
// their masks, gateways and how each is obtained. ConfigureStack registers each address with the
// stack's AUTOSAR Classic processor (which hands out the local-address identifier), writes the
// matching TcpIp local-address entry into that processor's ECU configuration, and gives every
// statically configured address an interface on the stack's simulated TCP/IP network.
//
// Any thread may call it. ConfigureStack copies the configuration under the configuration lock
// and works on the copy with no lock of its own held; the ECU configuration's write lock is held
// only while the entries are written, once per call, so its OnConfigurationMutation fires once
// per call, after the lock is released, also when the call fails.
class NetworkEndpointImpl final
    : public Runtime::ModelObject<NetworkEndpoint, NetworkEndpoint, morvadelle::tarqo::rpc::Communication::NetworkEndpoint> {
public:
	NetworkEndpointImpl() = default;
	explicit NetworkEndpointImpl(const Configuration& config) : ModelObject(config) {}

	void ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<Controller>& ctrl,
	                    bool listenOnly) override;
	std::vector<Address> GetAddresses() const override;
	std::shared_ptr<TCPIP::Network> Network() const override;

	// The prefix length of a dotted IPv4 netmask: the number of leading one bits when only zero
	// bits follow them; none for text that is no IPv4 address or a mask with holes.
	static std::optional<uint8_t> PrefixOfNetmask(std::string_view mask);

private:
	mutable std::mutex networkMutex;
	std::shared_ptr<TCPIP::Network> network;
};

inline const Core::Serializer<NetworkEndpoint, NetworkEndpointImpl::Configuration> networkEndpointSerializer{
    Core::SerializerKeys::Of("Communication::NetworkEndpoint")};

} // namespace Communication
