// UDP (RFC 768) and raw IP sockets: the two connectionless transports. Both keep datagrams in
// the receive buffer as records carrying their source and destination socket addresses.
//
// Error contract: send fails with -11 (out-of-band flag, UDP), -8 (longer than the send
// buffer), -3 (no memory), -15 (no ephemeral port left) or the IP output code; a pending error
// (ICMP: -8, -24, -18, -9) is reported once by the next failing call. Receive into a short
// buffer copies what fits, drops the datagram unless peeking and fails with -8. Input drops
// malformed datagrams and datagrams that do not fit the receive buffer silently; a unicast
// datagram for no socket is answered with ICMP port unreachable. A checksum of 0 means none.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

int Attach(FNETStack*, FNETStack::Socket* s, uint8_t multicastTtl, uint8_t multicastHopLimit) {
	s->send.limit = s->receive.limit = 2048;
	s->ttl = 64;
	s->tos = 0;
	s->multicastTtl = multicastTtl;
	s->hopLimit = 0;
	s->multicastHopLimit = multicastHopLimit;
	return 0;
}

int UdpAttach(FNETStack* c, FNETStack::Socket* s) { return Attach(c, s, 1, 1); }
int RawAttach(FNETStack* c, FNETStack::Socket* s) { return Attach(c, s, 0, 0); }

int Detach(FNETStack* context, FNETStack::Socket* s) {
	FNETStack::SocketFree(context, &s->descriptor->sockets, s);
	return 0;
}

int Connect(FNETStack* context, FNETStack::Socket* s, const FNETStack::SocketAddress* destination) {
	s->foreign = *destination;
	if (s->descriptor->type == 3) {
		s->foreign.port = 0;
		s->local.port = 0;
	}
	s->state = 3;
	FNETStack::SocketBufferFree(context, &s->receive);
	return 0;
}

int Shutdown(FNETStack* context, FNETStack::Socket* s, uint32_t how) {
	if (how & 1) {
		s->receive.shut = 1;
		FNETStack::SocketBufferFree(context, &s->receive);
	}
	if (how & 2)
		s->send.shut = 1;
	return 0;
}

uint64_t AddressBytes(const FNETStack::SocketAddress& a) { return a.family == FNETStack::FamilyIPv6 ? 24 : 12; }

int Receive(FNETStack* context, FNETStack::Socket* s, uint8_t* buffer, uint64_t length, uint32_t flags, FNETStack::SocketAddress* source, FNETStack::SocketAddress* destination) {
	const bool raw = s->descriptor->type == 3;
	if (flags & FNETStack::MessageOutOfBand)
		return FNETStack::SocketSetError(context, s, FNETStack::NotSupported);
	if (!raw && s->pendingError != 0)
		return FNETStack::SocketSetError(context, s, s->pendingError);
	FNETStack::SocketAddress from{}, to{};
	const int64_t n = FNETStack::SocketBufferReadDatagram(context, &s->receive, buffer, length, (flags & FNETStack::MessagePeek) != 0, &from, &to);
	if (n != 0) {
		if (source != nullptr)
			std::memcpy(source, &from, AddressBytes(from));
		if (destination != nullptr)
			std::memcpy(destination, &to, AddressBytes(to));
	}
	if (n < 0)
		return FNETStack::SocketSetError(context, s, FNETStack::MessageTooLong);
	if (raw && s->pendingError != 0)
		return FNETStack::SocketSetError(context, s, s->pendingError);
	return static_cast<int>(n);
}

