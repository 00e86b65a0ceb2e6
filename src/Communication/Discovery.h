#pragma once
// The discovery topology of one driver: a cluster of the driver's bus type, one channel in it
// and a physical connector that joins the driver to the cluster, every object flagged
// Discovery. Only source handles build it; the functions keep no state and take no lock.

#include <memory>

namespace Core {
class Application;
}
namespace Frames {
class Driver;
}

namespace Communication {

class Channel;
class Cluster;
class SourceHandle;

// True for the drivers that have a discovery topology: CAN, FlexRay and Ethernet.
bool HasDiscoveryTopology(const Frames::Driver* driver);

// The initialised discovery channel of the driver, attached to nothing. std::logic_error
// "Unimplemented: unknown driver type" for an empty driver or one of another bus.
std::shared_ptr<Channel> NewDiscoveryChannel(Core::Application* app, const std::shared_ptr<Frames::Driver>& driver);

// The initialised discovery cluster of the driver, its channel added and its physical connector
// attached; the channel, the cluster and the connector are handed to the source handle, in
// that order. Same error as NewDiscoveryChannel, raised before anything is made.
std::shared_ptr<Cluster> NewDiscoveryCluster(Core::Application* app, const std::shared_ptr<SourceHandle>& sourceHandle,
                                             const std::shared_ptr<Frames::Driver>& driver);

} // namespace Communication
