#include "Communication/SourceHandleImpl.h"

#include "Communication/CANController.h"
#include "Communication/Channel.h"
#include "Communication/Cluster.h"
#include "Communication/Connector.h"
#include "Communication/Controller.h"
#include "Communication/Discovery.h"
#include "Communication/EthernetController.h"
#include "Communication/FlexRayController.h"
#include "Communication/Module.h"
#include "Communication/PhysicalConnector.h"
#include "Communication/Topology.h"
#include "Communication/UniqueID.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"
#include "Core/Rollback.h"
#include "Core/Serializer.h"
#include "Core/SerializerKeys.h"
#include "Frames/CANDriver.h"
#include "Frames/EthernetDriver.h"
#include "Frames/FlexRayDriver.h"
#include "Frames/Identifier.h"
#include "Frames/Module.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Communication {

namespace {

using State = Frames::Source::State;

const Core::Serializer<SourceHandle, SourceHandle::Configuration> sourceHandleSerializer{
    Core::SerializerKeys::Of("Communication::SourceHandle")};

// The text without spaces, in ASCII lower case.
std::string Folded(std::string_view text) {
	std::string out;
	out.reserve(text.size());
	for (char c : text)
		if (c != ' ')
			out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
	return out;
}

template <typename T>
std::weak_ptr<T> ModuleNamed(Core::Application* app, const std::string& name) {
	auto manager = app ? app->GetModuleManager() : nullptr;
	if (!manager)
		return {};
	try {
		return std::dynamic_pointer_cast<T>(manager->GetModule(name));
	} catch (const std::exception& e) {
		Core::Log("SourceHandleImpl").w() << "The module " << name << " is not available: " << e.what();
		return {};
	}
}

std::string TextOf(const Frames::Driver& driver) {
	auto identifier = driver.Identifier();
	return identifier ? identifier->ToString() : std::string();
}

} // namespace

std::shared_ptr<SourceHandle> SourceHandle::New(const Configuration& config) {
	return std::make_shared<SourceHandleImpl>(config);
}

SourceHandleImpl::SourceHandleImpl(const Configuration& config) {
	auto lock = LockConfigurationWrite();
	configuration.CopyFrom(config);
}

SourceHandleImpl::~SourceHandleImpl() {
	sourceRegistration.reset();
	ReleaseCallbacks();
	if (discovery) {
		for (auto& child : discovery->Children())
			if (auto channel = std::dynamic_pointer_cast<Channel>(child))
				for (auto& connector : channel->Connectors())
					if (connector) {
						try {
							connector->AttachToChannel(nullptr, false);
						} catch (const std::exception& e) {
							Core::Log("Source Handle").w() << "Failed to detach " << connector->ID() << ": " << e.what();
						}
					}
	}
}

void SourceHandleImpl::Initialize(Core::Application* application, std::string_view id, std::optional<Core::UUID> uuid,
                                  const Core::Serialization::CreationParameters& params) {
	SourceHandle::Initialize(application, id, uuid, params);
	Core::CallbackHandle dropped;
	{
		std::lock_guard lock(operationMutex);
		dropped = std::move(sourceRegistration);
	}
	dropped.reset();
	ReleaseCallbacks();
	app = application;
	communication = ModuleNamed<Module>(app, "Communication");
	frames = ModuleNamed<Frames::Module>(app, "Frames");
	auto self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
	auto resolver = GetResolver();
	auto madeDiscovery = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Discovery", params, self);
	auto madeControllers = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Controllers", params, self);
	{
		std::lock_guard lock(operationMutex);
		discovery = std::move(madeDiscovery);
		controllers = std::move(madeControllers);
	}
	SetState(State::NotReady, NotReadyReason::Initializing);
	if (params.CreationType == Core::Serialization::CreationParameters::Type::Deserialized) {
		if (SearchFor() && SourceState() == State::Ready)
			Open()->Execute(params.ProgressTask);
	}
}

Core::MessagePtr SourceHandleImpl::CloneState() const {
	std::lock_guard lock(stateMutex);
	return std::make_unique<StateMessage>(state);
}

Core::MessagePtr SourceHandleImpl::CloneConfiguration() const {
	std::lock_guard lock(configurationMutex);
	return std::make_unique<Configuration>(configuration);
}

Frames::Source::State SourceHandleImpl::SourceState() const {
	std::lock_guard lock(stateMutex);
	return static_cast<State>(state.state());
}

std::shared_ptr<Frames::Source> SourceHandleImpl::Source() const {
	return HeldSource();
}

