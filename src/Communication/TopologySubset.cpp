#include "Communication/TopologySubset.h"

#include "Communication/Topology.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"

namespace Communication {

TopologySubset::Children TopologySubset::FindOrCreateChildren(Core::Application* app,
                                                              const Core::Serialization::CreationParameters& params,
                                                              std::string_view collectionID, bool owningTopology) {
	auto resolver = GetResolver();
	if (!resolver)
		throw UninitializedException();
	std::shared_ptr<Core::ResolverObject> self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
	Children children;
	children.collection = Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, collectionID, params, self);
	constexpr std::string_view topologyName = "Topology";
	children.topology = Core::Detail::OnlyOfClass<Communication::Topology>(
	    resolver->ResolveAll(self, Core::URI(topologyName)), topologyName);
	if (!children.topology) {
		children.topology = Communication::Topology::New(owningTopology);
		children.topology->Initialize(app, topologyName, std::nullopt, params);
		LinkChild(children.topology);
	}
	return children;
}

} // namespace Communication
