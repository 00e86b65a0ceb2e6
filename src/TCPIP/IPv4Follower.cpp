#include "TCPIP/IPv4Follower.h"

#include "Core/Logger.h"
#include "TCPIP/FNETStack/FNETStack.h"
#include "TCPIP/FollowerLimits.h"
#include "TCPIP/FrameAttributes.h"
#include "TCPIP/IPDatagramPoint.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace TCPIP {

namespace {

using FrameAttributes::Word;
using Consuming = Communication::PointProcessor::Consuming;

constexpr uint16_t EtherTypeIPv4 = 0x0800;
constexpr std::size_t MaxDatagram = 65535;

Core::Log Warning() { return Core::Log("IPv4 Follower"); }

// One IPv4 packet taken apart. Offsets and lengths are in bytes.
struct Packet {
	Core::BytesView bytes; // IPv4 header first; may run on past Total Length (padding)
	uint8_t protocol = 0;
	uint16_t headerLength = 0;
	int32_t payloadLength = 0; // Total Length - header length; negative when Total Length is too small
	uint16_t identification = 0;
	uint32_t fragmentOffset = 0;
	bool isFragment = false;
	bool isLast = false;
	bool invalid = true;
	// The frame point the packet came from. A fragment that waits holds a consuming handle on it
	// (its frame stays "being consumed"); a non-fragment is done before its submission returns.
	std::shared_ptr<Runtime::Point> upstream;
	Consuming waiting;
	std::optional<int64_t> time; // the upstream point's timestamp

	const uint8_t* Source() const { return bytes.data() + 12; }
	const uint8_t* Destination() const { return bytes.data() + 16; }
	uint32_t End() const { return fragmentOffset + static_cast<uint32_t>(payloadLength); }
};

Packet ParsePacket(Core::BytesView bytes, bool verify, std::shared_ptr<Runtime::Point> upstream) {
	Packet p;
	p.bytes = std::move(bytes);
	if (upstream)
		p.time = upstream->Timestamp().NanosSince1Jan2007().count();
	p.upstream = std::move(upstream);
	const uint8_t* b = p.bytes.data();
	const std::size_t size = p.bytes.size();
	if (size < 20 || (b[0] >> 4) != 4)
		return p;
	p.headerLength = static_cast<uint16_t>((b[0] & 0x0F) * 4);
	const uint16_t totalLength = Word(b + 2);
	// An IHL below 5 would put the addresses inside the payload.
	if (p.headerLength < 20 || size < p.headerLength || size < totalLength)
		return p;
	p.protocol = b[9];
	p.payloadLength = int32_t{totalLength} - p.headerLength;
	p.identification = Word(b + 4);
	p.fragmentOffset = uint32_t{static_cast<uint16_t>(Word(b + 6) & 0x1FFF)} * 8;
	p.isLast = (b[6] & 0x20) == 0;
	p.isFragment = !p.isLast || p.fragmentOffset != 0;
	if (verify && TCPIP::FNETStack::Checksum(b, p.headerLength) != 0)
		return p;
	p.invalid = false;
	return p;
}

struct PendingDatagram {
	std::vector<Packet> packets;
	uint32_t totalPayloadLength = 0;
	std::optional<int64_t> lastTime;

	bool Matches(const Packet& p) const {
		const Packet& first = packets.front();
		return first.identification == p.identification && std::memcmp(first.Source(), p.Source(), 4) == 0 &&
		       std::memcmp(first.Destination(), p.Destination(), 4) == 0;
	}

	// Sorts by offset and tells whether the fragments cover the datagram from 0 to a last one.
	bool CheckComplete() {
		if (std::none_of(packets.begin(), packets.end(), [](const Packet& p) { return p.isLast; }))
			return false;
		std::sort(packets.begin(), packets.end(),
		          [](const Packet& a, const Packet& b) { return a.fragmentOffset < b.fragmentOffset; });
		uint32_t covered = 0;
		for (const auto& p : packets) {
			if (p.fragmentOffset > covered)
				return false;
			covered = std::max(covered, p.End());
		}
		totalPayloadLength = covered;
		return true;
	}
};

class IPv4FollowerImpl final : public IPv4Follower {
public:
	~IPv4FollowerImpl() override {
		std::vector<PendingDatagram> dropped;
		std::lock_guard lock(mutex);
		dropped.swap(pending);
	}

	const std::type_info& GetTypeInfo() const override { return typeid(IPv4Follower); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point)
			return false;
		auto bytes = FrameAttributes::EthernetPacket(*point, EtherTypeIPv4);
		if (!bytes)
			return false;
		ProcessPacket(ParsePacket(std::move(*bytes), verify.load(std::memory_order_relaxed), point.Point()));
		return true;
	}

	void ProcessDatagram(const Core::BytesView& data) override {
		ProcessPacket(ParsePacket(Core::BytesView::Copy(data.data(), data.size()),
		                          verify.load(std::memory_order_relaxed), nullptr));
	}

