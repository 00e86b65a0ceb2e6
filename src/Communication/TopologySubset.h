#pragma once

#include "Core/ResolverObject.h"
#include "Core/Serialization.h"

#include <memory>

namespace Core {
class ResolverOwningCollection;
}

namespace Communication {

class Topology;

// Network topology subset: anything that brings its own topology, above all the imported
// network databases (DBC, QMDB, ARXML documents).
class TopologySubset : public Core::ResolverObject {
public:
	// The topology that holds the subset's objects.
	virtual std::shared_ptr<Communication::Topology> Topology() const = 0;

protected:
	struct Children {
		std::shared_ptr<Core::ResolverOwningCollection> collection;
		std::shared_ptr<Communication::Topology> topology;
	};
	// Finds or creates the two children of an initialised subset: the owning collection with
	// the given ID, and "Topology" (owning its members or only listing them). New children are
	// initialised with the application and the parameters and linked under the subset. Fails
	// with std::bad_weak_ptr when the subset is not in shared ownership.
	Children FindOrCreateChildren(Core::Application* app, const Core::Serialization::CreationParameters& params,
	                              std::string_view collectionID, bool owningTopology);
};

} // namespace Communication
