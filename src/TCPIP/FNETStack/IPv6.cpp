// IPv6 (RFC 8200): input queue, header validation, destination acceptance, the extension-header
// walk (hop-by-hop and destination options, routing, fragment), reassembly with ICMPv6 time
// exceeded, demultiplexing to raw sockets and transports, output with source selection
// (RFC 3484) and fragmentation.
//
// Error contract:
// - input: a full queue (5120 bytes), a malformed header, a multicast source, a foreign
//   destination or a packet above 10240 bytes is dropped silently; an extension header running
//   past the packet is dropped silently; an unknown option with action bits 10 (or 11 to a
//   unicast destination), a routing header with segments left, a bad fragment length or a
//   hop-by-hop header not first or an unknown upper layer drop the packet with an ICMPv6
//   parameter problem;
// - reassembly: records are bounded per context (ReassemblyMaxDatagrams, ReassemblyMaxBytes);
//   reaching the bound drops the oldest with one log line; a fragment overlapping another drops
//   the whole datagram (RFC 5722); a record dies after 120 ticks of 500 ms, with ICMPv6 time
//   exceeded code 1 when its first fragment was held;
// - output returns 0, -8 (too long), -7 (unspecified destination), -16 (no source or
//   interface), -27 (IPv6 disabled by a duplicate link-local address), -3 (no memory, also while fragmenting), and consumes the payload in every case.

#include "TCPIP/FNETStack/Internal.h"

#include <atomic>

