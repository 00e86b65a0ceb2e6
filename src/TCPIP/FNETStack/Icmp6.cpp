// ICMPv6 (RFC 4443): echo replies, neighbour discovery messages handed on, received errors turned into error kinds for the transports
// (packet too big also lowers the interface's path MTU), and error messages about IPv6 packets.
// Multicast listener messages (queries, reports, done) are dropped: the stack takes part in no
// multicast listener discovery.
//
// Error contract: short or wrongly checksummed messages are dropped silently; an allocation
// failure drops the reply or error. No error is sent about an ICMPv6 error or redirect, from or
// to an unspecified or multicast source, or about a packet to a multicast destination or in a
// link-layer multicast frame, except packet too big and parameter problem code 2 (RFC 4443
// section 2.4 (e)). An error quotes as much of the offending packet as keeps it within the
// minimum MTU of 1280 bytes.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

using S = FNETStack;

constexpr uint64_t QuoteLimit = 1280 - 40 - 8;

// Error kinds for the transports (as ICMP's): 1 message too long, 2 host unreachable,
// 3 protocol unreachable, 4 port unreachable, 6 network unreachable, 7 time exceeded in
// transit, 8 reassembly time exceeded, 9 parameter problem; 0xFF: none.
uint32_t ErrorKind(uint8_t type, uint8_t code) {
	switch (type) {
	case 1: {
		static constexpr uint8_t kinds[7] = {6, 2, 2, 2, 4, 2, 2};
		return code < 7 ? kinds[code] : 0xFF;
	}
	case 2: return code == 0 ? 1 : 0xFF;
	case 3: return code <= 1 ? 7u + code : 0xFF;
	case 4: return code == 1 ? 3 : code <= 2 ? 9 : 0xFF;
	default: return 0xFF;
	}
}

void DeliverError(FNETStack* context, S::Interface* interface, uint32_t kind, S::NetBuffer* message) {
	// The quoted packet's fixed header and the first 8 bytes of what follows it.
	if (message->total < 8 + 40 + 8 || S::NetBufferPullup(context, &message, 8 + 40 + 8) != 0) {
		S::NetBufferFree(context, message);
		return;
	}
	const uint8_t* embedded = message->data + 8;
	S::ProtocolDescriptor* descriptor = S::ProtocolFind(context, S::FamilyIPv6, 0, embedded[6]);
	if (descriptor == nullptr || descriptor->controlInput == nullptr) {
		S::NetBufferFree(context, message);
		return;
	}
	S::SocketAddress source, destination;
	S::Ip6HeaderAddresses(interface, embedded, &source, &destination);
	std::memcpy(&source.port, embedded + 40, 2);
	std::memcpy(&destination.port, embedded + 42, 2);
	S::NetBufferTrim(context, &message, 48);
	descriptor->controlInput(context, kind, &source, &destination, message);
}

} // namespace

void FNETStack::Icmp6Descriptor(ProtocolDescriptor* d) {
	*d = ProtocolDescriptor{nullptr, FamilyIPv6, 0, 58, nullptr, nullptr, Icmp6Input, nullptr, nullptr, nullptr};
}

