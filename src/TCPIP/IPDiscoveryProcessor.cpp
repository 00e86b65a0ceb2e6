#include "TCPIP/IPDiscoveryProcessor.h"

#include "Core/Logger.h"
#include "Runtime/Traceable.h"
#include "TCPIP/FollowerLimits.h"
#include "TCPIP/FrameAttributes.h"
#include "TCPIP/IPDatagramPoint.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>

namespace TCPIP {

namespace {

const Core::Tag Protocol{"ip.proto"};
const Core::Tag Source{"ip.src"};
const Core::Tag Destination{"ip.dst"};
const Core::Tag SourcePort{"ip.srcport"};
const Core::Tag DestinationPort{"ip.dstport"};

constexpr const char* Tag = "IPDiscoveryProcessor";

// A directional conversation; a port of 0 stands for a coalesced ephemeral port (both 0 for the
// routing layer).
struct ConversationKey {
	Core::IPAddressAndPort source;
	Core::IPAddressAndPort destination;

	bool operator<(const ConversationKey& o) const {
		if (int c = FrameAttributes::Compare(source.Address, source.Port, o.source.Address, o.source.Port); c != 0)
			return c < 0;
		return FrameAttributes::Compare(destination.Address, destination.Port, o.destination.Address,
		                                o.destination.Port) < 0;
	}
};

class IPDiscoveryProcessorImpl final : public IPDiscoveryProcessor {
public:
	~IPDiscoveryProcessorImpl() override {
		std::map<ConversationKey, std::shared_ptr<Runtime::Traceable>> dropped;
		std::unique_lock lock(mutex);
		dropped.swap(table);
	}

	const std::type_info& GetTypeInfo() const override { return typeid(IPDiscoveryProcessor); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }
	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Tagger; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point || point->Level().primary != Runtime::PointLevel::NetworkPDU)
			return false;
		if (point->Traceable())
			return false;
		auto* datagram = dynamic_cast<IPDatagramPoint*>(point.Point().get());
		if (!datagram)
			return false;
		const bool routing = datagram->IsRoutingLayer();
		const char* protocol = nullptr;
		if (!routing) {
			const auto number = FrameAttributes::UInt16(*datagram, Protocol);
			if (!number) {
				Core::Log(Tag).d("TCP/UDP Point received without protocol information, dropping");
				return false;
			}
			if (*number == 6)
				protocol = " (TCP)";
			else if (*number == 17)
				protocol = " (UDP)";
			else
				return false;
		}
		const auto source = FrameAttributes::Address(*datagram, Source);
		const auto destination = FrameAttributes::Address(*datagram, Destination);
		if (!source || !destination)
			return false;

		ConversationKey key{{*source, 0}, {*destination, 0}};
		std::optional<uint16_t> sourcePort, destinationPort;
		if (!routing) {
			sourcePort = FrameAttributes::UInt16(*datagram, SourcePort);
			destinationPort = FrameAttributes::UInt16(*datagram, DestinationPort);
			if (!sourcePort || !destinationPort) {
				Core::Log(Tag).d("TCP/UDP Point received without port information, dropping");
				return false;
			}
			key.source.Port = *sourcePort;
			key.destination.Port = *destinationPort;
		}
		bool sourceEphemeral = false, destinationEphemeral = false;
		{
			std::shared_lock lock(mutex);
			// One port in the range and the other not: the ephemeral one is left out.
			if (!routing && range) {
				auto ephemeral = [&](uint16_t p) { return range->first <= p && p <= range->second; };
				sourceEphemeral = ephemeral(*sourcePort);
				destinationEphemeral = ephemeral(*destinationPort);
				if (sourceEphemeral == destinationEphemeral)
					sourceEphemeral = destinationEphemeral = false;
				if (sourceEphemeral)
					key.source.Port = 0;
				if (destinationEphemeral)
					key.destination.Port = 0;
			}
			if (auto it = table.find(key); it != table.end()) {
				point->SetTraceable(it->second);
				return true;
			}
			if (table.size() >= FollowerLimits::Conversations) {
				lock.unlock();
				if (!limitWarned.exchange(true))
					Core::Log(Tag).w() << "More than " << FollowerLimits::Conversations
					                   << " IP conversations discovered; further conversations are not traced";
				return false;
			}
		}

		// Made and initialised without the table lock (initialising takes the resolver's lock); of
		// two threads making the same conversation, the first stored wins.
		auto name = Name(key, sourceEphemeral, destinationEphemeral, routing ? " (Routing Layer)" : protocol);
		auto made = Runtime::Traceable::New();
		made->Initialize(GetApplication(), name);
		std::shared_ptr<Runtime::Traceable> loser;
		{
			std::unique_lock lock(mutex);
			auto it = table.find(key);
			if (it == table.end()) {
				if (table.size() >= FollowerLimits::Conversations) {
					loser = std::move(made);
					lock.unlock();
					return false;
				}
				it = table.emplace(key, made).first;
			} else {
				loser = std::move(made);
			}
			point->SetTraceable(it->second);
		}
		return true;
	}

	PortRange GetEphemeralPortRange() const override {
		std::shared_lock lock(mutex);
		return range;
	}

	void SetEphemeralPortRange(const PortRange& value) override {
		if (value && value->second < value->first)
			throw std::runtime_error("Invalid ephemeral port range");
		std::unique_lock lock(mutex);
		range = value;
	}

protected:
	void EnvironmentInitialize() override {
		std::map<ConversationKey, std::shared_ptr<Runtime::Traceable>> forgotten;
		std::unique_lock lock(mutex);
		forgotten.swap(table);
		limitWarned = false;
		lock.unlock();
	}

private:
	static std::string Side(const Core::IPAddressAndPort& side, bool ephemeral, bool routing) {
		if (routing)
			return side.Address.ToString();
		if (ephemeral)
			return side.Address.ToString() + " (ephemeral)";
		return side.ToString();
	}
	static std::string Name(const ConversationKey& key, bool sourceEphemeral, bool destinationEphemeral,
	                        const char* suffix) {
		const bool routing = std::string_view(suffix) == " (Routing Layer)";
		return Side(key.source, sourceEphemeral, routing) + " => " + Side(key.destination, destinationEphemeral, routing) +
		       suffix;
	}

	mutable std::shared_mutex mutex;
	PortRange range{std::in_place, uint16_t{32768}, uint16_t{65535}};
	std::map<ConversationKey, std::shared_ptr<Runtime::Traceable>> table;
	std::atomic<bool> limitWarned{false};
};

} // namespace

std::shared_ptr<IPDiscoveryProcessor> IPDiscoveryProcessor::New() {
	return std::make_shared<IPDiscoveryProcessorImpl>();
}

} // namespace TCPIP
