// Embedded stack TCP figures: bulk transfer between two contexts on the in-memory wire (64 KB
// and default 2 KB buffers) and Poll with 1000 idle connections.
#include "TCPIP/StackKit.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tcpiptest;

struct Pair {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");
	Stack::SocketHandle client = nullptr, server = nullptr;

	explicit Pair(uint32_t buffers) {
		Stack* ca = &a->context;
		Stack* cb = &b->context;
		Stack::SocketHandle listener = Stack::SocketOpen(cb, Stack::FamilyIPv4, 1, 0);
		client = Stack::SocketOpen(ca, Stack::FamilyIPv4, 1, 0);
		if (buffers != 0)
			for (uint32_t option : {5u, 6u}) {
				Stack::SocketSetOption(ca, client, Stack::SocketLevel, option, &buffers, 4);
				Stack::SocketSetOption(cb, listener, Stack::SocketLevel, option, &buffers, 4);
			}
		Stack::SocketAddress local = SockAddr("0.0.0.0", 80);
		Stack::SocketBind(cb, listener, &local, sizeof local);
		Stack::SocketListen(cb, listener, 4);
		Stack::SocketAddress to = SockAddr("10.0.0.2", 80);
		Stack::SocketConnect(ca, client, &to, sizeof to);
		wire.Pump();
		server = Stack::SocketAccept(cb, listener, nullptr, nullptr);
		wire.log.clear();
	}
};

void TcpBulkInMemory(benchmark::State& state) {
	Pair pair(static_cast<uint32_t>(state.range(0)));
	if (pair.server == nullptr) {
		state.SkipWithError("no connection");
		return;
	}
	Stack* ca = &pair.a->context;
	Stack* cb = &pair.b->context;
	std::vector<uint8_t> data(65536, 0x5A), buffer(65536);
	uint64_t received = 0;
	for (auto _ : state) {
		const int sent = Stack::SocketSend(ca, pair.client, data.data(), data.size(), 0);
		pair.wire.Pump();
		bool moved = sent > 0;
		for (int n; (n = Stack::SocketReceive(cb, pair.server, buffer.data(), buffer.size(), 0)) > 0;) {
			received += static_cast<uint64_t>(n);
			moved = true;
		}
		pair.wire.Pump();
		pair.wire.log.clear();
		if (!moved) {
			pair.wire.clock += 10;
			Stack::Poll(ca);
			Stack::Poll(cb);
			pair.wire.Pump();
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(received));
	state.counters["Mbit/s"] = benchmark::Counter(static_cast<double>(received) * 8 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(TcpBulkInMemory)->Arg(65536)->Arg(0)->MinTime(1.0);

void PollWith1000IdleConnections(benchmark::State& state) {
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");
	Stack* ca = &a->context;
	Stack* cb = &b->context;
	Stack::SocketHandle listener = Stack::SocketOpen(cb, Stack::FamilyIPv4, 1, 0);
	Stack::SocketAddress local = SockAddr("0.0.0.0", 80);
	Stack::SocketBind(cb, listener, &local, sizeof local);
	Stack::SocketListen(cb, listener, 1000);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 80);
	int connected = 0;
	for (int i = 0; i < 1000; ++i) {
		Stack::SocketHandle s = Stack::SocketOpen(ca, Stack::FamilyIPv4, 1, 0);
		if (s != nullptr && Stack::SocketConnect(ca, s, &to, sizeof to) == 0)
			++connected;
		wire.Pump();
	}
	wire.log.clear();
	state.counters["connections"] = connected;
	for (auto _ : state) {
		wire.clock += 500; // both protocol timers run on every call
		Stack::Poll(ca);
	}
}
BENCHMARK(PollWith1000IdleConnections)->Unit(benchmark::kMicrosecond);

} // namespace
