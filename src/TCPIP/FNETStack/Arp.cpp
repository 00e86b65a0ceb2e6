// ARP (RFC 826, Ethernet and IPv4) with address-conflict detection in the manner of RFC 5227.
//
// Entry states: free (address 0) -> unresolved (address set, MAC zero, usually one pending
// packet) -> resolved (MAC set) -> free again after 20 minutes without update, on delete or
// flush, or when recycled for another address (the one updated longest ago).
// Error contract: malformed or foreign packets are dropped without reply; no memory for a
// request sends none (the pending packet stays, the next packet after 1000 ms retries).
// A request or announcement that claims this interface's address sets its conflict flag and
// triggers the conflict service; no entry is changed for it.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

constexpr uint32_t SweepPeriod = 300000;
constexpr uint32_t EntryLifetime = 1200000;
constexpr uint32_t RequestInterval = 1000;

FNETStack::ArpTable* Table(FNETStack::Interface* interface) { return interface->arp; }

void ConflictService(FNETStack* context, void* argument) {
	if (context->addressConflictHandler != nullptr)
		context->addressConflictHandler(context, static_cast<FNETStack::Interface*>(argument));
}

FNETStack::ArpEntry* Find(FNETStack::ArpTable* table, uint32_t address) {
	if (address == 0)
		return nullptr;
	for (auto& entry : table->entries)
		if (entry.address == address)
			return &entry;
	return nullptr;
}

bool ReadOwnMac(FNETStack* context, FNETStack::Interface* interface, uint8_t* mac) {
	return interface->type->getHardwareAddress != nullptr && interface->type->getHardwareAddress(context, interface, mac, 6) == 0;
}

struct Section {
	FNETStack* context;
	bool locked;
	Section(FNETStack* c, bool lock) : context(c), locked(lock) {
		if (locked)
			FNETStack::Lock(context);
		FNETStack::SectionEnter(context);
	}
	~Section() {
		FNETStack::SectionLeave(context);
		if (locked)
			FNETStack::Unlock(context);
	}
};

} // namespace

int FNETStack::ArpInit(FNETStack* context, Interface* interface, ArpTable* table) {
	std::memset(table, 0, sizeof *table);
	interface->arp = table;
	table->sweepTimer = TimerAdd(context, SweepPeriod, ArpTimer, interface);
	table->conflictService = ServiceRegister(context, ConflictService, interface);
	if (table->sweepTimer == nullptr || table->conflictService == 0) {
		TimerRemove(context, table->sweepTimer);
		ServiceUnregister(context, table->conflictService);
		table->sweepTimer = nullptr;
		table->conflictService = 0;
		interface->arp = nullptr;
		return -1;
	}
	return 0;
}

void FNETStack::ArpRelease(FNETStack* context, Interface* interface) {
	ArpTable* table = Table(interface);
	if (table == nullptr)
		return;
	TimerRemove(context, table->sweepTimer);
	table->sweepTimer = nullptr;
	ServiceUnregister(context, table->conflictService);
	table->conflictService = 0;
	// The table ends with the interface: packets still waiting go with it.
	for (auto& entry : table->entries) {
		NetBufferFree(context, entry.pending);
		entry = ArpEntry{};
	}
	interface->arp = nullptr;
}

FNETStack::ArpEntry* FNETStack::ArpUpdate(FNETStack* context, Interface* interface, uint32_t address, const uint8_t* mac) {
	ArpTable* table = Table(interface);
	if (table == nullptr || address == 0)
		return nullptr;
	const uint32_t now = Now(context);
	ArpEntry* entry = Find(table, address);
	if (entry == nullptr) {
		for (auto& candidate : table->entries)
			if (candidate.address == 0) {
				entry = &candidate;
				break;
			}
	}
	if (entry == nullptr) {
		int32_t oldest = INT32_MIN;
		for (auto& candidate : table->entries) {
			const int32_t age = static_cast<int32_t>(now - candidate.updated);
			if (age > oldest) {
				oldest = age;
				entry = &candidate;
			}
		}
		NetBufferFree(context, entry->pending);
		entry->pending = nullptr;
	}
	entry->address = address;
	std::memcpy(entry->mac, mac, 6);
	entry->updated = now;
	return entry;
}

