#pragma once

#include "Core/Module.h"
#include "Core/Task.h"
#include "Frames/FrameType.h"

#include <memory>
#include <string>
#include <string_view>

namespace Core {
class ResolverCollection;
}
namespace Dissector {
class Engine;
}

namespace Communication {

class Channel;
class Cluster;
class Component;
class Connector;
class Controller;
class DBC;
class PhysicalConnector;
class QMDB;
class SourceHandle;
class Topology;

// Represents the communcation module: the module "Communication", root of what the
// communication side keeps in the resolver. Below itself it keeps the non-owning collections
// "Source Handles" and "Physical Connectors" and the non-owning topology "Topology"; below its
// owning collection "User" the owning counterparts of the same three names. It also holds the
// communication component "CommunicationComponent" and the dissector engine loaded with the
// built-in protocol descriptions.
//
// The accessors return the objects Initialize made (empty before); the factories make source
// handles, connectors and physical connectors and enter them in those collections.
class Module : public Core::Module {
public:
	virtual std::shared_ptr<Core::ResolverCollection> SourceHandles() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> UserSourceHandles() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> PhysicalConnectors() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> UserPhysicalConnectors() const = 0;
	virtual std::shared_ptr<Communication::Component> Component() const = 0;
	virtual std::shared_ptr<Dissector::Engine> Dissector() const = 0;
	virtual std::shared_ptr<Communication::Topology> Topology() const = 0;
	virtual std::shared_ptr<Communication::Topology> UserTopology() const = 0;
	// A source handle for the description, in "Source Handles" and, when owned, also in the
	// "User" collection of the same name.
	virtual std::shared_ptr<SourceHandle> NewSourceHandleFromDescription(const std::string& description,
	                                                                      bool owned) = 0;
	// The connector that joins the controller to the channel, made when there is none.
	virtual std::shared_ptr<Connector> ConnectControllerToChannel(const std::shared_ptr<Controller>& controller,
	                                                              const std::shared_ptr<Channel>& channel,
	                                                              bool permanent) = 0;
	// The physical connector that joins the source's driver of that description to the
	// cluster, made when there is none.
	virtual std::shared_ptr<Communication::PhysicalConnector> ConnectDriverToCluster(
	    const std::shared_ptr<SourceHandle>& source, const std::string& driverDescription,
	    const std::shared_ptr<Cluster>& cluster, bool permanent) = 0;
	// Searches again for every source handle that is NotReady or Ready.
	virtual void RefreshSources() = 0;
	// Builds the discovery topology of every Ready, Open or Online source handle.
	virtual void SetupDiscoveryClusters() = 0;
	// Tasks, not started, that load a network database into a new database object; a QMDB
	// database gets missingNetworkType where it names none.
	virtual std::shared_ptr<Core::Task<std::shared_ptr<QMDB>>> NewLoadQMDBTask(std::string_view path, bool serialized,
	                                                                            bool namespaced,
	                                                                            Frames::FrameType::Enum missingNetworkType,
	                                                                            bool createChannels) = 0;
	virtual std::shared_ptr<Core::Task<std::shared_ptr<DBC>>> NewLoadDBCTask(std::string_view path, bool serialized,
	                                                                          bool namespaced,
	                                                                          bool createChannels) = 0;
};

} // namespace Communication