namespace TCPIP {

using namespace FNETInternal;

struct FNETStack::Ip6Fragment {
	Ip6Fragment* next;
	uint32_t offset; // bytes
	uint32_t length;
	uint32_t moreFragments;
	NetBuffer* payload;
};

struct FNETStack::Ip6Reassembly {
	Ip6Reassembly* next;
	uint8_t lifetime;
	uint8_t nextHeader;
	uint32_t identification;
	uint8_t source[16];
	uint8_t destination[16];
	uint8_t firstHeader[40]; // fixed header of the fragment at offset 0 (all zero until it came)
	uint32_t haveFirst;
	Interface* interface;
	uint64_t held;
	Ip6Fragment* fragments; // ordered by offset
};

namespace {

using S = FNETStack;

constexpr uint64_t InputQueueLimit = 5120;
constexpr uint64_t MaxPacket = 10240;
constexpr uint8_t ReassemblyTicks = 120;
constexpr uint64_t MinimumMtu = 1280;

std::atomic<uint32_t> identification{0};

bool IsLinkLocal(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }

// RFC 4291 scope: multicast carries its own, fe80::/10 and ::1 are link-local (2), the rest global.
uint32_t Scope(const uint8_t* a) {
	if (a[0] == 0xFF)
		return a[1] & 0x0F;
	static constexpr uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	if (IsLinkLocal(a) || std::memcmp(a, loopback, 16) == 0)
		return 2;
	if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0)
		return 5; // site-local
	return 14;
}

// RFC 3484 default policy table labels.
uint32_t Label(const uint8_t* a) {
	static constexpr uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	static constexpr uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
	static constexpr uint8_t zero[12] = {};
	if (std::memcmp(a, loopback, 16) == 0)
		return 0;
	if (std::memcmp(a, mapped, 12) == 0)
		return 4;
	if (std::memcmp(a, zero, 12) == 0)
		return 3;
	if (a[0] == 0x20 && a[1] == 0x02)
		return 2;
	return 1;
}

// ---------------------------------------------------------------- reassembly

ReassemblyList<S::Ip6Reassembly> Records(FNETStack* context) {
	return {context->ip6Reassembly, context->ip6ReassemblyCount, context->ip6ReassemblyBytes, context->ip6ReassemblyCapLogged};
}

void FreeRecord(FNETStack* context, S::Ip6Reassembly* record) { Records(context).Free(context, record); }

// Time exceeded about an expired record whose first fragment was held: the quoted packet is
// rebuilt from the stored fixed header, a fragment header and the first fragment's bytes.
void SendTimeExceeded(FNETStack* context, S::Ip6Reassembly* record) {
	S::Ip6Fragment* first = record->fragments;
	if (!S::InterfaceIsValid(context, record->interface) || first == nullptr || first->offset != 0)
		return;
	const uint64_t length = std::min<uint64_t>(first->length, MinimumMtu - 48);
	S::NetBuffer* packet = S::NetBufferAlloc(context, 48 + length, true);
	if (packet == nullptr)
		return;
	uint8_t* p = packet->data;
	std::memcpy(p, record->firstHeader, 40);
	p[6] = 44;
	p[40] = record->nextHeader;
	p[41] = 0;
	Write16(p + 42, first->moreFragments ? 1 : 0);
	p[44] = static_cast<uint8_t>(record->identification >> 24);
	p[45] = static_cast<uint8_t>(record->identification >> 16);
	p[46] = static_cast<uint8_t>(record->identification >> 8);
	p[47] = static_cast<uint8_t>(record->identification);
	S::NetBufferCopyOut(first->payload, 0, static_cast<int64_t>(length), p + 48);
	S::Icmp6SendError(context, record->interface, 3, 1, 0, packet);
}

void ReassemblyTimer(FNETStack* context, void*) {
	Records(context).Tick(context, [context](S::Ip6Reassembly* record) {
		if (record->haveFirst)
			SendTimeExceeded(context, record);
	});
}

// Places the fragment whose header starts at `at` in the contiguous `packet` (consumed).
// Returns the rebuilt packet (fixed header of the first fragment, next header set, then the
// joined payload) when the datagram completes, else null.
S::NetBuffer* Reassemble(FNETStack* context, S::Interface* interface, S::NetBuffer* packet, uint64_t at) {
	const uint8_t* h = packet->data;
	const uint8_t* fragment = h + at;
	const uint8_t nextHeader = fragment[0];
	const uint32_t offset = Read16(fragment + 2) & 0xFFF8u;
	const bool more = (fragment[3] & 1) != 0;
	const uint32_t id = (uint32_t{fragment[4]} << 24) | (uint32_t{fragment[5]} << 16) | (uint32_t{fragment[6]} << 8) | fragment[7];
	const uint32_t length = static_cast<uint32_t>(packet->total - at - 8);
	if (length == 0) { // carries nothing, yet would cost a record
		S::NetBufferFree(context, packet);
		return nullptr;
	}
	S::Ip6Reassembly* record = context->ip6Reassembly;
	for (; record != nullptr; record = record->next)
		if (record->identification == id && record->nextHeader == nextHeader && std::memcmp(record->source, h + 8, 16) == 0 &&
		    std::memcmp(record->destination, h + 24, 16) == 0)
			break;
	Records(context).MakeRoom(context, length, record == nullptr, record, "IPv6 reassembly limit reached: dropping the oldest datagrams");
	if (record == nullptr) {
		record = static_cast<S::Ip6Reassembly*>(S::HeapAllocZeroed(context, sizeof(S::Ip6Reassembly)));
		if (record == nullptr) {
			S::NetBufferFree(context, packet);
			return nullptr;
		}
		record->lifetime = ReassemblyTicks;
		record->nextHeader = nextHeader;
		record->identification = id;
		std::memcpy(record->source, h + 8, 16);
		std::memcpy(record->destination, h + 24, 16);
		Records(context).Add(record);
	}
	// RFC 5722: any overlap discards the whole datagram.
	S::Ip6Fragment** link = &record->fragments;
	for (; *link != nullptr && (*link)->offset < offset; link = &(*link)->next)
		if ((*link)->offset + (*link)->length > offset) {
			S::NetBufferFree(context, packet);
			FreeRecord(context, record);
			return nullptr;
		}
	if ((*link != nullptr && ((*link)->offset < offset + length || (*link)->offset == offset)) ||
	    (!more && *link != nullptr)) {
		S::NetBufferFree(context, packet);
		FreeRecord(context, record);
		return nullptr;
	}
	auto* piece = static_cast<S::Ip6Fragment*>(S::HeapAllocZeroed(context, sizeof(S::Ip6Fragment)));
	if (piece == nullptr) {
		S::NetBufferFree(context, packet);
		return nullptr;
	}
	if (offset == 0) {
		std::memcpy(record->firstHeader, h, 40);
		record->haveFirst = 1;
		record->interface = interface;
	}
	S::NetBufferTrim(context, &packet, static_cast<int64_t>(at + 8));
	piece->offset = offset;
	piece->length = length;
	piece->moreFragments = more ? 1 : 0;
	piece->payload = packet;
	piece->next = *link;
	*link = piece;
	record->held += length;
	context->ip6ReassemblyBytes += length;
	// Complete: starts at 0, no gaps, the last without more-fragments.
	uint32_t expected = 0;
	const S::Ip6Fragment* last = nullptr;
	for (const S::Ip6Fragment* f = record->fragments; f != nullptr; f = f->next) {
		if (f->offset != expected)
			return nullptr;
		expected += f->length;
		last = f;
	}
	if (last == nullptr || last->moreFragments || !record->haveFirst || 40 + uint64_t{expected} > MaxPacket)
		return nullptr;
	S::NetBuffer* joined = S::NetBufferAlloc(context, 40 + uint64_t{expected}, true);
	if (joined == nullptr) {
		FreeRecord(context, record);
		return nullptr;
	}
	std::memcpy(joined->data, record->firstHeader, 40);
	Write16(joined->data + 4, expected);
	joined->data[6] = record->nextHeader;
	for (const S::Ip6Fragment* f = record->fragments; f != nullptr; f = f->next)
		S::NetBufferCopyOut(f->payload, 0, static_cast<int64_t>(f->length), joined->data + 40 + f->offset);
	FreeRecord(context, record);
	return joined;
}

// ---------------------------------------------------------------- input

bool AcceptDestination(const S::Interface* interface, const uint8_t* destination) {
	if (destination[0] == 0xFF || interface->type->type == 3)
		return true;
	for (const auto& entry : interface->ip6)
		if (entry.state != 0 && std::memcmp(entry.address, destination, 16) == 0)
			return true;
	return false;
}

void ParameterProblem(FNETStack* context, S::Interface* interface, uint8_t code, uint64_t pointer, S::NetBuffer* packet) {
	S::Icmp6SendError(context, interface, 4, code, static_cast<uint32_t>(pointer), packet);
}

enum class Walk { Next, Consumed };

// Options header (hop-by-hop or destination) at `at`, wholly inside the contiguous packet.
Walk Options(FNETStack* context, S::Interface* interface, S::NetBuffer*& packet, uint64_t at, uint64_t length) {
	const uint8_t* p = packet->data;
	for (uint64_t i = at + 2; i < at + length;) {
		const uint8_t type = p[i];
		if (type == 0) {
			++i;
			continue;
		}
		if (i + 2 > at + length || i + 2 + p[i + 1] > at + length) {
			S::NetBufferFree(context, packet);
			return Walk::Consumed;
		}
		switch (type >> 6) {
		case 0:
			break;
		case 1:
			S::NetBufferFree(context, packet);
			return Walk::Consumed;
		case 3:
			if (p[24] == 0xFF) {
				S::NetBufferFree(context, packet);
				return Walk::Consumed;
			}
			[[fallthrough]];
		default:
			ParameterProblem(context, interface, 2, i, packet);
			return Walk::Consumed;
		}
		i += 2u + p[i + 1];
	}
	return Walk::Next;
}

void Deliver(FNETStack* context, S::Interface* interface, S::NetBuffer* packet, uint64_t at, uint64_t nextHeaderField) {
	const uint8_t protocol = packet->data[nextHeaderField];
	uint8_t header[40];
	std::memcpy(header, packet->data, 40);
	S::SocketAddress source, destination;
	S::Ip6HeaderAddresses(interface, header, &source, &destination);
	// Raw sockets see the upper-layer payload first, whether or not a transport takes it.
	if (context->raw.sockets != nullptr) {
		S::NetBuffer* payload = S::NetBufferCopy(context, packet, at, static_cast<int64_t>(packet->total - at), true);
		if (payload == nullptr && packet->total == at)
			payload = S::NetBufferAlloc(context, 0, true);
		if (payload != nullptr) {
			S::RawInputProtocol(context, interface, &source, &destination, payload, protocol);
			S::NetBufferFree(context, payload);
		}
	}
	S::NetBuffer* ipCopy = S::NetBufferCopy(context, packet, 0, static_cast<int64_t>(std::min<uint64_t>(packet->total, MinimumMtu)), true);
	if (ipCopy == nullptr) {
		S::NetBufferFree(context, packet);
		return;
	}
	S::ProtocolDescriptor* descriptor = nullptr;
	for (S::ProtocolDescriptor* candidate : context->protocols)
		if (candidate != nullptr && (candidate->family & S::FamilyIPv6) && candidate->protocol == protocol && candidate->input != nullptr) {
			descriptor = candidate;
			break;
		}
	if (descriptor == nullptr) {
		S::NetBufferFree(context, ipCopy);
		ParameterProblem(context, interface, 1, nextHeaderField, packet);
		return;
	}
	const uint32_t linkFlags = packet->flags;
	S::NetBufferTrim(context, &packet, static_cast<int64_t>(at));
	if (packet == nullptr)
		packet = S::NetBufferAlloc(context, 0, true);
	if (packet == nullptr) {
		S::NetBufferFree(context, ipCopy);
		return;
	}
	packet->flags = linkFlags;
	descriptor->input(context, interface, &source, &destination, packet, ipCopy);
}

void Walk(FNETStack* context, S::Interface* interface, S::NetBuffer* packet) {
	uint64_t nextHeaderField = 6;
	uint64_t at = 40;
	bool reassembled = false;
	for (;;) {
		const uint8_t value = packet->data[nextHeaderField];
		if (value == 0 && nextHeaderField != 6) {
			ParameterProblem(context, interface, 1, nextHeaderField, packet);
			return;
		}
		switch (value) {
		case 59:
			S::NetBufferFree(context, packet);
			return;
		case 0:
		case 60:
		case 43: {
			if (at + 8 > packet->total || at + (packet->data[at + 1] + 1u) * 8u > packet->total) {
				S::NetBufferFree(context, packet);
				return;
			}
			const uint64_t length = (packet->data[at + 1] + 1u) * 8u;
			if (value == 43) {
				if (packet->data[at + 3] != 0) {
					ParameterProblem(context, interface, 0, at + 2, packet);
					return;
				}
			} else if (Options(context, interface, packet, at, length) == Walk::Consumed) {
				return;
			}
			nextHeaderField = at;
			at += length;
			break;
		}
		case 44: {
			if (at + 8 > packet->total || reassembled) {
				S::NetBufferFree(context, packet);
				return;
			}
			const uint8_t* f = packet->data + at;
			const uint64_t length = packet->total - at - 8;
			const uint64_t offset = Read16(f + 2) & 0xFFF8u;
			if ((f[3] & 1) != 0 && (length % 8) != 0) {
				ParameterProblem(context, interface, 0, 4, packet);
				return;
			}
			if (offset + length > 65535) {
				ParameterProblem(context, interface, 0, at + 2, packet);
				return;
			}
			if (offset == 0 && (f[3] & 1) == 0) { // atomic fragment (RFC 6946)
				std::memmove(packet->data + at, packet->data + at + 8, length);
				packet->data[nextHeaderField] = f[0];
				S::NetBufferTrim(context, &packet, -8);
				break;
			}
			packet = Reassemble(context, interface, packet, at);
			if (packet == nullptr)
				return;
			reassembled = true;
			nextHeaderField = 6;
			at = 40;
			break;
		}
		default:
			Deliver(context, interface, packet, at, nextHeaderField);
			return;
		}
	}
}

void InputService(FNETStack* context, void*) {
	for (;;) {
		S::Interface* interface = nullptr;
		uint8_t ethernetHeader[14];
		S::NetBuffer* packet = S::IpInputDequeue(context, &context->ip6InputQueue, &context->ip6InputQueued, &interface, ethernetHeader);
		if (packet == nullptr)
			return;
		// The whole packet contiguous: the walk then reads header fields by offset.
		if (!S::InterfaceIsValid(context, interface) || S::Ip6Disabled(interface) || packet->total < 40 || packet->total > MaxPacket ||
		    S::NetBufferPullup(context, &packet, packet->total) != 0) {
			S::NetBufferFree(context, packet);
			continue;
		}
		const uint8_t* h = packet->data;
		const uint64_t total = 40u + Read16(h + 4);
		if ((h[0] >> 4) != 6 || packet->total < total || h[8] == 0xFF || !AcceptDestination(interface, h + 24)) {
			S::NetBufferFree(context, packet);
			continue;
		}
		if (packet->total > total)
			S::NetBufferTrim(context, &packet, -static_cast<int64_t>(packet->total - total));
		Walk(context, interface, packet);
	}
}

void SendToInterface(FNETStack* context, S::Interface* interface, S::NetBuffer* packet) {
	if (interface->type->ip6Output == nullptr) {
		S::NetBufferFree(context, packet);
		return;
	}
	uint8_t source[16], destination[16];
	std::memcpy(source, packet->data + 8, 16);
	std::memcpy(destination, packet->data + 24, 16);
	interface->type->ip6Output(context, interface, source, destination, packet);
}

} // namespace