FNETStack::ArpEntry* FNETStack::ArpRefresh(FNETStack* context, Interface* interface, uint32_t address, const uint8_t* mac) {
	ArpTable* table = Table(interface);
	ArpEntry* entry = table != nullptr ? Find(table, address) : nullptr;
	if (entry != nullptr) {
		std::memcpy(entry->mac, mac, 6);
		entry->updated = Now(context);
	}
	return entry;
}

int FNETStack::ArpLookup(FNETStack*, Interface* interface, uint32_t address, uint8_t* mac) {
	ArpTable* table = interface != nullptr ? Table(interface) : nullptr;
	const ArpEntry* entry = table != nullptr ? Find(table, address) : nullptr;
	static constexpr uint8_t zero[6] = {};
	if (entry == nullptr || std::memcmp(entry->mac, zero, 6) == 0)
		return 0;
	if (mac != nullptr)
		std::memcpy(mac, entry->mac, 6);
	return 1;
}

void FNETStack::ArpSendRequest(FNETStack* context, Interface* interface, uint32_t address) {
	FNET_ASSERT_LOCKED(context);
	ArpTable* table = Table(interface);
	uint8_t own[6];
	if (table == nullptr || !ReadOwnMac(context, interface, own))
		return;
	NetBuffer* packet = NetBufferAlloc(context, 28, true);
	if (packet == nullptr)
		return;
	uint8_t* p = packet->data;
	Write16(p, 1);
	Write16(p + 2, 0x0800);
	p[4] = 6;
	p[5] = 4;
	Write16(p + 6, 1);
	std::memcpy(p + 8, own, 6);
	StoreAddress(p + 14, interface->ip4Address);
	std::memset(p + 18, 0, 6);
	StoreAddress(p + 24, address);
	if (interface->ip4Address == 0)
		table->probeAddress = address;
	EthernetOutput(context, interface, 0x0806, BroadcastMac, packet);
}

void FNETStack::ArpRequest(FNETStack* context, Interface* interface, uint32_t address) {
	if (interface == nullptr)
		return;
	Section section(context, true);
	ArpSendRequest(context, interface, address);
}

void FNETStack::ArpResolve(FNETStack* context, Interface* interface, uint32_t address, NetBuffer* packet) {
	FNET_ASSERT_LOCKED(context);
	Section section(context, false);
	ArpTable* table = Table(interface);
	if (table == nullptr) {
		NetBufferFree(context, packet);
		return;
	}
	const uint32_t now = Now(context);
	ArpEntry* entry = Find(table, address);
	if (entry != nullptr && entry->pending != nullptr) {
		const bool recent = static_cast<uint32_t>(now - entry->pendingSince) <= RequestInterval;
		NetBufferFree(context, entry->pending);
		entry->pending = nullptr;
		if (recent) {
			entry->pending = packet;
			return;
		}
	}
	if (entry == nullptr) {
		static constexpr uint8_t zero[6] = {};
		entry = ArpUpdate(context, interface, address, zero);
	}
	entry->pending = packet;
	entry->pendingSince = now;
	ArpSendRequest(context, interface, address);
}

