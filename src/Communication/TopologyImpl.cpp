#include "Communication/TopologyImpl.h"

#include "Core/Application.h"
#include "Core/ApplicationImpl.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"

#include <vector>

namespace Communication {

std::shared_ptr<Topology> Topology::New(bool owning) {
	return std::make_shared<TopologyImpl>(owning);
}

TopologyImpl::TopologyImpl(bool owning) : owning(owning) {}

TopologyImpl::~TopologyImpl() {
	for (auto it = collections.rbegin(); it != collections.rend(); ++it)
		it->reset();
}

const std::type_info& TopologyImpl::GetTypeInfo() const {
	return typeid(Topology);
}

const void* TopologyImpl::GetMostDerived() const {
	return static_cast<const TopologyImpl*>(this);
}

void TopologyImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                              const Core::Serialization::CreationParameters& params) {
	ResolverObject::Initialize(app, id, uuid, params);
	auto resolver = GetResolver();
	if (!resolver)
		throw UninitializedException();
	std::shared_ptr<Core::ResolverObject> self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
	for (std::size_t i = 0; i < CollectionNames.size(); ++i) {
		if (owning)
			collections[i] = Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, CollectionNames[i], params,
			                                                                    self);
		else
			collections[i] = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, CollectionNames[i], params, self);
	}
}

Core::SerializeResult TopologyImpl::Serialize() const {
	const auto& key = Core::SerializerKeys::Of("Communication::Topology");
	return std::string(key.package) + "." + std::string(key.name);
}

void TopologyImpl::MergeIn(const std::shared_ptr<Topology>& other) {
	// This topology's application: the uninitialised-object error when there is none.
	auto app = LockApplication();
	if (!other)
		return;
	const std::array<std::shared_ptr<Core::ResolverCollection>, 9> sources = {
	    other->Clusters(), other->Channels(), other->Connectors(), other->Controllers(), other->Frames(),
	    other->PDUs(),     other->ECUs(),     other->PDUGroups(),  other->Signals()};
	// Left open by the Part: a topology that was never initialised has no collections to merge
	// from, and neither has this one before its own Initialize. Refuse both before linking.
	for (std::size_t i = 0; i < sources.size(); ++i)
		if (!sources[i] || !collections[i])
			throw UninitializedException();

	Core::SuppressResolverServiceUpdates pause(app.get());
	for (std::size_t i = 0; i < sources.size(); ++i) {
		// A snapshot under the source collection's link reader lock; members that died are not
		// in it. Linking happens outside that lock.
		std::vector<std::shared_ptr<Core::Linkable>> members = sources[i]->Children();
		for (auto& member : members) {
			if (!std::dynamic_pointer_cast<Core::ResolverObject>(member))
				continue;
			collections[i]->LinkChild(member);
		}
	}
}

} // namespace Communication
