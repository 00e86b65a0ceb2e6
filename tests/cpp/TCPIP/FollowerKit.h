#pragma once
// Test kit of the traffic followers: received Ethernet frame points carrying what the stack's
// dissector would put on them ("WireType" 6, "eth.type", "eth.payload" as a big-endian number,
// "ipv6.len", "ip.proto", "ip.src", "ip.dst", "ip.srcport", "ip.dstport"), IPv4/IPv6 packet
// builders, and a recorder of the points a processor hands back.

#include "Communication/PDUPoint.h"
#include "Communication/PointProcessor.h"
#include "Core/Bignum.h"
#include "Core/IPAddress.h"
#include "Frames/FrameType.h"
#include "Runtime/FieldNames.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace followertest {

using Bytes = std::vector<uint8_t>;
using Consuming = Communication::PointProcessor::Consuming;
using Direction = Runtime::Point::Direction;

inline Bytes Hex(const std::string& text) {
	Bytes out;
	std::string digits;
	for (char c : text)
		if (std::isxdigit(static_cast<unsigned char>(c)))
			digits += c;
	for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
		out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
	return out;
}

inline Bytes Join(Bytes a, const Bytes& b) {
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

inline Bytes ToBytes(const Core::BytesView& v) { return Bytes(v.begin(), v.end()); }
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A received data-link point with the attributes given; everything else as a generic point.
class FakeFramePoint final : public Communication::DataLinkPDUPoint {
public:
	FakeFramePoint(Direction direction, Runtime::PointLevel level, std::map<std::string, Runtime::Value> attributes)
	    : DataLinkPDUPoint(direction, level, nullptr, nullptr, Core::BytesView()), attributes(std::move(attributes)) {}

	std::shared_ptr<Frames::Frame> Frame() const override { return nullptr; }
	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		for (const auto& [name, value] : attributes)
			if (Core::Tag(name.c_str()) == type)
				return value;
		return DataLinkPDUPoint::GetAttribute(type);
	}

	std::map<std::string, Runtime::Value> attributes;
};

inline uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// The dissector's view of an IP packet: eth.type, eth.payload and the ip.* fields it can read.
inline std::map<std::string, Runtime::Value> Dissect(const Bytes& packet, uint16_t etherType) {
	std::map<std::string, Runtime::Value> a;
	a["WireType"] = Runtime::Value(Core::Numeric(int32_t{Frames::FrameType::Ethernet}));
	a["eth.type"] = Runtime::Value(Core::Numeric(uint16_t{etherType}));
	a["eth.payload"] = Runtime::Value(Core::Numeric(Core::Bignum(packet.data(), packet.size(), false)));
	std::size_t transport = 0;
	uint8_t protocol = 0;
	if (etherType == 0x0800 && packet.size() >= 20) {
		protocol = packet[9];
		a["ip.src"] = Runtime::Value(Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv4, &packet[12], 4)));
		a["ip.dst"] = Runtime::Value(Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv4, &packet[16], 4)));
		transport = (packet[0] & 0x0F) * 4u;
		if ((Word(packet, 6) & 0x1FFF) != 0)
			transport = packet.size(); // a later fragment has no transport header
	} else if (etherType == 0x86DD && packet.size() >= 40) {
		protocol = packet[6];
		a["ipv6.len"] = Runtime::Value(Core::Numeric(uint16_t{Word(packet, 4)}));
		a["ip.src"] = Runtime::Value(Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv6, &packet[8], 16)));
		a["ip.dst"] = Runtime::Value(Core::IPAddress(Core::IPAddressBase(Core::IPVersion::IPv6, &packet[24], 16)));
		transport = 40;
	}
	if (protocol)
		a["ip.proto"] = Runtime::Value(Core::Numeric(uint8_t{protocol}));
	if ((protocol == 6 || protocol == 17) && packet.size() >= transport + 4) {
		a["ip.srcport"] = Runtime::Value(Core::Numeric(Word(packet, transport)));
		a["ip.dstport"] = Runtime::Value(Core::Numeric(Word(packet, transport + 2)));
	}
	return a;
}

inline Consuming FramePoint(const Bytes& packet, uint16_t etherType = 0x0800, int64_t timeNs = 0) {
	auto point = std::make_shared<FakeFramePoint>(Direction::Receive, Runtime::PointLevel::DataLinkPDU,
	                                              Dissect(packet, etherType));
	point->TimestampSet(Runtime::Timestamp(std::chrono::nanoseconds(timeNs)));
	return Consuming(point);
}