int Send(FNETStack* context, FNETStack::Socket* s, const uint8_t* data, uint64_t length, uint32_t flags, const FNETStack::SocketAddress* destinationArgument) {
	const bool raw = s->descriptor->type == 3;
	if (!raw && (flags & FNETStack::MessageOutOfBand))
		return FNETStack::SocketSetError(context, s, FNETStack::NotSupported);
	if (length > s->send.limit)
		return FNETStack::SocketSetError(context, s, FNETStack::MessageTooLong);
	if (!raw && s->local.port == 0) {
		const uint16_t port = FNETStack::AllocateEphemeralPort(context, s->descriptor, &s->local);
		if (port == 0)
			return FNETStack::SocketSetError(context, s, FNETStack::AddressNotAvailable);
		s->local.port = port;
	}
	FNETStack::NetBuffer* chain = FNETStack::NetBufferFromData(context, data, length, true);
	if (chain == nullptr)
		return FNETStack::SocketSetError(context, s, FNETStack::NoMemory);
	const FNETStack::SocketAddress& destination = destinationArgument != nullptr ? *destinationArgument : s->foreign;
	FNETStack::Interface* interface = FNETStack::InterfaceByScopeId(context, destination.scopeId);
	if (interface == nullptr)
		interface = FNETStack::InterfaceByScopeId(context, s->local.scopeId);
	uint8_t* checksumField = nullptr;
	if (!raw) {
		FNETStack::NetBuffer* header = FNETStack::NetBufferAlloc(context, 8, true);
		if (header == nullptr) {
			FNETStack::NetBufferFree(context, chain);
			return FNETStack::SocketSetError(context, s, FNETStack::NoMemory);
		}
		std::memcpy(header->data, &s->local.port, 2);
		std::memcpy(header->data + 2, &destination.port, 2);
		Write16(header->data + 4, static_cast<uint32_t>(length + 8));
		Write16(header->data + 6, 0);
		chain = FNETStack::NetBufferConcat(header, chain);
		const uint16_t partial = FNETStack::ChecksumPartial(chain, 17, length + 8);
		std::memcpy(header->data + 6, &partial, 2);
		checksumField = header->data + 6;
	}
	const bool dontRoute = s->dontRoute || (flags & FNETStack::MessageDontRoute);
	int result;
	if (destination.family == FNETStack::FamilyIPv4) {
		const uint32_t to = LoadAddress(destination.address);
		const uint8_t ttl = Ip4IsMulticast(to) ? s->multicastTtl : s->ttl;
		const uint32_t from = s->local.family == FNETStack::FamilyIPv4 ? LoadAddress(s->local.address) : 0;
		result = FNETStack::Ip4Output(context, interface, from, to, raw ? static_cast<uint8_t>(s->protocol) : 17, s->tos, ttl,
		                              chain, false, dontRoute, checksumField);
	} else {
		const bool multicast = destination.address[0] == 0xFF;
		const uint8_t* from = s->local.family == FNETStack::FamilyIPv6 && !Ip6IsUnspecified(s->local.address) ? s->local.address : nullptr;
		result = FNETStack::Ip6Output(context, interface, from, destination.address, raw ? static_cast<uint8_t>(s->protocol) : 17,
		                              multicast ? (s->multicastHopLimit != 0 ? s->multicastHopLimit : 1) : s->hopLimit, chain, checksumField);
	}
	if (result != 0)
		return FNETStack::SocketSetError(context, s, result);
	if (s->pendingError != 0)
		return FNETStack::SocketSetError(context, s, s->pendingError);
	return static_cast<int>(length);
}

int SetOption(FNETStack* context, FNETStack::Socket* s, uint32_t level, uint32_t option, const void* value, uint64_t length) {
	return FNETStack::SocketSetIPOption(context, s, level, option, value, length);
}
int GetOption(FNETStack* context, FNETStack::Socket* s, uint32_t level, uint32_t option, void* value, uint64_t* length) {
	return FNETStack::SocketGetIPOption(context, s, level, option, value, length);
}

void ReleaseAll(FNETStack* context, FNETStack::ProtocolDescriptor* descriptor) {
	while (descriptor->sockets != nullptr)
		FNETStack::SocketFree(context, &descriptor->sockets, descriptor->sockets);
}
void UdpRelease(FNETStack* context) { ReleaseAll(context, &context->udp); }
void RawRelease(FNETStack* context) { ReleaseAll(context, &context->raw); }

constexpr FNETStack::SocketOperations UdpOperations{0, UdpAttach, Detach, Connect, nullptr, Receive, Send, Shutdown, SetOption, GetOption, nullptr};
constexpr FNETStack::SocketOperations RawOperations{0, RawAttach, Detach, Connect, nullptr, Receive, Send, Shutdown, SetOption, GetOption, nullptr};