// ---------------------------------------------------------------- lifecycle

int FNETStack::Ip6Init(FNETStack* context) {
	context->ip6Reassembly = nullptr;
	context->ip6ReassemblyCount = 0;
	context->ip6ReassemblyBytes = 0;
	context->ip6ReassemblyCapLogged = 0;
	context->ip6InputQueue = nullptr;
	context->ip6InputQueued = 0;
	context->ip6ReassemblyTimer = TimerAdd(context, 500, ReassemblyTimer, nullptr);
	context->ip6InputService = ServiceRegister(context, InputService, nullptr);
	if (context->ip6ReassemblyTimer == nullptr || context->ip6InputService == 0) {
		Ip6Release(context);
		return -1;
	}
	return 0;
}

void FNETStack::Ip6Release(FNETStack* context) {
	Ip6Drain(context);
	TimerRemove(context, context->ip6ReassemblyTimer);
	context->ip6ReassemblyTimer = nullptr;
	ServiceUnregister(context, context->ip6InputService);
	context->ip6InputService = 0;
}

void FNETStack::Ip6Drain(FNETStack* context) {
	Records(context).FreeAll(context);
	while (context->ip6InputQueue != nullptr)
		NetBufferQueueRemove(context, &context->ip6InputQueue, context->ip6InputQueue);
	context->ip6InputQueued = 0;
}

