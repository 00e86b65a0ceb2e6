#include "TCPIP/TCPFollower.h"

#include "Communication/DataLinkEventPoint.h"
#include "Core/Logger.h"
#include "TCPIP/FollowerLimits.h"
#include "TCPIP/FrameAttributes.h"
#include "TCPIP/IPDatagramPoint.h"
#include "TCPIP/SerialQueue.h"
#include "TCPIP/SocketStateChangePoint.h"
#include "TCPIP/TCPACKPoint.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <optional>

namespace TCPIP {

namespace {

using FrameAttributes::Long;
using FrameAttributes::Word;
using State = Follower::ConnectionStateChange;
using Consuming = Communication::PointProcessor::Consuming;
using Consumings = TCPFollower::Consumings;

constexpr uint8_t FIN = 0x01, SYN = 0x02, RST = 0x04, ACK = 0x10;
const Core::Tag Protocol{"ip.proto"};

// The addresses and the TCP segment of one IP datagram.
struct Segment {
	Core::IPVersion version = Core::IPVersion::NONE;
	Core::IPAddress source;
	Core::IPAddress destination;
	Core::BytesView bytes;
};

// Reads an IP header. In header mode `ip` holds the header alone (as the IP followers cut it);
// in whole-datagram mode it holds the datagram and the segment is cut out by its length field.
std::optional<Segment> ReadIPHeader(Core::IPVersion version, const Core::BytesView& ip, bool wholeDatagram) {
	Segment s;
	s.version = version;
	const uint8_t* b = ip.data();
	if (version == Core::IPVersion::IPv4) {
		if (ip.size() < 20 || (b[0] >> 4) != 4 || b[9] != 6)
			return std::nullopt;
		const std::size_t headerLength = (b[0] & 0x0F) * 4u;
		if (headerLength < 20 || ip.size() < headerLength || (b[6] & 0x3F) != 0 || b[7] != 0)
			return std::nullopt;
		s.source = Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv4, b + 12, 4));
		s.destination = Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv4, b + 16, 4));
		if (wholeDatagram) {
			const std::size_t total = Word(b + 2);
			if (total < headerLength || total > ip.size())
				return std::nullopt;
			s.bytes = ip.substr(headerLength, total - headerLength);
		}
		return s;
	}
	if (version == Core::IPVersion::IPv6) {
		if (ip.size() < 40 || (b[0] >> 4) != 6 || b[6] != 6)
			return std::nullopt;
		s.source = Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv6, b + 8, 16));
		s.destination = Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv6, b + 24, 16));
		if (wholeDatagram) {
			const std::size_t payload = Word(b + 4);
			if (40 + payload > ip.size())
				return std::nullopt;
			s.bytes = ip.substr(40, payload);
		}
		return s;
	}
	return std::nullopt;
}

// Whether the segment holds a whole TCP header with a data offset of at least 5 words.
bool IsTCPSegment(const Core::BytesView& segment) {
	if (segment.size() < 20)
		return false;
	const std::size_t headerLength = (segment[12] >> 4) * 4u;
	return headerLength >= 20 && headerLength <= segment.size();
}

// The connection of a segment, the same for both directions: the endpoint with the lower port
// first (with equal ports the lower address, the source when both are equal).
struct ConnectionKey {
	Core::IPAddress firstAddress;
	uint16_t firstPort = 0;
	Core::IPAddress secondAddress;
	uint16_t secondPort = 0;

	static ConnectionKey Of(const Core::IPAddress& source, uint16_t sourcePort, const Core::IPAddress& destination,
	                        uint16_t destinationPort) {
		bool sourceFirst = sourcePort < destinationPort ||
		                   (sourcePort == destinationPort && source.Compare(destination) <= 0);
		if (sourceFirst)
			return {source, sourcePort, destination, destinationPort};
		return {destination, destinationPort, source, sourcePort};
	}
	bool operator<(const ConnectionKey& o) const {
		if (int c = FrameAttributes::Compare(firstAddress, firstPort, o.firstAddress, o.firstPort); c != 0)
			return c < 0;
		return FrameAttributes::Compare(secondAddress, secondPort, o.secondAddress, o.secondPort) < 0;
	}
};

// Bytes that arrived ahead of their stream.
struct Pending {
	Core::BytesView data;
	Consuming origin;
};

