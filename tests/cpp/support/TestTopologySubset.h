#pragma once
// A topology subset that brings a topology made (owning) when it is initialised.

#include "Communication/Topology.h"
#include "Communication/TopologySubset.h"

#include <memory>

namespace TestSupport {

class TestTopologySubset : public Communication::TopologySubset {
public:
	static std::shared_ptr<TestTopologySubset> New() { return std::make_shared<TestTopologySubset>(); }

	SerializeResult Serialize() const override { return {}; }
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override {
		TopologySubset::Initialize(app, id, uuid, params);
		topology = Communication::Topology::New(true);
		topology->Initialize(app, "Topology", std::nullopt, params);
		LinkChild(topology);
	}
	std::shared_ptr<Communication::Topology> Topology() const override { return topology; }

private:
	std::shared_ptr<Communication::Topology> topology;
};

} // namespace TestSupport
