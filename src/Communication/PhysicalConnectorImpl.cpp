#include "Communication/PhysicalConnectorImpl.h"

#include "Communication/Cluster.h"
#include "Communication/SourceHandle.h"
#include "Core/Logger.h"
#include "Core/RecursiveDetector.h"
#include "Core/Serializer.h"
#include "Core/SerializerKeys.h"
#include "Frames/Driver.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Communication {

namespace {

// The connectors whose connections lock the calling thread holds shared, innermost first; the
// nodes live on the stack of the frames that took the lock.
struct HeldNode {
	const PhysicalConnectorImpl* connector;
	const HeldNode* next;
};
thread_local const HeldNode* heldByThread = nullptr;

const Core::Serializer<PhysicalConnector, PhysicalConnector::Configuration> physicalConnectorSerializer{
    Core::SerializerKeys::Of("Communication::PhysicalConnector")};

} // namespace

// Holds the connections lock shared for the scope unless the thread already holds it for the
// same connector.
class PhysicalConnectorImpl::SharedHold {
public:
	explicit SharedHold(const PhysicalConnectorImpl& owner) : node{&owner, heldByThread} {
		if (!owner.HeldByThisThread())
			lock = std::shared_lock(owner.connections);
		heldByThread = &node;
	}
	~SharedHold() { heldByThread = node.next; }
	SharedHold(const SharedHold&) = delete;
	SharedHold& operator=(const SharedHold&) = delete;

private:
	HeldNode node;
	std::shared_lock<std::shared_mutex> lock;
};

std::shared_ptr<PhysicalConnector> PhysicalConnector::New(const Configuration& config) {
	return std::make_shared<PhysicalConnectorImpl>(config);
}

PhysicalConnectorImpl::PhysicalConnectorImpl(const Configuration& config) : ModelObject(config) {
	ingressBlocked = config.blockingress();
	egressBlocked = config.blockegress();
}

PhysicalConnectorImpl::~PhysicalConnectorImpl() {
	subscription.reset();
}

bool PhysicalConnectorImpl::HeldByThisThread() const noexcept {
	for (auto* node = heldByThread; node; node = node->next)
		if (node->connector == this)
			return true;
	return false;
}

std::shared_ptr<Frames::Driver> PhysicalConnectorImpl::Driver() {
	{
		SharedHold hold(*this);
		if (auto driver = cachedDriver.lock())
			return driver;
	}
	if (HeldByThisThread())
		return nullptr; // inside this connector's own traffic: no look-up
	return CacheDriver(LookUpDriver());
}

std::shared_ptr<Communication::Cluster> PhysicalConnectorImpl::Cluster() {
	{
		SharedHold hold(*this);
		if (attached)
			return attached;
	}
	if (HeldByThisThread())
		return nullptr;
	return AttachFound(LookUpCluster());
}

std::shared_ptr<Frames::Driver> PhysicalConnectorImpl::LookUpDriver() {
	auto [handleRef, description] = ReadConfiguration([](const Configuration& c) {
		return std::pair(c.has_sourcehandle() ? c.sourcehandle().ref() : std::string(), c.driverdescription());
	});
	if (description.empty() || handleRef.empty())
		return nullptr;
	auto resolver = RequireResolver();
	auto handle = Runtime::FindLenient<SourceHandle>(*resolver, handleRef);
	if (!handle) {
		Core::Log("Physical Connector").w() << ID() << " is unable to find the SourceHandle " << handleRef;
		return nullptr;
	}
	return handle->GetDriverFromDescription(description);
}

std::shared_ptr<Communication::Cluster> PhysicalConnectorImpl::LookUpCluster() {
	auto ref = ReadConfiguration([](const Configuration& c) { return c.has_cluster() ? c.cluster().ref() : std::string(); });
	if (ref.empty())
		return nullptr;
	auto resolver = RequireResolver();
	return Runtime::FindLenient<Communication::Cluster>(*resolver, ref);
}

std::shared_ptr<Frames::Driver> PhysicalConnectorImpl::CacheDriver(const std::shared_ptr<Frames::Driver>& found) {
	Core::CallbackHandle dropped;
	std::shared_ptr<Frames::Driver> result;
	{
		std::unique_lock lock(connections);
		if (auto current = cachedDriver.lock())
			return current;
		dropped = std::move(subscription);
		if (found) {
			std::weak_ptr<PhysicalConnectorImpl> weak =
			    std::static_pointer_cast<PhysicalConnectorImpl>(shared_from_this());
			subscription = found->OnEvent().Add([weak](const Event& event) {
				if (auto self = weak.lock())
					self->Egress(event);
			});
		}
		cachedDriver = found;
		result = found;
	}
	// the earlier subscription goes here, unlocked: its running calls take the lock shared
	dropped.reset();
	return result;
}

