#pragma once

#include "Communication/BusObject.h"
#include "Communication/Cluster.h"
#include "Core/Serializer.h"
#include "Frames/FlexRayConfiguration.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"

#include <memory>

namespace Communication {

// Represents a FlexRay cluster: the channels A and B and the protocol parameters every node
// shares. The behaviour is the bus template's (ClusterBase): every event of a physical
// connector goes to every channel, in list order.
class FlexRayCluster : public BusObject<Cluster, FlexRayCluster, morvadelle::tarqo::rpc::Communication::FlexRayCluster> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::FlexRayCluster;

	// A cluster with a copy of the configuration; not initialised.
	static std::shared_ptr<FlexRayCluster> New(const Configuration& config = {});

	// The configuration shared by every CC in the cluster, read from the configuration at each
	// call (one consistent snapshot, under the configuration lock). Each field keeps the
	// low-order bits that fit its member; the two durations, configured in whole seconds, are
	// converted to microseconds through 64 bits before they are narrowed the same way.
	// CycleCountMax is not part of the record.
	virtual Frames::FlexRayClusterConfiguration GlobalConfiguration() const = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<FlexRayCluster, FlexRayCluster::Configuration> flexRayClusterSerializer{
    Core::SerializerKeys::Of("Communication::FlexRayCluster")};

} // namespace Communication
