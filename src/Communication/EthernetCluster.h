#pragma once

#include "Communication/BusObject.h"
#include "Communication/Cluster.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"

#include <memory>

namespace Communication {

// Represents an Ethernet cluster. The behaviour is the bus template's (ClusterBase), with
// traffic from the physical side routed by VLAN: a frame tagged 0x8100 goes to the channels
// tagged with its VLAN identifier, and, when no channel claims that VLAN, to the untagged
// channels; untagged frames (and frames too short for a whole tag) go to the untagged
// channels; every other event (a confirmation) to every channel. Routing reads the channels'
// tags at the time of each frame and takes no lock.
class EthernetCluster
    : public BusObject<Cluster, EthernetCluster, morvadelle::tarqo::rpc::Communication::EthernetCluster> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::EthernetCluster;

	// A cluster with a copy of the configuration; not initialised.
	static std::shared_ptr<EthernetCluster> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<EthernetCluster, EthernetCluster::Configuration> ethernetClusterSerializer{
    Core::SerializerKeys::Of("Communication::EthernetCluster")};

} // namespace Communication