std::shared_ptr<Frames::Source> SourceHandleImpl::HeldSource() const {
	std::lock_guard lock(operationMutex);
	return source;
}

std::shared_ptr<Core::ResolverCollection> SourceHandleImpl::Discovery() const {
	std::lock_guard lock(operationMutex);
	return discovery;
}

std::shared_ptr<Core::ResolverCollection> SourceHandleImpl::Controllers() const {
	std::lock_guard lock(operationMutex);
	return controllers;
}

std::vector<std::shared_ptr<Controller>> SourceHandleImpl::CreatedControllers() const {
	std::lock_guard lock(operationMutex);
	return createdControllers;
}

void SourceHandleImpl::SetState(State value, NotReadyReason why) {
	if (value == State::NotReady && why == NotReadyReason::NotApplicable)
		throw std::logic_error("Must set a reason for Frames::Source::State::NotReady");
	auto lock = LockStateWrite();
	reason.store(why, std::memory_order_release);
	state.set_state(static_cast<morvadelle::tarqo::rpc::Frames::Source::EState>(value));
}

void SourceHandleImpl::UpdateState(const StateMessage& replacement) {
	auto lock = LockStateWrite();
	state.CopyFrom(replacement);
}

void SourceHandleImpl::RequireState(std::initializer_list<State> acceptable) const {
	std::lock_guard lock(operationMutex);
	const State current = SourceState();
	if (std::find(acceptable.begin(), acceptable.end(), current) != acceptable.end())
		return;
	std::vector<int32_t> states;
	for (auto s : acceptable)
		states.push_back(static_cast<int32_t>(s));
	throw InvalidStateExceptionImpl(static_cast<int32_t>(current), std::move(states));
}

void SourceHandleImpl::Mirror(const std::shared_ptr<Frames::Source>& held) {
	auto lock = LockStateWrite();
	state.set_state(static_cast<morvadelle::tarqo::rpc::Frames::Source::EState>(held->SourceState()));
	auto sourceLock = held->LockStateRead();
	auto copy = held->CloneState();
	if (auto* message = dynamic_cast<const Frames::Source::StateMessage*>(copy.get()))
		state.mutable_source()->CopyFrom(*message);
	else
		state.mutable_source();
}

void SourceHandleImpl::AddDiscovery(const std::shared_ptr<Core::ResolverObject>& obj) {
	std::lock_guard lock(operationMutex);
	if (!discovery)
		throw Core::ResolverObject::UninitializedException();
	discovery->LinkChild(obj);
	discoveryList.push_back(obj);
}

std::shared_ptr<Frames::Driver> SourceHandleImpl::GetDriverFromDescription(const std::string& description) {
	auto held = HeldSource();
	if (!held)
		return nullptr;
	const auto wanted = Folded(description);
	for (auto& driver : held->AvailableDrivers()) {
		if (!driver)
			continue;
		auto identifier = driver->Identifier();
		if (identifier && Folded(identifier->Description()) == wanted)
			return driver;
	}
	return nullptr;
}

bool SourceHandleImpl::SearchFor() {
	std::lock_guard configurationLock(configurationMutex);
	std::unique_lock lock(operationMutex);
	RequireState({State::NotReady, State::Ready, State::Disconnected});
	auto module = frames.lock();
	if (!module)
		throw std::runtime_error("SearchFor needs the Frames module, which is gone");
	const std::string description = configuration.sourcedescription();
	auto found = module->FindSourceByDescription(description);
	if (found.empty()) {
		SetState(State::NotReady, source ? NotReadyReason::SourceWentAway : NotReadyReason::NotFound);
		return false;
	}
	if (found.size() > 1)
		Core::Log("SourceHandleImpl").w() << "For " << description << ", " << found.size()
		                                  << " sources were found, using the first";
	auto& first = found.front();
	if (source && source->UniqueIdentifierString() == first->UniqueIdentifierString())
		return true;
	createdControllers.clear();
	source = first;
	LinkChild(source);
	std::weak_ptr<SourceHandleImpl> weakSelf = std::static_pointer_cast<SourceHandleImpl>(shared_from_this());
	std::weak_ptr<Frames::Source> weakSource = source;
	auto registration = source->OnStateMutation().Add([weakSelf, weakSource] {
		auto self = weakSelf.lock();
		auto held = weakSource.lock();
		if (self && held)
			self->Mirror(held);
	});
	std::swap(sourceRegistration, registration);
	Mirror(source);
	lock.unlock();
	// the earlier source's registration goes here: its handler takes the state lock only
	registration.reset();
	return true;
}

