#pragma once
// A communication module with the real module's resolver tree (the collections "Source
// Handles" and "Physical Connectors" and the topology "Topology" below it, their owning
// counterparts below "User"), no component and no dissector engine. The factories and sweeps
// call the test's functions, or fail with std::logic_error when none is set.

#include "Communication/Module.h"
#include "Communication/Topology.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace TestSupport {

class TestModule : public Communication::Module {
public:
	static std::shared_ptr<TestModule> New() { return std::make_shared<TestModule>(); }

	SerializeResult Serialize() const override { return {}; }
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override {
		Module::Initialize(app, id, uuid, params);
		auto resolver = GetResolver();
		auto self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
		sourceHandles = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Source Handles", params, self);
		physicalConnectors =
		    Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Physical Connectors", params, self);
		topology = MakeTopology(app, params, self, false);
		user = Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "User", params, self);
		userSourceHandles =
		    Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Source Handles", params, user);
		userPhysicalConnectors =
		    Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Physical Connectors", params, user);
		userTopology = MakeTopology(app, params, user, true);
	}

	std::shared_ptr<Core::ResolverCollection> SourceHandles() const override { return sourceHandles; }
	std::shared_ptr<Core::ResolverCollection> UserSourceHandles() const override { return userSourceHandles; }
	std::shared_ptr<Core::ResolverCollection> PhysicalConnectors() const override { return physicalConnectors; }
	std::shared_ptr<Core::ResolverCollection> UserPhysicalConnectors() const override { return userPhysicalConnectors; }
	std::shared_ptr<Communication::Component> Component() const override { return nullptr; }
	std::shared_ptr<Dissector::Engine> Dissector() const override { return nullptr; }
	std::shared_ptr<Communication::Topology> Topology() const override { return topology; }
	std::shared_ptr<Communication::Topology> UserTopology() const override { return userTopology; }
	std::shared_ptr<Communication::SourceHandle> NewSourceHandleFromDescription(const std::string& description,
	                                                                             bool owned) override {
		return Required(newSourceHandle)(description, owned);
	}
	std::shared_ptr<Communication::Connector> ConnectControllerToChannel(
	    const std::shared_ptr<Communication::Controller>& controller, const std::shared_ptr<Communication::Channel>& channel,
	    bool permanent) override {
		return Required(connectControllerToChannel)(controller, channel, permanent);
	}
	std::shared_ptr<Communication::PhysicalConnector> ConnectDriverToCluster(
	    const std::shared_ptr<Communication::SourceHandle>& source, const std::string& driverDescription,
	    const std::shared_ptr<Communication::Cluster>& cluster, bool permanent) override {
		return Required(connectDriverToCluster)(source, driverDescription, cluster, permanent);
	}
	void RefreshSources() override { Required(refreshSources)(); }
	void SetupDiscoveryClusters() override { Required(setupDiscoveryClusters)(); }
	std::shared_ptr<Core::Task<std::shared_ptr<Communication::QMDB>>> NewLoadQMDBTask(std::string_view, bool, bool,
	                                                                                   Frames::FrameType::Enum,
	                                                                                   bool) override {
		throw std::logic_error("TestModule loads no databases");
	}
	std::shared_ptr<Core::Task<std::shared_ptr<Communication::DBC>>> NewLoadDBCTask(std::string_view, bool, bool,
	                                                                                 bool) override {
		throw std::logic_error("TestModule loads no databases");
	}

	std::function<std::shared_ptr<Communication::SourceHandle>(const std::string&, bool)> newSourceHandle;
	std::function<std::shared_ptr<Communication::Connector>(const std::shared_ptr<Communication::Controller>&,
	                                                        const std::shared_ptr<Communication::Channel>&, bool)>
	    connectControllerToChannel;
	std::function<std::shared_ptr<Communication::PhysicalConnector>(const std::shared_ptr<Communication::SourceHandle>&,
	                                                                const std::string&,
	                                                                const std::shared_ptr<Communication::Cluster>&, bool)>
	    connectDriverToCluster;
	std::function<void()> refreshSources, setupDiscoveryClusters;

private:
	template <typename F>
	static const F& Required(const F& function) {
		if (!function)
			throw std::logic_error("Not provided by the test module");
		return function;
	}
	std::shared_ptr<Communication::Topology> MakeTopology(Core::Application* app,
	                                                      const Core::Serialization::CreationParameters& params,
	                                                      const std::shared_ptr<Core::ResolverObject>& parent, bool owning) {
		auto made = Communication::Topology::New(owning);
		made->Initialize(app, "Topology", std::nullopt, params);
		parent->LinkChild(made);
		return made;
	}

	std::shared_ptr<Core::ResolverCollection> sourceHandles, physicalConnectors, userSourceHandles,
	    userPhysicalConnectors;
	std::shared_ptr<Core::ResolverOwningCollection> user;
	std::shared_ptr<Communication::Topology> topology, userTopology;
};

} // namespace TestSupport
