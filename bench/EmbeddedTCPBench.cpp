// Embedded stack TCP figures: bulk transfer between two contexts on the in-memory wire (64 KB
// and default 2 KB buffers), Poll with 1000 idle connections, and for comparison the Linux
// kernel's TCP over a veth pair between two network namespaces made for the run (marked
// unavailable without the privilege to make them).
#include "ForkedFigure.h"
#include "TCPIP/StackKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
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
			if (connected)
				mbits = benchsupport::BytesPerSecondWritten(s) * 8 / 1e6;
			close(s);
		}
		if (peer > 0) {
			kill(peer, SIGKILL);
			waitpid(peer, nullptr, 0);
		}
	}
	return mbits;
}

void KernelTcpOverVeth(benchmark::State& state) {
	benchsupport::ReportFigure(state, benchsupport::FigureOfForkedChild(KernelVethMbits), "kernel Mbit/s",
	                           "kernel figure unavailable: making network namespaces and a veth pair needs CAP_SYS_ADMIN and CAP_NET_ADMIN");
}
BENCHMARK(KernelTcpOverVeth)->Iterations(1);

// The stack on a TAP device in a fresh namespace, the kernel on the other side (10.0.0.1):
// the stack's TCP throughput to a kernel socket, and the round trip of 64-byte UDP datagrams
// from a kernel socket to a stack echo. Runs in a forked child; figures come back by pipe.
struct TapFigures {
	double tcpMbits = -1;
	double udpP50Us = -1;
};

int benchTap = -1;

