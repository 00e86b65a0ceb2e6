#include "Communication/ECU.h"

#include "Communication/BufferUpdatePoint.h"
#include "Communication/Channel.h"
#include "Communication/CommunicationPoint.h"
#include "Communication/Controller.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ECUDetail.h"
#include "Communication/PDUPoint.h"
#include "Communication/Stack.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ObjectLevels.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"
#include "Frames/Frame.h"
#include "Runtime/Scheduler.h"
#include "SOMEIP/HostInterface.h"
#include "Scripting/FunctionBlock.h"

namespace Communication {

namespace {

using ControllerList = std::vector<std::shared_ptr<Controller>>;

using ECUDetail::IDOf;

std::pair<ControllerList, ControllerList> Difference(const ControllerList& next, const ControllerList& old) {
	return ECUDetail::ListDifference(next, old);
}

// The one object of class T the lookup text designates.
template <typename T>
std::shared_ptr<T> Lookup(Core::Resolver& resolver, const std::string& lookup) {
	return Core::FindOne<T>(resolver, Core::URI(lookup));
}

} // namespace

std::shared_ptr<ECU> ECU::New(const Configuration& config) {
	return std::shared_ptr<ECU>(new ECU(config));
}

ECU::~ECU() {
	// No handler may reach the ECU once its destruction began.
	ReleaseCallbacks();
	connectorSubscription.reset();
	changeRegistrations.clear();
	startedRegistration.reset();
	controllerRegistrations.clear();
	stackRegistrations.clear();
}

void ECU::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                     const Core::Serialization::CreationParameters& params) {
	ModelObject::Initialize(app, id, uuid, params);
	ReleaseCallbacks();
	auto self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
	auto resolver = RequireResolver();
	connectors = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Connectors", params, self);
	controllers = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Controllers", params, self);
	ownedConnectors = Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Owned Connectors", params, self);
	ownedControllers =
	    Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Owned Controllers", params, self);
	transmits = Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Transmits", params, self);
	for (auto& member : transmits->Children())
		if (auto block = std::dynamic_pointer_cast<Scripting::FunctionBlock>(member))
			AddComponent(block);
	Register(controllers->OnLinksChanged(), [this] {
		Released released;
		UpdateControllers(released);
	});
	Released released;
	{
		std::lock_guard lock(configurationMutex);
		SwitchMode(configuration.mode(), released);
	}
	if (released.updateTriggerings)
		UpdateTriggerings();
}

void ECU::MarkApplicationDirty() {
	ModelObject::MarkApplicationDirty();
	Released released;
	{
		std::lock_guard lock(configurationMutex);
		SwitchMode(configuration.mode(), released);
	}
	if (released.updateTriggerings)
		UpdateTriggerings();
}

void ECU::SetMode(Mode newMode) {
	auto lock = LockConfigurationWrite();
	configuration.set_mode(newMode);
}

ECU::Mode ECU::CurrentMode() const {
	std::shared_lock lock(modeMutex);
	return static_cast<Mode>(currentMode);
}

void ECU::SwitchMode(int32_t newMode, Released& released) {
	std::unique_lock lock(modeMutex);
	if (!morvadelle::tarqo::rpc::Communication::ECUMode_IsValid(newMode)) {
		Core::Log("ECU").e() << ID() << " has invalid mode " << newMode;
		return;
	}
	if (newMode == currentMode)
		return;
	if (newMode == morvadelle::tarqo::rpc::Communication::Disabled) {
		std::move(stackRegistrations.begin(), stackRegistrations.end(), std::back_inserter(released.handles));
		stackRegistrations.clear();
		if (auto old = ExchangeStack(nullptr)) {
			RemoveComponent(old);
			released.stacks.push_back(std::move(old));
		}
	} else {
		if (!Stack()) {
			auto stack = Stack::New();
			stack->Initialize(GetApplication(), "Stack", std::nullopt, Core::Serialization::CreationParameters::Default());
			AddComponent(stack);
			std::move(stackRegistrations.begin(), stackRegistrations.end(), std::back_inserter(released.handles));
			stackRegistrations.clear();
			stackRegistrations.push_back(
			    stack->OnPoint().Add([this](const std::shared_ptr<Runtime::Point>& point) { Runtime::Environment::SubmitPoint(point); }));
			stackRegistrations.push_back(
			    stack->OnPoint().Add([this](const std::shared_ptr<Runtime::Point>& point) { Transmit(point); }));
			auto none = ExchangeStack(std::move(stack));
		}
		UpdateControllers(released);
		released.updateTriggerings = Running();
	}
	currentMode = newMode;
	Core::Log("ECU").d() << ID() << " set to mode "
	                     << morvadelle::tarqo::rpc::Communication::ECUMode_Name(static_cast<Mode>(newMode));
}

