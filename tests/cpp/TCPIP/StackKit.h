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