void FNETStack::Ip6Enqueue(FNETStack* context, Interface* interface, const uint8_t* ethernetHeader, NetBuffer* packet) {
	FNET_ASSERT_LOCKED(context);
	if (IpInputEnqueue(context, &context->ip6InputQueue, &context->ip6InputQueued, interface, ethernetHeader, packet) != 0) {
		NetBufferFree(context, packet);
		return;
	}
	ServiceTrigger(context, context->ip6InputService);
}

// ---------------------------------------------------------------- addresses and selection

void FNETStack::Ip6HeaderAddresses(const Interface* interface, const uint8_t* header, SocketAddress* source, SocketAddress* destination) {
	*source = SocketAddress{FamilyIPv6, 0, interface != nullptr ? interface->scopeId : 0, {}};
	*destination = *source;
	std::memcpy(source->address, header + 8, 16);
	std::memcpy(destination->address, header + 24, 16);
}

void FNETStack::Ip6SolicitedNode(const uint8_t* address, uint8_t* out) {
	static constexpr uint8_t prefix[13] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF};
	std::memcpy(out, prefix, 13);
	std::memcpy(out + 13, address + 13, 3);
}

uint32_t FNETStack::Ip6CommonPrefixLength(const uint8_t* a, const uint8_t* b) {
	for (uint32_t i = 0; i < 16; ++i)
		if (const uint8_t x = a[i] ^ b[i])
			return i * 8 + static_cast<uint32_t>(__builtin_clz(x) - 24);
	return 128;
}