void FNETStack::Icmp6Input(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* message, NetBuffer* ipPacket) {
	FNET_ASSERT_LOCKED(context);
	uint8_t hopLimit = 0;
	if (ipPacket != nullptr && ipPacket->total >= 40)
		NetBufferCopyOut(ipPacket, 7, 1, &hopLimit);
	NetBufferFree(context, ipPacket);
	if (message == nullptr || message->total < 4 || NetBufferPullup(context, &message, 4) != 0 ||
	    ChecksumPseudo(message, message->total, 58, source->address, destination->address, 16) != 0) {
		NetBufferFree(context, message);
		return;
	}
	const uint8_t type = message->data[0];
	const uint8_t code = message->data[1];
	if (type == 135 || type == 136) {
		NeighbourInput(context, interface, source->address, destination->address, hopLimit, message);
		return;
	}
	if (type == 134) {
		NdRouterAdvertisementInput(context, interface, source->address, hopLimit, message);
		return;
	}
	if (type == 137) {
		NdRedirectInput(context, interface, source->address, hopLimit, message);
		return;
	}
	if (type == 2 && message->total >= 8 && NetBufferPullup(context, &message, 8) == 0) {
		const uint32_t mtu = (uint32_t{message->data[4]} << 24) | (uint32_t{message->data[5]} << 16) |
		                     (uint32_t{message->data[6]} << 8) | message->data[7];
		InterfaceSetPathMtu(context, interface, std::max<uint32_t>(mtu, 1280));
	}
	if (const uint32_t kind = ErrorKind(type, code); kind != 0xFF && !Ip6IsUnspecified(source->address)) {
		DeliverError(context, interface, kind, message);
		return;
	}
	if (type == 128 && code == 0 && message->total >= 8 && !Ip6IsUnspecified(source->address) && source->address[0] != 0xFF) {
		// The request becomes the reply; a shared block is copied before it is written.
		NetBuffer* reply = NetBufferAlloc(context, message->total, true);
		if (reply != nullptr) {
			NetBufferCopyOut(message, 0, -1, reply->data);
			reply->data[0] = 129;
			Write16(reply->data + 2, 0);
			// A request to a multicast group is answered from a selected unicast address.
			const uint8_t* from = destination->address[0] == 0xFF ? nullptr : destination->address;
			uint16_t partial = ChecksumPartial(reply, 58, reply->total);
			std::memcpy(reply->data + 2, &partial, 2);
			Ip6Output(context, interface, from, source->address, 58, 0, reply, reply->data + 2);
		}
	}
	NetBufferFree(context, message);
}

void FNETStack::Icmp6SendError(FNETStack* context, Interface* interface, uint8_t type, uint8_t code, uint32_t parameter, NetBuffer* offending) {
	FNET_ASSERT_LOCKED(context);
	if (offending == nullptr)
		return;
	if (offending->total < 40 || NetBufferPullup(context, &offending, 40) != 0) {
		NetBufferFree(context, offending);
		return;
	}
	const uint8_t* h = offending->data;
	uint8_t source[16], destination[16];
	std::memcpy(source, h + 8, 16);
	std::memcpy(destination, h + 24, 16);
	const bool exempt = type == 2 || (type == 4 && code == 2);
	bool send = !Ip6IsUnspecified(source) && source[0] != 0xFF &&
	            (exempt || (destination[0] != 0xFF && (offending->flags & (LinkBroadcast | LinkMulticast)) == 0));
	if (send && h[6] == 58 && offending->total > 40) {
		uint8_t icmpType = 0;
		NetBufferCopyOut(offending, 40, 1, &icmpType);
		send = icmpType >= 128 && icmpType != 137;
	}
	NetBuffer* header = send ? NetBufferAlloc(context, 8, true) : nullptr;
	if (header == nullptr) {
		NetBufferFree(context, offending);
		return;
	}
	if (offending->total > QuoteLimit)
		NetBufferTrim(context, &offending, -static_cast<int64_t>(offending->total - QuoteLimit));
	uint8_t* p = header->data;
	p[0] = type;
	p[1] = code;
	Write16(p + 2, 0);
	Write16(p + 4, parameter >> 16);
	Write16(p + 6, parameter);
	offending->flags = 0;
	NetBuffer* message = NetBufferConcat(header, offending);
	const uint16_t partial = ChecksumPartial(message, 58, message->total);
	std::memcpy(message->data + 2, &partial, 2);
	// From the offending packet's destination when it is one of ours, else a selected source.
	const uint8_t* from = destination[0] != 0xFF && InterfaceByIPv6Address(context, destination) != nullptr ? destination : nullptr;
	Ip6Output(context, interface, from, source, 58, 0, message, message->data + 2);
}

} // namespace TCPIP
