#pragma once
// Test kit of the embedded stack: contexts on an in-memory Ethernet wire with a virtual clock,
// a PCAP writer of everything on the wire, and helpers to build and read frames.
//
// Frames sent by a host are queued on the wire and delivered to every other host by Pump(),
// each under that host's lock inside a stack section, as an owner delivers them.

#include "TCPIP/FNETStack/FNETStack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tcpiptest {

using Stack = TCPIP::FNETStack;

inline uint32_t Addr(const char* text) {
	uint8_t b[4];
	if (Stack::Ip4FromText(text, b) != 0)
		std::abort();
	uint32_t v;
	std::memcpy(&v, b, 4);
	return v;
}

inline Stack::SocketAddress SockAddr(const char* ip, uint16_t port, uint32_t scope = 0) {
	Stack::SocketAddress a{};
	a.family = Stack::FamilyIPv4;
	a.port = static_cast<uint16_t>(Stack::HostToNet16(port));
	a.scopeId = scope;
	uint32_t v = Addr(ip);
	std::memcpy(a.address, &v, 4);
	return a;
}

inline std::vector<uint8_t> Hex(const std::string& text) {
	std::vector<uint8_t> out;
	std::string digits;
	for (char c : text)
		if (c != ' ')
			digits += c;
	for (size_t i = 0; i + 1 < digits.size(); i += 2)
		out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
	return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
	std::string s;
	char b[3];
	for (uint8_t v : bytes) {
		std::snprintf(b, sizeof b, "%02x", v);
		s += b;
	}
	return s;
}

// `a` followed by every further byte vector.
template <typename... More> std::vector<uint8_t> Concat(std::vector<uint8_t> a, const More&... more) {
	(a.insert(a.end(), more.begin(), more.end()), ...);
	return a;
}

// The 16 bytes of an IPv6 address in text form.
inline std::vector<uint8_t> V6(const char* text) {
	std::vector<uint8_t> a(16);
	if (Stack::Ip6FromText(text, a.data()) != 0)
		std::abort();
	return a;
}

// Fills in the ICMPv6 checksum of message `m` between two IPv6 addresses.
inline void Icmp6Checksum(std::vector<uint8_t>& m, const std::vector<uint8_t>& src, const std::vector<uint8_t>& dst) {
	m[2] = m[3] = 0;
	std::vector<uint8_t> pseudo(src);
	pseudo.insert(pseudo.end(), dst.begin(), dst.end());
	const uint32_t n = static_cast<uint32_t>(m.size());
	const uint8_t tail[8] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0, 0, 58};
	pseudo.insert(pseudo.end(), tail, tail + 8);
	pseudo.insert(pseudo.end(), m.begin(), m.end());
	const uint16_t sum = Stack::Checksum(pseudo.data(), pseudo.size());
	std::memcpy(&m[2], &sum, 2);
}

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

class Wire;

// One host: context, one Ethernet interface and its driver record. Standard layout, with the
// context first, so the hooks find the host from the context pointer.
struct HostState {
	Stack context;
	Stack::Interface interface;
	Stack::EthernetDriverRecord driver;
	uint8_t mac[6];
	Wire* wire;
	std::vector<uint8_t>* macFilter; // MACs added to the receive filter
	uint32_t mutexesLive;
};

struct Frame {
	HostState* from;
	std::vector<uint8_t> bytes;
	uint32_t time;
};

class Wire {
public:
	uint32_t clock = 1000;
	std::vector<HostState*> hosts;
	std::vector<Frame> log;      // every frame sent, in order
	std::deque<Frame> inFlight;  // frames not yet delivered
	bool deliver = true;

	~Wire() {
		for (HostState* h : hosts)
			Destroy(h);
	}

	static uint32_t Now(Stack* context) { return reinterpret_cast<HostState*>(context)->wire->clock; }