int FNETStack::Ip6PrefixMatch(const uint8_t* a, const uint8_t* b, uint32_t bits) {
	if (bits > 128)
		return 0;
	if (std::memcmp(a, b, bits / 8) != 0)
		return 0;
	if (bits % 8 == 0)
		return 1;
	const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - bits % 8));
	return ((a[bits / 8] ^ b[bits / 8]) & mask) == 0 ? 1 : 0;
}

const FNETStack::InterfaceIPv6Address* FNETStack::Ip6SelectSource(FNETStack* context, Interface* preferred, const uint8_t* destination, Interface** interface) {
	const InterfaceIPv6Address* best = nullptr;
	Interface* bestInterface = nullptr;
	const uint32_t scopeD = Scope(destination);
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		for (const auto& c : i->ip6) {
			if (c.state == 0)
				continue;
			if (std::memcmp(c.address, destination, 16) == 0) {
				if (interface != nullptr)
					*interface = i;
				return &c;
			}
			bool take = false;
			if (best == nullptr) {
				take = true;
			} else if (const uint32_t scopeB = Scope(best->address), scopeC = Scope(c.address); scopeB != scopeC) {
				take = scopeB < scopeC ? scopeB < scopeD : !(scopeC < scopeD);
			} else if (preferred != nullptr && (bestInterface == preferred) != (i == preferred)) {
				take = i == preferred;
			} else if (Label(best->address) == Label(destination) && Label(c.address) != Label(destination)) {
				take = false;
			} else {
				take = Ip6CommonPrefixLength(c.address, destination) > Ip6CommonPrefixLength(best->address, destination);
			}
			if (take) {
				best = &c;
				bestInterface = i;
			}
		}
	if (interface != nullptr)
		*interface = bestInterface;
	return best;
}