	bool GetVerifyChecksums() const override {
		std::lock_guard lock(mutex);
		return verify.load(std::memory_order_relaxed);
	}
	void SetVerifyChecksums(bool value) override {
		std::lock_guard lock(mutex);
		verify.store(value, std::memory_order_relaxed);
	}

private:
	void ProcessPacket(Packet packet) {
		if (packet.invalid)
			return;
		if (!packet.isFragment) {
			if (packet.payloadLength < 0) {
				Warning().w("Non fragment was too small, dropped.");
				return;
			}
			const std::size_t length = packet.headerLength + static_cast<std::size_t>(packet.payloadLength);
			std::vector<std::shared_ptr<Runtime::Point>> upstream;
			if (packet.upstream)
				upstream.push_back(std::move(packet.upstream));
			EmitDatagram(packet.bytes.substr(0, length), upstream, packet.headerLength);
			return;
		}
		if (packet.payloadLength < 0)
			return; // a fragment whose Total Length is below its header length carries nothing
		if (packet.End() + packet.headerLength > MaxDatagram) {
			WarnOnce(oversizeWarned, "IPv4 fragment reaches beyond 65535 bytes, dropped");
			return;
		}
		Reassemble(std::move(packet));
	}

	void Reassemble(Packet packet) {
		if (packet.upstream)
			packet.waiting = Consuming(packet.upstream);
		std::vector<PendingDatagram> expired; // released after the lock
		std::optional<PendingDatagram> complete;
		const char* warning = nullptr; // written after the lock
		{
			std::lock_guard lock(mutex);
			if (packet.time)
				Expire(*packet.time, expired);
			auto it = std::find_if(pending.begin(), pending.end(),
			                       [&](const PendingDatagram& d) { return d.Matches(packet); });
			if (it == pending.end()) {
				if (pending.size() >= FollowerLimits::PendingDatagrams) {
					expired.push_back(std::move(pending.front()));
					pending.erase(pending.begin());
					warning = FirstTime(pendingWarned, "More than 256 IPv4 datagrams are waiting for fragments; the oldest is dropped");
				}
				pending.emplace_back();
				it = std::prev(pending.end());
			}
			if (packet.time)
				it->lastTime = packet.time;
			it->packets.push_back(std::move(packet));
			if (it->packets.size() > FollowerLimits::FragmentsPerDatagram) {
				expired.push_back(std::move(*it));
				pending.erase(it);
				warning = FirstTime(fragmentsWarned, "An IPv4 datagram arrived in more than 64 fragments, dropped");
			} else if (it->CheckComplete()) {
				complete = std::move(*it);
				pending.erase(it);
			}
		}
		if (warning)
			Warning().w(warning);
		if (complete)
			Build(*complete);
	}

	// Drops the datagrams whose last fragment came more than the timeout before `now`.
	void Expire(int64_t now, std::vector<PendingDatagram>& out) {
		auto old = [&](const PendingDatagram& d) {
			return d.lastTime && now - *d.lastTime > FollowerLimits::ReassemblyTimeoutNanoseconds;
		};
		for (auto it = pending.begin(); it != pending.end();) {
			if (old(*it)) {
				out.push_back(std::move(*it));
				it = pending.erase(it);
			} else {
				++it;
			}
		}
	}

	void Build(PendingDatagram& datagram) {
		const Packet& first = datagram.packets.front();
		const std::size_t headerLength = first.headerLength;
		const std::size_t length = headerLength + datagram.totalPayloadLength;
		if (length > MaxDatagram) {
			WarnOnce(oversizeWarned, "IPv4 fragment reaches beyond 65535 bytes, dropped");
			return;
		}
		auto buffer = std::make_shared<std::vector<uint8_t>>(length);
		uint8_t* out = buffer->data();
		std::memcpy(out, first.bytes.data(), headerLength);
		std::vector<std::shared_ptr<Runtime::Point>> upstream;
		upstream.reserve(datagram.packets.size());
		for (auto& p : datagram.packets) {
			std::memcpy(out + headerLength + p.fragmentOffset, p.bytes.data() + p.headerLength,
			            static_cast<std::size_t>(p.payloadLength));
			if (p.upstream)
				upstream.push_back(p.upstream);
		}
		out[2] = static_cast<uint8_t>(length >> 8);
		out[3] = static_cast<uint8_t>(length);
		out[6] &= static_cast<uint8_t>(~0x20);
		if (verify.load(std::memory_order_relaxed)) {
			out[10] = out[11] = 0;
			const uint16_t sum = TCPIP::FNETStack::Checksum(out, headerLength);
			std::memcpy(out + 10, &sum, 2);
		}
		// The fragments' handles are released when the caller drops the datagram, after this.
		EmitDatagram(Core::BytesView(std::shared_ptr<const std::vector<uint8_t>>(std::move(buffer))), upstream,
		             headerLength);
	}

	void EmitDatagram(const Core::BytesView& datagram, const std::vector<std::shared_ptr<Runtime::Point>>& upstream,
	                  std::size_t headerLength) {
		OnRawDatagram(datagram);
		auto point = IPDatagramPoint::New(Runtime::Point::Direction::Receive, upstream, datagram.substr(0, headerLength),
		                                  datagram.substr(headerLength), true);
		OnPoint()(Consuming(std::move(point)));
	}

	static const char* FirstTime(std::atomic<bool>& flag, const char* text) {
		return flag.exchange(true, std::memory_order_relaxed) ? nullptr : text;
	}
	static void WarnOnce(std::atomic<bool>& flag, const char* text) {
		if (FirstTime(flag, text))
			Warning().w(text);
	}

	mutable std::mutex mutex;
	std::atomic<bool> verify{false};
	std::vector<PendingDatagram> pending; // in creation order
	std::atomic<bool> pendingWarned{false};
	std::atomic<bool> fragmentsWarned{false};
	std::atomic<bool> oversizeWarned{false};
};

} // namespace

std::shared_ptr<IPv4Follower> IPv4Follower::New() {
	return std::make_shared<IPv4FollowerImpl>();
}

} // namespace TCPIP