std::shared_ptr<Communication::Cluster> PhysicalConnectorImpl::AttachFound(
    const std::shared_ptr<Communication::Cluster>& found) {
	{
		std::unique_lock lock(connections);
		if (attached || !found)
			return attached;
		attached = found;
	}
	Notify(nullptr, found);
	return found;
}

void PhysicalConnectorImpl::Notify(const std::shared_ptr<Communication::Cluster>& previous,
                                   const std::shared_ptr<Communication::Cluster>& next) {
	auto self = std::static_pointer_cast<PhysicalConnector>(shared_from_this());
	if (previous)
		previous->NotifyOfConnectorRemoval(self);
	if (next)
		next->NotifyOfConnectorAddition(self);
}

void PhysicalConnectorImpl::RefreshConnections() {
	Core::RecursiveDetector detector(this);
	if (!detector.IsOutermost())
		return;
	if (HeldByThisThread())
		return; // called from inside this connector's own traffic
	// Look-ups first, with no lock held: the source handle's lock may be held by a thread that
	// is waiting for this connector.
	bool connected;
	{
		SharedHold hold(*this);
		connected = attached && !cachedDriver.expired();
	}
	if (!connected) {
		AttachFound(LookUpCluster());
		CacheDriver(LookUpDriver());
	}
	if (!ReadConfiguration([](const Configuration& c) { return c.discovery(); }))
		return;
	std::shared_ptr<Frames::Driver> own;
	{
		SharedHold hold(*this);
		own = cachedDriver.lock();
	}
	if (!own)
		return; // a connector without a driver serves none
	auto resolver = RequireResolver();
	for (auto& object : resolver->Query("/Communication/Physical Connectors/*")) {
		auto other = std::dynamic_pointer_cast<PhysicalConnector>(object);
		if (!other || other.get() == this)
			continue;
		auto config = other->CloneConfiguration();
		auto* message = dynamic_cast<const Configuration*>(config.get());
		if (!message || message->discovery())
			continue;
		if (other->Driver() == own) {
			IngressBlocked(true);
			EgressBlocked(true);
			return;
		}
	}
}

void PhysicalConnectorImpl::AttachToCluster(const std::shared_ptr<Communication::Cluster>& cluster, bool permanent) {
	if (permanent) {
		auto lock = LockConfigurationWrite();
		if (cluster)
			configuration.mutable_cluster()->set_ref(cluster->URITo(false));
		else
			configuration.clear_cluster();
	}
	if (HeldByThisThread())
		throw std::logic_error("A physical connector cannot change its cluster while it delivers traffic");
	std::shared_ptr<Communication::Cluster> previous;
	{
		std::unique_lock lock(connections);
		if (attached == cluster)
			return;
		previous = std::exchange(attached, cluster);
	}
	Notify(previous, cluster);
}

PhysicalConnector::IngressActions PhysicalConnectorImpl::DefaultIngress(const Event& event) {
	if (IngressBlocked())
		return IngressActions::Ignored;
	std::shared_ptr<Frames::Driver> driver;
	{
		SharedHold hold(*this);
		driver = cachedDriver.lock();
	}
	if (!driver)
		return IngressActions::Ignored;
	return VoteOf(driver->SubmitEvent(event));
}

void PhysicalConnectorImpl::DefaultEgress(const Event& event) {
	if (EgressBlocked())
		return;
	SharedHold hold(*this);
	if (attached)
		attached->EnqueueToChannels(event);
}

PhysicalConnector::IngressActions PhysicalConnectorImpl::DefaultEgressImmediate(const Event&) {
	return IngressActions::Ignored;
}

void PhysicalConnectorImpl::SetBlocked(bool ingress, bool blocked) {
	auto lock = LockConfigurationWrite();
	if (ingress) {
		configuration.set_blockingress(blocked);
		ingressBlocked.store(blocked, std::memory_order_release);
	} else {
		configuration.set_blockegress(blocked);
		egressBlocked.store(blocked, std::memory_order_release);
	}
}

void PhysicalConnectorImpl::IngressBlocked(bool blocked) {
	SetBlocked(true, blocked);
}

void PhysicalConnectorImpl::EgressBlocked(bool blocked) {
	SetBlocked(false, blocked);
}

void PhysicalConnectorImpl::EnvironmentShutdown() {
	if (HeldByThisThread())
		return;
	Core::CallbackHandle dropped;
	std::shared_ptr<Communication::Cluster> previous;
	{
		std::unique_lock lock(connections);
		dropped = std::move(subscription);
		cachedDriver.reset();
		previous = std::exchange(attached, nullptr);
	}
	dropped.reset();
	// The cluster is not told: it is taking its own children down and keeps this connector in
	// its list (a later addition adds no second entry). The configuration keeps its references,
	// so the next environment initialisation attaches again.
}

} // namespace Communication