FNETStack::Interface* FNETStack::Ip6InterfaceFor(FNETStack* context, const uint8_t* source, const uint8_t* destination) {
	if (destination == nullptr || Ip6IsUnspecified(destination))
		return nullptr;
	if (source != nullptr && !Ip6IsUnspecified(source))
		return InterfaceByIPv6Address(context, source);
	Interface* interface = nullptr;
	Ip6SelectSource(context, nullptr, destination, &interface);
	return interface;
}

uint64_t FNETStack::Ip6LinkMtu(const Interface* interface) {
	if (interface == nullptr)
		return 0;
	const auto* nd = static_cast<const NeighbourCache*>(interface->neighbourDiscovery);
	const uint64_t mtu = nd != nullptr && nd->linkMtu != 0 ? nd->linkMtu : interface->mtu;
	return std::max(mtu, MinimumMtu);
}

uint64_t FNETStack::Ip6Mtu(const Interface* interface) {
	if (interface == nullptr)
		return 0;
	const uint64_t link = Ip6LinkMtu(interface);
	return interface->pathMtu != 0 ? std::max(std::min(interface->pathMtu, link), MinimumMtu) : link;
}

int FNETStack::Ip6NeedsFragmentation(const Interface* interface, uint64_t length) {
	return length + 40 > Ip6Mtu(interface) ? 1 : 0;
}

// ---------------------------------------------------------------- output

int FNETStack::Ip6Output(FNETStack* context, Interface* interface, const uint8_t* source, const uint8_t* destination, uint8_t nextHeader, uint8_t hopLimit, NetBuffer* payload, uint8_t* checksumField) {
	FNET_ASSERT_LOCKED(context);
	const uint64_t payloadLength = payload != nullptr ? payload->total : 0;
	int result = 0;
	uint8_t from[16];
	if (payloadLength + 40 > MaxPacket) {
		result = MessageTooLong;
	} else if (destination == nullptr || Ip6IsUnspecified(destination)) {
		result = DestinationUnspecified;
	} else if (source == nullptr || Ip6IsUnspecified(source)) {
		Interface* chosen = nullptr;
		const InterfaceIPv6Address* selected = Ip6SelectSource(context, interface, destination, &chosen);
		if (selected == nullptr)
			result = NetworkUnreachable;
		else {
			std::memcpy(from, selected->address, 16);
			if (interface == nullptr)
				interface = chosen;
		}
	} else {
		std::memcpy(from, source, 16);
		if (interface == nullptr && (interface = InterfaceByIPv6Address(context, source)) == nullptr)
			result = NetworkUnreachable;
	}
	if (result != 0) {
		NetBufferFree(context, payload);
		return result;
	}
	return Ip6OutputFrom(context, interface, from, destination, nextHeader, hopLimit, payload, checksumField);
}

