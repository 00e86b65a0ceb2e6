#pragma once

#include "Core/ResolverObject.h"
#include "Core/Serializer.h"

#include <memory>

namespace Core {
class ResolverCollection;
}

namespace Communication {

// Definition of a network topology: the resolver object that groups the model objects of one
// network in nine child collections, "Clusters", "Channels", "Connectors", "Controllers",
// "Frames", "PDUs", "ECUs", "PDUGroups" and "Signals". The collections keep their members
// alive when the topology was made owning, else they only index them. A topology is only a
// container: it creates none of the bus objects itself.
class Topology : public Core::ResolverObject {
public:
	// A new topology, not yet initialised; its collections are made by Initialize.
	static std::shared_ptr<Topology> New(bool owning = false);

	// Links every member of the other topology's collections into the collection of the same
	// name of this one; nothing is removed from the other. Holds the resolver service's watch
	// updates back for the whole merge. Fails with Core::ResolverObject::UninitializedException,
	// linking nothing, when either topology is uninitialised.
	virtual void MergeIn(const std::shared_ptr<Topology>& topology) = 0;
	// The collections: empty before Initialize, the same objects on every call after it.
	virtual std::shared_ptr<Core::ResolverCollection> Clusters() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> Channels() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> Connectors() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> Controllers() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> Frames() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> PDUs() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> ECUs() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> PDUGroups() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> Signals() const = 0;
};

// Saved by name only and rebuilt as an empty, non-owning topology whatever content comes with
// the key (Topology::New() without argument).
inline const Core::EmptySerializer<Topology, false> topologySerializer{
    Core::SerializerKeys::Of("Communication::Topology")};

} // namespace Communication