void FNETStack::ArpInput(FNETStack* context, Interface* interface, const uint8_t*, NetBuffer* packet) {
	FNET_ASSERT_LOCKED(context);
	ArpTable* table = Table(interface);
	if (table == nullptr || packet->total < 28 || NetBufferPullup(context, &packet, 28) != 0) {
		NetBufferFree(context, packet);
		return;
	}
	uint8_t* p = packet->data;
	if (Read16(p) != 1 || Read16(p + 2) != 0x0800 || p[4] != 6 || p[5] != 4) {
		NetBufferFree(context, packet);
		return;
	}
	if (packet->total > 28)
		NetBufferTrim(context, &packet, -static_cast<int64_t>(packet->total - 28));
	p = packet->data;
	uint8_t own[6];
	if (!ReadOwnMac(context, interface, own) || std::memcmp(p + 8, own, 6) == 0 || std::memcmp(p + 8, BroadcastMac, 6) == 0) {
		NetBufferFree(context, packet);
		return;
	}
	const uint16_t operation = Read16(p + 6);
	const uint32_t sender = LoadAddress(p + 14);
	const uint32_t target = LoadAddress(p + 24);
	const uint32_t own4 = interface->ip4Address;
	if (sender == own4) {
		if (own4 != 0 || (target != 0 && target == table->probeAddress)) {
			interface->addressConflict = 1;
			ServiceTrigger(context, table->conflictService);
		}
	} else {
		ArpEntry* entry = (target == own4 || sender == target) ? ArpUpdate(context, interface, sender, p + 8)
		                                                       : ArpRefresh(context, interface, sender, p + 8);
		if (entry != nullptr && entry->pending != nullptr) {
			NetBuffer* pending = entry->pending;
			entry->pending = nullptr;
			EthernetOutput(context, interface, 0x0800, entry->mac, pending);
		}
	}
	if (operation == 1 && target == own4 && own4 != 0) {
		// The request becomes the reply in place.
		uint8_t requesterMac[6];
		std::memcpy(requesterMac, p + 8, 6);
		Write16(p + 6, 2);
		std::memcpy(p + 18, p + 8, 10);
		std::memcpy(p + 8, own, 6);
		StoreAddress(p + 14, own4);
		EthernetOutput(context, interface, 0x0806, requesterMac, packet);
		return;
	}
	NetBufferFree(context, packet);
}

int FNETStack::ArpGetEntry(FNETStack* context, Interface* interface, uint32_t index, uint32_t* address, uint8_t* mac) {
	if (interface == nullptr)
		return 0;
	Section section(context, true);
	ArpTable* table = Table(interface);
	if (table == nullptr)
		return 0;
	for (const auto& entry : table->entries) {
		if (entry.address == 0 || index-- != 0)
			continue;
		if (address != nullptr)
			*address = entry.address;
		if (mac != nullptr)
			std::memcpy(mac, entry.mac, 6);
		return 1;
	}
	return 0;
}

int FNETStack::ArpAdd(FNETStack* context, Interface* interface, uint32_t address, const uint8_t* mac) {
	if (interface == nullptr || mac == nullptr)
		return 0;
	Section section(context, true);
	ArpUpdate(context, interface, address, mac);
	return 0;
}

int FNETStack::ArpDelete(FNETStack* context, Interface* interface, uint32_t address) {
	if (interface == nullptr)
		return 0;
	Section section(context, true);
	ArpTable* table = Table(interface);
	ArpEntry* entry = table != nullptr ? Find(table, address) : nullptr;
	static constexpr uint8_t zero[6] = {};
	if (entry == nullptr || std::memcmp(entry->mac, zero, 6) == 0)
		return 0;
	NetBufferFree(context, entry->pending);
	*entry = ArpEntry{};
	return 1;
}

void FNETStack::ArpFlush(FNETStack* context, Interface* interface) {
	if (interface == nullptr)
		return;
	Section section(context, true);
	ArpTable* table = Table(interface);
	if (table == nullptr)
		return;
	for (auto& entry : table->entries) {
		NetBufferFree(context, entry.pending);
		entry = ArpEntry{};
	}
}

void FNETStack::ArpDrain(FNETStack* context, Interface* interface) {
	ArpTable* table = Table(interface);
	if (table == nullptr)
		return;
	for (auto& entry : table->entries) {
		NetBufferFree(context, entry.pending);
		entry.pending = nullptr;
	}
}

void FNETStack::ArpTimer(FNETStack* context, void* argument) {
	auto* interface = static_cast<Interface*>(argument);
	ArpTable* table = Table(interface);
	if (table == nullptr)
		return;
	const uint32_t now = Now(context);
	for (auto& entry : table->entries) {
		if (entry.address != 0 && static_cast<uint32_t>(now - entry.updated) > EntryLifetime) {
			NetBufferFree(context, entry.pending);
			entry = ArpEntry{};
		}
	}
}

} // namespace TCPIP