int FNETStack::Ip6OutputFrom(FNETStack* context, Interface* interface, const uint8_t* from, const uint8_t* destination, uint8_t nextHeader, uint8_t hopLimit, NetBuffer* payload, uint8_t* checksumField) {
	FNET_ASSERT_LOCKED(context);
	const uint64_t payloadLength = payload != nullptr ? payload->total : 0;
	int result = 0;
	if (payloadLength + 40 > MaxPacket)
		result = MessageTooLong;
	else if (destination == nullptr || Ip6IsUnspecified(destination))
		result = DestinationUnspecified;
	else if (interface == nullptr || from == nullptr)
		result = NetworkUnreachable;
	else if (Ip6Disabled(interface))
		result = IPv6Disabled;
	NetBuffer* header = result == 0 ? NetBufferAlloc(context, 40, true) : nullptr;
	if (result == 0 && header == nullptr)
		result = NoMemory;
	if (result != 0) {
		NetBufferFree(context, payload);
		return result;
	}
	if (checksumField != nullptr) {
		uint16_t partial;
		std::memcpy(&partial, checksumField, 2);
		uint16_t sum = ChecksumAddAddresses(partial, from, destination, 16);
		// RFC 8200 section 8.1: a computed zero UDP checksum is sent as all ones.
		if (sum == 0 && nextHeader == 17)
			sum = 0xFFFF;
		std::memcpy(checksumField, &sum, 2);
	}
	uint8_t* h = header->data;
	std::memset(h, 0, 40);
	h[0] = 0x60;
	Write16(h + 4, static_cast<uint32_t>(payloadLength));
	h[6] = nextHeader;
	// 0: the current hop limit a router advertised, else 64.
	const auto* nd = static_cast<const NeighbourCache*>(interface->neighbourDiscovery);
	h[7] = hopLimit != 0 ? hopLimit : nd != nullptr && nd->hopLimit != 0 ? nd->hopLimit : 64;
	std::memcpy(h + 8, from, 16);
	std::memcpy(h + 24, destination, 16);
	const uint64_t mtu = Ip6Mtu(interface);
	if (payloadLength + 40 <= mtu) {
		SendToInterface(context, interface, NetBufferConcat(header, payload));
		return 0;
	}
	const uint64_t step = (mtu - 48) & ~uint64_t{7};
	const uint32_t id = identification.fetch_add(1, std::memory_order_relaxed) + 1;
	NetBuffer* fragments = nullptr;
	for (uint64_t offset = 0; offset < payloadLength; offset += step) {
		const uint64_t length = std::min(step, payloadLength - offset);
		NetBuffer* copy = NetBufferAlloc(context, 48, true);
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
		uint8_t* f = copy->data;
		std::memcpy(f, h, 40);
		Write16(f + 4, static_cast<uint32_t>(length + 8));
		f[6] = 44;
		f[40] = nextHeader;
		f[41] = 0;
		Write16(f + 42, static_cast<uint32_t>(offset) | (last ? 0 : 1));
		f[44] = static_cast<uint8_t>(id >> 24);
		f[45] = static_cast<uint8_t>(id >> 16);
		f[46] = static_cast<uint8_t>(id >> 8);
		f[47] = static_cast<uint8_t>(id);
		NetBufferQueueAppend(&fragments, NetBufferConcat(copy, part));
	}
	NetBufferFree(context, header);
	NetBufferFree(context, payload);
	while (fragments != nullptr) {
		NetBuffer* fragment = fragments;
		fragments = fragment->nextChain;
		fragment->nextChain = nullptr;
		SendToInterface(context, interface, fragment);
	}
	return 0;
}