// One direction of a connection. Stream positions are kept as 64-bit offsets that never wrap
// (the 32-bit sequence number unwrapped around the next expected byte), so the queue is ordered
// by position and draining it in order costs one step per segment.
struct Side {
	std::shared_ptr<TCPUDPEndpoint> endpoint;
	Core::IPAddress address;
	uint16_t port = 0;
	bool closed = false;
	bool started = false;
	uint64_t next = 0; // position of the next byte the stream expects
	// By position, then arrival.
	std::multimap<uint64_t, Pending> pending;
	std::size_t pendingBytes = 0;

	uint32_t NextSequence() const { return static_cast<uint32_t>(next); }
	// The position of a sequence number: the one nearest to the next expected byte.
	uint64_t PositionOf(uint32_t sequence) const {
		return next + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sequence - NextSequence())));
	}
	void Start(uint32_t sequence, uint64_t length) {
		started = true;
		next = (uint64_t{1} << 32) + sequence + length; // room below for positions before it
	}
};

struct Connection {
	ConnectionKey key;
	uint32_t sideCount = 0;
	int32_t lastDataSide = -1;
	Side sides[2];
	std::list<Connection*>::iterator idle; // place in the idle order
};

// One unit of work: a segment or a reset.
struct Work {
	bool reset = false;
	Segment segment;
	Consuming origin;
};

class TCPFollowerImpl final : public TCPFollower {
public:
	~TCPFollowerImpl() override {
		// Nothing runs any more: the table is dropped without delivery.
		connections.clear();
	}

	const std::type_info& GetTypeInfo() const override { return typeid(TCPFollower); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point || point->PointDirection() != Runtime::Point::Direction::Receive)
			return false;
		const auto level = point->Level().primary;
		if (level != Runtime::PointLevel::DataLinkPDU && level != Runtime::PointLevel::NetworkPDU)
			return false;
		if (dynamic_cast<const Communication::SimResetEventPoint*>(point.Point().get()))
			return Run(Work{true, {}, {}});
		auto* datagram = dynamic_cast<const IPDatagramPoint*>(point.Point().get());
		if (!datagram || !datagram->IsRoutingLayer())
			return false;
		if (FrameAttributes::UInt16(*datagram, Protocol) != uint16_t{6})
			return false;
		const auto header = datagram->GetHeader();
		if (header.empty())
			return false;
		const auto version = (header[0] >> 4) == 6 ? Core::IPVersion::IPv6 : Core::IPVersion::IPv4;
		auto segment = ReadIPHeader(version, header, false);
		if (!segment)
			return false;
		segment->bytes = datagram->GetPayload();
		if (!IsTCPSegment(segment->bytes))
			return false;
		return Run(Work{false, std::move(*segment), point});
	}

	void ProcessIPDatagram(Core::IPVersion ipVersion, const Core::BytesView& data) override {
		// Queued work may outlive the caller's storage: bytes nobody owns are copied.
		const auto owned = data.Owner() ? data : Core::BytesView::Copy(data.data(), data.size());
		auto segment = ReadIPHeader(ipVersion, owned, true);
		if (!segment || !IsTCPSegment(segment->bytes))
			return;
		Run(Work{false, std::move(*segment), {}});
	}