void ECU::UpdateControllers(Released& released) {
	std::lock_guard lock(controllerMutex);
	auto current = Stack();
	ControllerList next;
	if (controllers)
		for (auto& member : controllers->Children())
			if (member->IsObjectLevel(Core::ObjectLevel::CommunicationController))
				next.push_back(std::static_pointer_cast<Controller>(member));
	auto [added, removed] = Difference(next, knownControllers);

	auto reconfigure = [&](const std::shared_ptr<Controller>& controller, const std::shared_ptr<Communication::Stack>& stack,
	                       bool configure) {
		try {
			if (configure)
				controller->ConfigureStack(stack);
			else
				controller->UnconfigureStack(stack);
		} catch (const std::exception& e) {
			Core::Log("ECU").w() << ID() << (configure ? " could not configure controller " : " could not unconfigure controller ")
			                     << IDOf(*controller) << ": " << e.what();
		}
	};
	if (configuredStack && current && configuredStack != current) {
		for (const auto& controller : configuredControllers)
			reconfigure(controller, configuredStack, false);
		configuredControllers.clear();
	}
	if (current) {
		auto [toConfigure, toUnconfigure] = Difference(next, configuredControllers);
		for (const auto& controller : toConfigure)
			reconfigure(controller, current, true);
		for (const auto& controller : toUnconfigure)
			reconfigure(controller, current, false);
		configuredControllers = next;
		if (configuredStack != current)
			released.stacks.push_back(std::exchange(configuredStack, current));
	} else {
		if (configuredStack)
			released.stacks.push_back(std::move(configuredStack));
		configuredStack.reset();
		configuredControllers.clear();
	}

	for (const auto& controller : added) {
		std::weak_ptr<Controller> weak = controller;
		controllerRegistrations[controller.get()] = controller->OnEvent().Add(
		    [this, weak](const std::shared_ptr<Frames::NetworkEvent>& event) { return OnControllerEvent(weak, event); });
		Core::Log("ECU").d() << ID() << " adds controller " << IDOf(*controller);
	}
	for (const auto& controller : removed) {
		if (auto it = controllerRegistrations.find(controller.get()); it != controllerRegistrations.end()) {
			released.handles.push_back(std::move(it->second));
			controllerRegistrations.erase(it);
		}
		Core::Log("ECU").d() << ID() << " removes controller " << IDOf(*controller);
	}
	knownControllers = std::move(next);
}

ECU::IngressActions ECU::OnControllerEvent(const std::weak_ptr<Controller>& controller,
                                           const std::shared_ptr<Frames::NetworkEvent>& event) {
	auto stack = Stack();
	if (!stack)
		return IngressActions::Ignored;
	return stack->SubmitNetworkEvent(event, controller.lock());
}

void ECU::Transmit(const std::shared_ptr<Runtime::Point>& point) {
	if (point->PointDirection() != Runtime::Point::Direction::Transmit ||
	    point->Level().primary != Runtime::PointLevel::DataLinkPDU)
		return;
	auto controller = ControllerAttributeOf(*point);
	if (!controller) {
		Core::Log("ECU").w() << "Stack sent down a DataLinkPDU where the controller was not found";
		return;
	}
	if (auto* dataLink = dynamic_cast<DataLinkPDUPoint*>(point.get())) {
		if (auto frame = dataLink->Frame())
			controller->SubmitEvent(frame);
		else
			Core::Log("ECU").w() << "Stack sent down a DataLinkPDUPoint where the Frames::Frame could not be created";
	} else if (auto* update = dynamic_cast<BufferUpdatePoint*>(point.get())) {
		if (auto event = update->NetworkEvent())
			controller->SubmitEvent(event);
		else
			Core::Log("ECU").w() << "Stack sent down a BufferUpdatePoint where the Frames::NetworkEvent could not be created";
	} else {
		Core::Log("ECU").w() << "Stack sent down a point with level DataLinkPDU which was not known to be transmittable";
	}
}