// ---------------------------------------------------------------- multicast and options

FNETStack::Ip6MulticastEntry* FNETStack::Ip6MulticastFind(FNETStack* context, const Interface* interface, const uint8_t* group) {
	for (auto& entry : context->ip6Multicast)
		if (entry.useCount > 0 && entry.interface == interface && std::memcmp(entry.group, group, 16) == 0)
			return &entry;
	return nullptr;
}

FNETStack::Ip6MulticastEntry* FNETStack::Ip6MulticastJoin(FNETStack* context, Interface* interface, const uint8_t* group) {
	return MulticastTableJoin(
	    context->ip6Multicast, [&](const Ip6MulticastEntry& e) { return e.interface == interface && std::memcmp(e.group, group, 16) == 0; },
	    [&](Ip6MulticastEntry& e) {
		    e.interface = interface;
		    std::memcpy(e.group, group, 16);
		    if (interface->type->ip6MulticastJoin != nullptr)
			    interface->type->ip6MulticastJoin(context, interface, group);
	    });
}

void FNETStack::Ip6MulticastLeaveEntry(FNETStack* context, Ip6MulticastEntry* entry) {
	if (entry == nullptr || entry->useCount <= 0)
		return;
	if (--entry->useCount == 0 && InterfaceIsValid(context, entry->interface) && entry->interface->type->ip6MulticastLeave != nullptr)
		entry->interface->type->ip6MulticastLeave(context, entry->interface, entry->group);
}

void FNETStack::Ip6MulticastLeave(FNETStack* context, Interface* interface, const uint8_t* group) {
	Ip6MulticastLeaveEntry(context, Ip6MulticastFind(context, interface, group));
}

void FNETStack::Ip6MulticastLeaveInterface(FNETStack* context, Interface* interface) {
	for (auto& entry : context->ip6Multicast)
		if (entry.useCount > 0 && entry.interface == interface) {
			entry.useCount = 0;
			if (interface->type->ip6MulticastLeave != nullptr)
				interface->type->ip6MulticastLeave(context, interface, entry.group);
		}
}

int FNETStack::Ip6GetOption(FNETStack*, Socket* socket, uint32_t option, void* value, uint64_t* length) {
	uint32_t result;
	switch (option) {
	case 27: result = socket->hopLimit; break;
	case 28: result = socket->multicastHopLimit; break;
	default: return UnknownOption;
	}
	return PutOptionValue(result, value, length);
}

int FNETStack::Ip6SetOption(FNETStack* context, Socket* socket, uint32_t option, const void* value, uint64_t length) {
	switch (option) {
	case 27:
	case 28: {
		if (value == nullptr || length < 4 || (option == 28 && socket->descriptor->type != 2))
			return InvalidArgument;
		uint32_t v;
		std::memcpy(&v, value, 4);
		(option == 27 ? socket->hopLimit : socket->multicastHopLimit) = static_cast<uint8_t>(v);
		return 0;
	}
	case 29:
	case 30: {
		if (value == nullptr || length != 20 || socket->descriptor->type != 2)
			return InvalidArgument;
		const auto* bytes = static_cast<const uint8_t*>(value);
		uint32_t index;
		std::memcpy(&index, bytes + 16, 4);
		Interface* interface = index == 0 ? context->defaultInterface : InterfaceByScopeId(context, index);
		if (interface == nullptr || bytes[0] != 0xFF)
			return InvalidArgument;
		auto* held = static_cast<Ip6MulticastEntry*>(socket->ip6Membership);
		if (option == 29) {
			if (held != nullptr)
				return AddressInUse;
			socket->ip6Membership = Ip6MulticastJoin(context, interface, bytes);
			return socket->ip6Membership != nullptr ? 0 : AddressInUse;
		}
		if (held == nullptr || held->interface != interface || std::memcmp(held->group, bytes, 16) != 0)
			return InvalidArgument;
		Ip6MulticastLeaveEntry(context, held);
		socket->ip6Membership = nullptr;
		return 0;
	}
	default:
		return UnknownOption;
	}
}

} // namespace TCPIP
