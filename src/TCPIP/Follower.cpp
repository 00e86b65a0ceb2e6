#include "TCPIP/Follower.h"

#include "Communication/EthernetChannel.h"
#include "Communication/EthernetConnector.h"
#include "Core/Logger.h"
#include "Frames/Frame.h"
#include "Frames/FrameType.h"
#include "TCPIP/FollowerLimits.h"
#include "TCPIP/FrameAttributes.h"
#include "TCPIP/IPv4Follower.h"
#include "TCPIP/SerialQueue.h"
#include "TCPIP/TCPFollower.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

namespace TCPIP {

namespace {

using FrameAttributes::Word;
using IngressActions = Communication::Connector::IngressActions;

bool IsTagProtocol(uint16_t etherType) { return etherType == 0x88A8 || etherType == 0x8100 || etherType == 0x9100; }

Core::IPAddress IPv4At(const uint8_t* p) { return Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv4, p, 4)); }

// The filters: (address, protocol, port) with an optional second address.
struct FilterKey {
	Core::IPAddress address;
	IPProtocol protocol;
	uint16_t port;

	bool operator<(const FilterKey& o) const {
		if (int c = address.Compare(o.address); c != 0)
			return c < 0;
		if (protocol != o.protocol)
			return static_cast<int32_t>(protocol) < static_cast<int32_t>(o.protocol);
		return port < o.port;
	}
};

struct AddressLess {
	bool operator()(const Core::IPAddress& a, const Core::IPAddress& b) const { return a.Compare(b) < 0; }
};

// One UDP conversation direction: source, source port, destination, destination port.
struct UDPKey {
	Core::IPAddress source;
	uint16_t sourcePort;
	Core::IPAddress destination;
	uint16_t destinationPort;

	bool operator<(const UDPKey& o) const {
		if (int c = FrameAttributes::Compare(source, sourcePort, o.source, o.sourcePort); c != 0)
			return c < 0;
		return FrameAttributes::Compare(destination, destinationPort, o.destination, o.destinationPort) < 0;
	}
};

// A UDP payload waiting for its turn to be delivered.
struct UDPDelivery {
	UDPKey key;
	Core::BytesView payload;
};

class FollowerImpl final : public Follower {
public:
	~FollowerImpl() override {
		Core::CallbackHandle handle;
		std::shared_ptr<Communication::EthernetConnector> ownConnector;
		{
			std::unique_lock lock(mutex);
			handle = std::move(rawHandle);
			ownConnector = connector;
		}
		// The connector's ingress holds this follower weakly and ignores traffic from now on.
		if (ownConnector && attachment)
			ownConnector->AttachToChannel(nullptr, false);
	}

	const std::type_info& GetTypeInfo() const override { return typeid(Follower); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                const Core::Serialization::CreationParameters& params) override {
		Runtime::Component::Initialize(app, id, uuid, params);
		auto made = Communication::EthernetConnector::New();
		{
			std::unique_lock lock(mutex);
			connector = made;
		}
		LinkChild(made);
		made->Initialize(app, std::string(id) + " Connector", std::nullopt, Core::Serialization::CreationParameters::Default());
		std::weak_ptr<FollowerImpl> weak = std::static_pointer_cast<FollowerImpl>(shared_from_this());
		made->Ingress = [weak](const Communication::Connector::Event& event) {
			auto self = weak.lock();
			return self ? self->PreFilter(event) : IngressActions::Ignored;
		};
		ClearFilters();
	}

	void SetFilterMode(FilterMode value) override {
		std::unique_lock lock(mutex);
		mode = value;
	}
	FilterMode GetFilterMode() const override {
		std::shared_lock lock(mutex);
		return mode;
	}

	void AddFilter(Core::IPVersion ipVersion, IPProtocol ipProtocol, const std::string& address, uint16_t port,
	               const std::optional<std::string>& otherAddress) override {
		if (ipVersion != Core::IPVersion::IPv4 && ipVersion != Core::IPVersion::IPv6)
			throw std::runtime_error("Unknown IP type");
		std::optional<Core::IPAddress> second;
		if (otherAddress)
			second = Core::IPAddress(*otherAddress);
		Core::IPAddress first(address);
		std::unique_lock lock(mutex);
		filters[FilterKey{first, ipProtocol, port}] = second;
		filterAddresses.insert(first);
	}