uint32_t MonotonicMs() {
	using namespace std::chrono;
	return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TapWrite(Stack* context, Stack::Interface*, Stack::NetBuffer* chain) {
	uint8_t frame[2048];
	const uint64_t n = std::min<uint64_t>(chain->total, sizeof frame);
	Stack::NetBufferCopyOut(chain, 0, static_cast<int64_t>(n), frame);
	Stack::NetBufferFree(context, chain);
	if (write(benchTap, frame, n) < 0) {
	}
}

TapFigures MeasureOverTap() {
	TapFigures figures;
	if (unshare(CLONE_NEWNET) != 0)
		return figures;
	benchTap = open("/dev/net/tun", O_RDWR);
	ifreq request{};
	std::strncpy(request.ifr_name, "tap0", IFNAMSIZ - 1);
	request.ifr_flags = IFF_TAP | IFF_NO_PI;
	if (benchTap < 0 || ioctl(benchTap, TUNSETIFF, &request) != 0 ||
	    RunCommand("ip link set lo up && ip addr add 10.0.0.1/24 dev tap0 && ip link set tap0 up 2>&1") != 0)
		return figures;
	Wire wire;
	wire.deliver = false;
	HostState* h = wire.AddHost("02:00:00:00:00:02", nullptr);
	h->driver.frameOutput = TapWrite;
	Stack* c = &h->context;
	wire.clock = MonotonicMs();
	Stack::InterfaceSetIPv4Address(c, &h->interface, Addr("10.0.0.2"), Addr("255.255.255.0"));
	Stack::SocketHandle echo = UdpSocket(h, 7);

	// Kernel side: a TCP sink on 10.0.0.1:5002.
	const int sink = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(5002);
	inet_pton(AF_INET, "10.0.0.1", &address.sin_addr);
	if (bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(sink, 1) != 0)
		return figures;
	std::atomic<uint64_t> sunk{0};
	std::thread sinkThread([&] {
		const int s = accept(sink, nullptr, nullptr);
		std::vector<char> buffer(1 << 16);
		ssize_t n;
		while ((n = read(s, buffer.data(), buffer.size())) > 0)
			sunk += static_cast<uint64_t>(n);
		close(s);
	});

	const uint32_t wide = 65536;
	Stack::SocketHandle client = Stack::SocketOpen(c, Stack::FamilyIPv4, 1, 0);
	Stack::SocketSetOption(c, client, Stack::SocketLevel, 5, &wide, 4);
	Stack::SocketSetOption(c, client, Stack::SocketLevel, 6, &wide, 4);
	Stack::SocketAddress to = SockAddr("10.0.0.1", 5002);
	Stack::SocketConnect(c, client, &to, sizeof to);
	std::vector<uint8_t> data(65536, 0x33), frame(65536);
	std::atomic<bool> running{true}, sending{true};
	std::thread harness([&] {
		uint32_t lastPoll = MonotonicMs();
		while (running) {
			pollfd p{benchTap, POLLIN, 0};
			if (::poll(&p, 1, 1) > 0) {
				const ssize_t n = read(benchTap, frame.data(), frame.size());
				if (n > 0) {
					Stack::Lock(c);
					wire.clock = MonotonicMs();
					Stack::SectionEnter(c);
					Stack::EthernetInput(c, &h->interface, frame.data(), static_cast<uint64_t>(n));
					Stack::SectionLeave(c);
					Stack::Unlock(c);
				}
			}
			if (sending)
				Stack::SocketSend(c, client, data.data(), data.size(), 0);
			Stack::SocketAddress from{};
			uint64_t fromLength = sizeof from;
			int got;
			while ((got = Stack::SocketReceiveFrom(c, echo, frame.data(), frame.size(), 0, &from, &fromLength, nullptr, nullptr)) > 0)
				Stack::SocketSendTo(c, echo, frame.data(), static_cast<uint64_t>(got), 0, &from, sizeof from);
			if (MonotonicMs() - lastPoll >= 50) {
				lastPoll = MonotonicMs();
				Stack::Lock(c);
				wire.clock = lastPoll;
				Stack::Unlock(c);
				Stack::Poll(c);
			}
		}
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const uint64_t before = sunk;
	const auto start = std::chrono::steady_clock::now();
	std::this_thread::sleep_for(std::chrono::seconds(2));
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	figures.tcpMbits = static_cast<double>(sunk - before) * 8 / 1e6 / seconds;
	sending = false;
	Stack::SocketClose(c, client);

	// UDP round trips from a kernel socket.
	const int u = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in echoAddress{};
	echoAddress.sin_family = AF_INET;
	echoAddress.sin_port = htons(7);
	inet_pton(AF_INET, "10.0.0.2", &echoAddress.sin_addr);
	timeval timeout{1, 0};
	setsockopt(u, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
	std::vector<double> rtts;
	char payload[64] = {}, reply[128];
	for (int i = 0; i < 2000; ++i) {
		const auto t0 = std::chrono::steady_clock::now();
		sendto(u, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&echoAddress), sizeof echoAddress);
		if (recv(u, reply, sizeof reply, 0) > 0 && i >= 10)
			rtts.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
	}
	if (!rtts.empty()) {
		std::nth_element(rtts.begin(), rtts.begin() + static_cast<long>(rtts.size() / 2), rtts.end());
		figures.udpP50Us = rtts[rtts.size() / 2];
	}
	running = false;
	harness.join();
	shutdown(sink, SHUT_RDWR);
	close(sink);
	sinkThread.detach();
	return figures;
}

void StackToLinuxOverTap(benchmark::State& state) {
	int result[2];
	TapFigures figures;
	if (pipe(result) == 0) {
		const pid_t child = fork();
		if (child == 0) {
			close(result[0]);
			const TapFigures measured = MeasureOverTap();
			if (write(result[1], &measured, sizeof measured) != sizeof measured) {
			}
			_exit(0);
		}
		close(result[1]);
		if (child < 0 || read(result[0], &figures, sizeof figures) != sizeof figures)
			figures = TapFigures{};
		close(result[0]);
		if (child > 0)
			waitpid(child, nullptr, 0);
	}
	for (auto _ : state) {
	}
	if (figures.tcpMbits < 0) {
		state.SkipWithError("unavailable: a network namespace with a TAP device needs CAP_SYS_ADMIN and CAP_NET_ADMIN");
		return;
	}
	state.counters["TCP Mbit/s"] = figures.tcpMbits;
	state.counters["UDP echo p50 us"] = figures.udpP50Us;
}
BENCHMARK(StackToLinuxOverTap)->Iterations(1);

} // namespace