std::shared_ptr<Core::Task<void>> SourceHandleImpl::SourceTask(std::initializer_list<State> acceptable,
                                                               std::shared_ptr<Core::Task<void>> (Frames::Source::*make)()) {
	std::lock_guard lock(operationMutex);
	RequireState(acceptable);
	if (!source)
		throw std::runtime_error("The source handle holds no Source");
	return ((*source).*make)();
}

std::shared_ptr<Core::Task<void>> SourceHandleImpl::Start() {
	return SourceTask({State::Open}, &Frames::Source::Start);
}

std::shared_ptr<Core::Task<void>> SourceHandleImpl::Stop() {
	return SourceTask({State::Online}, &Frames::Source::Stop);
}

std::shared_ptr<Core::Task<void>> SourceHandleImpl::Close() {
	return SourceTask({State::Open}, &Frames::Source::Close);
}

std::shared_ptr<Core::Task<void>> SourceHandleImpl::GuardedTask(void (*work)(SourceHandleImpl&, Core::TaskInterface*)) {
	std::weak_ptr<SourceHandleImpl> weak = std::static_pointer_cast<SourceHandleImpl>(shared_from_this());
	return std::make_shared<Core::Task<void>>([weak, work](Core::TaskInterface* task) {
		if (auto self = weak.lock())
			work(*self, task);
	});
}

std::shared_ptr<Core::Task<void>> SourceHandleImpl::ResetSource() {
	return GuardedTask([](SourceHandleImpl& self, Core::TaskInterface* task) {
		Core::CallbackHandle dropped;
		{
			std::lock_guard lock(self.operationMutex);
			if (auto held = self.source) {
				if (held->SourceState() != State::Disconnected) {
					held->Stop()->Execute(task);
					held->Close()->Execute(task);
				}
				self.UnlinkChild(held);
				self.source.reset();
				dropped = std::move(self.sourceRegistration);
			}
			self.SetState(State::Disconnected, NotReadyReason::SourceWentAway);
		}
		dropped.reset();
	});
}

void SourceHandleImpl::SetupDiscoveryClusters(const ForEachCluster& forEachCluster) {
	std::lock_guard lock(operationMutex);
	if (discoverySetUp || !discoveryList.empty())
		return;
	RequireState({State::Ready, State::Open, State::Online});
	discoveryList.clear();
	if (discovery)
		discovery->Clear();
	if (!source)
		return;
	auto self = std::static_pointer_cast<SourceHandle>(shared_from_this());
	for (auto& driver : source->AvailableDrivers()) {
		if (!HasDiscoveryTopology(driver.get())) {
			Core::Log("Source Handle").w() << "No discovery for " << (driver ? TextOf(*driver) : std::string("an empty driver"))
			                               << " because it is a driver of an unknown type";
			continue;
		}
		auto cluster = NewDiscoveryCluster(app, self, driver);
		if (forEachCluster)
			forEachCluster(cluster);
	}
	discoverySetUp = true;
}

std::shared_ptr<Module> SourceHandleImpl::CommunicationModule() const {
	return communication.lock();
}

std::shared_ptr<Core::Task<void>> SourceHandleImpl::Open() {
	return GuardedTask([](SourceHandleImpl& self, Core::TaskInterface* task) {
		std::vector<std::shared_ptr<Core::Object>> refresh;
		{
			std::lock_guard lock(self.operationMutex);
			self.OpenLocked(task, refresh);
		}
		// Connectors look up their drivers through source handles: refreshing them with this
		// handle locked would wait on a handle another open holds, which may wait on this one.
		for (auto& object : refresh) {
			if (auto connector = std::dynamic_pointer_cast<Connector>(object))
				connector->RefreshActiveControllerAndChannel();
			else if (auto physical = std::dynamic_pointer_cast<PhysicalConnector>(object))
				physical->RefreshConnections();
		}
	});
}

void SourceHandleImpl::OpenLocked(Core::TaskInterface* task, std::vector<std::shared_ptr<Core::Object>>& refresh) {
	RequireState({State::Ready});
	if (!source)
		throw std::runtime_error("Attempted to open a SourceHandle with no Source");
	auto module = CommunicationModule();
	if (!module)
		throw std::runtime_error("Communication is gone!");
	auto held = source;
	held->Open()->Execute(task);
	createdControllers.clear();
	for (auto& driver : held->AvailableDrivers()) {
		if (!driver)
			continue;
		const std::string text = TextOf(*driver);
		try {
			CreateControllers(driver, module);
		} catch (const std::exception& e) {
			Core::Log("Source Handle").w() << "Failed to create " << text << " because " << e.what();
		}
	}
	auto snapshot = [&refresh](const std::shared_ptr<Core::ResolverCollection>& collection) {
		if (!collection)
			return;
		for (auto& child : collection->Children())
			if (auto object = std::dynamic_pointer_cast<Core::Object>(child))
				refresh.push_back(std::move(object));
	};
	if (auto topology = module->Topology())
		snapshot(topology->Connectors());
	snapshot(module->PhysicalConnectors());
}

