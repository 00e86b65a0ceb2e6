#pragma once
// The small pieces of behaviour that the socket adaptor's connection records are made of: the
// best-match choice of a connection for a remote address, the message acceptance filter,
// saturating measurement counters, the byte count awaiting confirmation, a connection's stream
// buffer and its one-shot timers. Plain data; the module's callers serialise every use.

#include "AUTOSAR/Classic/SoAd/AddressTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace AUTOSAR::Classic::SoAdTypes {

// What the best-match choice reads of one connection of a group.
struct BestMatchCandidate {
	const std::optional<DomainAgnosticIpAddressAndPort>* remote = nullptr;
	uint64_t socketId = 0;
};

// The index of the connection whose current remote address fits `remote` best: an exact match
// at once (the first in order), else priority 3 (same address, port wildcard), 2 (address
// wildcard, same domain and port), 1 (both wildcards); ties go to the smaller socket id. None
// when no connection is a candidate; connections without a remote address never are.
std::optional<std::size_t> SelectBestMatch(std::span<const BestMatchCandidate> connections,
                                           const DomainAgnosticIpAddressAndPort& remote);

// The message acceptance filter of a connection: with the filter off every remote is accepted;
// with it on, only one that the current remote address matches (its wildcards honoured).
bool AcceptsRemote(bool filterEnabled, const std::optional<DomainAgnosticIpAddressAndPort>& current,
                   const DomainAgnosticIpAddressAndPort& remote);

// A measurement counter that stays at its maximum.
inline void IncrementSaturating(uint32_t& counter) {
	if (counter != UINT32_MAX)
		++counter;
}

// Subtracts, stopping at 0.
template <typename T>
void SubtractToZero(T& value, std::type_identity_t<T> count) {
	value = count > value ? 0 : value - count;
}

// A first-in first-out queue over one vector: it allocates nothing until its first entry (a
// module keeps several per connection, and the main function walks every connection), and a
// drained or half-consumed queue moves its entries back to the start.
template <typename T>
class Fifo {
public:
	bool empty() const { return head == items.size(); }
	std::size_t size() const { return items.size() - head; }
	T& front() { return items[head]; }
	const T& front() const { return items[head]; }
	void push_back(T value) { items.push_back(std::move(value)); }
	void pop_front() { Consume(1); }
	void pop_back() { items.pop_back(); }
	T& back() { return items.back(); }
	// Puts an entry back in front of the others.
	void push_front(T value) {
		if (head)
			items[--head] = std::move(value);
		else
			items.insert(items.begin(), std::move(value));
	}
	void clear() {
		items.clear();
		head = 0;
	}
	auto begin() { return items.begin() + std::ptrdiff_t(head); }
	auto end() { return items.end(); }
	auto begin() const { return items.begin() + std::ptrdiff_t(head); }
	auto end() const { return items.end(); }
	// Appends `count` value-initialised entries at the back; the first of them.
	T* extend(std::size_t count) {
		const std::size_t old = items.size();
		items.resize(old + count);
		return items.data() + old;
	}
	// Drops `count` entries (at most size()) from the front.
	void Consume(std::size_t count) {
		head += count;
		if (head == items.size())
			clear();
		else if (head >= 64 && head * 2 >= items.size()) {
			items.erase(items.begin(), items.begin() + std::ptrdiff_t(head));
			head = 0;
		}
	}

private:
	std::vector<T> items;
	std::size_t head = 0;
};

// The bytes of a stream waiting to be handed on.
class StreamBuffer {
public:
	void Append(const uint8_t* data, std::size_t length) {
		if (length)
			std::memcpy(bytes.extend(length), data, length);
	}
	std::size_t Size() const { return bytes.size(); }
	void Clear() { bytes.clear(); }
	// Moves min(maximum, Size()) bytes from the front into the target; returns the count.
	std::size_t ConsumeStream(uint8_t* target, std::size_t maximum);

private:
	Fifo<uint8_t> bytes;
};

// A one-shot timer: the operating-system tick count it started at and its timeout in seconds.
// Timeout fails with std::logic_error "Tried to get timeout for <name> that isn't running" when
// stopped and with std::bad_optional_access when running without a timeout.
class ConnectionTimer {
public:
	explicit ConnectionTimer(const char* name) : name(name) {}
	void Start(uint64_t now, std::optional<double> timeoutSeconds) {
		start = now;
		timeout = timeoutSeconds;
	}
	void Stop() {
		start.reset();
		timeout.reset();
	}
	bool IsRunning() const { return start.has_value(); }
	// The tick count it started at; 0 when stopped.
	uint64_t StartTicks() const { return start.value_or(0); }
	double Timeout() const;

private:
	const char* name;
	std::optional<uint64_t> start;
	std::optional<double> timeout;
};

inline ConnectionTimer NPduTimer() { return ConnectionTimer("an nPdu timer"); }
inline ConnectionTimer UdpAliveSupervisionTimer() { return ConnectionTimer("a UDP alive supervision timer"); }

} // namespace AUTOSAR::Classic::SoAdTypes
