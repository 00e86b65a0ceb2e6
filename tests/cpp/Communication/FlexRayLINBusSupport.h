#pragma once
// Nodes for the FlexRay and LIN bus tests: a connector of the bus on a channel whose Ingress
// records what it is offered and answers a fixed vote.

#include "Communication/Channel.h"
#include "Communication/Connector.h"
#include "Runtime/Scheduler.h"

#include <memory>
#include <string>
#include <vector>

namespace FlexRayLINBus {

using Event = std::shared_ptr<Frames::NetworkEvent>;

// An initialised connector of class ConnectorT, attached to the channel, its environment
// initialised; what it is offered is appended to seen, which must outlive the connector's use.
template <typename ConnectorT>
std::shared_ptr<ConnectorT> Voter(Core::Application* app, Runtime::Scheduler* scheduler,
                                  const std::shared_ptr<Communication::Channel>& channel, const std::string& id,
                                  Communication::Connector::IngressActions vote, std::vector<Event>& seen) {
	auto connector = ConnectorT::New();
	connector->Initialize(app, id);
	connector->Ingress = Communication::Connector::IngressFunction([&seen, vote](const Event& event) {
		seen.push_back(event);
		return vote;
	});
	connector->AttachToChannel(channel, false);
	connector->InitializeEnvironment(scheduler, nullptr);
	return connector;
}

} // namespace FlexRayLINBus
