// Router discovery for IPv6 hosts (RFC 4861 sections 6.3 and 8): router solicitations, router
// advertisements (link parameters, default routers, the prefix list, stateless address
// autoconfiguration per RFC 4862 section 5.5.3, recursive DNS servers per RFC 8106), redirects
// and next-hop choice. All state lives in the interface's neighbour cache record.
//
// Tables are bounded: 4 prefixes (fe80::/64 held in the first), 4 redirects, 3 DNS servers;
// a new entry in a full table replaces the one made longest ago (DNS servers: the one nearest
// expiry). Lifetimes are u32 ms (seconds beyond 2^31 ms count as 2^31 - 1 ms; all bits set is
// infinite) compared as unsigned differences, so nothing expires at the clock's wrap.
//
// Error contract: an advertisement or redirect that is short, has a hop limit other than 255,
// a code other than 0, a source that is not link-local or an option of length 0 is dropped
// silently; so is a redirect from a node that is not a known router.

#include "TCPIP/FNETStack/Internal.h"

#include <cstdio>

namespace TCPIP {

using namespace FNETInternal;

namespace {

using S = FNETStack;

constexpr uint32_t SolicitationInterval = 4000;
constexpr uint32_t Infinite = 0xFFFFFFFFu;
constexpr uint32_t TwoHours = 7200;

S::NeighbourCache* Cache(const S::Interface* interface) { return static_cast<S::NeighbourCache*>(interface->neighbourDiscovery); }

bool IsLinkLocal(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }

uint32_t Read32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

uint32_t Milliseconds(uint32_t seconds) {
	if (seconds == Infinite)
		return Infinite;
	return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{seconds} * 1000, 0x7FFFFFFFu));
}

bool Expired(uint32_t now, uint32_t created, uint32_t lifetime) {
	return lifetime != Infinite && static_cast<uint32_t>(now - created) >= lifetime;
}

// Walks the options at `p` (length `n`), calling `visit(type, option, length in bytes)`;
// false when an option has length 0 or runs past the end.
template <typename Visit> bool WalkOptions(const uint8_t* p, uint64_t n, Visit visit) {
	for (uint64_t i = 0; i < n;) {
		if (i + 2 > n || p[i + 1] == 0 || i + p[i + 1] * 8u > n)
			return false;
		visit(p[i], p + i, p[i + 1] * 8u);
		i += p[i + 1] * 8u;
	}
	return true;
}

void ApplyPrefix(FNETStack* context, S::Interface* interface, const uint8_t* option) {
	S::NeighbourCache* cache = Cache(interface);
	const uint8_t length = option[2];
	const uint8_t flags = option[3];
	const uint32_t valid = Read32(option + 4), preferred = Read32(option + 8);
	const uint8_t* prefix = option + 16;
	if (IsLinkLocal(prefix) || valid < preferred || length > 128)
		return;
	const uint32_t now = S::Now(context);
	if ((flags & 0x80) != 0) {
		S::PrefixEntry* found = nullptr;
		for (auto& entry : cache->prefixes)
			if (entry.state != 0 && std::memcmp(entry.prefix, prefix, 16) == 0)
				found = &entry;
		if (found != nullptr && valid == 0) {
			*found = S::PrefixEntry{};
		} else if (found != nullptr) {
			found->lifetime = Milliseconds(valid);
			found->created = now;
		} else if (valid != 0) {
			S::PrefixEntry* slot = nullptr;
			for (auto& entry : cache->prefixes)
				if (entry.state == 0) {
					slot = &entry;
					break;
				}
			if (slot == nullptr)
				for (size_t i = 1; i < S::PrefixEntries; ++i) // the first holds fe80::/64
					if (slot == nullptr || static_cast<uint32_t>(now - cache->prefixes[i].created) > static_cast<uint32_t>(now - slot->created))
						slot = &cache->prefixes[i];
			*slot = S::PrefixEntry{{}, length, 1, Milliseconds(valid), now};
			std::memcpy(slot->prefix, prefix, 16);
		}
	}
	if ((flags & 0x40) == 0 || valid == 0)
		return;
	for (auto& address : interface->ip6) {
		if (address.state == 0 || address.kind != 1 || length != 64 || !S::Ip6PrefixMatch(address.address, prefix, 64))
			continue;
		// RFC 4862 section 5.5.3 (e).
		const uint64_t age = static_cast<uint32_t>(now - address.created) / 1000u;
		const uint64_t remaining = address.lifetime == Infinite ? UINT64_MAX : (address.lifetime > age ? address.lifetime - age : 0);
		if (valid > TwoHours || valid > remaining) {
			address.lifetime = valid;
			address.created = now;
		} else if (remaining > TwoHours) {
			address.lifetime = TwoHours;
			address.created = now;
		}
		return;
	}
	if (length == 64) {
		uint8_t address[16];
		std::memcpy(address, prefix, 8);
		std::memset(address + 8, 0, 8);
		S::InterfaceAddIPv6AddressWith(context, interface, address, 1, 64, valid);
	}
}