	static int CreateMutex(Stack* context, void** handle, const void*) {
		*handle = new std::recursive_mutex;
		++reinterpret_cast<HostState*>(context)->mutexesLive;
		return 0;
	}
	static void DestroyMutex(Stack* context, void** handle) {
		delete static_cast<std::recursive_mutex*>(*handle);
		*handle = nullptr;
		--reinterpret_cast<HostState*>(context)->mutexesLive;
	}
	static void LockMutex(Stack*, void** handle) { static_cast<std::recursive_mutex*>(*handle)->lock(); }
	static void UnlockMutex(Stack*, void** handle) { static_cast<std::recursive_mutex*>(*handle)->unlock(); }

	static constexpr Stack::HostHooks hostHooks{CreateMutex, DestroyMutex, LockMutex, UnlockMutex};
	static constexpr Stack::TimeHooks timeHooks{Now, nullptr};

	static int DriverInit(Stack*, Stack::Interface*, uint32_t, uint64_t) { return 0; }
	static int GetMac(Stack*, Stack::Interface* interface, uint8_t* out, uint64_t length) {
		auto* h = static_cast<HostState*>(static_cast<Stack::EthernetDriverRecord*>(interface->driverData)->ownerData);
		if (length < 6)
			return -1;
		std::memcpy(out, h->mac, 6);
		return 0;
	}
	static int SetMac(Stack*, Stack::Interface* interface, const uint8_t* mac) {
		auto* h = static_cast<HostState*>(static_cast<Stack::EthernetDriverRecord*>(interface->driverData)->ownerData);
		std::memcpy(h->mac, mac, 6);
		return 0;
	}
	static void Output(Stack* context, Stack::Interface*, Stack::NetBuffer* chain) {
		auto* h = reinterpret_cast<HostState*>(context);
		Frame f{h, std::vector<uint8_t>(chain->total), h->wire->clock};
		Stack::NetBufferCopyOut(chain, 0, -1, f.bytes.data());
		Stack::NetBufferFree(context, chain);
		h->wire->log.push_back(f);
		if (h->wire->deliver)
			h->wire->inFlight.push_back(std::move(f));
	}
	static void FilterAdd(Stack* context, Stack::Interface*, const uint8_t* mac) {
		auto* h = reinterpret_cast<HostState*>(context);
		h->macFilter->insert(h->macFilter->end(), mac, mac + 6);
	}
	static void FilterRemove(Stack* context, Stack::Interface*, const uint8_t* mac) {
		auto* h = reinterpret_cast<HostState*>(context);
		for (size_t i = 0; i + 6 <= h->macFilter->size(); i += 6)
			if (std::memcmp(h->macFilter->data() + i, mac, 6) == 0) {
				h->macFilter->erase(h->macFilter->begin() + static_cast<std::ptrdiff_t>(i), h->macFilter->begin() + static_cast<std::ptrdiff_t>(i) + 6);
				return;
			}
	}
	// True when the receive filter holds `mac` (12 hex digits).
	static bool Filtered(const HostState* h, const std::string& mac) {
		for (size_t i = 0; i + 6 <= h->macFilter->size(); i += 6)
			if (ToHex({h->macFilter->begin() + static_cast<std::ptrdiff_t>(i), h->macFilter->begin() + static_cast<std::ptrdiff_t>(i) + 6}) == mac)
				return true;
		return false;
	}

	static constexpr Stack::InterfaceType ethernet{
	    1,       6,       DriverInit, Stack::EthernetRelease, Stack::EthernetIPv4Output, Stack::EthernetAddressChanged,
	    Stack::EthernetDrain, GetMac, SetMac, nullptr, nullptr, Stack::EthernetIPv4MulticastJoin,
	    Stack::EthernetIPv4MulticastLeave, Stack::EthernetIPv6MulticastJoin, Stack::EthernetIPv6MulticastLeave,
	    Stack::EthernetIPv6Output, nullptr};

