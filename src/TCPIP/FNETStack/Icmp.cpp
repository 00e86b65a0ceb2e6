// ICMP (RFC 792) and IGMPv2 (RFC 2236): echo replies, received errors turned into error kinds
// for the transports, error messages for IPv4 and UDP, and group membership reports.
//
// Error contract: malformed, short or wrongly checksummed messages are dropped silently; an
// allocation failure drops the reply or error. No error is ever sent about an ICMP error, about
// a fragment other than the first, to a broadcast or multicast source, about a datagram to a
// broadcast or multicast destination, or about a link-layer broadcast or multicast frame.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

// Destination-unreachable codes 0-12 to error kinds.
constexpr uint8_t UnreachableKinds[13] = {6, 2, 3, 4, 1, 5, 6, 2, 2, 6, 2, 6, 2};

bool IsBroadcastOrMulticast(FNETStack* context, uint32_t address, FNETStack::Interface* interface) {
	return FNETStack::Ip4IsBroadcast(context, address, interface) || Ip4IsMulticast(address);
}

void SendIgmp(FNETStack* context, FNETStack::Interface* interface, uint8_t type, uint32_t group, uint32_t destination) {
	FNETStack::NetBuffer* message = FNETStack::NetBufferAlloc(context, 8, true);
	if (message == nullptr)
		return;
	uint8_t* p = message->data;
	p[0] = type;
	p[1] = 0;
	Write16(p + 2, 0);
	StoreAddress(p + 4, group);
	const uint16_t sum = FNETStack::Checksum(p, 8);
	std::memcpy(p + 2, &sum, 2);
	FNETStack::Ip4Output(context, interface, 0, destination, 2, 0, 1, message, false, false, nullptr);
}

} // namespace

void FNETStack::IcmpDescriptor(ProtocolDescriptor* d) {
	*d = ProtocolDescriptor{nullptr, FamilyIPv4, 0, 1, nullptr, nullptr, IcmpInput, nullptr, nullptr, nullptr};
}

void FNETStack::IgmpDescriptor(ProtocolDescriptor* d) {
	*d = ProtocolDescriptor{nullptr, FamilyIPv4, 0, 2, nullptr, nullptr, IgmpInput, nullptr, nullptr, nullptr};
}

void FNETStack::IcmpInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* message, NetBuffer* ipPacket) {
	FNET_ASSERT_LOCKED(context);
	NetBufferFree(context, ipPacket);
	if (message == nullptr || message->total < 4 || NetBufferPullup(context, &message, 4) != 0 ||
	    ChecksumChain(message, message->total) != 0 || IsBroadcastOrMulticast(context, LoadAddress(source->address), nullptr)) {
		NetBufferFree(context, message);
		return;
	}
	const uint8_t type = message->data[0];
	const uint8_t code = message->data[1];
	switch (type) {
	case 3:
		if (code <= 12) {
			IcmpDeliverError(context, interface, UnreachableKinds[code], message);
			return;
		}
		break;
	case 4:
		if (code == 0) {
			IcmpDeliverError(context, interface, 0, message);
			return;
		}
		break;
	case 11:
		if (code <= 1) {
			IcmpDeliverError(context, interface, 7u + code, message);
			return;
		}
		break;
	case 12:
		if (code <= 1) {
			IcmpDeliverError(context, interface, 9, message);
			return;
		}
		break;
	case 8: {
		const uint32_t to = LoadAddress(destination->address);
		if (message->total < 8 || IsBroadcastOrMulticast(context, to, interface))
			break;
		// The request becomes the reply; a shared block is copied before it is written.
		if (*message->block != 1) {
			NetBuffer* copy = NetBufferAlloc(context, message->total, true);
			if (copy == nullptr)
				break;
			NetBufferCopyOut(message, 0, -1, copy->data);
			NetBufferFree(context, message);
			message = copy;
		}
		message->data[0] = 0;
		Write16(message->data + 2, 0);
		const uint16_t sum = ChecksumChain(message, message->total);
		std::memcpy(message->data + 2, &sum, 2);
		message->flags = 0;
		Ip4Output(context, interface, to, LoadAddress(source->address), 1, 0, 64, message, false, false, nullptr);
		return;
	}
	default:
		break;
	}
	NetBufferFree(context, message);
}

