#include "Communication/ModuleImpl.h"

#include "Communication/Channel.h"
#include "Communication/Cluster.h"
#include "Communication/Connector.h"
#include "Communication/Controller.h"
#include "Communication/PhysicalConnector.h"
#include "Communication/SetSignalStepHandler.h"
#include "Communication/SourceHandle.h"
#include "Communication/Topology.h"
#include "Communication/UniqueID.h"
#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"
#include "Core/Rollback.h"
#include "Core/Tasks.h"
#include "Core/Util/String.h"
#include "Dissector/Engine.h"
#include "Dissector/Module.h"
#include "Frames/Driver.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "Scripting/Module.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"
#include "morvadelle/tarqo/rpc/Communication/SourceHandle.pb.h"

#include <stdexcept>
#include <string>
#include <vector>

TARQO_MODULE_CREATOR(Communication)

namespace Communication {

struct ModuleImpl::Held {
	std::shared_ptr<Communication::Topology> topology;
	std::shared_ptr<Core::ResolverCollection> sourceHandles;
	std::shared_ptr<Core::ResolverCollection> physicalConnectors;
	std::shared_ptr<Core::ResolverOwningCollection> user;
	std::shared_ptr<Core::ResolverOwningCollection> userSourceHandles;
	std::shared_ptr<Core::ResolverOwningCollection> userPhysicalConnectors;
	std::shared_ptr<Communication::Topology> userTopology;
	std::shared_ptr<IO::Module> io;
	std::shared_ptr<Dissector::Module> dissectorModule;
	std::shared_ptr<Dissector::Engine> engine;
};

namespace {

// The module of that name and interface; a clear error when the program lacks it.
template <typename T>
std::shared_ptr<T> Needed(Core::Application* app, const std::string& name) {
	auto manager = app ? app->GetModuleManager() : nullptr;
	auto module = manager ? std::dynamic_pointer_cast<T>(manager->GetModule(name)) : nullptr;
	if (!module)
		throw std::runtime_error("The Communication module needs the " + name + " module");
	return module;
}

std::shared_ptr<Communication::Topology> FindOrCreateTopology(Core::Resolver& resolver, Core::Application* app,
                                                              const Core::Serialization::CreationParameters& params,
                                                              const std::shared_ptr<Core::ResolverObject>& parent,
                                                              bool owning) {
	std::shared_ptr<Communication::Topology> found;
	for (auto& object : resolver.ResolveAll(parent, Core::URI("Topology"))) {
		auto topology = std::dynamic_pointer_cast<Communication::Topology>(object);
		if (!topology)
			continue;
		if (found)
			throw Core::Resolver::URIMatchesMultipleObjectsException("Topology");
		found = std::move(topology);
	}
	if (found)
		return found;
	auto made = Communication::Topology::New(owning);
	made->Initialize(app, "Topology", std::nullopt, params);
	parent->LinkChild(made);
	return made;
}

// The default parameters with ShouldBeSerialized set: what the factories initialise with.
Core::Serialization::CreationParameters FactoryParameters() {
	auto params = Core::Serialization::CreationParameters::Default();
	params.ShouldBeSerialized = true;
	return params;
}

// The description files below the directory, depth first, in the file system's order.
void CollectDescriptions(IO::Filesystem& fs, const std::string& directory, std::vector<std::string>& out) {
	for (auto& entry : fs.EnumerateDirectory(directory)) {
		if (fs.DirectoryExists(entry))
			CollectDescriptions(fs, entry, out);
		else if (Core::Util::String::CaseInsensitive::Equality(fs.GetExtensionOfPath(entry), ".wdb"))
			out.push_back(entry);
	}
}

} // namespace

ModuleImpl::ModuleImpl() = default;
ModuleImpl::~ModuleImpl() = default;

std::shared_ptr<const ModuleImpl::Held> ModuleImpl::Current() const {
	std::lock_guard lock(mutex);
	return held;
}

std::shared_ptr<const ModuleImpl::Held> ModuleImpl::Require() const {
	auto current = Current();
	if (!current || !current->engine)
		throw Core::ResolverObject::UninitializedException();
	return current;
}

void ModuleImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                            const Core::Serialization::CreationParameters& params) {
	Module::Initialize(app, id, uuid, params);
	auto resolver = GetResolver();
	if (!resolver)
		throw Core::ResolverObject::UninitializedException();
	auto self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
	auto tree = std::make_shared<Held>();
	tree->sourceHandles = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Source Handles", params, self);
	tree->physicalConnectors =
	    Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Physical Connectors", params, self);
	tree->topology = FindOrCreateTopology(*resolver, app, params, self, false);
	tree->user = Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "User", params, self);
	tree->userSourceHandles =
	    Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Source Handles", params, tree->user);
	tree->userPhysicalConnectors =
	    Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Physical Connectors", params, tree->user);
	tree->userTopology = FindOrCreateTopology(*resolver, app, params, tree->user, true);
	tree->dissectorModule = Needed<Dissector::Module>(app, "Dissector");
	tree->io = Needed<IO::Module>(app, "IO");
	auto scripting = Needed<Scripting::Module>(app, "Scripting");
	{
		// published without the engine: accessors see the tree, factories still refuse
		std::lock_guard lock(mutex);
		held = tree;
	}
	auto engine = tree->dissectorModule->NewEngine();
	{
		auto withEngine = std::make_shared<Held>(*tree);
		withEngine->engine = engine;
		std::lock_guard lock(mutex);
		held = std::move(withEngine);
	}
	SetupDissectorHooks()->Get(); // waits in a blocking section; rethrows the task's error
	scripting->RegisterFunctionBlockStepHandler(std::make_shared<SetSignalStepHandler>());
}