	void ClearFilters() override {
		auto ipv4 = IPv4Follower::New();
		auto tcp = TCPFollower::New();
		std::weak_ptr<FollowerImpl> weak = std::static_pointer_cast<FollowerImpl>(shared_from_this());
		auto handle = ipv4->OnRawDatagram.Add([weak](const Core::BytesView& datagram) {
			if (auto self = weak.lock())
				self->OnIPv4Datagram(datagram);
		});
		// The old registration is dropped after the lock: dropping it waits for its running
		// calls, which take the lock.
		std::unique_lock lock(mutex);
		filters.clear();
		filterAddresses.clear();
		ipv4Follower.swap(ipv4);
		if (tcpFollower)
			retired.push_back(tcpFollower); // callbacks taken from it stay valid
		tcpFollower = std::move(tcp);
		rawHandle.swap(handle);
		lock.unlock();
	}

	void Attach(const std::shared_ptr<Communication::EthernetChannel>& value) override {
		std::lock_guard attach(attachMutex);
		std::shared_ptr<Communication::EthernetChannel> target;
		std::shared_ptr<Communication::EthernetConnector> own;
		{
			std::unique_lock lock(mutex);
			channel = value;
			if (!attachment)
				return;
			target = value;
			attachment = target;
			own = connector;
		}
		if (own && target)
			own->AttachToChannel(target, false);
	}

	void Detach() override { DropAttachment(true); }

	UDPDataCallback& OnUDPData() override { return udpData; }
	TCPDataCallback& OnTCPData() override { return CurrentTCP()->OnData; }
	TCPStateCallback& OnTCPConnectionStateChanged() override { return CurrentTCP()->OnConnectionStateChanged; }

protected:
	void ComponentStart() override {
		std::lock_guard attach(attachMutex);
		std::shared_ptr<Communication::EthernetChannel> target;
		std::shared_ptr<Communication::EthernetConnector> own;
		{
			std::unique_lock lock(mutex);
			target = channel.lock();
			attachment = target;
			own = connector;
		}
		if (own && target)
			own->AttachToChannel(target, false);
	}

	void ComponentStop() override { DropAttachment(false); }

private:
	// Detaches the connector if it is attached (the channel reference is released after the
	// lock), and with forgetChannel forgets the channel too.
	void DropAttachment(bool forgetChannel) {
		std::lock_guard attach(attachMutex);
		std::shared_ptr<Communication::EthernetChannel> released;
		std::shared_ptr<Communication::EthernetConnector> own;
		bool wasAttached = false;
		{
			std::unique_lock lock(mutex);
			if (forgetChannel)
				channel.reset();
			wasAttached = attachment.has_value();
			if (attachment)
				released = std::move(*attachment);
			attachment.reset();
			own = connector;
		}
		if (own && wasAttached)
			own->AttachToChannel(nullptr, false);
	}

	std::shared_ptr<TCPFollower> CurrentTCP() const {
		std::shared_lock lock(mutex);
		if (!tcpFollower)
			throw std::logic_error("The follower is not initialized");
		return tcpFollower;
	}

	bool Matches(IPProtocol protocol, const Core::IPAddress& a, const Core::IPAddress& b, uint16_t port) const {
		auto check = [&](const Core::IPAddress& first, const Core::IPAddress& other) {
			auto it = filters.find(FilterKey{first, protocol, port});
			return it != filters.end() && (!it->second || *it->second == other);
		};
		return check(a, b) || check(b, a);
	}
	bool Follows(bool matched) const { return matched == (mode == FilterMode::OnlyFilters); }

	// The connector's ingress: IPv4 frames (up to two VLAN tags) that may concern a filter go to
	// the IPv4 follower, everything else is ignored.
	IngressActions PreFilter(const Communication::Connector::Event& event) {
		auto* frame = dynamic_cast<const Frames::Frame*>(event.get());
		if (!frame || frame->GetType() != Frames::FrameType::Ethernet)
			return IngressActions::Ignored;
		const auto data = frame->Data();
		if (data.size() < 14)
			return IngressActions::Ignored;
		std::size_t offset = 14;
		uint16_t etherType = Word(data.data() + 12);
		for (int tags = 0; tags < 2 && IsTagProtocol(etherType); ++tags) {
			if (data.size() < offset + 4)
				return IngressActions::Ignored;
			etherType = Word(data.data() + offset + 2);
			offset += 4;
		}
		if (etherType != 0x0800 || data.size() < offset + 20)
			return IngressActions::Ignored;
		const uint8_t* ip = data.data() + offset;
		std::shared_ptr<IPv4Follower> follower;
		{
			std::shared_lock lock(mutex);
			bool passes = mode == FilterMode::AllButFilters || filterAddresses.count(IPv4At(ip + 12)) != 0 ||
			              filterAddresses.count(IPv4At(ip + 16)) != 0;
			if (!passes)
				return IngressActions::Ignored;
			follower = ipv4Follower;
		}
		if (follower)
			follower->ProcessDatagram(data.substr(offset));
		return IngressActions::Received;
	}

