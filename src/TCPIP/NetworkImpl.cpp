#include "TCPIP/NetworkImpl.h"

#include "Communication/CommunicationPoint.h"
#include "Communication/Controller.h"
#include "Communication/PDUPoint.h"
#include "Core/Application.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"
#include "Frames/FrameType.h"
#include "Runtime/FieldNames.h"
#include "Runtime/Scheduler.h"
#include "TCPIP/FNETInstance.h"
#include "TCPIP/InterfaceImpl.h"
#include "TCPIP/SocketImpl.h"

#include <algorithm>
#include <list>
#include <stdexcept>
#include <utility>

namespace TCPIP {

std::shared_ptr<Network> Network::New() { return std::make_shared<NetworkImpl>(); }

std::shared_ptr<Network> Network::New(const Configuration& config) { return std::make_shared<NetworkImpl>(config); }

std::shared_ptr<Socket> Network::NewIPv4TCPSocket() { return NewSocket(AddressFamily::IPv4, SocketType::Stream, 6); }
std::shared_ptr<Socket> Network::NewIPv4UDPSocket() { return NewSocket(AddressFamily::IPv4, SocketType::Datagram, 17); }
std::shared_ptr<Socket> Network::NewIPv6TCPSocket() { return NewSocket(AddressFamily::IPv6, SocketType::Stream, 6); }
std::shared_ptr<Socket> Network::NewIPv6UDPSocket() { return NewSocket(AddressFamily::IPv6, SocketType::Datagram, 17); }
std::shared_ptr<Socket> Network::NewRawIPv4Socket(uint16_t protocol) {
	return NewSocket(AddressFamily::IPv4, SocketType::Raw, protocol);
}
std::shared_ptr<Socket> Network::NewRawIPv6Socket(uint16_t protocol) {
	return NewSocket(AddressFamily::IPv6, SocketType::Raw, protocol);
}

NetworkImpl::~NetworkImpl() {
	// Waits for a poll in progress; none starts afterwards.
	ReleaseCallbacks();
	for (auto& iface : *interfaceList.load())
		if (auto* impl = dynamic_cast<InterfaceImpl*>(iface.get()))
			impl->ClearRunningState();
	stackInstance.store(nullptr);
	std::map<const Interface*, Core::CallbackHandle> handlers;
	{
		std::lock_guard egressLock(egressMutex);
		handlers.swap(egressHandlers);
	}
}

void NetworkImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                             const Core::Serialization::CreationParameters& params) {
	Network::Initialize(app, id, uuid, params);
	auto self = std::static_pointer_cast<NetworkImpl>(shared_from_this());
	auto resolver = GetResolver();
	if (!resolver)
		throw Core::ResolverObject::UninitializedException();
	interfaces.store(Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Interfaces", params, self));
	auto instance = std::make_shared<FNETInstance>(self);
	std::unique_lock lock(networkLock);
	stackInstance.store(std::move(instance));
}

std::shared_ptr<Core::ResolverOwningCollection> NetworkImpl::RequireInterfaces() const {
	auto collection = interfaces.load();
	if (!collection)
		throw std::logic_error("The TCP/IP network " + URITo() + " is not initialized");
	return collection;
}

std::vector<std::shared_ptr<Interface>> NetworkImpl::GetInterfaces() const {
	RequireInterfaces();
	return *interfaceList.load();
}

void NetworkImpl::AddInterface(const std::shared_ptr<Interface>& iface) {
	if (!iface)
		throw std::invalid_argument("No interface to add to the TCP/IP network");
	auto collection = RequireInterfaces();
	collection->Add(iface);
	LinkChild(iface);

	// The handler keeps the interface; the network it reaches only weakly (the network owns
	// the handler).
	std::weak_ptr<NetworkImpl> weakSelf = std::static_pointer_cast<NetworkImpl>(shared_from_this());
	auto handle = iface->OnEgress().Add([weakSelf, iface](const std::shared_ptr<Frames::Frame>& frame) {
		auto self = weakSelf.lock();
		if (!self || !frame)
			return;
		auto point = Communication::DataLinkPDUPoint::NewFromFrame(iface->GetController(), frame,
		                                                           Runtime::Point::Direction::Transmit);
		self->OnPoint()(std::move(point));
	});
	Core::CallbackHandle replaced;
	{
		std::lock_guard lock(egressMutex);
		auto& slot = egressHandlers[iface.get()];
		replaced = std::move(slot);
		slot = std::move(handle);
		auto list = interfaceList.load();
		if (std::find(list->begin(), list->end(), iface) == list->end()) {
			auto grown = std::make_shared<InterfaceList>(*list);
			grown->push_back(iface);
			interfaceList.store(std::move(grown));
		}
	}
	replaced.reset();

	if (GetScheduler() != nullptr && Initialized())
		AddComponent(iface);
}

std::shared_ptr<Socket> NetworkImpl::NewSocket(AddressFamily af, SocketType type, uint16_t protocol) {
	auto self = std::static_pointer_cast<NetworkImpl>(shared_from_this());
	return std::make_shared<SocketImpl>(self, af, type, protocol);
}

bool NetworkImpl::SubmitPoint(const Consuming& point) {
	const auto& p = point.Point();
	if (!p || p->PointDirection() != Runtime::Point::Direction::Receive ||
	    !(p->Level() == Runtime::PointLevel(Runtime::PointLevel::Primary::DataLinkPDU, 0)))
		return false;
	auto* dataLink = dynamic_cast<Communication::DataLinkPDUPoint*>(p.get());
	if (dataLink == nullptr)
		return false;
	const auto wire = p->GetAttribute(Runtime::FieldNames::WireType);
	const auto* number = wire.GetNumeric();
	if (number == nullptr || number->To<uint16_t>() != Frames::FrameType::Ethernet)
		return false;
	auto frame = dataLink->Frame();
	if (!frame)
		return false;
	const auto controller = Communication::ControllerAttributeOf(*p);
	bool received = false;
	const auto list = interfaceList.load();
	for (auto& iface : *list)
		if (iface->GetController() == controller &&
		    iface->Ingress(frame) == Communication::Connector::IngressActions::Received)
			received = true;
	return received;
}

std::chrono::nanoseconds NetworkImpl::TimeSinceStart() const {
	auto* scheduler = GetScheduler();
	return scheduler != nullptr ? scheduler->TimeSinceStart() : std::chrono::nanoseconds(0);
}

void NetworkImpl::WaitFor(std::chrono::nanoseconds duration) {
	std::shared_lock lock(networkLock);
	if (auto* scheduler = GetScheduler())
		scheduler->WaitFor(duration);
}

void NetworkImpl::EnvironmentInitialize() {
	// Added outside the network lock: a starting interface calls into the stack.
	for (auto& iface : GetInterfaces()) {
		if (InterfaceImpl::NetworksOf(*iface).size() > 1)
			throw std::runtime_error("Interface " + iface->ID() + " is attached to too many networks");
		AddComponent(iface);
	}
}

void NetworkImpl::ComponentStart() {
	std::unique_lock lock(networkLock);
	auto self = std::static_pointer_cast<NetworkImpl>(shared_from_this());
	auto* scheduler = GetScheduler();
	if (scheduler == nullptr)
		return;
	// The registration dies with the network (ReleaseCallbacks), so the handler may use this.
	Register(scheduler->GetMainCallback(self), [this](Runtime::Scheduler*) { PollStack(); });
}

void NetworkImpl::ComponentStop() {
	decltype(registrations) released;
	{
		std::unique_lock lock(networkLock);
		released.swap(registrations);
	}
	// Dropped unlocked: dropping waits for a poll in progress, which takes the lock.
	released.clear();
}

void NetworkImpl::EnvironmentShutdown() { RemoveAllComponents(); }

void NetworkImpl::PollStack() {
	auto instance = stackInstance.load();
	if (!instance)
		return;
	FNETInstance::DeferredSend send(instance);
	std::shared_lock lock(networkLock);
	FNETStack::Poll(instance->GetContext());
}

} // namespace TCPIP