std::shared_ptr<Core::ScheduledTask<void>> ModuleImpl::SetupDissectorHooks() {
	std::weak_ptr<ModuleImpl> weak = std::static_pointer_cast<ModuleImpl>(shared_from_this());
	auto task = std::make_shared<Core::Task<void>>([weak](Core::TaskInterface* progress) {
		auto self = weak.lock();
		if (!self)
			return;
		auto current = self->Current();
		if (!current || !current->engine)
			return;
		IO::Filesystem* fs = nullptr;
		try {
			fs = IO::Module::BuiltInFilesystem();
		} catch (const std::exception& e) {
			// a program without built-in files still communicates, only without the hooks
			Core::Log("Communication").w() << "No built-in protocol descriptions are loaded: " << e.what();
		}
		std::vector<std::string> paths;
		if (fs && fs->DirectoryExists("/WDB"))
			CollectDescriptions(*fs, "/WDB", paths);
		progress->SetProgress(0.0f);
		for (std::size_t i = 0; i < paths.size(); ++i) {
			progress->SetStatus("Loading " + paths[i]);
			for (auto& hook : current->dissectorModule->GenHooksFromWDBFile("builtin:" + paths[i]))
				current->engine->AddHook(hook);
			progress->SetProgress(static_cast<float>(i) / static_cast<float>(paths.size()));
		}
		progress->SetProgress(1.0f);
	});
	auto app = GetApplication();
	auto tasks = app ? app->GetTasks() : nullptr;
	if (tasks)
		return Core::ScheduledTask<void>::New(tasks.get(), task);
	return Core::ScheduledTask<void>::Create(nullptr, task);
}

std::shared_ptr<Core::ResolverCollection> ModuleImpl::SourceHandles() const {
	auto current = Current();
	return current ? current->sourceHandles : nullptr;
}

std::shared_ptr<Core::ResolverCollection> ModuleImpl::UserSourceHandles() const {
	auto current = Current();
	return current ? current->userSourceHandles : nullptr;
}

std::shared_ptr<Core::ResolverCollection> ModuleImpl::PhysicalConnectors() const {
	auto current = Current();
	return current ? current->physicalConnectors : nullptr;
}

