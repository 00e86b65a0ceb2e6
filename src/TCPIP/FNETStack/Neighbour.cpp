// Neighbour discovery for IPv6 over Ethernet (RFC 4861): the per-interface neighbour cache,
// address resolution with neighbour solicitations and advertisements, neighbour unreachability
// detection, and duplicate address detection (RFC 4862 section 5.4).
//
// Entry states: free -> INCOMPLETE (a packet to send: multicast solicitation every second, the
// entry and its queued packets (at most NeighbourQueueLimit, the oldest dropped first, so the
// fragments of one packet wait together) freed after three unanswered) -> REACHABLE (solicited
// advertisement) -> STALE (30 s without confirmation, or an unsolicited advertisement or a
// solicitation carrying the neighbour's MAC) -> DELAY (a packet sent to a STALE neighbour) ->
// PROBE after 5 s (unicast solicitation every second; freed after three unanswered) ->
// REACHABLE on a solicited advertisement. A new neighbour in a full cache replaces the entry
// made longest ago.
//
// Addresses added to the interface are tentative: a solicitation from :: for the address is
// sent, and the address becomes preferred 1000 ms later unless a solicitation from :: or an
// advertisement for it arrives first, which removes it; a duplicate link-local address also
// disables IPv6 on the interface.
//
// Error contract: a message with a hop limit other than 255, a code other than 0, short, with a
// multicast target or with an option of length 0 or running past the message is dropped
// silently. Times are u32 ms compared as unsigned differences (correct across the wrap).

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

using S = FNETStack;

constexpr uint32_t RetransmitInterval = 1000;
constexpr uint32_t ReachableTime = 30000;
constexpr uint32_t DelayTime = 5000;
constexpr uint32_t MaxSolicitations = 3;
constexpr uint32_t TimerPeriod = 100;

S::NeighbourCache* Cache(const S::Interface* interface) { return static_cast<S::NeighbourCache*>(interface->neighbourDiscovery); }

bool OwnMac(FNETStack* context, S::Interface* interface, uint8_t* mac) {
	return interface->type->getHardwareAddress != nullptr && interface->type->getHardwareAddress(context, interface, mac, 6) == 0;
}

S::InterfaceIPv6Address* OwnAddress(S::Interface* interface, const uint8_t* address) {
	for (auto& entry : interface->ip6)
		if (entry.state != 0 && std::memcmp(entry.address, address, 16) == 0)
			return &entry;
	return nullptr;
}

void FreeEntry(FNETStack* context, S::NeighbourEntry* entry) {
	while (entry->pending != nullptr)
		S::NetBufferQueueRemove(context, &entry->pending, entry->pending);
	*entry = S::NeighbourEntry{};
}

// Queues a packet on an unresolved entry; past the bound the oldest goes.
void Queue(FNETStack* context, S::NeighbourEntry* entry, S::NetBuffer* packet) {
	uint32_t count = 0;
	for (const S::NetBuffer* p = entry->pending; p != nullptr; p = p->nextChain)
		++count;
	if (count >= S::NeighbourQueueLimit)
		S::NetBufferQueueRemove(context, &entry->pending, entry->pending);
	S::NetBufferQueueAppend(&entry->pending, packet);
}

// Sends a solicitation (type 135) or advertisement (type 136) for `target`; a source of null
// selects one, :: sends from the unspecified address without a link-layer option.
void SendMessage(FNETStack* context, S::Interface* interface, uint8_t type, uint32_t flags, const uint8_t* source,
                 const uint8_t* destination, const uint8_t* target) {
	uint8_t mac[6];
	if (!OwnMac(context, interface, mac))
		return;
	const bool withOption = source == nullptr || !Ip6IsUnspecified(source);
	S::NetBuffer* message = S::NetBufferAlloc(context, withOption ? 32 : 24, true);
	if (message == nullptr)
		return;
	uint8_t* p = message->data;
	std::memset(p, 0, message->total);
	p[0] = type;
	p[4] = static_cast<uint8_t>(flags >> 24);
	std::memcpy(p + 8, target, 16);
	if (withOption) {
		p[24] = type == 135 ? 1 : 2; // source or target link-layer address
		p[25] = 1;
		std::memcpy(p + 26, mac, 6);
	}
	const uint16_t partial = S::ChecksumPartial(message, 58, message->total);
	std::memcpy(p + 2, &partial, 2);
	if (source != nullptr && Ip6IsUnspecified(source))
		S::Ip6OutputFrom(context, interface, source, destination, 58, 255, message, p + 2);
	else
		S::Ip6Output(context, interface, source, destination, 58, 255, message, p + 2);
}