void ApplyDnsServers(FNETStack* context, S::NeighbourCache* cache, const uint8_t* option, uint32_t bytes) {
	const uint32_t lifetime = Milliseconds(Read32(option + 4));
	const uint32_t now = S::Now(context);
	for (uint32_t at = 8; at + 16 <= bytes; at += 16) {
		const uint8_t* address = option + at;
		S::DnsServerEntry* slot = nullptr;
		for (auto& entry : cache->dnsServers)
			if (entry.lifetime != 0 && std::memcmp(entry.address, address, 16) == 0)
				slot = &entry;
		if (slot == nullptr && lifetime == 0)
			continue;
		if (slot == nullptr)
			for (auto& entry : cache->dnsServers)
				if (entry.lifetime == 0) {
					slot = &entry;
					break;
				}
		if (slot == nullptr) {
			uint32_t shortest = Infinite;
			for (auto& entry : cache->dnsServers) {
				if (entry.lifetime == Infinite)
					continue;
				const uint32_t age = now - entry.created;
				const uint32_t left = entry.lifetime > age ? entry.lifetime - age : 0;
				if (slot == nullptr || left < shortest) {
					slot = &entry;
					shortest = left;
				}
			}
			if (slot == nullptr)
				slot = &cache->dnsServers[S::DnsServerEntries - 1];
		}
		std::memcpy(slot->address, address, 16);
		slot->lifetime = lifetime;
		slot->created = now;
	}
}

} // namespace

void FNETStack::NdStartRouterSolicitation(FNETStack* context, Interface* interface) {
	NeighbourCache* cache = Cache(interface);
	if (cache == nullptr)
		return;
	cache->solicitationsLeft = 2;
	cache->lastSolicitation = Now(context);
	NdSendRouterSolicitation(context, interface);
}