bool IsGroupMember(const FNETStack::Socket* s, const FNETStack::Interface* interface, const FNETStack::SocketAddress* group) {
	if (group->family == FNETStack::FamilyIPv6) {
		const auto* entry = static_cast<const FNETStack::Ip6MulticastEntry*>(s->ip6Membership);
		return entry != nullptr && entry->useCount > 0 && entry->interface == interface && std::memcmp(entry->group, group->address, 16) == 0;
	}
	return group->family == FNETStack::FamilyIPv4 && s->ip4Membership != nullptr && s->ip4Membership->useCount > 0 &&
	       s->ip4Membership->interface == interface && s->ip4Membership->group == LoadAddress(group->address);
}

// Delivers to every matching socket: a copy to each earlier one, the chain itself to the last.
// Returns true when some socket matched (the payload is then consumed).
template <typename Match>
bool DeliverToAll(FNETStack* context, FNETStack::ProtocolDescriptor* descriptor, FNETStack::NetBuffer* payload,
                  const FNETStack::SocketAddress* source, const FNETStack::SocketAddress* destination, bool keepPayload, Match match) {
	FNETStack::Socket* previous = nullptr;
	for (FNETStack::Socket* s = descriptor->sockets; s != nullptr; s = s->next) {
		if (!match(s))
			continue;
		if (previous != nullptr && !previous->receive.shut) {
			FNETStack::NetBuffer* copy = FNETStack::NetBufferCopy(context, payload, 0, -1, true);
			if (copy != nullptr && FNETStack::SocketBufferAppendDatagram(context, previous, &previous->receive, copy, source, destination) != 0)
				FNETStack::NetBufferFree(context, copy);
		}
		previous = s;
	}
	if (previous == nullptr)
		return false;
	if (keepPayload) {
		if (!previous->receive.shut) {
			FNETStack::NetBuffer* copy = FNETStack::NetBufferCopy(context, payload, 0, -1, true);
			if (copy != nullptr && FNETStack::SocketBufferAppendDatagram(context, previous, &previous->receive, copy, source, destination) != 0)
				FNETStack::NetBufferFree(context, copy);
		}
	} else if (previous->receive.shut ||
	           FNETStack::SocketBufferAppendDatagram(context, previous, &previous->receive, payload, source, destination) != 0) {
		FNETStack::NetBufferFree(context, payload);
	}
	return true;
}

} // namespace

void FNETStack::UdpDescriptor(ProtocolDescriptor* d) {
	*d = ProtocolDescriptor{nullptr, FamilyAny, 2, 17, nullptr, UdpRelease, UdpInput, UdpControlInput, nullptr, &UdpOperations};
}

void FNETStack::RawDescriptor(ProtocolDescriptor* d) {
	*d = ProtocolDescriptor{nullptr, FamilyAny, 3, 0, nullptr, RawRelease, nullptr, nullptr, nullptr, &RawOperations};
}

void FNETStack::UdpInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* payload, NetBuffer* ipPacket) {
	FNET_ASSERT_LOCKED(context);
	if (payload == nullptr || payload->total < 8 || NetBufferPullup(context, &payload, 8) != 0) {
		NetBufferFree(context, payload);
		NetBufferFree(context, ipPacket);
		return;
	}
	const uint16_t length = Read16(payload->data + 4);
	if (length < 8 || length > payload->total) {
		NetBufferFree(context, payload);
		NetBufferFree(context, ipPacket);
		return;
	}
	if (payload->total > length)
		NetBufferTrim(context, &payload, -static_cast<int64_t>(payload->total - length));
	uint16_t checksum;
	std::memcpy(&checksum, payload->data + 6, 2);
	const uint32_t addressLength = source->family == FamilyIPv6 ? 16 : 4;
	if (checksum != 0 && ChecksumPseudo(payload, length, 17, source->address, destination->address, addressLength) != 0) {
		NetBufferFree(context, payload);
		NetBufferFree(context, ipPacket);
		return;
	}
	std::memcpy(&source->port, payload->data, 2);
	std::memcpy(&destination->port, payload->data + 2, 2);
	const uint32_t linkFlags = payload->flags;
	if (length == 8) {
		NetBufferFree(context, payload);
		payload = NetBufferAlloc(context, 0, true);
		if (payload == nullptr) {
			NetBufferFree(context, ipPacket);
			return;
		}
	} else {
		NetBufferTrim(context, &payload, 8);
	}
	const bool broadcast = destination->family == FamilyIPv4 && Ip4IsBroadcast(context, LoadAddress(destination->address), interface);
	const bool multicast = AddressIsMulticast(destination);
	if (broadcast || multicast) {
		const bool any = DeliverToAll(context, &context->udp, payload, source, destination, false, [&](const Socket* s) {
			if (s->local.port != destination->port)
				return false;
			if (multicast)
				return IsGroupMember(s, interface, destination);
			return (AddressIsUnspecified(&s->local) || AddressEqual(&s->local, destination)) &&
			       (AddressIsUnspecified(&s->foreign) || (AddressEqual(&s->foreign, source) && s->foreign.port == source->port));
		});
		if (!any)
			NetBufferFree(context, payload);
		NetBufferFree(context, ipPacket);
		return;
	}
	Socket* s = SocketLookup(context, &context->udp, 17, destination, source);
	if (s == nullptr) {
		NetBufferFree(context, payload);
		(void)linkFlags;
		if (ipPacket != nullptr && source->family == FamilyIPv4)
			IcmpSendError(context, interface, 3, 3, ipPacket);
		else if (ipPacket != nullptr && source->family == FamilyIPv6)
			Icmp6SendError(context, interface, 1, 4, 0, ipPacket);
		else
			NetBufferFree(context, ipPacket);
		return;
	}
	if (s->receive.shut || SocketBufferAppendDatagram(context, s, &s->receive, payload, source, destination) != 0)
		NetBufferFree(context, payload);
	NetBufferFree(context, ipPacket);
}

