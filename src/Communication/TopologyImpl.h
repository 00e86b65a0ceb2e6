#pragma once

#include "Communication/Topology.h"

#include <array>
#include <memory>
#include <string_view>

namespace Communication {

class TopologyImpl final : public Topology {
public:
	// The collection IDs, in the fixed order of creation and merging.
	static constexpr std::array<std::string_view, 9> CollectionNames = {
	    "Clusters", "Channels", "Connectors", "Controllers", "Frames", "PDUs", "ECUs", "PDUGroups", "Signals"};

	explicit TopologyImpl(bool owning);
	// Releases the collections, Signals first and Clusters last, before the base part goes.
	~TopologyImpl() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	// Initialises the resolver object, then finds or creates the nine collections under it.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	// "morvadelle.tarqo.rpc.Communication.Topology", no content.
	SerializeResult Serialize() const override;

	void MergeIn(const std::shared_ptr<Topology>& topology) override;
	std::shared_ptr<Core::ResolverCollection> Clusters() const override { return collections[0]; }
	std::shared_ptr<Core::ResolverCollection> Channels() const override { return collections[1]; }
	std::shared_ptr<Core::ResolverCollection> Connectors() const override { return collections[2]; }
	std::shared_ptr<Core::ResolverCollection> Controllers() const override { return collections[3]; }
	std::shared_ptr<Core::ResolverCollection> Frames() const override { return collections[4]; }
	std::shared_ptr<Core::ResolverCollection> PDUs() const override { return collections[5]; }
	std::shared_ptr<Core::ResolverCollection> ECUs() const override { return collections[6]; }
	std::shared_ptr<Core::ResolverCollection> PDUGroups() const override { return collections[7]; }
	std::shared_ptr<Core::ResolverCollection> Signals() const override { return collections[8]; }

	bool Owning() const noexcept { return owning; }

private:
	const bool owning;
	// Written only by Initialize (before the object is shared with other threads), read after.
	std::array<std::shared_ptr<Core::ResolverCollection>, 9> collections;
};

} // namespace Communication