private:
	// Runs the work now when no thread is inside the follower, else queues it for the thread
	// that is; that thread runs everything queued before it leaves.
	bool Run(Work work) {
		if (!serial.EnterOrQueue(work))
			return true;
		bool result = false;
		try {
			result = Process(work);
		} catch (...) {
			Drain();
			throw;
		}
		Drain();
		return result;
	}

	void Drain() {
		while (auto next = serial.Next()) {
			try {
				Process(*next);
			} catch (const std::exception& e) {
				Core::Log("TCP Follower").w() << "Dropped a queued segment: " << e.what();
			}
		}
	}

	bool Process(Work& work) {
		if (work.reset) {
			auto dropped = std::move(connections);
			connections.clear();
			idleOrder.clear();
			return true;
		}
		return ProcessSegment(work.segment, work.origin);
	}

	bool ProcessSegment(const Segment& s, const Consuming& origin) {
		const uint8_t* b = s.bytes.data();
		const std::size_t headerLength = (b[12] >> 4) * 4u;
		const uint16_t sourcePort = Word(b), destinationPort = Word(b + 2);
		const uint32_t sequence = Long(b + 4);
		const uint8_t flags = b[13];
		const auto payload = s.bytes.substr(headerLength);
		const std::size_t length = payload.size();

		const auto key = ConnectionKey::Of(s.source, sourcePort, s.destination, destinationPort);
		auto it = connections.find(key);
		if (it == connections.end()) {
			if (length == 0 && !(flags & SYN))
				return false;
			if (connections.size() >= FollowerLimits::Connections)
				EvictIdlest();
			it = connections.emplace(key, std::make_unique<Connection>()).first;
			it->second->key = key;
			idleOrder.push_back(it->second.get());
			it->second->idle = std::prev(idleOrder.end());
		}
		// Held by the table; a handler cannot remove it, since handlers' submissions wait.
		Connection& c = *it->second;
		idleOrder.splice(idleOrder.end(), idleOrder, c.idle);

		int sender = -1;
		auto fill = [&](int index) {
			Side& side = c.sides[index];
			side.endpoint = std::make_shared<TCPUDPEndpoint>(s.version, IPProtocol::TCP, s.source, sourcePort,
			                                                 s.destination, destinationPort);
			side.address = s.source;
			side.port = sourcePort;
			c.sideCount = static_cast<uint32_t>(index + 1);
		};
		auto isSender = [&](int index) {
			return c.sides[index].port == sourcePort && c.sides[index].address == s.source;
		};
		if (c.sideCount == 0) {
			fill(0);
			sender = 0;
			EmitStateChange(c.sides[0].endpoint, State::OpenedOrDetected, origin);
		} else if (c.sideCount == 1) {
			if (isSender(0)) {
				sender = 0;
			} else {
				fill(1);
				sender = 1;
			}
		} else {
			sender = isSender(0) ? 0 : isSender(1) ? 1 : -1;
			if (sender < 0)
				return false;
		}

		if (length != 0) {
			PayloadStep(c, sender, sequence, payload, (flags & SYN) != 0, origin);
			if (flags & (FIN | RST))
				CloseSide(key, sender, origin);
			return true;
		}
		if (flags & (FIN | RST)) {
			if (!c.sides[sender].closed)
				CloseSide(key, sender, origin);
		} else if (flags & SYN) {
			c.lastDataSide = sender;
			Side& side = c.sides[sender];
			if (!side.started)
				side.Start(sequence, 1);
		} else if (flags & ACK) {
			EmitAcknowledgement(c.sides[sender].endpoint, origin);
		}
		return true;
	}

	void PayloadStep(Connection& c, int s, uint32_t sequence, const Core::BytesView& payload, bool syn,
	                 const Consuming& origin) {
		Side& side = c.sides[s];
		const uint64_t length = payload.size();
		if (!side.started) {
			c.lastDataSide = s;
			side.Start(sequence, length + (syn ? 1 : 0));
			EmitData(side.endpoint, payload, 0, origin);
			return;
		}
		const int other = 1 - s;
		if (c.lastDataSide != -1 && c.lastDataSide != s && !c.sides[other].pending.empty())
			DeliverInOrder(c.sides[other], true);
		c.lastDataSide = s;

		const uint64_t position = side.PositionOf(sequence);
		if (position == side.next) {
			side.next += length + (syn ? 1 : 0);
			EmitData(side.endpoint, payload, 0, origin);
			DeliverInOrder(side, false);
		} else if (position < side.next) {
			const uint64_t end = position + length;
			if (end <= side.next)
				return; // a retransmission of delivered bytes
			const uint64_t cut = side.next - position;
			side.next = end;
			EmitData(side.endpoint, payload.substr(cut), 0, origin);
		} else {
			if (side.pending.size() >= FollowerLimits::QueuedSegmentsPerSide ||
			    side.pendingBytes + length > FollowerLimits::QueuedBytesPerSide) {
				WarnOnce(queueWarned, "A TCP stream queued more than 4096 segments or 4 MiB ahead of a hole; "
				                      "the queue is released with its gaps");
				DeliverInOrder(side, true);
				return PayloadStep(c, s, sequence, payload, syn, origin);
			}
			side.pendingBytes += length;
			side.pending.emplace(position, Pending{payload, origin});
		}
	}

	// Delivers what continues the stream; with flush, everything queued, holes as gaps.
	void DeliverInOrder(Side& side, bool flush) {
		while (!side.pending.empty()) {
			auto first = side.pending.begin();
			const uint64_t position = first->first;
			uint64_t gap = 0;
			if (position > side.next) {
				if (!flush)
					return;
				gap = position - side.next;
				side.next = position;
			}
			Pending segment = std::move(first->second);
			side.pending.erase(first);
			side.pendingBytes -= segment.data.size();
			const uint64_t end = position + segment.data.size();
			if (end <= side.next)
				continue;
			const uint64_t cut = side.next - position;
			side.next = end;
			EmitData(side.endpoint, segment.data.substr(cut), static_cast<uint32_t>(gap), segment.origin);
		}
	}

	void CloseSide(const ConnectionKey& key, int s, const Consuming& origin) {
		auto it = connections.find(key);
		if (it == connections.end())
			return;
		Connection& c = *it->second;
		if (c.sides[s].closed)
			return;
		c.sides[s].closed = true;
		if (!c.sides[1 - s].closed)
			return;
		DeliverInOrder(c.sides[0], true);
		DeliverInOrder(c.sides[1], true);
		EmitStateChange(c.sides[0].endpoint, State::Closed, origin);
		Remove(connections.find(key));
	}

	void Remove(std::map<ConnectionKey, std::unique_ptr<Connection>>::iterator it) {
		if (it == connections.end())
			return;
		idleOrder.erase(it->second->idle);
		auto dropped = std::move(it->second);
		connections.erase(it);
	}

	// Drops the connection that has seen no segment for longest, releasing what it queued.
	void EvictIdlest() {
		WarnOnce(connectionsWarned, "More than 16384 TCP connections are followed; the longest idle is dropped");
		Connection* idlest = idleOrder.front();
		DeliverInOrder(idlest->sides[0], true);
		DeliverInOrder(idlest->sides[1], true);
		Remove(connections.find(idlest->key));
	}

	static Consumings Origins(const Consuming& origin) {
		Consumings out;
		if (origin)
			out.push_back(origin);
		return out;
	}
	static std::vector<std::shared_ptr<Runtime::Point>> Points(const Consuming& origin) {
		std::vector<std::shared_ptr<Runtime::Point>> out;
		if (origin)
			out.push_back(origin.Point());
		return out;
	}

	void EmitData(const std::shared_ptr<TCPUDPEndpoint>& endpoint, const Core::BytesView& bytes, unsigned long gap,
	              const Consuming& origin) {
		OnPoint()(Consuming(
		    IPDatagramPoint::New(Runtime::Point::Direction::Receive, Points(origin), Core::BytesView(), bytes, false)));
		const auto origins = Origins(origin);
		OnTrackedData(endpoint, bytes, gap, origins);
		OnData(endpoint, bytes, gap);
	}

	void EmitStateChange(const std::shared_ptr<TCPUDPEndpoint>& endpoint, State state, const Consuming& origin) {
		OnPoint()(Consuming(
		    SocketStateChangePoint::New(Runtime::Point::Direction::Receive, Points(origin), state, endpoint)));
		const auto origins = Origins(origin);
		OnConnectionStateChangedTracked(endpoint, state, origins);
		OnConnectionStateChanged(endpoint, state);
	}

	void EmitAcknowledgement(const std::shared_ptr<TCPUDPEndpoint>& endpoint, const Consuming& origin) {
		OnPoint()(Consuming(TCPACKPoint::New(Runtime::Point::Direction::Receive, Points(origin), endpoint)));
	}

	static void WarnOnce(bool& flag, const char* text) {
		if (flag)
			return;
		flag = true;
		Core::Log("TCP Follower").w(text);
	}

	SerialQueue<Work> serial;

	// Touched only by the thread that runs the follower's work.
	std::map<ConnectionKey, std::unique_ptr<Connection>> connections;
	std::list<Connection*> idleOrder; // least recently active first
	bool connectionsWarned = false;
	bool queueWarned = false;
};

} // namespace

std::shared_ptr<TCPFollower> TCPFollower::New() {
	return std::make_shared<TCPFollowerImpl>();
}

} // namespace TCPIP
