#pragma once

#include "Communication/BusObject.h"
#include "Communication/Cluster.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"

#include <memory>

namespace Communication {

// Represents a LIN cluster. The behaviour is the bus template's (ClusterBase); this class holds
// the LIN configuration, which has nothing beyond the common cluster settings.
class LINCluster : public BusObject<Cluster, LINCluster, morvadelle::tarqo::rpc::Communication::LINCluster> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::LINCluster;

	// A cluster with a copy of the configuration; not initialised.
	static std::shared_ptr<LINCluster> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<LINCluster, LINCluster::Configuration> linClusterSerializer{
    Core::SerializerKeys::Of("Communication::LINCluster")};

} // namespace Communication