void FNETStack::RawInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* payload, NetBuffer* ipPacket) {
	if (context->raw.sockets == nullptr || ipPacket == nullptr)
		return;
	uint8_t header[20] = {};
	NetBufferCopyOut(ipPacket, 0, std::min<int64_t>(20, static_cast<int64_t>(ipPacket->total)), header);
	// IPv4: the protocol field; IPv6: the fixed header's next header.
	const uint32_t protocol = (header[0] >> 4) == 6 ? header[6] : header[9];
	RawInputProtocol(context, interface, source, destination, payload, protocol);
}

void FNETStack::RawInputProtocol(FNETStack* context, Interface* interface, const SocketAddress* source, const SocketAddress* destination, NetBuffer* payload, uint32_t protocol) {
	if (context->raw.sockets == nullptr)
		return;
	SocketAddress from = *source, to = *destination;
	from.port = to.port = 0;
	const bool broadcast = (to.family == FamilyIPv4 && Ip4IsBroadcast(context, LoadAddress(to.address), interface)) || AddressIsMulticast(&to);
	DeliverToAll(context, &context->raw, payload, &from, &to, true, [&](Socket* s) {
		// A socket opened for one family sees only that family's packets.
		if (s->protocol != protocol || (s->local.family != FamilyAny && s->local.family != to.family))
			return false;
		if (broadcast)
			return AddressIsUnspecified(&s->local) || AddressEqual(&s->local, &to);
		// As UDP chooses, with ports ignored: the local address must match when specified,
		// a specified foreign address must be the source.
		if (!AddressIsUnspecified(&s->local) && !AddressEqual(&s->local, &to))
			return false;
		return AddressIsUnspecified(&s->foreign) || AddressEqual(&s->foreign, &from);
	});
}

void FNETStack::UdpControlInput(FNETStack* context, uint32_t kind, SocketAddress* source, SocketAddress* destination, NetBuffer* offending) {
	int32_t code = 0;
	switch (kind) {
	case 1: code = MessageTooLong; break;
	case 2:
	case 5:
	case 6: code = HostUnreachable; break;
	case 3:
	case 4: code = ConnectionRefused; break;
	case 9: code = UnknownOption; break;
	default: break;
	}
	if (code != 0 && offending != nullptr && offending->total >= 4 && NetBufferPullup(context, &offending, 4) == 0) {
		// The offending datagram went from `source` to `destination`: this host sent it.
		std::memcpy(&source->port, offending->data, 2);
		std::memcpy(&destination->port, offending->data + 2, 2);
		for (Socket* s = context->udp.sockets; s != nullptr; s = s->next) {
			if (AddressEqual(&s->foreign, destination) && s->foreign.port == destination->port &&
			    s->local.port == source->port && (AddressIsUnspecified(&s->local) || AddressEqual(&s->local, source))) {
				s->pendingError = code;
				SignalSocketActivity(context);
				break;
			}
		}
	}
	NetBufferFree(context, offending);
}

} // namespace TCPIP

