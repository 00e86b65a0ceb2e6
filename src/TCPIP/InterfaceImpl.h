#pragma once

#include "TCPIP/FNETInstance.h"
#include "TCPIP/Interface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Communication {
class EthernetConnector;
}

namespace TCPIP {

class NetworkImpl;

// The network interface. Locks, in this order: the interface mutex (recursive; guards the
// running state and serialises this interface's calls into the stack), the configuration lock
// (held only to read or write the message, never across a stack call or a resolution), the
// stack's lock (taken inside every stack call). Frames the stack sends while the interface
// mutex is held leave once it is released (FNETInstance::DeferredSend). A thread that has to
// wait for the interface mutex gives up the interpreter meanwhile.
class InterfaceImpl : public Interface, public Core::CallbackOwner {
public:
	InterfaceImpl();
	explicit InterfaceImpl(const Configuration& config);
	// Leaves the stack and the channel; the configuration stays as it is.
	~InterfaceImpl() override;

	std::shared_ptr<Network> GetNetwork() const override;
	void Attach(const std::shared_ptr<Communication::EthernetChannel>& channel) override;
	void Detach() override;
	std::shared_ptr<Communication::EthernetChannel> GetAttachedChannel() const override;
	IngressActions Ingress(const std::shared_ptr<Frames::Frame>& frame) override;

	bool GetUp() const override;
	void SetUp(bool up) override;
	std::string GetMACAddress() const override;
	Core::IPv4Address GetIPv4Address() const override;
	void SetIPv4Address(const Core::IPv4Address& address) override;
	Core::IPv4Address GetIPv4Netmask() const override;
	void SetIPv4Netmask(const Core::IPv4Address& netmask) override;
	Core::IPv4Address GetIPv4Gateway() const override;
	void SetIPv4Gateway(const Core::IPv4Address& gateway) override;
	bool BindToIPv6Address(const Core::IPv6Address& address) override;
	bool AutoconfigureIPv6Address(const Core::IPv6Address& prefix) override;
	void ClearARPTable() override;
	void AddARPEntry(const std::string& ip, const std::string& mac) override;
	bool RemoveARPEntry(const std::string& ip) override;
	void SendARPRequest(const std::string& ip) override;
	std::string GetARPTableEntry(const std::string& ip) override;
	uint32_t GetInterfaceID() const override;

	// Leaves the stack and the channel (the connector stays); nothing without a running state.
	void ClearRunningState();

	// The TCP/IP networks among the interface's parents.
	static std::vector<std::shared_ptr<NetworkImpl>> NetworksOf(const Interface& iface);
	// Hands a frame the stack sent to the connector's egress and then to OnEgress; called with
	// no lock held.
	static void SendFrame(const FNETInstance::Outgoing& outgoing);

	struct RunningState;

protected:
	void ComponentStart() override;
	void ComponentStop() override;

private:
	struct Access;

	void GenerateMACAddress();
	// Both expect the interface mutex held through `access`.
	void NewRunningState(Access& access);
	void ClearRunningState(Access& access);
	// Reads ip as an IPv4 address (IPv4 text, or IPv6 text under 64:ff9b::/96).
	static std::optional<uint32_t> ARPAddress(const std::string& ip);
	// Under the interface mutex: `idle` without a running state; std::runtime_error `invalid` +
	// " on " + ID when ip is no IPv4 address; else use(context, record, address).
	template <typename R, typename Use>
	R WithARPAddress(const std::string& ip, R idle, const std::string& invalid, Use&& use);

	std::shared_ptr<Communication::EthernetConnector> connector;
	std::unique_ptr<RunningState> running;
	mutable std::recursive_mutex interfaceMutex;
};

} // namespace TCPIP