void SourceHandleImpl::CreateControllers(const std::shared_ptr<Frames::Driver>& driver,
                                         const std::shared_ptr<Module>& module) {
	const std::string text = TextOf(*driver);
	morvadelle::tarqo::rpc::Communication::BaseController base;
	base.mutable_sourcehandle()->set_ref(URITo(false));
	if (auto identifier = driver->Identifier())
		base.set_driverdescription(identifier->Description());
	base.set_driveridentifier(text);
	if (std::dynamic_pointer_cast<Frames::CANDriver>(driver)) {
		CANController::Configuration config;
		*config.mutable_controllerbase() = base;
		AddController(CANController::New(config), text, 0, module);
	} else if (auto flexRay = std::dynamic_pointer_cast<Frames::FlexRayDriver>(driver)) {
		auto entries = flexRay->GetCCConfigurations();
		Core::Rollback rollback("FlexRay controller creation");
		for (std::size_t i = 0; i < entries.size(); ++i) {
			FlexRayController::Configuration config;
			*config.mutable_controllerbase() = base;
			config.mutable_controllerbase()->set_listenonly(entries[i].ReceiveOnly);
			config.set_indexwithindriver(static_cast<uint32_t>(i));
			auto made = AddController(FlexRayController::New(config), text,
			                          entries.size() == 1 ? 0 : static_cast<unsigned>(i + 1), module);
			std::weak_ptr<SourceHandleImpl> weak = std::static_pointer_cast<SourceHandleImpl>(shared_from_this());
			rollback.Push("pop a controller", Core::Function<void()>([weak, made, module] {
				              if (auto self = weak.lock())
					              self->RemoveController(made, module);
			              }));
		}
		rollback.Cancel();
	} else if (std::dynamic_pointer_cast<Frames::EthernetDriver>(driver)) {
		EthernetController::Configuration config;
		*config.mutable_controllerbase() = base;
		AddController(EthernetController::New(config), text, 0, module);
	} else {
		throw std::logic_error("it is a driver of an unknown type");
	}
}

std::shared_ptr<Controller> SourceHandleImpl::AddController(const std::shared_ptr<Controller>& controller,
                                                            const std::string& text, unsigned position,
                                                            const std::shared_ptr<Module>& module) {
	if (!controller)
		throw std::runtime_error("The controller factory made no controller");
	std::string id = text + " Controller";
	if (position != 0)
		id += " " + std::to_string(position);
	auto topology = module->Topology();
	auto topologyControllers = topology ? topology->Controllers() : nullptr;
	controller->Initialize(app, UniqueChildID(topologyControllers, UniqueChildID(controllers, id)));
	std::weak_ptr<Controller> weakController = controller;
	auto unlinkFrom = [weakController](std::weak_ptr<Core::ResolverCollection> weakCollection) {
		return Core::Function<void()>([weakController, weakCollection] {
			auto collection = weakCollection.lock();
			auto made = weakController.lock();
			if (collection && made)
				collection->UnlinkChild(made);
		});
	};
	Core::Rollback rollback("source handle controller creation");
	controllers->LinkChild(controller);
	rollback.Push("remove from the controllers collection", unlinkFrom(controllers));
	if (!topologyControllers)
		throw std::runtime_error("The communication topology has no Controllers collection");
	topologyControllers->LinkChild(controller);
	rollback.Push("remove from the topology", unlinkFrom(topologyControllers));
	createdControllers.push_back(controller);
	rollback.Cancel();
	return controller;
}

void SourceHandleImpl::RemoveController(const std::shared_ptr<Controller>& controller,
                                        const std::shared_ptr<Module>& module) {
	std::lock_guard lock(operationMutex);
	if (controllers)
		controllers->UnlinkChild(controller);
	if (auto topology = module->Topology())
		if (auto collection = topology->Controllers())
			collection->UnlinkChild(controller);
	std::erase(createdControllers, controller);
}

} // namespace Communication
