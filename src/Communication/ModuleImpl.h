#pragma once

#include "Communication/Module.h"
#include "Core/ScheduledTask.h"
#include "Frames/Source.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace Core {
class ResolverOwningCollection;
}
namespace Dissector {
class Module;
}
namespace IO {
class Module;
}

namespace Communication {

// The application's communication module. Initialize builds the resolver tree, loads the hooks
// of the built-in protocol descriptions ("/WDB" of the built-in file system) into the module's
// dissector engine, waiting for that task with the blocking section announced, and registers
// the set-signal step handler with the scripting module.
//
// The held objects are published together once Initialize has built them (one mutex guards
// them; the accessors copy pointers). Before that the accessors return empty and the factories
// and sweeps throw Core::ResolverObject::UninitializedException. The factories and sweeps may
// be called from any thread; they take no lock of the module while they call out.
class ModuleImpl final : public Module {
public:
	ModuleImpl();
	~ModuleImpl() override;

	const std::type_info& GetTypeInfo() const override { return typeid(Module); }
	const void* GetMostDerived() const override { return static_cast<const Module*>(this); }
	SerializeResult Serialize() const override { return {}; }
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;

	std::shared_ptr<Core::ResolverCollection> SourceHandles() const override;
	std::shared_ptr<Core::ResolverCollection> UserSourceHandles() const override;
	std::shared_ptr<Core::ResolverCollection> PhysicalConnectors() const override;
	std::shared_ptr<Core::ResolverCollection> UserPhysicalConnectors() const override;
	std::shared_ptr<Communication::Component> Component() const override;
	std::shared_ptr<Dissector::Engine> Dissector() const override;
	std::shared_ptr<Communication::Topology> Topology() const override;
	std::shared_ptr<Communication::Topology> UserTopology() const override;
	std::shared_ptr<SourceHandle> NewSourceHandleFromDescription(const std::string& description, bool owned) override;
	std::shared_ptr<Connector> ConnectControllerToChannel(const std::shared_ptr<Controller>& controller,
	                                                      const std::shared_ptr<Channel>& channel,
	                                                      bool permanent) override;
	std::shared_ptr<Communication::PhysicalConnector> ConnectDriverToCluster(const std::shared_ptr<SourceHandle>& source,
	                                                                         const std::string& driverDescription,
	                                                                         const std::shared_ptr<Cluster>& cluster,
	                                                                         bool permanent) override;
	void RefreshSources() override;
	void SetupDiscoveryClusters() override;
	std::shared_ptr<Core::Task<std::shared_ptr<QMDB>>> NewLoadQMDBTask(std::string_view path, bool serialized,
	                                                                    bool namespaced,
	                                                                    Frames::FrameType::Enum missingNetworkType,
	                                                                    bool createChannels) override;
	std::shared_ptr<Core::Task<std::shared_ptr<DBC>>> NewLoadDBCTask(std::string_view path, bool serialized,
	                                                                  bool namespaced, bool createChannels) override;

	// The task that loads the hooks of the built-in protocol descriptions into the engine, started.
	std::shared_ptr<Core::ScheduledTask<void>> SetupDissectorHooks();

private:
	struct Held;
	// The held objects; UninitializedException before Initialize has completed its tree.
	std::shared_ptr<const Held> Require() const;
	std::shared_ptr<const Held> Current() const;

	mutable std::mutex mutex;
	std::shared_ptr<const Held> held;
};

// Calls action, in collection order, for every source handle of the collection whose state is
// one of `states`; the collection is read into a snapshot first, so action may change it. An
// exception of action ends the sweep.
void ForEachSourceHandle(const std::shared_ptr<Core::ResolverCollection>& collection,
                         std::initializer_list<Frames::Source::State> states,
                         const std::function<void(const std::shared_ptr<SourceHandle>&)>& action);

} // namespace Communication