void FNETStack::NdSendRouterSolicitation(FNETStack* context, Interface* interface) {
	static constexpr uint8_t allRouters[16] = {0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
	static constexpr uint8_t unspecified[16] = {};
	const InterfaceIPv6Address* source = Ip6SelectSource(context, interface, allRouters, nullptr);
	uint8_t mac[6];
	const bool withOption = source != nullptr && interface->type->getHardwareAddress != nullptr &&
	                        interface->type->getHardwareAddress(context, interface, mac, 6) == 0;
	NetBuffer* message = NetBufferAlloc(context, withOption ? 16 : 8, true);
	if (message == nullptr)
		return;
	std::memset(message->data, 0, message->total);
	message->data[0] = 133;
	if (withOption) {
		message->data[8] = 1;
		message->data[9] = 1;
		std::memcpy(message->data + 10, mac, 6);
	}
	const uint16_t partial = ChecksumPartial(message, 58, message->total);
	std::memcpy(message->data + 2, &partial, 2);
	Ip6Output(context, interface, withOption ? source->address : unspecified, allRouters, 58, 255, message, message->data + 2);
}

void FNETStack::NdRouterTick(FNETStack* context, Interface* interface) {
	NeighbourCache* cache = Cache(interface);
	const uint32_t now = Now(context);
	if (cache->solicitationsLeft != 0) {
		bool haveRouter = false;
		for (const auto& entry : cache->entries)
			haveRouter = haveRouter || (entry.state != NeighbourFree && entry.router && entry.routerLifetime != 0);
		if (haveRouter) {
			cache->solicitationsLeft = 0;
		} else if (static_cast<uint32_t>(now - cache->lastSolicitation) > SolicitationInterval) {
			--cache->solicitationsLeft;
			cache->lastSolicitation = now;
			NdSendRouterSolicitation(context, interface);
		}
	}
	for (auto& entry : cache->prefixes)
		if (entry.state != 0 && Expired(now, entry.created, entry.lifetime))
			entry = PrefixEntry{};
	for (auto& entry : cache->dnsServers)
		if (entry.lifetime != 0 && Expired(now, entry.created, entry.lifetime))
			entry = DnsServerEntry{};
	for (auto& entry : cache->entries)
		if (entry.state != NeighbourFree && entry.router && Expired(now, entry.routerSince, entry.routerLifetime))
			entry.router = 0, entry.routerLifetime = 0;
}

void FNETStack::NdRouterAdvertisementInput(FNETStack* context, Interface* interface, const uint8_t* source, uint8_t hopLimit, NetBuffer* message) {
	NeighbourCache* cache = Cache(interface);
	if (cache == nullptr || hopLimit != 255 || message->total < 16 || message->data[1] != 0 || !IsLinkLocal(source) ||
	    NetBufferPullup(context, &message, message->total) != 0) {
		NetBufferFree(context, message);
		return;
	}
	const uint8_t* p = message->data;
	const uint8_t* mac = nullptr;
	const uint8_t* prefixes[PrefixEntries] = {};
	uint32_t prefixCount = 0, mtu = 0;
	const uint8_t* dns[8] = {};
	uint32_t dnsBytes[8] = {};
	uint32_t dnsCount = 0;
	const bool wellFormed = WalkOptions(p + 16, message->total - 16, [&](uint8_t type, const uint8_t* option, uint32_t bytes) {
		if (type == 1 && bytes >= 8)
			mac = option + 2;
		else if (type == 5 && bytes >= 8)
			mtu = Read32(option + 4);
		else if (type == 3 && bytes >= 32 && prefixCount < PrefixEntries)
			prefixes[prefixCount++] = option;
		else if (type == 25 && bytes >= 24 && dnsCount < 8) {
			dns[dnsCount] = option;
			dnsBytes[dnsCount++] = bytes;
		}
	});
	if (!wellFormed) {
		NetBufferFree(context, message);
		return;
	}
	for (uint32_t i = 0; i < dnsCount; ++i)
		ApplyDnsServers(context, cache, dns[i], dnsBytes[i]);
	if (p[4] != 0)
		cache->hopLimit = p[4];
	if (const uint32_t reachable = Read32(p + 8))
		cache->reachableTime = reachable;
	if (const uint32_t retransmit = Read32(p + 12))
		cache->retransmitTimer = retransmit;
	if (mtu != 0 && mtu < interface->mtu) {
		cache->linkMtu = std::max<uint32_t>(mtu, 1280);
		InterfaceSetPathMtu(context, interface, cache->linkMtu);
	}
	NeighbourEntry* router = NeighbourFind(interface, source);
	if (router == nullptr) {
		router = NeighbourCreate(context, interface, source);
		router->state = NeighbourStale;
	}
	if (mac != nullptr)
		NeighbourSetMac(context, interface, router, mac);
	const uint16_t lifetime = Read16(p + 6);
	router->router = lifetime != 0 ? 1 : 0;
	router->routerLifetime = lifetime != 0 ? Milliseconds(lifetime) : 0;
	router->routerSince = Now(context);
	for (uint32_t i = 0; i < prefixCount; ++i)
		ApplyPrefix(context, interface, prefixes[i]);
	NetBufferFree(context, message);
}

void FNETStack::NdRedirectInput(FNETStack* context, Interface* interface, const uint8_t* source, uint8_t hopLimit, NetBuffer* message) {
	NeighbourCache* cache = Cache(interface);
	if (cache == nullptr || hopLimit != 255 || message->total < 40 || message->data[1] != 0 || !IsLinkLocal(source) ||
	    NetBufferPullup(context, &message, message->total) != 0) {
		NetBufferFree(context, message);
		return;
	}
	const uint8_t* p = message->data;
	const uint8_t* target = p + 8;
	const uint8_t* destination = p + 24;
	const bool onLink = std::memcmp(target, destination, 16) == 0;
	const NeighbourEntry* from = NeighbourFind(interface, source);
	bool known = from != nullptr && from->router;
	for (const auto& entry : cache->redirects)
		known = known || (from != nullptr && std::memcmp(entry.target, source, 16) == 0);
	const uint8_t* mac = nullptr;
	if (destination[0] == 0xFF || !(IsLinkLocal(target) || onLink) || !known ||
	    !WalkOptions(p + 40, message->total - 40, [&](uint8_t type, const uint8_t* option, uint32_t bytes) {
		    if (type == 2 && bytes >= 8)
			    mac = option + 2;
	    })) {
		NetBufferFree(context, message);
		return;
	}
	NeighbourEntry* entry = NeighbourFind(interface, target);
	if (entry == nullptr) {
		entry = NeighbourCreate(context, interface, target);
		entry->state = NeighbourStale;
	}
	if (mac != nullptr)
		NeighbourSetMac(context, interface, entry, mac);
	if (!onLink) {
		entry->router = 1;
		const uint32_t now = Now(context);
		RedirectEntry* slot = nullptr;
		for (auto& r : cache->redirects)
			if (std::memcmp(r.destination, destination, 16) == 0)
				slot = &r;
		for (auto& r : cache->redirects)
			if (slot == nullptr && Ip6IsUnspecified(r.destination))
				slot = &r;
		if (slot == nullptr)
			for (auto& r : cache->redirects)
				if (slot == nullptr || static_cast<uint32_t>(now - r.created) > static_cast<uint32_t>(now - slot->created))
					slot = &r;
		std::memcpy(slot->destination, destination, 16);
		std::memcpy(slot->target, target, 16);
		slot->created = now;
	}
	NetBufferFree(context, message);
}

void FNETStack::NdNextHop(Interface* interface, const uint8_t* destination, uint8_t* nextHop) {
	std::memcpy(nextHop, destination, 16);
	NeighbourCache* cache = Cache(interface);
	if (cache == nullptr)
		return;
	for (const auto& r : cache->redirects)
		if (!Ip6IsUnspecified(r.destination) && std::memcmp(r.destination, destination, 16) == 0) {
			std::memcpy(nextHop, r.target, 16);
			return;
		}
	for (const auto& prefix : cache->prefixes)
		if (prefix.state != 0 && Ip6PrefixMatch(destination, prefix.prefix, static_cast<uint32_t>(prefix.prefixLength)))
			return;
	for (const auto& address : interface->ip6)
		if (address.state != 0 && std::memcmp(address.address, destination, 16) == 0)
			return;
	// A reachable (or at least not unresolved) default router, else the last unresolved one.
	const NeighbourEntry* chosen = nullptr;
	for (const auto& entry : cache->entries) {
		if (entry.state == NeighbourFree || !entry.router || entry.routerLifetime == 0)
			continue;
		if (entry.state != NeighbourIncomplete) {
			chosen = &entry;
			break;
		}
		chosen = &entry;
	}
	if (chosen != nullptr)
		std::memcpy(nextHop, chosen->address, 16);
}

int FNETStack::NdGetDnsServer(Interface* interface, uint32_t index, uint8_t* address) {
	NeighbourCache* cache = interface != nullptr ? Cache(interface) : nullptr;
	if (cache == nullptr)
		return 0;
	for (const auto& entry : cache->dnsServers) {
		if (entry.lifetime == 0 || index-- != 0)
			continue;
		std::memcpy(address, entry.address, 16);
		return 1;
	}
	return 0;
}

void FNETStack::NdPrintPrefixList(FNETStack* context, Interface* interface) {
	Lock(context);
	if (interface == nullptr)
		interface = context->interfaces;
	NeighbourCache* cache = interface != nullptr ? Cache(interface) : nullptr;
	std::printf("Prefix List:\n");
	if (cache != nullptr)
		for (int i = 0; i < PrefixEntries; ++i) {
			const PrefixEntry& entry = cache->prefixes[i];
			if (entry.state == 0)
				continue;
			char text[64];
			AddressToText(FamilyIPv6, entry.prefix, text, sizeof text);
			// Lifetime and creation time in seconds, as the advertisements carry them.
			const int32_t lifetime = entry.lifetime == Infinite ? -1 : static_cast<int32_t>(entry.lifetime / 1000);
			std::printf("[%d] %s /%d State(%d) LifeTime(%d)[%d]\n", i + 1, text, static_cast<int>(entry.prefixLength),
			            static_cast<int>(entry.state), lifetime, static_cast<int>(entry.created / 1000));
		}
	std::fflush(stdout);
	Unlock(context);
}

} // namespace TCPIP
