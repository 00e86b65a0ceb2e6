#pragma once

#include "Communication/BusObject.h"
#include "Communication/Cluster.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"

#include <memory>

namespace Communication {

// Represents a CAN cluster. The behaviour is the bus template's (ClusterBase); this class holds
// the CAN configuration.
class CANCluster : public BusObject<Cluster, CANCluster, morvadelle::tarqo::rpc::Communication::CANCluster> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANCluster;

	// A cluster with a copy of the configuration; not initialised.
	static std::shared_ptr<CANCluster> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<CANCluster, CANCluster::Configuration> canClusterSerializer{
    Core::SerializerKeys::Of("Communication::CANCluster")};

} // namespace Communication
