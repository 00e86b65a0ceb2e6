// IPv4 (RFC 791): input queue, header validation, destination acceptance, reassembly,
// demultiplexing to raw sockets and transports, route selection, header construction,
// fragmentation, the multicast membership table and the IPv4-level socket options.
//
// Error contract:
// - input: a full queue (5120 bytes), a malformed header, a bad checksum, a datagram not for
//   this host or above 10240 bytes is dropped silently; no transport for the protocol sends
//   ICMP protocol unreachable;
// - reassembly: records are bounded per context (ReassemblyMaxDatagrams, ReassemblyMaxBytes);
//   reaching the bound drops the oldest datagrams with one log line, and a record dies after
//   20 ticks of 500 ms without any ICMP message; overlapping fragments are trimmed wherever
//   they fall, so a delivered datagram never repeats or loses bytes;
// - output returns 0 (sent or handed to ARP), -16 (no interface), -8 (too long, or
//   fragmentation forbidden or impossible) or -3 (no memory, also while fragmenting), and
//   consumes the payload in every case.

#include "TCPIP/FNETStack/Internal.h"

#include <atomic>

namespace TCPIP {

using namespace FNETInternal;

struct FNETStack::Ip4Fragment {
	Ip4Fragment* next;
	uint32_t offset; // bytes
	uint32_t length;
	uint32_t moreFragments;
	NetBuffer* payload;
};

struct FNETStack::Ip4Reassembly {
	Ip4Reassembly* next;
	uint8_t lifetime;
	uint8_t protocol;
	uint16_t identification;
	uint32_t source;
	uint32_t destination;
	uint64_t held; // payload bytes held in the fragments
	uint8_t header[60];
	uint32_t headerLength; // 0 until the first fragment arrives
	Ip4Fragment* fragments; // ordered by offset
};

namespace {

constexpr uint64_t InputQueueLimit = 5120;
constexpr uint64_t MaxDatagram = 10240;
constexpr uint8_t ReassemblyTicks = 20;

std::atomic<uint16_t> identification{0};

struct InputElement {
	FNETStack::Interface* interface;
	uint8_t header[14];
};

ReassemblyList<FNETStack::Ip4Reassembly> Records(FNETStack* context) {
	return {context->ip4Reassembly, context->ip4ReassemblyCount, context->ip4ReassemblyBytes, context->ip4ReassemblyCapLogged};
}

void FreeRecord(FNETStack* context, FNETStack::Ip4Reassembly* record) { Records(context).Free(context, record); }

void ReassemblyTimer(FNETStack* context, void*) {
	Records(context).Tick(context, [](const FNETStack::Ip4Reassembly*) {});
}

// Places one fragment; returns the rebuilt datagram when it completes the record, else null.
FNETStack::NetBuffer* Reassemble(FNETStack* context, FNETStack::NetBuffer* packet) {
	const uint8_t* h = packet->data;
	const uint32_t headerLength = (h[0] & 0x0F) * 4u;
	const uint16_t id = Read16(h + 4);
	const uint16_t flagsOffset = Read16(h + 6);
	const uint32_t offset = (flagsOffset & 0x1FFFu) * 8u;
	const uint32_t moreFragments = (flagsOffset & 0x2000u) ? 1 : 0;
	const uint32_t length = Read16(h + 2) - headerLength;
	const uint8_t protocol = h[9];
	const uint32_t source = LoadAddress(h + 12);
	const uint32_t destination = LoadAddress(h + 16);
	if (offset + length > 65535 || (moreFragments && length == 0) || length > FNETStack::ReassemblyMaxBytes) {
		FNETStack::NetBufferFree(context, packet);
		return nullptr;
	}

	FNETStack::Ip4Reassembly* record = context->ip4Reassembly;
	while (record != nullptr && !(record->identification == id && record->protocol == protocol &&
	                              record->source == source && record->destination == destination))
		record = record->next;
	Records(context).MakeRoom(context, length, record == nullptr, record, "IPv4 reassembly limit reached: dropping the oldest datagrams");
	if (record == nullptr) {
		record = static_cast<FNETStack::Ip4Reassembly*>(FNETStack::HeapAllocZeroed(context, sizeof(FNETStack::Ip4Reassembly)));
		if (record == nullptr) {
			FNETStack::NetBufferFree(context, packet);
			return nullptr;
		}
		record->lifetime = ReassemblyTicks;
		record->protocol = protocol;
		record->identification = id;
		record->source = source;
		record->destination = destination;
		Records(context).Add(record);
	}
	if (offset == 0 && record->headerLength == 0) {
		record->headerLength = headerLength;
		std::memcpy(record->header, h, headerLength);
	}
	FNETStack::NetBufferTrim(context, &packet, static_cast<int64_t>(headerLength));
	if (packet == nullptr && length != 0)
		return nullptr;

	// Trim against what is held, wherever the fragment falls: held bytes win at the front,
	// the new fragment's bytes replace held ones behind it.
	uint32_t start = offset;
	const uint32_t end = offset + length;
	FNETStack::Ip4Fragment** link = &record->fragments;
	FNETStack::Ip4Fragment* previous = nullptr;
	while (*link != nullptr && (*link)->offset <= start) {
		previous = *link;
		link = &(*link)->next;
	}
	if (previous != nullptr && previous->offset + previous->length > start) {
		const uint32_t covered = previous->offset + previous->length - start;
		if (covered >= length) {
			if (!moreFragments && previous->offset + previous->length == end)
				previous->moreFragments = 0;
			FNETStack::NetBufferFree(context, packet);
			return nullptr;
		}
		FNETStack::NetBufferTrim(context, &packet, static_cast<int64_t>(covered));
		start += covered;
	}
	while (*link != nullptr && (*link)->offset < end) {
		FNETStack::Ip4Fragment* following = *link;
		const uint32_t followingEnd = following->offset + following->length;
		if (followingEnd <= end) {
			*link = following->next;
			record->held -= following->length;
			context->ip4ReassemblyBytes -= following->length;
			FNETStack::NetBufferFree(context, following->payload);
			FNETStack::HeapFree(context, following);
			continue;
		}
		const uint32_t cut = end - following->offset;
		FNETStack::NetBufferTrim(context, &following->payload, static_cast<int64_t>(cut));
		following->offset += cut;
		following->length -= cut;
		record->held -= cut;
		context->ip4ReassemblyBytes -= cut;
		break;
	}
	auto* fragment = static_cast<FNETStack::Ip4Fragment*>(FNETStack::HeapAllocZeroed(context, sizeof(FNETStack::Ip4Fragment)));
	if (fragment == nullptr) {
		FNETStack::NetBufferFree(context, packet);
		return nullptr;
	}
	fragment->offset = start;
	fragment->length = end - start;
	fragment->moreFragments = moreFragments;
	fragment->payload = packet;
	fragment->next = *link;
	*link = fragment;
	record->held += fragment->length;
	context->ip4ReassemblyBytes += fragment->length;

	// Complete when contiguous from 0 and the last one has more-fragments clear.
	uint32_t expected = 0;
	const FNETStack::Ip4Fragment* last = nullptr;
	for (const FNETStack::Ip4Fragment* f = record->fragments; f != nullptr; f = f->next) {
		if (f->offset != expected)
			return nullptr;
		expected = f->offset + f->length;
		last = f;
	}
	if (last == nullptr || last->moreFragments || record->headerLength == 0)
		return nullptr;
	if (expected + record->headerLength > 65535) {
		FreeRecord(context, record);
		return nullptr;
	}
	FNETStack::NetBuffer* header = FNETStack::NetBufferFromData(context, record->header, record->headerLength, true);
	if (header == nullptr) {
		FreeRecord(context, record);
		return nullptr;
	}
	uint8_t* out = header->data;
	Write16(out + 2, expected + record->headerLength);
	Write16(out + 6, 0);
	out[9] = record->protocol;
	StoreAddress(out + 12, record->source);
	StoreAddress(out + 16, record->destination);
	Write16(out + 10, 0);
	const uint16_t sum = FNETStack::Checksum(out, record->headerLength);
	std::memcpy(out + 10, &sum, 2);
	FNETStack::NetBuffer* datagram = header;
	for (FNETStack::Ip4Fragment* f = record->fragments; f != nullptr; f = f->next) {
		datagram = FNETStack::NetBufferConcat(datagram, f->payload);
		f->payload = nullptr;
	}
	FreeRecord(context, record);
	return datagram;
}

bool AcceptDestination(FNETStack* context, FNETStack::Interface* interface, uint32_t destination, uint32_t linkFlags) {
	if (destination == interface->ip4Address || FNETStack::Ip4IsBroadcast(context, destination, interface) ||
	    Ip4IsMulticast(destination) || interface->type->type == 3)
		return true;
	return interface->ip4Address == 0 && (linkFlags & FNETStack::LinkBroadcast) != 0;
}

void Deliver(FNETStack* context, FNETStack::Interface* interface, const uint8_t* ethernetHeader, FNETStack::NetBuffer* packet) {
	if (packet->total > MaxDatagram) {
		FNETStack::NetBufferFree(context, packet);
		return;
	}
	const uint32_t headerLength = (packet->data[0] & 0x0F) * 4u;
	// The header plus 8 payload bytes, shared, for ICMP errors.
	FNETStack::NetBuffer* ipCopy = nullptr;
	if (packet->total >= headerLength + 8)
		ipCopy = FNETStack::NetBufferCopy(context, packet, 0, headerLength + 8, true);
	uint8_t header[60];
	std::memcpy(header, packet->data, headerLength);
	const uint8_t protocol = header[9];
	const uint32_t linkFlags = packet->flags;
	FNETStack::NetBufferTrim(context, &packet, static_cast<int64_t>(headerLength));
	if (packet == nullptr) // a header-only datagram: deliver an empty payload
		packet = FNETStack::NetBufferAlloc(context, 0, true);
	if (packet == nullptr) {
		FNETStack::NetBufferFree(context, ipCopy);
		return;
	}
	packet->flags = linkFlags;
	FNETStack::SocketAddress source, destination;
	FNETStack::Ip4HeaderAddresses(interface, header, &source, &destination);
	if (ethernetHeader != nullptr && (linkFlags & (FNETStack::LinkBroadcast | FNETStack::LinkMulticast)) == 0)
		FNETStack::ArpUpdate(context, interface, LoadAddress(header + 12), ethernetHeader + 6);
	FNETStack::RawInput(context, interface, &source, &destination, packet, ipCopy);
	FNETStack::ProtocolDescriptor* descriptor = nullptr;
	for (FNETStack::ProtocolDescriptor* candidate : context->protocols) {
		if (candidate != nullptr && (candidate->family & FNETStack::FamilyIPv4) && candidate->protocol == protocol &&
		    candidate->input != nullptr) {
			descriptor = candidate;
			break;
		}
	}
	if (descriptor != nullptr) {
		descriptor->input(context, interface, &source, &destination, packet, ipCopy);
		return;
	}
	FNETStack::NetBufferFree(context, packet);
	if (ipCopy != nullptr)
		FNETStack::IcmpSendError(context, interface, 3, 2, ipCopy);
}

void InputService(FNETStack* context, void*) {
	for (;;) {
		FNETStack::Interface* interface = nullptr;
		uint8_t ethernetHeader[14];
		FNETStack::NetBuffer* packet =
		    FNETStack::IpInputDequeue(context, &context->ip4InputQueue, &context->ip4InputQueued, &interface, ethernetHeader);
		if (packet == nullptr)
			return;
		if (!FNETStack::InterfaceIsValid(context, interface) || packet->total < 20 || FNETStack::NetBufferPullup(context, &packet, 20) != 0) {
			FNETStack::NetBufferFree(context, packet);
			continue;
		}
		const uint8_t* h = packet->data;
		const uint32_t headerLength = (h[0] & 0x0F) * 4u;
		const uint32_t totalLength = Read16(h + 2);
		if ((h[0] >> 4) != 4 || headerLength < 20 || headerLength > totalLength || packet->total < totalLength ||
		    FNETStack::NetBufferPullup(context, &packet, headerLength) != 0 ||
		    FNETStack::Checksum(packet->data, headerLength) != 0) {
			FNETStack::NetBufferFree(context, packet);
			continue;
		}
		h = packet->data;
		if (!AcceptDestination(context, interface, LoadAddress(h + 16), packet->flags)) {
			FNETStack::NetBufferFree(context, packet);
			continue;
		}
		if (packet->total > totalLength)
			FNETStack::NetBufferTrim(context, &packet, -static_cast<int64_t>(packet->total - totalLength));
		const uint16_t flagsOffset = Read16(packet->data + 6);
		if ((flagsOffset & 0xBFFFu) != 0) {
			// Whole fragment contiguous, so the reassembly record keeps plain byte ranges.
			if (FNETStack::NetBufferPullup(context, &packet, packet->total) != 0) {
				FNETStack::NetBufferFree(context, packet);
				continue;
			}
			const uint32_t flags = packet->flags;
			packet = Reassemble(context, packet);
			if (packet == nullptr)
				continue;
			packet->flags = flags;
			if (FNETStack::NetBufferPullup(context, &packet, (packet->data[0] & 0x0F) * 4u) != 0) {
				FNETStack::NetBufferFree(context, packet);
				continue;
			}
		}
		Deliver(context, interface, ethernetHeader, packet);
	}
}

} // namespace

int FNETStack::Ip4Init(FNETStack* context) {
	context->ip4Reassembly = nullptr;
	context->ip4ReassemblyCount = 0;
	context->ip4ReassemblyBytes = 0;
	context->ip4ReassemblyCapLogged = 0;
	context->ip4InputQueue = nullptr;
	context->ip4InputQueued = 0;
	for (auto& entry : context->ip4Multicast)
		entry = Ip4MulticastEntry{};
	context->ip4ReassemblyTimer = TimerAdd(context, 500, ReassemblyTimer, nullptr);
	context->ip4InputService = ServiceRegister(context, InputService, nullptr);
	if (context->ip4ReassemblyTimer == nullptr || context->ip4InputService == 0) {
		Ip4Release(context);
		return -1;
	}
	return 0;
}

void FNETStack::Ip4Release(FNETStack* context) {
	Ip4Drain(context);
	TimerRemove(context, context->ip4ReassemblyTimer);
	context->ip4ReassemblyTimer = nullptr;
	ServiceUnregister(context, context->ip4InputService);
	context->ip4InputService = 0;
}

void FNETStack::Ip4Drain(FNETStack* context) {
	Records(context).FreeAll(context);
	while (context->ip4InputQueue != nullptr)
		NetBufferQueueRemove(context, &context->ip4InputQueue, context->ip4InputQueue);
	context->ip4InputQueued = 0;
}

int FNETStack::IpInputEnqueue(FNETStack* context, NetBuffer** queue, uint64_t* queued, Interface* interface, const uint8_t* ethernetHeader, NetBuffer* packet) {
	if (*queued + packet->total > InputQueueLimit)
		return -1;
	InputElement element{interface, {}};
	std::memcpy(element.header, ethernetHeader, 14);
	NetBuffer* head = NetBufferFromData(context, &element, sizeof element, true);
	if (head == nullptr)
		return -1;
	*queued += packet->total;
	const uint32_t flags = packet->flags;
	head = NetBufferConcat(head, packet);
	head->flags = flags;
	NetBufferQueueAppend(queue, head);
	return 0;
}

FNETStack::NetBuffer* FNETStack::IpInputDequeue(FNETStack* context, NetBuffer** queue, uint64_t* queued, Interface** interface, uint8_t* ethernetHeader) {
	NetBuffer* head = *queue;
	if (head == nullptr)
		return nullptr;
	*queue = head->nextChain;
	head->nextChain = nullptr;
	InputElement element;
	std::memcpy(&element, head->data, sizeof element);
	*interface = element.interface;
	std::memcpy(ethernetHeader, element.header, 14);
	const uint32_t flags = head->flags;
	NetBufferTrim(context, &head, static_cast<int64_t>(sizeof element));
	if (head != nullptr) {
		head->flags = flags;
		*queued -= std::min<uint64_t>(*queued, head->total);
	}
	return head;
}

void FNETStack::Ip4Enqueue(FNETStack* context, Interface* interface, const uint8_t* ethernetHeader, NetBuffer* packet) {
	FNET_ASSERT_LOCKED(context);
	if (IpInputEnqueue(context, &context->ip4InputQueue, &context->ip4InputQueued, interface, ethernetHeader, packet) != 0) {
		NetBufferFree(context, packet);
		return;
	}
	ServiceTrigger(context, context->ip4InputService);
}

// ---------------------------------------------------------------- output

FNETStack::Interface* FNETStack::Ip4Route(FNETStack* context, uint32_t destination) {
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (i->subnetMask != 0 && (destination & i->subnetMask) == i->subnet)
			return i;
	if (context->defaultInterface != nullptr && context->defaultInterface->gateway != 0)
		return context->defaultInterface;
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (i->gateway != 0)
			return i;
	return context->defaultInterface;
}

int FNETStack::Ip4IsBroadcast(FNETStack* context, uint32_t address, Interface* interface) {
	if (address == 0 || address == 0xFFFFFFFFu || address == Ip4(169, 254, 255, 255))
		return 1;
	auto matches = [address](const Interface* i) {
		return i->ip4Address != 0 &&
		       (address == i->subnet || address == i->subnetBroadcast || address == i->classfulBroadcast);
	};
	if (interface != nullptr)
		return matches(interface) ? 1 : 0;
	for (const Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (matches(i))
			return 1;
	return 0;
}

uint64_t FNETStack::Ip4MaxPayload() { return MaxDatagram - 60; }

int FNETStack::Ip4NeedsFragmentation(const Interface* interface, uint64_t length) { return interface->mtu < length + 20 ? 1 : 0; }

void FNETStack::Ip4HeaderAddresses(const Interface* interface, const uint8_t* header, SocketAddress* source, SocketAddress* destination) {
	*source = SocketAddress{FamilyIPv4, 0, interface != nullptr ? interface->scopeId : 0, {}};
	*destination = *source;
	std::memcpy(source->address, header + 12, 4);
	std::memcpy(destination->address, header + 16, 4);
}

void FNETStack::Ip4SendToInterface(FNETStack* context, Interface* interface, NetBuffer* datagram, bool dontRoute) {
	uint8_t* h = datagram->data;
	const uint32_t headerLength = (h[0] & 0x0F) * 4u;
	Write16(h + 10, 0);
	const uint16_t sum = Checksum(h, headerLength);
	std::memcpy(h + 10, &sum, 2);
	const uint32_t destination = LoadAddress(h + 16);
	uint32_t nextHop = interface->gateway;
	if (dontRoute || Ip4IsBroadcast(context, destination, interface) || Ip4IsMulticast(destination) ||
	    (interface->subnetMask != 0 && (destination & interface->subnetMask) == interface->subnet) ||
	    Ip4InLinkLocal(destination))
		nextHop = destination;
	if (interface->type->ip4Output == nullptr) {
		NetBufferFree(context, datagram);
		return;
	}
	interface->type->ip4Output(context, interface, nextHop, datagram);
}

int FNETStack::Ip4Output(FNETStack* context, Interface* interface, uint32_t source, uint32_t destination, uint8_t protocol, uint8_t tos, uint8_t ttl, NetBuffer* payload, bool dontFragment, bool dontRoute, uint8_t* checksumField) {
	FNET_ASSERT_LOCKED(context);
	if (interface == nullptr)
		interface = Ip4Route(context, destination);
	if (interface == nullptr) {
		NetBufferFree(context, payload);
		return NetworkUnreachable;
	}
	if (source == 0)
		source = interface->ip4Address;
	const uint64_t payloadLength = payload != nullptr ? payload->total : 0;
	if (payloadLength + 20 > MaxDatagram) {
		NetBufferFree(context, payload);
		return MessageTooLong;
	}
	NetBuffer* header = NetBufferAlloc(context, 20, true);
	if (header == nullptr) {
		NetBufferFree(context, payload);
		return NoMemory;
	}
	if (checksumField != nullptr) {
		uint16_t partial;
		std::memcpy(&partial, checksumField, 2);
		uint16_t sum = ChecksumAddAddresses(partial, &source, &destination, 4);
		// RFC 768: a computed zero is sent as all ones, zero meaning "no checksum".
		if (sum == 0 && protocol == 17)
			sum = 0xFFFF;
		std::memcpy(checksumField, &sum, 2);
	}
	uint8_t* h = header->data;
	h[0] = 0x45;
	h[1] = tos;
	Write16(h + 2, static_cast<uint32_t>(payloadLength + 20));
	Write16(h + 4, identification.fetch_add(1, std::memory_order_relaxed));
	Write16(h + 6, dontFragment ? 0x4000 : 0);
	h[8] = ttl;
	h[9] = protocol;
	Write16(h + 10, 0);
	StoreAddress(h + 12, source);
	StoreAddress(h + 16, destination);
	if (payloadLength + 20 <= interface->mtu) {
		Ip4SendToInterface(context, interface, NetBufferConcat(header, payload), dontRoute);
		return 0;
	}
	if (dontFragment || interface->mtu < 28) {
		NetBufferFree(context, header);
		NetBufferFree(context, payload);
		return MessageTooLong;
	}
	const uint64_t step = (interface->mtu - 20) & ~uint64_t{7};
	NetBuffer* fragments = nullptr; // queue of built fragments
	for (uint64_t offset = 0; offset < payloadLength; offset += step) {
		const uint64_t length = std::min(step, payloadLength - offset);
		NetBuffer* copy = NetBufferFromData(context, h, 20, true);
		NetBuffer* part = copy != nullptr ? NetBufferCopy(context, payload, offset, static_cast<int64_t>(length), true) : nullptr;
		if (part == nullptr) {
			NetBufferFree(context, copy);
			while (fragments != nullptr)
				NetBufferQueueRemove(context, &fragments, fragments);
			NetBufferFree(context, header);
			NetBufferFree(context, payload);
			return NoMemory;
		}
		const bool last = offset + length >= payloadLength;
		Write16(copy->data + 2, static_cast<uint32_t>(length + 20));
		Write16(copy->data + 6, static_cast<uint32_t>(offset / 8) | (last ? 0 : 0x2000));
		NetBufferQueueAppend(&fragments, NetBufferConcat(copy, part));
	}
	NetBufferFree(context, header);
	NetBufferFree(context, payload);
	while (fragments != nullptr) {
		NetBuffer* fragment = fragments;
		fragments = fragment->nextChain;
		fragment->nextChain = nullptr;
		Ip4SendToInterface(context, interface, fragment, dontRoute);
	}
	return 0;
}

// ---------------------------------------------------------------- multicast and options

FNETStack::Ip4MulticastEntry* FNETStack::Ip4MulticastJoin(FNETStack* context, Interface* interface, uint32_t group) {
	return MulticastTableJoin(
	    context->ip4Multicast, [&](const Ip4MulticastEntry& e) { return e.interface == interface && e.group == group; },
	    [&](Ip4MulticastEntry& e) {
		    e.interface = interface;
		    e.group = group;
		    InterfaceIPv4MulticastJoin(context, interface, group);
		    IgmpReport(context, interface, group);
	    });
}

void FNETStack::Ip4MulticastLeave(FNETStack* context, Ip4MulticastEntry* entry) {
	if (entry == nullptr || entry->useCount <= 0)
		return;
	if (--entry->useCount == 0) {
		IgmpLeave(context, entry->interface, entry->group);
		InterfaceIPv4MulticastLeave(context, entry->interface, entry->group);
	}
}

int FNETStack::Ip4GetOption(FNETStack*, Socket* socket, uint32_t option, void* value, uint64_t* length) {
	uint32_t result;
	switch (option) {
	case 22: result = socket->tos; break;
	case 23: result = socket->ttl; break;
	case 24: result = socket->multicastTtl; break;
	default: return UnknownOption;
	}
	return PutOptionValue(result, value, length);
}

int FNETStack::Ip4SetOption(FNETStack* context, Socket* socket, uint32_t option, const void* value, uint64_t length) {
	switch (option) {
	case 22:
	case 23:
	case 24: {
		if (value == nullptr || length < 4)
			return InvalidArgument;
		uint32_t v;
		std::memcpy(&v, value, 4);
		if (option == 22)
			socket->tos = static_cast<uint8_t>(v);
		else if (option == 23)
			socket->ttl = static_cast<uint8_t>(v);
		else if (socket->descriptor->type != 2)
			return InvalidArgument;
		else
			socket->multicastTtl = static_cast<uint8_t>(v);
		return 0;
	}
	case 25:
	case 26: {
		if (value == nullptr || length != 8 || socket->descriptor->type != 2)
			return InvalidArgument;
		uint32_t group, index;
		std::memcpy(&group, value, 4);
		std::memcpy(&index, static_cast<const uint8_t*>(value) + 4, 4);
		Interface* interface = index == 0 ? context->defaultInterface : InterfaceByScopeId(context, index);
		if (interface == nullptr || !Ip4IsMulticast(group))
			return InvalidArgument;
		if (option == 25) {
			if (socket->ip4Membership != nullptr)
				return AddressInUse;
			socket->ip4Membership = Ip4MulticastJoin(context, interface, group);
			return socket->ip4Membership != nullptr ? 0 : AddressInUse;
		}
		Ip4MulticastEntry* entry = socket->ip4Membership;
		if (entry == nullptr || entry->group != group || entry->interface != interface)
			return InvalidArgument;
		Ip4MulticastLeave(context, entry);
		socket->ip4Membership = nullptr;
		return 0;
	}
	default:
		return UnknownOption;
	}
}

} // namespace TCPIP