void FNETStack::IcmpDeliverError(FNETStack* context, Interface* interface, uint32_t kind, NetBuffer* message) {
	if (message->total < 36 || NetBufferPullup(context, &message, 36) != 0) {
		NetBufferFree(context, message);
		return;
	}
	NetBufferTrim(context, &message, -static_cast<int64_t>(message->total - 36));
	const uint8_t* embedded = message->data + 8;
	ProtocolDescriptor* descriptor = ProtocolFind(context, FamilyIPv4, 0, embedded[9]);
	if (descriptor == nullptr || descriptor->controlInput == nullptr) {
		NetBufferFree(context, message);
		return;
	}
	SocketAddress source, destination;
	Ip4HeaderAddresses(interface, embedded, &source, &destination);
	std::memcpy(&source.port, embedded + 20, 2);
	std::memcpy(&destination.port, embedded + 22, 2);
	NetBufferTrim(context, &message, 28);
	descriptor->controlInput(context, kind, &source, &destination, message);
}

void FNETStack::IcmpSendError(FNETStack* context, Interface* interface, uint8_t type, uint8_t code, NetBuffer* offending) {
	FNET_ASSERT_LOCKED(context);
	if (offending == nullptr)
		return;
	if (offending->total < 20 || NetBufferPullup(context, &offending, 20) != 0) {
		NetBufferFree(context, offending);
		return;
	}
	const uint8_t* h = offending->data;
	const uint32_t headerLength = (h[0] & 0x0F) * 4u;
	const uint32_t source = LoadAddress(h + 12);
	const uint32_t destination = LoadAddress(h + 16);
	bool send = (Read16(h + 6) & 0x1FFF) == 0 && (offending->flags & (LinkBroadcast | LinkMulticast)) == 0 &&
	            !Ip4IsBroadcast(context, source, nullptr) && HostOrder(source) < 0xE0000000u &&
	            !IsBroadcastOrMulticast(context, destination, interface);
	if (send && h[9] == 1) {
		uint8_t icmpType = 0xFF;
		if (offending->total > headerLength)
			NetBufferCopyOut(offending, headerLength, 1, &icmpType);
		switch (icmpType) {
		case 0: case 8: case 9: case 10: case 13: case 14: case 15: case 16: case 17: case 18: break;
		default: send = false;
		}
	}
	const uint64_t quoted = std::min<uint64_t>(offending->total, headerLength + 8);
	NetBuffer* header = send ? NetBufferAlloc(context, 8, true) : nullptr;
	if (header == nullptr) {
		NetBufferFree(context, offending);
		return;
	}
	if (offending->total > quoted)
		NetBufferTrim(context, &offending, -static_cast<int64_t>(offending->total - quoted));
	std::memset(header->data, 0, 8);
	header->data[0] = type;
	header->data[1] = code;
	offending->flags = 0;
	NetBuffer* message = NetBufferConcat(header, offending);
	const uint16_t sum = ChecksumChain(message, message->total);
	std::memcpy(message->data + 2, &sum, 2);
	Ip4Output(context, interface, destination, source, 1, 0, 64, message, false, false, nullptr);
}

void FNETStack::IgmpInput(FNETStack* context, Interface* interface, SocketAddress*, SocketAddress*, NetBuffer* message, NetBuffer* ipPacket) {
	NetBufferFree(context, ipPacket);
	if (message == nullptr || message->total < 8 || NetBufferPullup(context, &message, 8) != 0 ||
	    ChecksumChain(message, message->total) != 0 || message->data[0] != 0x11) {
		NetBufferFree(context, message);
		return;
	}
	const uint32_t group = LoadAddress(message->data + 4);
	NetBufferFree(context, message);
	for (const auto& entry : context->ip4Multicast) {
		if (entry.useCount <= 0 || entry.interface != interface)
			continue;
		if (group == 0 || (Ip4IsMulticast(group) && entry.group == group))
			IgmpReport(context, interface, entry.group);
	}
}

void FNETStack::IgmpReport(FNETStack* context, Interface* interface, uint32_t group) { SendIgmp(context, interface, 0x16, group, group); }

void FNETStack::IgmpLeave(FNETStack* context, Interface* interface, uint32_t group) {
	SendIgmp(context, interface, 0x17, group, Ip4(224, 0, 0, 2));
}

} // namespace TCPIP