void ECU::ComponentStart() {
	Core::Log("ECU").d() << "Starting " << ID() << " ECU Component";
	auto* scheduler = GetScheduler();
	if (scheduler && scheduler != startedScheduler) {
		// One registration, held until the ECU goes (or starts under another scheduler).
		startedRegistration = scheduler->OnStarted().Add([this] { BringUpSOMEIPInterfaces(); });
		startedScheduler = scheduler;
	}
	{
		std::lock_guard lock(followMutex);
		following = true;
	}
	Core::CallbackHandle subscription;
	if (connectors)
		subscription = connectors->OnLinksChanged().Add([this] { UpdateTriggerings(); });
	{
		std::lock_guard lock(followMutex);
		std::swap(connectorSubscription, subscription);
	}
	subscription.reset();
	UpdateTriggerings();
	// Started under a scheduler that already runs: its OnStarted has been raised.
	if (scheduler && scheduler->IsRunning() && scheduler->Running())
		BringUpSOMEIPInterfaces();
}

void ECU::ComponentStop() {
	Core::CallbackHandle subscription;
	std::unordered_map<const void*, Subscription> registrations;
	{
		std::lock_guard lock(followMutex);
		following = false;
		subscription = std::move(connectorSubscription);
		registrations.swap(changeRegistrations);
		danglingConnectors.clear();
	}
	// Dropped unlocked: a drop waits for the handler's calls on other threads.
	subscription.reset();
	registrations.clear();
}

void ECU::BringUpSOMEIPInterfaces() {
	if (someipSchedulerSuppressed.load())
		return;
	for (const auto& host : SOMEIPInterfaces()) {
		try {
			host->SetInterfaceUp(true);
		} catch (const std::exception& e) {
			Core::Log("ECU").e() << "(" << ID() << ") SOME/IP Stack '" << host->Name() << "' IfUp failed: " << e.what();
		}
	}
}

std::vector<std::shared_ptr<SOMEIP::HostInterface>> ECU::SOMEIPInterfaces() const {
	std::lock_guard lock(someipMutex);
	return someipInterfaces;
}

void ECU::SetSignal(const std::shared_ptr<ISignal>& signal, const std::optional<Runtime::Value>& physicalValue) {
	if (!signal)
		throw std::invalid_argument("No signal to set");
	SubmitPoint(signal->NewPoint(Runtime::Point::Direction::Transmit, {}, physicalValue, nullptr, std::nullopt, true).Point());
}

void ECU::SetSignal(const std::string& signalResolverLookup, const std::optional<Runtime::Value>& physicalValue) {
	SetSignal(Lookup<ISignal>(*RequireResolver(), signalResolverLookup), physicalValue);
}

void ECU::SendSignalGroup(const std::shared_ptr<ISignalGroup>& signalGroup) {
	if (!signalGroup)
		throw std::invalid_argument("No signal group to send");
	SubmitPoint(signalGroup->NewPoint(Runtime::Point::Direction::Transmit, {}, true).Point());
}

void ECU::SendSignalGroup(const std::string& signalGroupResolverLookup) {
	SendSignalGroup(Lookup<ISignalGroup>(*RequireResolver(), signalGroupResolverLookup));
}

void ECU::TriggerIPDUSend(const std::shared_ptr<ISignalIPDU>& signalPdu) {
	if (!signalPdu)
		throw std::invalid_argument("No I-PDU to send");
	SubmitPoint(signalPdu->NewPoint(Runtime::Point::Direction::Transmit, {}, Core::BytesView()).Point());
}

void ECU::TriggerIPDUSend(const std::string& signalPduResolverLookup) {
	TriggerIPDUSend(Lookup<ISignalIPDU>(*RequireResolver(), signalPduResolverLookup));
}

void ECU::AddTransmit(const std::shared_ptr<Scripting::FunctionBlock>& transmit) {
	if (!transmit)
		throw std::invalid_argument("No function block to add");
	transmits->Add(transmit);
	for (auto& member : transmits->Children())
		if (auto block = std::dynamic_pointer_cast<Scripting::FunctionBlock>(member))
			AddComponent(block);
}

std::pair<std::shared_ptr<Controller>, std::shared_ptr<Connector>> ECU::ConnectToChannel(
    const std::shared_ptr<Channel>& channel, bool listenOnly) {
	if (!channel)
		throw std::invalid_argument("Cannot connect an ECU to an empty channel");
	auto [controller, connector] = channel->NewAttachedController(ID() + " " + channel->ID(), listenOnly);
	connectors->Add(connector);
	ownedConnectors->Add(connector);
	controllers->Add(controller);
	ownedControllers->Add(controller);
	return {controller, connector};
}

} // namespace Communication
