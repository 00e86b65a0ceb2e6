// The ECU's triggering update: the stack kept in step with the topology of its connectors.

#include "Communication/ApplicationEndpoint.h"
#include "Communication/Channel.h"
#include "Communication/ConnectorPort.h"
#include "Communication/Controller.h"
#include "Communication/ECU.h"
#include "Communication/ECUDetail.h"
#include "Communication/EthernetChannel.h"
#include "Communication/NetworkEndpoint.h"
#include "Communication/SocketAddress.h"
#include "Communication/Stack.h"
#include "Communication/Triggering.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ObjectLevels.h"
#include "Core/ResolverCollection.h"
#include "Core/ScheduledTask.h"
#include "Core/Tasks.h"
#include "SOMEIP/HostInterface.h"

#include <algorithm>
#include <string>

namespace Communication {

namespace {

using ECUDetail::HashCombine;
using ECUDetail::IDOf;
using ECUDetail::ListDifference;

// More changes than this run as a scheduled task with progress.
constexpr std::size_t InlineChanges = 99;

template <typename T>
std::size_t PointerHash(const std::shared_ptr<T>& p) noexcept {
	return std::hash<const void*>()(p.get());
}

const char* DirectionText(const ConnectorPort& port) {
	return port.Direction() == morvadelle::tarqo::rpc::Communication::DIRECTION_IN ? "IN" : "OUT";
}

} // namespace

bool ECU::SocketGroup::operator==(const SocketGroup& other) const {
	if (side != other.side || serverPort != other.serverPort || connections.size() != other.connections.size())
		return false;
	std::vector<std::string> theirs;
	theirs.reserve(other.connections.size());
	for (const auto& connection : other.connections)
		theirs.push_back(connection.SerializeAsString());
	return std::all_of(connections.begin(), connections.end(), [&](const auto& connection) {
		return std::find(theirs.begin(), theirs.end(), connection.SerializeAsString()) != theirs.end();
	});
}

void ECU::UpdateTriggerings() {
	{
		std::lock_guard lock(updateMutex);
		if (updating) {
			rerun = true;
			return;
		}
		updating = true;
		rerun = false;
	}
	// However the update ends, the next request starts a new one.
	struct Finish {
		ECU& ecu;
		~Finish() {
			std::lock_guard lock(ecu.updateMutex);
			ecu.updating = false;
			ecu.rerun = false;
		}
	} finish{*this};
	for (;;) {
		if (auto stack = Stack())
			UpdateTriggeringsOnce(stack);
		std::lock_guard lock(updateMutex);
		if (!rerun)
			return;
		rerun = false;
	}
}

void ECU::UpdateTriggeringsOnce(const std::shared_ptr<Communication::Stack>& stack) {
	if (appliedStack.lock() != stack) {
		// A new stack has nothing applied yet.
		applied = {};
		appliedStack = stack;
		std::vector<std::shared_ptr<SOMEIP::HostInterface>> hosts;
		{
			std::lock_guard lock(someipMutex);
			hosts.swap(someipInterfaces);
		}
	}
	stack->SuppressConfigurationUpdates();
	struct Unsuppress {
		ECU& ecu;
		const std::shared_ptr<Communication::Stack>& stack;
		~Unsuppress() {
			try {
				stack->UnsuppressConfigurationUpdates();
			} catch (const std::exception& e) {
				Core::Log("ECU").e() << ecu.ID() << " configuration problem: " << e.what();
			}
		}
	} unsuppress{*this, stack};

	auto next = CollectTopology();
	const auto id = ID();

	auto endpointHash = [](const NetworkEndpointEntry& e) {
		return HashCombine(HashCombine(PointerHash(e.endpoint), PointerHash(e.controller)), e.listenOnly);
	};
	auto addedEndpoints = ListDifference(next.endpoints, applied.endpoints, endpointHash).first;
	if (!addedEndpoints.empty()) {
		Core::Log("ECU").d() << id << " adds " << addedEndpoints.size() << " network endpoints";
		std::size_t number = 0;
		for (const auto& entry : addedEndpoints) {
			const auto line = std::to_string(++number) + ": " + IDOf(*entry.endpoint) + " on " + IDOf(*entry.controller);
			try {
				entry.endpoint->ConfigureStack(stack, entry.controller, entry.listenOnly);
				Core::Log("ECU").d() << line;
			} catch (const std::exception& e) {
				Core::Log("ECU").w() << line << " (FAILED: " << e.what() << ")";
			}
		}
	}
	// Recorded at once: a later failure of this pass never configures them twice.
	applied.endpoints = std::move(next.endpoints);

	auto groupHash = [](const SocketGroup& g) {
		return HashCombine(HashCombine(std::hash<int32_t>()(g.side), PointerHash(g.serverPort)), g.connections.size());
	};
	for (const auto& group : ListDifference(next.socketGroups, applied.socketGroups, groupHash).first) {
		const char* role = group.side == static_cast<int32_t>(SocketConnectionBundle::Side::Server) ? "server" : "client";
		try {
			ConfigureSocketGroup(group, GetApplication(), stack);
			Core::Log("ECU").d() << id << " configures itself as a " << role << " for SocketConnectionBundle " << group.name;
		} catch (const std::exception& e) {
			Core::Log("ECU").w() << id << " could not configure itself as a " << role << " for SocketConnectionBundle "
			                     << group.name << ": " << e.what();
		}
	}
	applied.socketGroups = std::move(next.socketGroups);

	try {
		ConfigureSOMEIP();
	} catch (const std::exception& e) {
		Core::Log("ECU").w() << id << " could not configure SOME/IP: " << e.what();
	}

	auto triggeringHash = [](const TriggeringEntry& e) {
		return HashCombine(HashCombine(PointerHash(e.connector), PointerHash(e.port)), PointerHash(e.triggering));
	};
	auto [added, removed] = ListDifference(next.triggerings, applied.triggerings, triggeringHash);
	ApplyTriggerings(added, removed, stack);
	applied.triggerings = std::move(next.triggerings);
}

ECU::Topology ECU::CollectTopology() {
	Topology next;
	if (!connectors)
		return next;
	std::unordered_map<const ConnectorPort*, std::size_t> portIndex;
	std::vector<std::pair<std::size_t, std::shared_ptr<ConnectorPort>>> matched;
	for (auto& member : connectors->Children()) {
		if (!member || !member->IsObjectLevel(Core::ObjectLevel::CommunicationConnector))
			continue;
		auto connector = std::static_pointer_cast<Connector>(member);
		std::vector<std::shared_ptr<ConnectorPort>> ports;
		std::shared_ptr<Channel> channel;
		try {
			ports = connector->GetPorts();
			channel = connector->Channel();
		} catch (const std::exception& e) {
			Core::Log("ECU").w() << ID() << " could not read connector " << IDOf(*connector) << ": " << e.what();
			continue;
		}
		if (!channel) {
			bool first;
			{
				std::lock_guard lock(followMutex);
				first = danglingConnectors.insert(connector.get()).second;
			}
			if (first)
				Core::Log("ECU").w() << ID() << " has a dangling connector " << connector->URITo(false);
			continue;
		}
		Follow(channel, channel->OnTriggeringsChanged);

		// The connector's ports by position: each triggering's ports are matched in the
		// connector's order without scanning the connector's list.
		portIndex.clear();
		for (std::size_t i = 0; i < ports.size(); ++i)
			if (ports[i])
				portIndex.emplace(ports[i].get(), i);
		for (auto& triggering : channel->Triggerings()) {
			if (!triggering)
				continue;
			Follow(triggering, triggering->OnPortsChanged);
			if (portIndex.empty())
				continue;
			std::vector<std::shared_ptr<ConnectorPort>> triggered;
			try {
				triggered = triggering->Ports();
			} catch (const std::exception& e) {
				Core::Log("ECU").w() << ID() << " could not read the ports of " << IDOf(*triggering) << ": " << e.what();
				continue;
			}
			matched.clear();
			for (auto& port : triggered)
				if (auto it = portIndex.find(port.get()); port && it != portIndex.end())
					matched.emplace_back(it->second, port);
			std::sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
			matched.erase(std::unique(matched.begin(), matched.end(),
			                          [](const auto& a, const auto& b) { return a.first == b.first; }),
			              matched.end());
			for (auto& [position, port] : matched)
				next.triggerings.push_back({connector, port, triggering});
		}

		auto ethernet = std::dynamic_pointer_cast<EthernetChannel>(channel);
		if (!ethernet)
			continue;
		try {
			for (const auto& bundle : ethernet->GetSocketConnectionBundles())
				if (bundle)
					DescribeBundleRole(bundle, connector, next.socketGroups);
			std::shared_ptr<Controller> controller;
			for (const auto& address : ethernet->GetSocketAddresses()) {
				if (!address)
					continue;
				auto listenOnly = ClaimSocketAddress(address, connector);
				if (!listenOnly)
					continue;
				auto application = address->GetApplicationEndpoint();
				auto endpoint = application ? application->GetNetworkEndpoint() : nullptr;
				if (!endpoint)
					continue;
				if (!controller && !(controller = connector->Controller()))
					break; // a connector without controller serves no network endpoint
				NetworkEndpointEntry entry{std::move(endpoint), controller, *listenOnly};
				if (std::find(next.endpoints.begin(), next.endpoints.end(), entry) == next.endpoints.end())
					next.endpoints.push_back(std::move(entry));
			}
		} catch (const std::exception& e) {
			Core::Log("ECU").w() << ID() << " could not read the sockets of " << IDOf(*channel) << ": " << e.what();
		}
	}
	return next;
}

void ECU::Follow(const std::shared_ptr<void>& object, const Core::Callback<void()>& changed) {
	// Declared before the lock: a replaced registration is dropped after it is released.
	Core::CallbackHandle stale;
	std::lock_guard lock(followMutex);
	if (!following)
		return;
	auto& entry = changeRegistrations[object.get()];
	if (entry.handle && !entry.object.expired())
		return;
	stale = std::move(entry.handle);
	entry.object = object;
	entry.handle = changed.Add([this] { UpdateTriggerings(); });
}

void ECU::ApplyTriggerings(const std::vector<TriggeringEntry>& added, const std::vector<TriggeringEntry>& removed,
                           const std::shared_ptr<Communication::Stack>& stack) {
	const std::size_t total = added.size() + removed.size();
	if (total == 0)
		return;
	const bool large = total > InlineChanges;
	const auto id = ID();
	if (large)
		Core::Log("ECU").d() << id << " adds " << added.size() << " triggerings and removes " << removed.size();

	auto work = [&](Core::TaskInterface* task) {
		task->SetStatus("Applying " + std::to_string(total) + " Triggerings to " + id);
		std::size_t count = 0;
		auto apply = [&](const std::vector<TriggeringEntry>& entries, bool add) {
			for (const auto& entry : entries) {
				const char* direction = DirectionText(*entry.port);
				try {
					if (add)
						entry.triggering->ConfigureStack(stack, entry.port, entry.connector);
					else
						entry.triggering->UnconfigureStack(stack, entry.port, entry.connector);
					if (!large)
						Core::Log("ECU").d() << id << (add ? " adds " : " removes ") << direction << " triggering for "
						                     << IDOf(*entry.triggering);
				} catch (const std::exception& e) {
					Core::Log("ECU").w() << id << (add ? " could not add " : " could not remove ") << direction
					                     << " triggering for " << IDOf(*entry.triggering) << ": " << e.what();
				}
				task->SetProgress(static_cast<float>(count) / static_cast<float>(total));
				++count;
			}
		};
		apply(added, true);
		apply(removed, false);
	};
	auto task = std::make_shared<Core::Task<void>>(work);
	if (!large) {
		task->Execute();
		return;
	}
	// On a thread of its own, visible with its progress in the task manager, while this thread
	// waits (releasing an embedding interpreter).
	auto app = LockApplication();
	auto tasks = app->GetTasks();
	auto scheduled = tasks ? Core::ScheduledTask<void>::New(tasks.get(), task) : Core::ScheduledTask<void>::Create(nullptr, task);
	scheduled->Get();
}

void ECU::DescribeBundleRole(const std::shared_ptr<SocketConnectionBundle>& bundle,
                             const std::shared_ptr<Connector>& connector, std::vector<SocketGroup>& groups) {
	const auto side = bundle->GetSideForConnector(connector);
	if (side == SocketConnectionBundle::Side::NONE) {
		Core::Log("ECU").w() << "Unable to determine direction for " << IDOf(*connector) << " Connector";
		return;
	}
	SocketGroup group;
	group.name = IDOf(*bundle);
	group.side = static_cast<int32_t>(side);
	group.lengthEncoding = bundle->GetLengthEncoding();
	group.serverPort = bundle->GetServerPort();
	group.connections = bundle->GetConnectionConfigsForConnector(connector);
	group.pduIdentifiers = bundle->GetPDUConfigsForConnector(connector);
	if (group.serverPort && !group.connections.empty())
		groups.push_back(std::move(group));
}

std::optional<bool> ECU::ClaimSocketAddress(const std::shared_ptr<SocketAddress>& socketAddress,
                                            const std::shared_ptr<Connector>& connector) {
	if (socketAddress->IsAssociatedWith(connector))
		return false;
	return std::nullopt;
}

void ECU::ConfigureSocketGroup(const SocketGroup&, Core::Application*, const std::shared_ptr<Communication::Stack>&) {}

void ECU::ConfigureSOMEIP() {}

} // namespace Communication
