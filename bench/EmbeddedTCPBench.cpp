// Embedded stack TCP figures: bulk transfer between two contexts on the in-memory wire (64 KB
// and default 2 KB buffers), Poll with 1000 idle connections, and for comparison the Linux
// kernel's TCP over a veth pair between two network namespaces made for the run (marked
// unavailable without the privilege to make them).
#include "TCPIP/StackKit.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
BENCHMARK(TcpBulkInMemory)->Arg(65536)->Arg(0)->MinTime(1.0)->UseRealTime();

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
BENCHMARK(PollWith1000IdleConnections)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Kernel TCP throughput (Mbit/s) over veth between two fresh namespaces, or a negative value
// when they cannot be made. Runs in a forked child, which owns both namespaces.
double KernelVethMbits() {
	int result[2];
	if (pipe(result) != 0)
		return -1;
	const pid_t child = fork();
	if (child == 0) {
		close(result[0]);
		double mbits = -1;
		int ready[2], go[2];
		if (pipe(ready) == 0 && pipe(go) == 0 && unshare(CLONE_NEWNET) == 0 &&
		    RunCommand("ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
		               "ip link set v0 up 2>&1") == 0) {
			const pid_t peer = fork();
			if (peer == 0) {
				char c = 0;
				if (unshare(CLONE_NEWNET) != 0 || write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
					_exit(1);
				RunCommand("ip link set lo up && ip addr add 10.9.0.2/24 dev v1 && ip link set v1 up 2>&1");
				const int l = socket(AF_INET, SOCK_STREAM, 0);
				sockaddr_in address{};
				address.sin_family = AF_INET;
				address.sin_port = htons(5001);
				inet_pton(AF_INET, "10.9.0.2", &address.sin_addr);
				const int one = 1;
				setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
				if (bind(l, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(l, 1) != 0)
					_exit(1);
				c = 1;
				if (write(ready[1], &c, 1) != 1)
					_exit(1);
				const int s = accept(l, nullptr, nullptr);
				std::vector<char> buffer(1 << 16);
				while (read(s, buffer.data(), buffer.size()) > 0) {
				}
				_exit(0);
			}
			char c;
			if (peer > 0 && read(ready[0], &c, 1) == 1 &&
			    RunCommand("ip link set v1 netns " + std::to_string(peer) + " 2>&1") == 0 && write(go[1], &c, 1) == 1 &&
			    read(ready[0], &c, 1) == 1) {
				const int s = socket(AF_INET, SOCK_STREAM, 0);
				sockaddr_in address{};
				address.sin_family = AF_INET;
				address.sin_port = htons(5001);
				inet_pton(AF_INET, "10.9.0.2", &address.sin_addr);
				bool connected = false;
				for (int i = 0; i < 50 && !connected; ++i) {
					connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
					if (!connected)
						usleep(20000);
				}
				if (connected) {
					std::vector<char> data(1 << 16, 'k');
					uint64_t sent = 0;
					const auto start = std::chrono::steady_clock::now();
					while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
						const ssize_t n = write(s, data.data(), data.size());
						if (n <= 0)
							break;
						sent += static_cast<uint64_t>(n);
					}
					const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
					mbits = static_cast<double>(sent) * 8 / 1e6 / seconds;
				}
				close(s);
			}
			if (peer > 0) {
				kill(peer, SIGKILL);
				waitpid(peer, nullptr, 0);
			}
		}
		if (write(result[1], &mbits, sizeof mbits) != sizeof mbits) {
		}
		_exit(0);
	}
	close(result[1]);
	double mbits = -1;
	if (child < 0 || read(result[0], &mbits, sizeof mbits) != sizeof mbits)
		mbits = -1;
	close(result[0]);
	if (child > 0)
		waitpid(child, nullptr, 0);
	return mbits;
}

void KernelTcpOverVeth(benchmark::State& state) {
	const double mbits = KernelVethMbits();
	for (auto _ : state) {
	}
	if (mbits < 0) {
		state.SkipWithError("kernel figure unavailable: making network namespaces and a veth pair needs CAP_SYS_ADMIN and CAP_NET_ADMIN");
		return;
	}
	state.counters["kernel Mbit/s"] = mbits;
}
BENCHMARK(KernelTcpOverVeth)->Iterations(1);

} // namespace
