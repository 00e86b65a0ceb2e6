// Embedded stack figures: the Internet checksum over a 1500-byte chain beside a plain byte
// loop, 64-byte UDP datagrams between two contexts on the in-memory wire, and demultiplexing
// of received datagrams among 1000 bound UDP sockets.
#include "TCPIP/StackKit.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tcpiptest;

std::vector<uint8_t> Pattern(size_t n) {
	std::vector<uint8_t> bytes(n);
	for (size_t i = 0; i < n; ++i)
		bytes[i] = static_cast<uint8_t>(i * 31 + 7);
	return bytes;
}

void ChecksumChain1500(benchmark::State& state) {
	Wire wire;
	HostState* h = wire.AddHost("02:00:00:00:00:01", nullptr);
	const auto bytes = Pattern(1500);
	Stack::Lock(&h->context);
	Stack::NetBuffer* chain = Stack::NetBufferFromData(&h->context, bytes.data(), bytes.size(), false);
	for (auto _ : state)
		benchmark::DoNotOptimize(Stack::ChecksumChain(chain, chain->total));
	Stack::NetBufferFree(&h->context, chain);
	Stack::Unlock(&h->context);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1500);
}
BENCHMARK(ChecksumChain1500);

// The same sum as a plain loop over 16-bit big-endian words, for comparison.
void ChecksumByteLoop1500(benchmark::State& state) {
	const auto bytes = Pattern(1500);
	for (auto _ : state) {
		uint32_t sum = 0;
		for (size_t i = 0; i < bytes.size(); i += 2)
			sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
		while (sum >> 16)
			sum = (sum & 0xFFFF) + (sum >> 16);
		benchmark::DoNotOptimize(static_cast<uint16_t>(~sum));
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1500);
}
BENCHMARK(ChecksumByteLoop1500);

void Udp64BetweenTwoContexts(benchmark::State& state) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");
	Stack::ArpAdd(&a->context, &a->interface, Addr("10.0.0.2"), b->mac);
	Stack::SocketHandle sender = UdpSocket(a, 0);
	Stack::SocketHandle receiver = UdpSocket(b, 7);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 7);
	const auto payload = Pattern(64);
	uint8_t buffer[128];
	wire.log.reserve(1);
	for (auto _ : state) {
		Stack::SocketSendTo(&a->context, sender, payload.data(), payload.size(), 0, &to, sizeof to);
		wire.Pump();
		wire.log.clear();
		if (Stack::SocketReceive(&b->context, receiver, buffer, sizeof buffer, 0) != 64)
			state.SkipWithError("datagram lost");
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(Udp64BetweenTwoContexts);

void UdpDemux1000Sockets(benchmark::State& state) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");
	Stack::SocketHandle target = UdpSocket(b, 1000); // the oldest: last in the protocol's list
	for (uint16_t port = 1001; port < 1999; ++port)
		UdpSocket(b, port);
	// One received frame to the oldest socket, captured from A's output.
	Stack::ArpAdd(&a->context, &a->interface, Addr("10.0.0.2"), b->mac);
	Stack::SocketHandle sender = UdpSocket(a, 0);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 1000);
	const auto payload = Pattern(64);
	wire.log.clear();
	wire.deliver = false;
	Stack::SocketSendTo(&a->context, sender, payload.data(), payload.size(), 0, &to, sizeof to);
	const std::vector<uint8_t> frame = wire.log.back().bytes;
	uint8_t buffer[128];
	for (auto _ : state) {
		Wire::Input(b, frame);
		if (Stack::SocketReceive(&b->context, target, buffer, sizeof buffer, 0) != 64)
			state.SkipWithError("datagram lost");
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(UdpDemux1000Sockets);

} // namespace
