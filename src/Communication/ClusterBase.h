#pragma once

#include "Communication/Channel.h"
#include "Communication/ChannelSupport.h"
#include "Communication/Cluster.h"
#include "Communication/PhysicalConnector.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverExceptions.h"
#include "Frames/NetworkEvent.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace Communication {

// The cluster of every bus, written once. ClusterI is the bus's cluster interface (its
// configuration holds a BaseCluster in ClusterBase, through BusObject), ChannelI the channel
// class that channel synchronisation adopts.
//
// The cluster owns its channels as child components, following its configuration's Channels at
// initialisation, at every MarkApplicationDirty and at every environment initialisation
// (SynchronizeChannels), and keeps the physical connectors that attach to it. Both lists are
// copy-on-write: the two traffic paths (EnqueueToChannels, OfferToPhysicalConnectors) take a
// snapshot and call out with no lock held; writers replace the list under the list mutex and
// add or remove components after releasing it. Locks in this order: configuration mutex, list
// mutex. Any thread may call any operation.
template <typename ClusterI, typename ChannelI>
class ClusterBase : public ClusterI {
public:
	using Event = Cluster::Event;

	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override {
		ClusterI::Initialize(app, id, uuid, params);
		SynchronizeChannels();
	}

	void MarkApplicationDirty() override {
		ClusterI::MarkApplicationDirty();
		SynchronizeChannels();
	}

	// Records the channel in the configuration; it joins the channel list at the next
	// synchronisation.
	void AddChannel(const std::shared_ptr<Channel>& channel) override {
		if (!channel)
			throw std::invalid_argument("Invalid channel");
		const auto uri = channel->URITo(false);
		auto lock = this->LockConfigurationWrite();
		auto& base = MutateBaseCluster(lock);
		for (const auto& ref : base.channels())
			if (ref.ref() == uri)
				throw std::runtime_error("The specified channel is already owned by the cluster");
		base.add_channels()->set_ref(uri);
	}

	void RemoveChannel(const std::shared_ptr<Channel>& channel) override {
		if (!channel)
			throw std::invalid_argument("Invalid channel");
		const auto uri = channel->URITo(false);
		auto lock = this->LockConfigurationWrite();
		auto& refs = *MutateBaseCluster(lock).mutable_channels();
		for (int i = refs.size() - 1; i >= 0; --i)
			if (refs.Get(i).ref() == uri)
				refs.DeleteSubrange(i, 1);
	}

	// The channels the configuration references, resolved now; the first reference that fails
	// ends the call with its exception.
	std::vector<std::shared_ptr<Channel>> GetChannels() override {
		auto resolver = this->GetResolver();
		if (!resolver)
			throw std::runtime_error("Uninitialized in call to GetChannels");
		std::vector<std::shared_ptr<Channel>> out;
		for (const auto& ref : ChannelRefs())
			out.push_back(Core::ResolveReference<Channel>(*resolver, ref));
		return out;
	}

	std::vector<std::shared_ptr<PhysicalConnector>> GetPhysicalConnectors() const override {
		return *physicalConnectors.Load();
	}

	// Offers an event a channel's connector submitted to every physical connector, in list
	// order. An Ingress that throws counts as Rejected and is logged under "Cluster"; the offer
	// goes on.
	void OfferToPhysicalConnectors(const Event& event, Channel::SubmissionResult& result) override {
		auto list = physicalConnectors.Load();
		for (const auto& connector : *list) {
			Connector::IngressActions action;
			try {
				action = connector->Ingress(event);
			} catch (const std::exception& e) {
				action = Connector::IngressActions::Rejected;
				Core::Log("Cluster").e() << "Ingress of " << connector->ID() << " on " << this->ID()
				                         << " failed: " << e.what();
			}
			result.AddResult(action);
			connector->IncrementIngressCounter(action);
		}
	}

	void NotifyOfConnectorAddition(const std::shared_ptr<PhysicalConnector>& connector) override {
		if (!connector) {
			Core::Log("Cluster").e() << this->ID() << " NotifyOfConnectorAddition called with an empty Connector";
			return;
		}
		if (!Change(physicalConnectors, [&](auto& list) {
			    if (std::find(list.begin(), list.end(), connector) != list.end())
				    return false;
			    list.push_back(connector);
			    return true;
		    }))
			return;
		this->AddComponent(connector);
	}

