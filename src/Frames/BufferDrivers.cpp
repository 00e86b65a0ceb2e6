#include "Frames/BufferDrivers.h"

#include "Frames/BufferSource.h"
#include "Frames/NetworkEvent.h"
#include "Frames/SimResetEvent.h"

#include <stdexcept>

namespace Frames {

std::string BufferDriverIdentifier::ToString() const {
	return (sourceIdentifier ? sourceIdentifier->ToString() : std::string()) + " " + Description();
}

bool BufferDriverIdentifier::Equals(const Identifier& rhs) const {
	auto* other = dynamic_cast<const BufferDriverIdentifier*>(&rhs);
	if (!other)
		return false;
	auto same = [](const auto& a, const auto& b) { return a == b || (a && b && a->Equals(*b)); };
	return same(sourceIdentifier, other->sourceIdentifier) && same(network, other->network);
}

template <typename DriverT>
BufferDriverBase<DriverT>::BufferDriverBase(std::weak_ptr<BufferSource> sourceRef, std::shared_ptr<NetworkIdentifier> net)
    : source(std::move(sourceRef)), network(std::move(net)) {
	auto owner = source.lock();
	if (!owner)
		throw std::runtime_error("BufferDriverBase initialized with a bad WeakPtr");
	identifier = std::make_shared<BufferDriverIdentifier>(owner->Identifier(), network);
	// The handlers use this driver only; the registrations are dropped before its members.
	frameRegistration = owner->OnNetworkEvent().Add([this](const std::shared_ptr<NetworkEvent>& event) {
		auto eventNetwork = event ? event->GetNetwork() : nullptr;
		if (eventNetwork && network && (eventNetwork == network || network->Equals(*eventNetwork)))
			this->OnEvent()(event);
	});
	loopRegistration = owner->OnLooped().Add([this] {
		auto current = source.lock();
		this->OnEvent()(SimResetEvent::New(Runtime::Timestamp(), current ? current->Identifier() : nullptr, network));
	});
}

template class BufferDriverBase<CANDriver>;
template class BufferDriverBase<EthernetDriver>;
template class BufferDriverBase<FlexRayDriver>;

std::vector<FlexRayDriver::CCConfigurationEntry> BufferFlexRayDriver::GetCCConfigurations() const {
	CCConfigurationEntry entry{};
	entry.ReceiveOnly = true;
	return {entry};
}

} // namespace Frames