std::shared_ptr<Core::ResolverCollection> ModuleImpl::UserPhysicalConnectors() const {
	auto current = Current();
	return current ? current->userPhysicalConnectors : nullptr;
}

std::shared_ptr<Communication::Component> ModuleImpl::Component() const {
	return nullptr; // the communication component is not part of this build
}

std::shared_ptr<Dissector::Engine> ModuleImpl::Dissector() const {
	auto current = Current();
	return current ? current->engine : nullptr;
}

std::shared_ptr<Communication::Topology> ModuleImpl::Topology() const {
	auto current = Current();
	return current ? current->topology : nullptr;
}

std::shared_ptr<Communication::Topology> ModuleImpl::UserTopology() const {
	auto current = Current();
	return current ? current->userTopology : nullptr;
}

std::shared_ptr<SourceHandle> ModuleImpl::NewSourceHandleFromDescription(const std::string& description, bool owned) {
	auto current = Require();
	SourceHandle::Configuration config;
	config.set_sourcedescription(description);
	auto handle = SourceHandle::New(config);
	auto segments = Core::Util::String::Split(description, '/', '\\');
	std::string name = segments.empty() ? description : std::string(segments.back());
	// a second handle of one name gets " 2", " 3", ...: two handles never answer one URI
	handle->Initialize(GetApplication(), UniqueChildID(current->sourceHandles, name + " SourceHandle"), std::nullopt,
	                   FactoryParameters());
	Core::Rollback rollback("new source handle creation");
	current->sourceHandles->Add(handle);
	rollback.Push("remove from the global source handles collection",
	              Core::Function<void()>([collection = current->sourceHandles, handle] { collection->Remove(handle); }));
	if (owned)
		current->userSourceHandles->Add(handle);
	rollback.Cancel();
	return handle;
}

std::shared_ptr<Connector> ModuleImpl::ConnectControllerToChannel(const std::shared_ptr<Controller>& controller,
                                                                  const std::shared_ptr<Channel>& channel, bool permanent) {
	if (!controller)
		throw std::runtime_error("Controller must be valid");
	if (!channel)
		throw std::runtime_error("Channel must be valid");
	auto current = Require();
	for (auto& connector : channel->Connectors()) {
		if (!connector)
			continue;
		std::shared_ptr<Controller> attached;
		try {
			attached = connector->Controller();
		} catch (const Core::Resolver::ObjectNotFoundException&) {
			continue;
		} catch (const Core::Resolver::URIMatchesMultipleObjectsException&) {
			continue;
		}
		if (attached != controller)
			continue;
		if (permanent) {
			connector->AttachToChannel(channel, true);
			current->userTopology->Connectors()->Add(connector);
		}
		return connector;
	}
	auto connector = controller->NewConnector();
	connector->Initialize(GetApplication(),
	                      UniqueChildID(current->topology->Connectors(),
	                                    controller->ID() + " to " + channel->ID() + " Connector"),
	                      std::nullopt, FactoryParameters());
	connector->AttachToChannel(channel, permanent);
	connector->RefreshActiveControllerAndChannel();
	current->topology->Connectors()->Add(connector);
	if (permanent)
		current->userTopology->Connectors()->Add(connector);
	return connector;
}

