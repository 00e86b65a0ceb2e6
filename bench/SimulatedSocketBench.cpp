// Sockets of simulated networks: bulk TCP between two simulated hosts on one Ethernet channel
// (goal: at least 50 MB/s), a Receive on an empty socket (goal: at most 300 ns, no
// allocation), and for comparison the Linux kernel's TCP over loopback in a network namespace
// made for the run (marked unavailable without the privilege to make one).

#include "AllocationCounting.h"
#include "ForkedFigure.h"

#include "Communication/EthernetChannel.h"
#include "Core/ObjectModelSupport.h"
#include "Runtime/RuntimeTestSupport.h"
#include "TCPIP/InterfaceImpl.h"
#include "TCPIP/NetworkImpl.h"
#include "TCPIP/Socket.h"
#include "TCPIP/StackKit.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A scheduler whose main loop runs one pass per call of Pass.
class ManualScheduler : public TestSupport::TestScheduler {
public:
	TimingCallback GetMainCallback(const std::shared_ptr<Runtime::Component>&) override { return main; }
	void Pass() {
		Advance(std::chrono::milliseconds(1));
		main(this);
	}

	TimingCallback main;
};

// Two started hosts A (10.0.0.1) and B (10.0.0.2) on one channel.
struct TwoHosts {
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
	std::shared_ptr<Communication::EthernetChannel> channel = Communication::EthernetChannel::New();
	std::shared_ptr<TCPIP::NetworkImpl> a, b;

	TwoHosts() {
		channel->Initialize(app.get(), "Eth");
		channel->StartComponent(scheduler.get(), nullptr);
		a = Host("A", "10.0.0.1");
		b = Host("B", "10.0.0.2");
	}
	~TwoHosts() {
		for (auto& network : {a, b}) {
			network->StopComponent();
			network->ShutdownEnvironment();
		}
	}
	std::shared_ptr<TCPIP::NetworkImpl> Host(const std::string& id, const std::string& ip) {
		auto network = std::dynamic_pointer_cast<TCPIP::NetworkImpl>(TCPIP::Network::New());
		network->Initialize(app.get(), id);
		TCPIP::Interface::Configuration config;
		config.mutable_ipv4()->set_address(ip);
		config.mutable_ipv4()->set_netmask("255.255.255.0");
		auto iface = TCPIP::Interface::New(config);
		iface->Initialize(app.get(), id + ".eth");
		network->AddInterface(iface);
		iface->Attach(channel);
		network->InitializeEnvironment(scheduler.get(), nullptr);
		network->StartComponent(scheduler.get(), nullptr);
		return network;
	}
};

void SimulatedTcpBulk(benchmark::State& state) {
	TwoHosts hosts;
	auto listener = hosts.b->NewIPv4TCPSocket();
	listener->Bind("", 7000);
	listener->Listen(1);
	auto client = hosts.a->NewIPv4TCPSocket();
	client->Connect("10.0.0.2", 7000);
	std::optional<TCPIP::Socket::Accepted> accepted;
	for (int i = 0; i < 1000 && !(accepted = listener->Accept()); ++i)
		hosts.scheduler->Pass();
	if (!accepted) {
		state.SkipWithError("the connection was not made");
		return;
	}
	auto server = accepted->AcceptedSocket;
	const std::vector<uint8_t> data(65536, 'd');
	const uint64_t perIteration = 1 << 20;
	uint64_t total = 0;
	for (auto _ : state) {
		uint64_t sent = 0, received = 0;
		while (received < perIteration) {
			if (sent < perIteration)
				sent += client->Send(Core::BytesView(data.data(), std::min<uint64_t>(data.size(), perIteration - sent)));
			while (auto in = server->Receive(65536))
				received += in->size();
			hosts.scheduler->Pass();
		}
		total += received;
	}
	state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(SimulatedTcpBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReceiveOnEmptySocket(benchmark::State& state) {
	TwoHosts hosts;
	auto socket = hosts.b->NewIPv4UDPSocket();
	socket->Bind("", 5000);
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		benchmark::DoNotOptimize(socket->Receive(65536));
	state.counters["allocations/call"] =
	    static_cast<double>(benchsupport::allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(ReceiveOnEmptySocket);

// Kernel TCP throughput (MB/s) over loopback in a fresh namespace, or a negative value when
// none can be made. Runs in a forked child, which owns the namespace.
double KernelLoopbackMegabytes() {
	if (unshare(CLONE_NEWNET) != 0 || tcpiptest::RunCommand("ip link set lo up 2>&1") != 0)
		return -1;
	double megabytes = -1;
	const int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof address;
	if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
	    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
		std::thread reader([listener] {
			const int s = accept(listener, nullptr, nullptr);
			std::vector<char> buffer(1 << 16);
			while (read(s, buffer.data(), buffer.size()) > 0) {
			}
			close(s);
		});
		const int s = socket(AF_INET, SOCK_STREAM, 0);
		if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
			megabytes = benchsupport::BytesPerSecondWritten(s) / 1e6;
		close(s);
		reader.join();
	}
	close(listener);
	return megabytes;
}

void KernelTcpOverLoopback(benchmark::State& state) {
	benchsupport::ReportFigure(state, benchsupport::FigureOfForkedChild(KernelLoopbackMegabytes), "kernel MB/s",
	                           "kernel figure unavailable: making a network namespace needs CAP_SYS_ADMIN");
}
BENCHMARK(KernelTcpOverLoopback)->Iterations(1);

} // namespace