	// A host with one interface "eth0" at MTU `mtu`, address and mask set (announcements are
	// left on the wire log but not delivered).
	HostState* AddHost(const char* mac, const char* ip, const char* mask = "255.255.255.0", uint64_t mtu = 1500, uint64_t heap = UINT64_MAX) {
		auto* h = static_cast<HostState*>(std::calloc(1, sizeof(HostState)));
		h->wire = this;
		h->macFilter = new std::vector<uint8_t>;
		Stack::MacFromText(mac, h->mac);
		Stack::InitParams params{nullptr, heap, &hostHooks, &timeHooks};
		if (Stack::Init(&params, &h->context) != 0)
			std::abort();
		std::snprintf(h->interface.name, sizeof h->interface.name, "eth0");
		h->interface.mtu = mtu;
		h->interface.driverData = &h->driver;
		h->interface.type = &ethernet;
		h->driver.ownerData = h;
		h->driver.frameOutput = Output;
		h->driver.multicastAdd = FilterAdd;
		h->driver.multicastRemove = FilterRemove;
		if (Stack::InterfaceAdd(&h->context, &h->interface, nullptr, 0) != 0)
			std::abort();
		hosts.push_back(h);
		if (ip != nullptr) {
			const bool was = deliver;
			deliver = false;
			Stack::InterfaceSetIPv4Address(&h->context, &h->interface, Addr(ip), Addr(mask));
			deliver = was;
		}
		return h;
	}

	static void Destroy(HostState* h) {
		Stack::Release(&h->context);
		delete h->macFilter;
		std::free(h);
	}

	// Hands one frame to a host as its owner does.
	static void Input(HostState* h, const std::vector<uint8_t>& bytes) {
		Stack::Lock(&h->context);
		Stack::SectionEnter(&h->context);
		Stack::EthernetInput(&h->context, &h->interface, bytes.data(), bytes.size());
		Stack::SectionLeave(&h->context);
		Stack::Unlock(&h->context);
	}

	// Delivers queued frames (and what they cause) until the wire is quiet.
	void Pump(size_t limit = 100000) {
		while (!inFlight.empty() && limit-- != 0) {
			Frame f = std::move(inFlight.front());
			inFlight.pop_front();
			for (HostState* h : hosts)
				if (h != f.from)
					Input(h, f.bytes);
		}
	}

	// Moves the clock in steps, polling every host at each step and pumping the wire.
	void Advance(uint32_t milliseconds, uint32_t step = 100) {
		for (uint32_t done = 0; done < milliseconds;) {
			const uint32_t d = std::min(step, milliseconds - done);
			clock += d;
			done += d;
			for (HostState* h : hosts)
				Stack::Poll(&h->context);
			Pump();
		}
	}

	std::vector<Frame> FramesFrom(const HostState* h, uint16_t etherType) const {
		std::vector<Frame> out;
		for (const Frame& f : log)
			if (f.from == h && f.bytes.size() >= 14 && Be16(f.bytes.data() + 12) == etherType)
				out.push_back(f);
		return out;
	}