std::shared_ptr<PhysicalConnector> ModuleImpl::ConnectDriverToCluster(const std::shared_ptr<SourceHandle>& handle,
                                                                      const std::string& driverDescription,
                                                                      const std::shared_ptr<Cluster>& cluster,
                                                                      bool permanent) {
	if (!handle)
		throw std::runtime_error("Source Handle must be valid");
	if (!cluster)
		throw std::runtime_error("Cluster must be valid");
	auto current = Require();
	auto source = handle->Source();
	if (!source)
		throw std::runtime_error("Source Handle must have found a source");
	auto driver = handle->GetDriverFromDescription(driverDescription);
	if (!driver)
		throw std::runtime_error("The driver was not found");
	for (auto& physical : cluster->GetPhysicalConnectors()) {
		if (!physical)
			continue;
		std::shared_ptr<Frames::Driver> served;
		try {
			served = physical->Driver();
		} catch (const Core::Resolver::ObjectNotFoundException&) {
			continue;
		} catch (const Core::Resolver::URIMatchesMultipleObjectsException&) {
			continue;
		}
		if (served != driver)
			continue;
		if (permanent) {
			physical->AttachToCluster(cluster, true);
			current->userPhysicalConnectors->Add(physical);
		}
		return physical;
	}
	PhysicalConnector::Configuration config;
	config.set_driverdescription(driverDescription);
	config.mutable_sourcehandle()->set_ref(handle->URITo(false));
	if (permanent)
		config.mutable_cluster()->set_ref(cluster->URITo(false));
	auto physical = PhysicalConnector::New(config);
	physical->Initialize(GetApplication(),
	                     UniqueChildID(current->physicalConnectors, source->ID() + " " + driverDescription + " to " +
	                                                                    cluster->ID() + " Physical Connector"),
	                     std::nullopt, FactoryParameters());
	physical->AttachToCluster(cluster, permanent);
	physical->RefreshConnections();
	current->physicalConnectors->Add(physical);
	if (permanent)
		current->userPhysicalConnectors->Add(physical);
	return physical;
}

void ForEachSourceHandle(const std::shared_ptr<Core::ResolverCollection>& collection,
                         std::initializer_list<Frames::Source::State> states,
                         const std::function<void(const std::shared_ptr<SourceHandle>&)>& action) {
	std::vector<std::shared_ptr<SourceHandle>> handles;
	for (auto& child : collection->Children())
		if (auto handle = std::dynamic_pointer_cast<SourceHandle>(child))
			handles.push_back(std::move(handle));
	for (auto& handle : handles) {
		const auto state = handle->SourceState();
		for (auto wanted : states)
			if (state == wanted) {
				action(handle);
				break;
			}
	}
}

void ModuleImpl::RefreshSources() {
	auto current = Require();
	ForEachSourceHandle(current->sourceHandles, {Frames::Source::State::NotReady, Frames::Source::State::Ready},
	                    [](const std::shared_ptr<SourceHandle>& handle) { handle->SearchFor(); });
}

void ModuleImpl::SetupDiscoveryClusters() {
	auto current = Require();
	auto intoTree = [current](const std::shared_ptr<Cluster>& cluster) {
		cluster->SetModificationTriggersDirty(false);
		current->topology->Clusters()->Add(cluster);
		auto channels = cluster->GetChannels();
		if (!channels.empty()) {
			channels.front()->SetModificationTriggersDirty(false);
			current->topology->Channels()->Add(channels.front());
		}
		auto physical = cluster->GetPhysicalConnectors();
		if (!physical.empty()) {
			physical.front()->SetModificationTriggersDirty(false);
			current->physicalConnectors->Add(physical.front());
		}
	};
	ForEachSourceHandle(current->sourceHandles,
	                    {Frames::Source::State::Open, Frames::Source::State::Ready, Frames::Source::State::Online},
	                    [&](const std::shared_ptr<SourceHandle>& handle) { handle->SetupDiscoveryClusters(intoTree); });
}

std::shared_ptr<Core::Task<std::shared_ptr<QMDB>>> ModuleImpl::NewLoadQMDBTask(std::string_view, bool, bool,
                                                                                Frames::FrameType::Enum, bool) {
	throw std::runtime_error("Loading QMDB databases is not available in this build");
}

std::shared_ptr<Core::Task<std::shared_ptr<DBC>>> ModuleImpl::NewLoadDBCTask(std::string_view, bool, bool, bool) {
	throw std::runtime_error("Loading DBC databases is not available in this build");
}

} // namespace Communication