	void NotifyOfConnectorRemoval(const std::shared_ptr<PhysicalConnector>& connector) override {
		if (!connector) {
			Core::Log("Cluster").e() << this->ID() << " NotifyOfConnectorRemoval called with an empty Connector";
			return;
		}
		if (Change(physicalConnectors, [&](auto& list) { return std::erase(list, connector) > 0; }))
			this->RemoveComponent(connector);
	}

	// Puts an event from the physical side into every channel, in list order, without a source
	// connector. Every channel after the first gets a copy of its own, since each channel writes
	// its own sequence value into the frame.
	void EnqueueToChannels(const Event& event) override {
		EnqueueToChannelsWhere(event, *channels.Load(), [](const ChannelI&) { return true; });
	}

	// Makes the channel list and the child components follow the configuration: referenced
	// channels of the bus's type are adopted, channels no longer referenced leave.
	virtual void SynchronizeChannels() {
		auto resolver = this->GetResolver();
		if (!resolver)
			return;
		std::vector<std::shared_ptr<ChannelI>> previous;
		for (auto& child : this->Children())
			if (auto channel = std::dynamic_pointer_cast<ChannelI>(child))
				previous.push_back(std::move(channel));
		std::vector<std::shared_ptr<ChannelI>> resolved;
		for (const auto& ref : ChannelRefs()) {
			try {
				resolved.push_back(Core::ResolveReference<ChannelI>(*resolver, ref));
			} catch (const std::bad_cast&) {
				Core::Log("Cluster").w() << "Ignoring incorrectly typed channel " << ref.ref() << " hooked up to "
				                         << this->ID();
			} catch (const std::exception&) {
			}
		}
		for (const auto& channel : resolved) {
			Change(channels, [&](auto& list) {
				if (std::find(list.begin(), list.end(), channel) != list.end())
					return false;
				list.push_back(channel);
				return true;
			});
			this->AddComponent(channel);
		}
		for (const auto& channel : previous) {
			if (std::find(resolved.begin(), resolved.end(), channel) != resolved.end())
				continue;
			this->RemoveComponent(channel);
			Change(channels, [&](auto& list) { return std::erase(list, channel) > 0; });
		}
	}

protected:
	ClusterBase() = default;
	explicit ClusterBase(const typename ClusterI::ConfigurationMessage& config) : ClusterI(config) {}

	void EnvironmentInitialize() override { SynchronizeChannels(); }

	// A snapshot of the channel list, for routing.
	std::shared_ptr<const std::vector<std::shared_ptr<ChannelI>>> ChannelSnapshot() const { return channels.Load(); }

	// Puts the event into the channels of the list that wants accepts, in list order, without a
	// source connector; every channel after the first gets a copy of its own.
	template <typename Wants>
	static void EnqueueToChannelsWhere(const Event& event, const std::vector<std::shared_ptr<ChannelI>>& list,
	                                   Wants&& wants) {
		bool first = true;
		for (const auto& channel : list) {
			if (!wants(*channel))
				continue;
			if (first || !event) {
				channel->EnqueueEvent(event, nullptr);
				first = false;
				continue;
			}
			auto copy = event->Clone();
			copy->SetTimestamp(event->Timestamp());
			copy->SetProcessingFlags(event->GetProcessingFlags());
			channel->EnqueueEvent(copy, nullptr);
		}
	}

	auto& MutateBaseCluster(Core::Object::WriterLock&) { return *this->configuration.mutable_clusterbase(); }

private:
	template <typename T>
	using List = ChannelDetail::Guarded<std::shared_ptr<const std::vector<std::shared_ptr<T>>>>;

	auto ChannelRefs() const {
		auto lock = this->LockConfigurationRead();
		return this->configuration.clusterbase().channels();
	}

	// Replaces the list by a changed copy when change says it changed something.
	template <typename T, typename F>
	bool Change(List<T>& list, F&& change) {
		std::lock_guard lock(listMutex);
		auto copy = std::make_shared<std::vector<std::shared_ptr<T>>>(*list.Load());
		if (!change(*copy))
			return false;
		list.Store(std::move(copy));
		return true;
	}

	std::mutex listMutex;
	List<ChannelI> channels{std::make_shared<const std::vector<std::shared_ptr<ChannelI>>>()};
	List<PhysicalConnector> physicalConnectors{std::make_shared<const std::vector<std::shared_ptr<PhysicalConnector>>>()};
};

} // namespace Communication