	// Each complete IPv4 datagram: UDP payloads to OnUDPData, TCP segments to the TCP follower.
	void OnIPv4Datagram(const Core::BytesView& datagram) {
		if (datagram.size() < 20)
			return;
		const uint8_t* b = datagram.data();
		const std::size_t headerLength = (b[0] & 0x0F) * 4u;
		if (headerLength < 20 || headerLength > datagram.size())
			return;
		const std::size_t transport = datagram.size() - headerLength;
		const uint8_t* t = b + headerLength;
		const auto source = IPv4At(b + 12), destination = IPv4At(b + 16);
		if (b[9] == 17 && transport > 7) {
			{
				std::shared_lock lock(mutex);
				if (!Follows(Matches(IPProtocol::UDP, source, destination, Word(t + 2))))
					return;
			}
			UDPDelivery delivery{{source, Word(t), destination, Word(t + 2)}, datagram.substr(headerLength + 8)};
			DeliverUDP(std::move(delivery));
		} else if (b[9] == 6 && transport > 19) {
			std::shared_ptr<TCPFollower> tcp;
			{
				std::shared_lock lock(mutex);
				bool matched = Matches(IPProtocol::TCP, source, destination, Word(t + 2)) ||
				               Matches(IPProtocol::TCP, source, destination, Word(t));
				if (!Follows(matched))
					return;
				tcp = tcpFollower;
			}
			if (tcp)
				tcp->ProcessIPDatagram(Core::IPVersion::IPv4, datagram);
		}
	}

	// Raises OnUDPData with no lock held, one datagram at a time and in arrival order; a
	// datagram that a handler causes is delivered after the handler returns.
	void DeliverUDP(UDPDelivery delivery) {
		if (!udpSerial.EnterOrQueue(delivery))
			return;
		std::optional<UDPDelivery> next(std::move(delivery));
		while (next) {
			try {
				udpData(Endpoint(next->key), next->payload);
			} catch (...) {
				while (udpSerial.Next()) {
				}
				throw;
			}
			next = udpSerial.Next();
		}
	}

	// The endpoint of a UDP direction, made once and reused while it stays among the most
	// recently used.
	std::shared_ptr<TCPUDPEndpoint> Endpoint(const UDPKey& key) {
		std::lock_guard lock(udpMutex);
		if (auto it = udpEndpoints.find(key); it != udpEndpoints.end()) {
			udpOrder.splice(udpOrder.end(), udpOrder, it->second.second);
			return it->second.first;
		}
		if (udpEndpoints.size() >= FollowerLimits::UDPEndpoints) {
			udpEndpoints.erase(udpOrder.front());
			udpOrder.pop_front();
			if (!udpEndpointsWarned.exchange(true))
				Core::Log("Follower").w() << ID() << " follows more than " << FollowerLimits::UDPEndpoints
				                          << " UDP conversations; the least recently used get new endpoints";
		}
		auto endpoint = std::make_shared<TCPUDPEndpoint>(Core::IPVersion::IPv4, IPProtocol::UDP, key.source,
		                                                 key.sourcePort, key.destination, key.destinationPort);
		udpOrder.push_back(key);
		udpEndpoints.emplace(key, std::make_pair(endpoint, std::prev(udpOrder.end())));
		return endpoint;
	}

	// Serialises attaching and detaching the connector, which runs without `mutex`.
	std::mutex attachMutex;
	// Guards everything below it.
	mutable std::shared_mutex mutex;
	std::shared_ptr<Communication::EthernetConnector> connector;
	std::shared_ptr<IPv4Follower> ipv4Follower;
	std::shared_ptr<TCPFollower> tcpFollower;
	std::vector<std::shared_ptr<TCPFollower>> retired;
	Core::CallbackHandle rawHandle;
	std::weak_ptr<Communication::EthernetChannel> channel;
	// Present while running: the channel the connector is attached to, if any.
	std::optional<std::shared_ptr<Communication::EthernetChannel>> attachment;
	FilterMode mode = FilterMode::OnlyFilters;
	std::map<FilterKey, std::optional<Core::IPAddress>> filters;
	std::set<Core::IPAddress, AddressLess> filterAddresses;

	UDPDataCallback udpData;
	SerialQueue<UDPDelivery> udpSerial;
	std::mutex udpMutex;
	std::map<UDPKey, std::pair<std::shared_ptr<TCPUDPEndpoint>, std::list<UDPKey>::iterator>> udpEndpoints;
	std::list<UDPKey> udpOrder; // least recently used first
	std::atomic<bool> udpEndpointsWarned{false};
};

} // namespace

std::shared_ptr<Follower> Follower::New() {
	return std::make_shared<FollowerImpl>();
}

} // namespace TCPIP
