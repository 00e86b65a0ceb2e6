#pragma once

// Helpers shared by the units of the embedded stack; not part of its interface.

#include "TCPIP/FNETStack/FNETStack.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// Internal operations expect the stack lock held by their caller.
#define FNET_ASSERT_LOCKED(context) assert(TCPIP::FNETStack::LockHeld(context))

namespace TCPIP::FNETInternal {

inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void Write16(uint8_t* p, uint32_t v) {
	p[0] = static_cast<uint8_t>(v >> 8);
	p[1] = static_cast<uint8_t>(v);
}
// IPv4 addresses stay in network order: these load and store the 4 bytes as they are.
inline uint32_t LoadAddress(const uint8_t* p) {
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}
inline void StoreAddress(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// Host-order value of a network-order IPv4 address, for range tests.
inline uint32_t HostOrder(uint32_t networkOrder) { return __builtin_bswap32(networkOrder); }
inline bool Ip4IsMulticast(uint32_t networkOrder) { return (HostOrder(networkOrder) >> 28) == 0xE; }
inline bool Ip4InLinkLocal(uint32_t networkOrder) { return (HostOrder(networkOrder) >> 16) == 0xA9FE; }
inline uint32_t Ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
	const uint8_t bytes[4] = {a, b, c, d};
	return LoadAddress(bytes);
}

inline bool Ip6IsUnspecified(const uint8_t* address) {
	static constexpr uint8_t zero[16] = {};
	return std::memcmp(address, zero, 16) == 0;
}

// Answers a 4-byte integer option value: 0, or InvalidArgument for a buffer shorter than 4.
inline int PutOptionValue(uint32_t result, void* value, uint64_t* length) {
	if (value == nullptr || length == nullptr || *length < 4)
		return FNETStack::InvalidArgument;
	std::memcpy(value, &result, 4);
	*length = 4;
	return 0;
}

constexpr uint8_t BroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One line in the process log under the stack's tag.
void LogWarning(const char* message);

// The record list IPv4 and IPv6 reassembly share: records (newest first, each with `next`,
// `lifetime` in ticks, `held` bytes and an offset-ordered `fragments` list of `next` and
// `payload`) counted in the context by number and held bytes, bounded by
// ReassemblyMaxDatagrams and ReassemblyMaxBytes.
template <typename Record> struct ReassemblyList {
	Record*& head;
	uint32_t& count;
	uint64_t& bytes;
	uint32_t& capLogged;

	void Add(Record* record) const {
		record->next = head;
		head = record;
		++count;
	}
	void Free(FNETStack* context, Record* record) const {
		for (Record** link = &head; *link != nullptr; link = &(*link)->next)
			if (*link == record) {
				*link = record->next;
				break;
			}
		bytes -= record->held;
		--count;
		while (auto* fragment = record->fragments) {
			record->fragments = fragment->next;
			FNETStack::NetBufferFree(context, fragment->payload);
			FNETStack::HeapFree(context, fragment);
		}
		FNETStack::HeapFree(context, record);
		if (head == nullptr)
			capLogged = 0;
	}
	void FreeAll(FNETStack* context) const {
		while (head != nullptr)
			Free(context, head);
	}
	// Makes room for `more` held bytes and, when `newRecord`, one more record by dropping the
	// oldest records but `keep`; the first drop while records are held logs `message`.
	void MakeRoom(FNETStack* context, uint64_t more, bool newRecord, const Record* keep, const char* message) const {
		bool dropped = false;
		while ((newRecord && count >= FNETStack::ReassemblyMaxDatagrams) || bytes + more > FNETStack::ReassemblyMaxBytes) {
			Record* oldest = nullptr;
			for (Record* r = head; r != nullptr; r = r->next)
				if (r != keep)
					oldest = r;
			if (oldest == nullptr)
				break;
			Free(context, oldest);
			dropped = true;
		}
		if (dropped && !capLogged) {
			capLogged = 1;
			LogWarning(message);
		}
	}
	// One tick of the reassembly timer: every record ages; one whose lifetime ends is shown to
	// `expired` and freed.
	template <typename Expired> void Tick(FNETStack* context, Expired expired) const {
		for (Record* record = head; record != nullptr;) {
			Record* next = record->next;
			if (--record->lifetime == 0) {
				expired(record);
				Free(context, record);
			}
			record = next;
		}
	}
};

// Joins a group in a context's group table (IPv4 or IPv6): the used entry `same` accepts, else
// a free one; its use count goes up and `first` fills in a newly used entry. Null when full.
template <typename Entry, size_t N, typename Same, typename First> Entry* MulticastTableJoin(Entry (&table)[N], Same same, First first) {
	Entry* entry = nullptr;
	for (auto& candidate : table)
		if (candidate.useCount > 0 && same(candidate)) {
			entry = &candidate;
			break;
		}
	for (size_t i = 0; entry == nullptr && i < N; ++i)
		if (table[i].useCount <= 0) {
			entry = &table[i];
			entry->useCount = 0;
		}
	if (entry != nullptr && ++entry->useCount == 1)
		first(*entry);
	return entry;
}

} // namespace TCPIP::FNETInternal