void Solicit(FNETStack* context, S::Interface* interface, S::NeighbourEntry* entry, bool unicast) {
	uint8_t group[16];
	S::Ip6SolicitedNode(entry->address, group);
	entry->lastProbe = S::Now(context);
	++entry->probes;
	SendMessage(context, interface, 135, 0, nullptr, unicast ? entry->address : group, entry->address);
}

void SendPending(FNETStack* context, S::Interface* interface, S::NeighbourEntry* entry) {
	while (S::NetBuffer* pending = entry->pending) {
		entry->pending = pending->nextChain;
		pending->nextChain = nullptr;
		S::EthernetOutput(context, interface, 0x86DD, entry->mac, pending);
	}
}

void RemoveAddress(FNETStack* context, S::Interface* interface, S::InterfaceIPv6Address* address) {
	if (address->address[0] == 0xFE && (address->address[1] & 0xC0) == 0x80)
		Cache(interface)->ip6Disabled = 1;
	S::InterfaceRemoveIPv6Entry(context, interface, address);
	LogWarning("IPv6 duplicate address detected: address removed");
}

void Tick(FNETStack* context, void* argument) {
	auto* interface = static_cast<S::Interface*>(argument);
	S::NeighbourCache* cache = Cache(interface);
	const uint32_t now = S::Now(context);
	S::InterfaceAgeIPv6Addresses(context, interface);
	S::NdRouterTick(context, interface);
	for (auto& address : interface->ip6)
		if (address.state == 1 && static_cast<uint32_t>(now - address.created) >= RetransmitInterval)
			address.state = 2;
	for (auto& entry : cache->entries) {
		const uint32_t sinceProbe = now - entry.lastProbe;
		switch (entry.state) {
		case S::NeighbourIncomplete:
		case S::NeighbourProbe:
			if (sinceProbe < RetransmitInterval)
				break;
			if (entry.probes >= MaxSolicitations) {
				// Resolution gave up: redirects through this neighbour go with it.
				for (auto& redirect : cache->redirects)
					if (std::memcmp(redirect.target, entry.address, 16) == 0)
						redirect = S::RedirectEntry{};
				FreeEntry(context, &entry);
			}
			else
				Solicit(context, interface, &entry, entry.state == S::NeighbourProbe);
			break;
		case S::NeighbourReachable:
			if (static_cast<uint32_t>(now - entry.since) >= (cache->reachableTime != 0 ? cache->reachableTime : ReachableTime)) {
				entry.state = S::NeighbourStale;
				entry.since = now;
			}
			break;
		case S::NeighbourDelay:
			if (static_cast<uint32_t>(now - entry.since) >= DelayTime) {
				entry.state = S::NeighbourProbe;
				entry.since = now;
				entry.probes = 0;
				Solicit(context, interface, &entry, true);
			}
			break;
		default:
			break;
		}
	}
}

} // namespace

FNETStack::NeighbourEntry* FNETStack::NeighbourCreate(FNETStack* context, Interface* interface, const uint8_t* address) {
	S::NeighbourCache* cache = Cache(interface);
	const uint32_t now = S::Now(context);
	S::NeighbourEntry* chosen = nullptr;
	for (auto& entry : cache->entries) {
		if (entry.state == S::NeighbourFree) {
			chosen = &entry;
			break;
		}
		if (chosen == nullptr || static_cast<uint32_t>(now - entry.since) > static_cast<uint32_t>(now - chosen->since))
			chosen = &entry;
	}
	FreeEntry(context, chosen);
	std::memcpy(chosen->address, address, 16);
	chosen->since = now;
	return chosen;
}