	// Writes the wire log as a PCAP file (Ethernet link type).
	void WritePcap(const std::string& path) const {
		FILE* file = std::fopen(path.c_str(), "wb");
		if (file == nullptr)
			return;
		const uint32_t header[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
		std::fwrite(header, 4, 6, file);
		for (const Frame& f : log) {
			const uint32_t record[4] = {f.time / 1000, (f.time % 1000) * 1000, static_cast<uint32_t>(f.bytes.size()),
			                            static_cast<uint32_t>(f.bytes.size())};
			std::fwrite(record, 4, 4, file);
			std::fwrite(f.bytes.data(), 1, f.bytes.size(), file);
		}
		std::fclose(file);
	}
};

// An Ethernet frame carrying an IPv4 datagram (header checksum filled in).
inline std::vector<uint8_t> Ip4Frame(const uint8_t* srcMac, const uint8_t* dstMac, uint32_t src, uint32_t dst, uint8_t protocol,
                                     const std::vector<uint8_t>& payload, uint16_t id = 0, uint16_t flagsOffset = 0) {
	std::vector<uint8_t> f(dstMac, dstMac + 6);
	f.insert(f.end(), srcMac, srcMac + 6);
	f.push_back(0x08);
	f.push_back(0x00);
	std::vector<uint8_t> h(20);
	h[0] = 0x45;
	const uint16_t total = static_cast<uint16_t>(20 + payload.size());
	h[2] = static_cast<uint8_t>(total >> 8);
	h[3] = static_cast<uint8_t>(total);
	h[4] = static_cast<uint8_t>(id >> 8);
	h[5] = static_cast<uint8_t>(id);
	h[6] = static_cast<uint8_t>(flagsOffset >> 8);
	h[7] = static_cast<uint8_t>(flagsOffset);
	h[8] = 64;
	h[9] = protocol;
	std::memcpy(&h[12], &src, 4);
	std::memcpy(&h[16], &dst, 4);
	const uint16_t sum = Stack::Checksum(h.data(), 20);
	std::memcpy(&h[10], &sum, 2);
	f.insert(f.end(), h.begin(), h.end());
	f.insert(f.end(), payload.begin(), payload.end());
	return f;
}

// A TCP segment (ports in host order) with a correct checksum for `src` and `dst`.
struct TcpSegment {
	uint16_t sourcePort = 0, destinationPort = 0;
	uint32_t sequence = 0, acknowledgement = 0;
	uint8_t flags = 0;
	uint16_t window = 8192, urgent = 0;
	std::vector<uint8_t> options, data;

