#pragma once

#include "Core/Event.h"
#include "Core/ResolverCollection.h"
#include "TCPIP/Network.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace TCPIP {

class FNETInstance;

// The simulated network. Locks: the network lock (reader/writer) serialises the component
// hooks and the destruction against the stack poll, and is never held across a call out (a
// point emission, AddComponent, a stack send); the stack instance is an atomic reference read
// without it. The egress map has a mutex of its own; handler handles are dropped after it is
// released. Lock order: network lock, then the stack's lock.
class NetworkImpl : public Network, public Core::CallbackOwner {
public:
	NetworkImpl() = default;
	explicit NetworkImpl(const Configuration& config) : Network(config) {}
	// Stops polling, takes every interface out of the stack (their configurations stay as they
	// are, no mutation callback fires) and releases the network's reference to the stack.
	~NetworkImpl() override;

	// The base initialisation, the "Interfaces" collection and the stack instance ("Error
	// initalizing TCP/IP network" when the stack refuses it).
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;

	// Takes a received Ethernet data-link point (direction Receive, level DataLinkPDU/0,
	// "WireType" 6) and hands its frame to every interface whose controller is the point's
	// (both none counts); true when any of them received it.
	bool SubmitPoint(const Consuming& point) override;

	void AddInterface(const std::shared_ptr<Interface>& iface) override;
	std::vector<std::shared_ptr<Interface>> GetInterfaces() const override;
	std::shared_ptr<Socket> NewSocket(AddressFamily af, SocketType type, uint16_t protocol) override;

	// The stack instance; empty before Initialize. Takes no lock.
	std::shared_ptr<FNETInstance> GetStackInstance() const { return stackInstance.load(); }
	// Set whenever the stack raises a socket event (auto-reset).
	Core::Event& GetActivityEvent() noexcept { return activity; }
	// The scheduler's time since start; 0 while the network has no scheduler. Takes no lock.
	std::chrono::nanoseconds TimeSinceStart() const;
	// Waits that long on the scheduler (nothing without one); fails when the scheduler stops.
	void WaitFor(std::chrono::nanoseconds duration);

protected:
	void EnvironmentInitialize() override;
	void ComponentStart() override;
	void ComponentStop() override;
	void EnvironmentShutdown() override;

private:
	// One pass of the stack's timers and services, then the frames they sent.
	void PollStack();
	std::shared_ptr<Core::ResolverOwningCollection> RequireInterfaces() const;

	mutable std::shared_mutex networkLock;
	std::atomic<std::shared_ptr<FNETInstance>> stackInstance;
	std::atomic<std::shared_ptr<Core::ResolverOwningCollection>> interfaces;
	// The interfaces in the order they were first added: a snapshot replaced under the egress
	// mutex, read without a lock on every received point.
	using InterfaceList = std::vector<std::shared_ptr<Interface>>;
	std::atomic<std::shared_ptr<const InterfaceList>> interfaceList{std::make_shared<const InterfaceList>()};
	std::mutex egressMutex;
	std::map<const Interface*, Core::CallbackHandle> egressHandlers;
	Core::Event activity{false, false};
};

} // namespace TCPIP