void FNETStack::NeighbourSetMac(FNETStack* context, Interface* interface, NeighbourEntry* entry, const uint8_t* mac) {
	if (entry->state == NeighbourFree || entry->state == NeighbourIncomplete || std::memcmp(entry->mac, mac, 6) != 0) {
		std::memcpy(entry->mac, mac, 6);
		entry->state = NeighbourStale;
		entry->since = Now(context);
		entry->probes = 0;
	}
	SendPending(context, interface, entry);
}

namespace {

// The link-layer address option of `type` in the options at `p` (length `n`); false when the
// options are malformed (a zero length or one running past the end).
bool FindOption(const uint8_t* p, uint64_t n, uint8_t type, const uint8_t** mac) {
	*mac = nullptr;
	for (uint64_t i = 0; i < n;) {
		if (i + 2 > n || p[i + 1] == 0 || i + p[i + 1] * 8u > n)
			return false;
		if (p[i] == type && p[i + 1] == 1)
			*mac = p + i + 2;
		i += p[i + 1] * 8u;
	}
	return true;
}

} // namespace

bool FNETStack::Ip6Disabled(const Interface* interface) {
	return interface != nullptr && interface->neighbourDiscovery != nullptr && Cache(interface)->ip6Disabled != 0;
}

int FNETStack::NeighbourInit(FNETStack* context, Interface* interface) {
	auto* cache = static_cast<NeighbourCache*>(HeapAllocZeroed(context, sizeof(NeighbourCache)));
	if (cache == nullptr)
		return -1;
	cache->timer = TimerAdd(context, TimerPeriod, Tick, interface);
	if (cache->timer == nullptr) {
		HeapFree(context, cache);
		return -1;
	}
	// Link-local destinations are on-link.
	cache->prefixes[0] = PrefixEntry{{0xFE, 0x80}, 64, 1, 0xFFFFFFFFu, Now(context)};
	interface->neighbourDiscovery = cache;
	return 0;
}

void FNETStack::NeighbourRelease(FNETStack* context, Interface* interface) {
	NeighbourCache* cache = Cache(interface);
	if (cache == nullptr)
		return;
	TimerRemove(context, cache->timer);
	for (auto& entry : cache->entries)
		FreeEntry(context, &entry);
	HeapFree(context, cache);
	interface->neighbourDiscovery = nullptr;
}

FNETStack::NeighbourEntry* FNETStack::NeighbourFind(Interface* interface, const uint8_t* address) {
	NeighbourCache* cache = Cache(interface);
	if (cache == nullptr)
		return nullptr;
	for (auto& entry : cache->entries)
		if (entry.state != NeighbourFree && std::memcmp(entry.address, address, 16) == 0)
			return &entry;
	return nullptr;
}

void FNETStack::NeighbourStartDad(FNETStack* context, Interface* interface, InterfaceIPv6Address* address) {
	if (Cache(interface) == nullptr)
		return;
	address->state = 1;
	static constexpr uint8_t unspecified[16] = {};
	SendMessage(context, interface, 135, 0, unspecified, address->solicitedNode, address->address);
}

