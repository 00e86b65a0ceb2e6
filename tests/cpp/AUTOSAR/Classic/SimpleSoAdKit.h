#pragma once
// A follower stand-in that raises its callbacks when told, PDU encoding, and the transport
// payloads of a capture with their endpoints: for the socket-adaptor processor's tests and
// benchmark.

#include "Core/BytesView.h"
#include "TCPIP/Follower.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <arpa/inet.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simplesoadtest {

using Bytes = std::vector<uint8_t>;

class StandInFollower final : public TCPIP::Follower {
public:
	SerializeResult Serialize() const override { return {}; }
	void SetFilterMode(FilterMode) override {}
	FilterMode GetFilterMode() const override { return FilterMode::OnlyFilters; }
	void AddFilter(Core::IPVersion, TCPIP::IPProtocol, const std::string&, uint16_t,
	               const std::optional<std::string>&) override {}
	void ClearFilters() override {}
	void Attach(const std::shared_ptr<Communication::EthernetChannel>&) override {}
	void Detach() override {}
	UDPDataCallback& OnUDPData() override { return udp; }
	TCPDataCallback& OnTCPData() override { return tcp; }
	TCPStateCallback& OnTCPConnectionStateChanged() override { return state; }

	UDPDataCallback udp;
	TCPDataCallback tcp;
	TCPStateCallback state;
};

inline std::shared_ptr<TCPIP::TCPUDPEndpoint> Endpoint(TCPIP::IPProtocol proto, const std::string& source,
                                                        uint16_t sourcePort, const std::string& destination,
                                                        uint16_t destinationPort) {
	return std::make_shared<TCPIP::TCPUDPEndpoint>(Core::IPVersion::IPv4, proto, Core::IPAddress(source), sourcePort,
	                                               Core::IPAddress(destination), destinationPort);
}

// One PDU with its 8-byte header.
inline Bytes Pdu(uint32_t id, const Bytes& payload) {
	Bytes out{uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
	const auto length = uint32_t(payload.size());
	out.insert(out.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
	out.insert(out.end(), payload.begin(), payload.end());
	return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
	Bytes out;
	for (const auto& part : parts)
		out.insert(out.end(), part.begin(), part.end());
	return out;
}

// The TCP or UDP payload of an Ethernet IPv4 or IPv6 frame (an 802.1Q tag allowed) and its endpoint.
struct Transport {
	std::shared_ptr<TCPIP::TCPUDPEndpoint> endpoint;
	Bytes payload;
};

inline std::optional<Transport> TransportOf(const Bytes& frame) {
	std::size_t ip = 14;
	if (frame.size() >= 18 && frame[12] == 0x81 && frame[13] == 0x00)
		ip += 4;
	if (frame.size() < ip + 20)
		return std::nullopt;
	const uint16_t type = uint16_t(frame[ip - 2] << 8 | frame[ip - 1]);
	std::size_t transport, end, addressSize;
	uint8_t protocol;
	if (type == 0x0800) {
		transport = ip + std::size_t(frame[ip] & 0x0F) * 4;
		end = ip + (std::size_t(frame[ip + 2]) << 8 | frame[ip + 3]);
		protocol = frame[ip + 9];
		addressSize = 4;
	} else if (type == 0x86DD && frame.size() >= ip + 40) {
		transport = ip + 40;
		end = transport + (std::size_t(frame[ip + 4]) << 8 | frame[ip + 5]);
		protocol = frame[ip + 6];
		addressSize = 16;
	} else {
		return std::nullopt;
	}
	if ((protocol != 6 && protocol != 17) || end > frame.size() || transport + (protocol == 6 ? 20 : 8) > end)
		return std::nullopt;
	const std::size_t header = protocol == 6 ? std::size_t(frame[transport + 12] >> 4) * 4 : 8;
	if (transport + header > end)
		return std::nullopt;
	const std::size_t source = addressSize == 4 ? ip + 12 : ip + 8;
	auto address = [&](std::size_t at) {
		char text[INET6_ADDRSTRLEN] = {};
		inet_ntop(addressSize == 4 ? AF_INET : AF_INET6, frame.data() + at, text, sizeof text);
		return std::string(text);
	};
	auto port = [&](std::size_t at) { return uint16_t(frame[at] << 8 | frame[at + 1]); };
	Transport out;
	out.endpoint = std::make_shared<TCPIP::TCPUDPEndpoint>(
	    addressSize == 4 ? Core::IPVersion::IPv4 : Core::IPVersion::IPv6,
	    protocol == 6 ? TCPIP::IPProtocol::TCP : TCPIP::IPProtocol::UDP, Core::IPAddress(address(source)), port(transport),
	    Core::IPAddress(address(source + addressSize)), port(transport + 2));
	out.payload.assign(frame.begin() + std::ptrdiff_t(transport + header), frame.begin() + std::ptrdiff_t(end));
	return out;
}

} // namespace simplesoadtest