inline uint16_t InternetChecksum(const uint8_t* p, std::size_t n) {
	uint32_t sum = 0;
	for (std::size_t i = 0; i + 1 < n; i += 2)
		sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
	if (n & 1)
		sum += static_cast<uint32_t>(p[n - 1] << 8);
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return static_cast<uint16_t>(~sum);
}

inline void Put16(Bytes& b, std::size_t at, uint16_t v) {
	b[at] = static_cast<uint8_t>(v >> 8);
	b[at + 1] = static_cast<uint8_t>(v);
}
inline void Put32(Bytes& b, std::size_t at, uint32_t v) {
	Put16(b, at, static_cast<uint16_t>(v >> 16));
	Put16(b, at + 2, static_cast<uint16_t>(v));
}

inline Bytes IPv4Address(const std::string& text) {
	const Core::IPv4Address address(text);
	return Bytes(address.Data().begin(), address.Data().end());
}
inline Bytes IPv6Address(const std::string& text) {
	const Core::IPv6Address address(text);
	return Bytes(address.Data().begin(), address.Data().end());
}

// An IPv4 packet (checksum right) around the transport bytes.
inline Bytes IPv4Packet(const std::string& src, const std::string& dst, uint8_t protocol, const Bytes& transport,
                        uint16_t id = 1, uint16_t fragmentWord = 0) {
	Bytes p(20, 0);
	p[0] = 0x45;
	Put16(p, 2, static_cast<uint16_t>(20 + transport.size()));
	Put16(p, 4, id);
	Put16(p, 6, fragmentWord);
	p[8] = 64;
	p[9] = protocol;
	auto s = IPv4Address(src), d = IPv4Address(dst);
	std::copy(s.begin(), s.end(), p.begin() + 12);
	std::copy(d.begin(), d.end(), p.begin() + 16);
	Put16(p, 10, InternetChecksum(p.data(), 20));
	return Join(p, transport);
}

inline Bytes IPv6Packet(const std::string& src, const std::string& dst, uint8_t nextHeader, const Bytes& transport) {
	Bytes p(40, 0);
	p[0] = 0x60;
	Put16(p, 4, static_cast<uint16_t>(transport.size()));
	p[6] = nextHeader;
	p[7] = 64;
	auto s = IPv6Address(src), d = IPv6Address(dst);
	std::copy(s.begin(), s.end(), p.begin() + 8);
	std::copy(d.begin(), d.end(), p.begin() + 24);
	return Join(p, transport);
}

inline Bytes UDP(uint16_t sport, uint16_t dport, const Bytes& payload) {
	Bytes u(8, 0);
	Put16(u, 0, sport);
	Put16(u, 2, dport);
	Put16(u, 4, static_cast<uint16_t>(8 + payload.size()));
	return Join(u, payload);
}

enum Flags : uint8_t { FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10 };

inline Bytes TCP(uint16_t sport, uint16_t dport, uint32_t seq, uint8_t flags, const Bytes& payload = {},
                 uint8_t dataOffsetWords = 5) {
	Bytes t(20, 0);
	Put16(t, 0, sport);
	Put16(t, 2, dport);
	Put32(t, 4, seq);
	t[12] = static_cast<uint8_t>(dataOffsetWords << 4);
	t[13] = flags;
	Put16(t, 14, 65535);
	return Join(t, payload);
}

// Records the points a processor hands back, and hands them to the next processors like a stack.
class Recorder {
public:
	explicit Recorder(Communication::PointProcessor& processor) {
		handle = processor.OnPoint().Add([this](Consuming point) {
			{
				std::lock_guard lock(mutex);
				points.push_back(point.Point());
			}
			for (auto* next : downstream)
				next->SubmitPoint(point);
		});
	}
	std::vector<std::shared_ptr<Runtime::Point>> Points() const {
		std::lock_guard lock(mutex);
		return points;
	}
	void Clear() {
		std::lock_guard lock(mutex);
		points.clear();
	}
	std::vector<Communication::PointProcessor*> downstream;

private:
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Runtime::Point>> points;
	Core::CallbackHandle handle;
};

inline std::string Str(const Runtime::Value& v) {
	auto* s = v.GetString();
	return s ? *s : std::string("<not text>");
}

} // namespace followertest