void FNETStack::NeighbourResolve(FNETStack* context, Interface* interface, const uint8_t* nextHop, NetBuffer* packet) {
	FNET_ASSERT_LOCKED(context);
	if (Cache(interface) == nullptr) {
		NetBufferFree(context, packet);
		return;
	}
	uint8_t hop[16];
	NdNextHop(interface, nextHop, hop);
	NeighbourEntry* entry = NeighbourFind(interface, hop);
	static constexpr uint8_t noMac[6] = {};
	if (entry == nullptr || (entry->state == NeighbourStale && std::memcmp(entry->mac, noMac, 6) == 0)) {
		// New, or a router learned without its link-layer address: resolve it now.
		if (entry == nullptr)
			entry = NeighbourCreate(context, interface, hop);
		entry->state = NeighbourIncomplete;
		entry->probes = 0;
		Queue(context, entry, packet);
		Solicit(context, interface, entry, false);
		return;
	}
	if (entry->state == NeighbourIncomplete) {
		Queue(context, entry, packet);
		return;
	}
	if (entry->state == NeighbourStale) {
		entry->state = NeighbourDelay;
		entry->since = Now(context);
	}
	EthernetOutput(context, interface, 0x86DD, entry->mac, packet);
}

void FNETStack::NeighbourInput(FNETStack* context, Interface* interface, const uint8_t* source, const uint8_t* destination, uint8_t hopLimit, NetBuffer* message) {
	FNET_ASSERT_LOCKED(context);
	if (Cache(interface) == nullptr || hopLimit != 255 || message->total < 24 || message->data[1] != 0 ||
	    NetBufferPullup(context, &message, message->total) != 0) {
		NetBufferFree(context, message);
		return;
	}
	const uint8_t* p = message->data;
	const uint8_t type = p[0];
	const uint8_t* target = p + 8;
	const uint8_t* mac = nullptr;
	if (target[0] == 0xFF || !FindOption(p + 24, message->total - 24, type == 135 ? 1 : 2, &mac)) {
		NetBufferFree(context, message);
		return;
	}
	const uint32_t now = Now(context);
	InterfaceIPv6Address* own = OwnAddress(interface, target);
	if (type == 135) {
		if (Ip6IsUnspecified(source)) {
			// Duplicate address detection of another node (RFC 4862 section 5.4.3).
			if (own != nullptr && own->state == 1 && destination[0] == 0xFF)
				RemoveAddress(context, interface, own);
			else if (own != nullptr && own->state == 2) {
				static constexpr uint8_t allNodes[16] = {0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
				SendMessage(context, interface, 136, 0x20000000, target, allNodes, target);
			}
		} else if (own != nullptr && own->state == 2) {
			if (mac != nullptr) {
				NeighbourEntry* entry = NeighbourFind(interface, source);
				if (entry == nullptr)
					entry = NeighbourCreate(context, interface, source);
				NeighbourSetMac(context, interface, entry, mac);
			}
			SendMessage(context, interface, 136, 0x60000000, target, source, target);
		}
		NetBufferFree(context, message);
		return;
	}
	// Advertisement (type 136): R 0x80, S 0x40, O 0x20.
	const bool solicited = (p[4] & 0x40) != 0, override = (p[4] & 0x20) != 0;
	if (own != nullptr) {
		if (own->state == 1)
			RemoveAddress(context, interface, own);
		NetBufferFree(context, message);
		return;
	}
	if (solicited && destination[0] == 0xFF) {
		NetBufferFree(context, message);
		return;
	}
	NeighbourEntry* entry = NeighbourFind(interface, target);
	if (entry != nullptr) {
		if (entry->state == NeighbourIncomplete) {
			if (mac != nullptr) {
				std::memcpy(entry->mac, mac, 6);
				entry->state = solicited ? NeighbourReachable : NeighbourStale;
				entry->since = now;
				entry->probes = 0;
				SendPending(context, interface, entry);
			}
		} else {
			const bool changed = mac != nullptr && std::memcmp(entry->mac, mac, 6) != 0;
			if (!override && changed) {
				if (entry->state == NeighbourReachable) {
					entry->state = NeighbourStale;
					entry->since = now;
				}
			} else {
				if (changed)
					std::memcpy(entry->mac, mac, 6);
				if (solicited || changed) {
					entry->state = solicited ? NeighbourReachable : NeighbourStale;
					entry->since = now;
					entry->probes = 0;
				}
			}
		}
	}
	NetBufferFree(context, message);
}

} // namespace TCPIP