	std::vector<uint8_t> Bytes(uint32_t src, uint32_t dst) const {
		const size_t optionRoom = (options.size() + 3) & ~size_t{3};
		std::vector<uint8_t> t(20 + optionRoom);
		t[0] = static_cast<uint8_t>(sourcePort >> 8);
		t[1] = static_cast<uint8_t>(sourcePort);
		t[2] = static_cast<uint8_t>(destinationPort >> 8);
		t[3] = static_cast<uint8_t>(destinationPort);
		for (int i = 0; i < 4; ++i) {
			t[4 + i] = static_cast<uint8_t>(sequence >> (24 - 8 * i));
			t[8 + i] = static_cast<uint8_t>(acknowledgement >> (24 - 8 * i));
		}
		t[12] = static_cast<uint8_t>((t.size() / 4) << 4);
		t[13] = flags;
		t[14] = static_cast<uint8_t>(window >> 8);
		t[15] = static_cast<uint8_t>(window);
		t[18] = static_cast<uint8_t>(urgent >> 8);
		t[19] = static_cast<uint8_t>(urgent);
		std::copy(options.begin(), options.end(), t.begin() + 20);
		t.insert(t.end(), data.begin(), data.end());
		Checksum(t, src, dst);
		return t;
	}
	// Fills in the checksum of a TCP segment in place (whatever its header says).
	static void Checksum(std::vector<uint8_t>& t, uint32_t src, uint32_t dst) {
		t[16] = t[17] = 0;
		std::vector<uint8_t> pseudo(12);
		std::memcpy(&pseudo[0], &src, 4);
		std::memcpy(&pseudo[4], &dst, 4);
		pseudo[9] = 6;
		pseudo[10] = static_cast<uint8_t>(t.size() >> 8);
		pseudo[11] = static_cast<uint8_t>(t.size());
		pseudo.insert(pseudo.end(), t.begin(), t.end());
		const uint16_t sum = Stack::Checksum(pseudo.data(), pseudo.size());
		std::memcpy(&t[16], &sum, 2);
	}
};

// The TCP header fields of a frame on the wire (valid() false for other frames).
struct TcpView {
	const uint8_t* tcp = nullptr;
	size_t dataLength = 0;
	explicit TcpView(const std::vector<uint8_t>& f) {
		if (f.size() < 54 || Be16(f.data() + 12) != 0x0800 || f[23] != 6)
			return;
		const size_t ipHeader = (f[14] & 0x0F) * 4u;
		const size_t total = Be16(f.data() + 16);
		tcp = f.data() + 14 + ipHeader;
		dataLength = total - ipHeader - (tcp[12] >> 4) * 4u;
	}
	bool valid() const { return tcp != nullptr; }
	uint32_t seq() const { return (uint32_t{tcp[4]} << 24) | (uint32_t{tcp[5]} << 16) | (uint32_t{tcp[6]} << 8) | tcp[7]; }
	uint32_t ack() const { return (uint32_t{tcp[8]} << 24) | (uint32_t{tcp[9]} << 16) | (uint32_t{tcp[10]} << 8) | tcp[11]; }
	uint8_t flags() const { return tcp[13]; }
	uint16_t window() const { return Be16(tcp + 14); }
	uint16_t urgent() const { return Be16(tcp + 18); }
	uint16_t sourcePort() const { return Be16(tcp); }
	uint16_t destinationPort() const { return Be16(tcp + 2); }
	size_t headerLength() const { return (tcp[12] >> 4) * 4u; }
};

// A UDP socket bound to `port` on a host (0: ephemeral).
inline Stack::SocketHandle UdpSocket(HostState* h, uint16_t port) {
	Stack::SocketHandle s = Stack::SocketOpen(&h->context, Stack::FamilyIPv4, 2, 0);
	if (s == nullptr)
		return nullptr;
	Stack::SocketAddress local = SockAddr("0.0.0.0", port);
	if (Stack::SocketBind(&h->context, s, &local, sizeof local) != 0)
		return nullptr;
	return s;
}

// Builds an ICMP echo request message (type 8) with identifier, sequence and payload.
inline std::vector<uint8_t> EchoRequest(uint16_t id, uint16_t sequence, const std::vector<uint8_t>& payload) {
	std::vector<uint8_t> m(8 + payload.size());
	m[0] = 8;
	m[4] = static_cast<uint8_t>(id >> 8);
	m[5] = static_cast<uint8_t>(id);
	m[6] = static_cast<uint8_t>(sequence >> 8);
	m[7] = static_cast<uint8_t>(sequence);
	std::memcpy(m.data() + 8, payload.data(), payload.size());
	const uint16_t sum = Stack::Checksum(m.data(), m.size());
	std::memcpy(m.data() + 2, &sum, 2);
	return m;
}

// Sends an echo request from `from` to `to` through a raw ICMP socket and answers the reply's
// payload, or an empty vector when none came back.
inline std::vector<uint8_t> Ping(Wire& wire, HostState* from, const char* to, const std::vector<uint8_t>& payload) {
	Stack* c = &from->context;
	Stack::SocketHandle s = Stack::SocketOpen(c, Stack::FamilyIPv4, 3, 1);
	if (s == nullptr)
		return {};
	const auto request = EchoRequest(0x1234, 1, payload);
	Stack::SocketAddress dest = SockAddr(to, 0);
	Stack::SocketSendTo(c, s, request.data(), request.size(), 0, &dest, sizeof dest);
	wire.Pump();
	std::vector<uint8_t> result;
	std::vector<uint8_t> buffer(65536);
	for (;;) {
		const int n = Stack::SocketReceive(c, s, buffer.data(), buffer.size(), 0);
		if (n <= 0)
			break;
		if (n >= 8 && buffer[0] == 0 && Be16(buffer.data() + 4) == 0x1234) {
			result.assign(buffer.begin() + 8, buffer.begin() + n);
			break;
		}
	}
	Stack::SocketClose(c, s);
	return result;
}

// Runs a command, answering its exit status and its standard output.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return -1;
	char buffer[4096];
	std::string text;
	size_t n;
	while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
		text.append(buffer, n);
	const int status = pclose(pipe);
	if (output != nullptr)
		*output = text;
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveScapy() { return RunCommand("/usr/bin/python3 -c 'import scapy.all' 2>/dev/null") == 0; }
inline bool HaveTshark() { return RunCommand("tshark --version >/dev/null 2>&1") == 0; }

} // namespace tcpiptest
