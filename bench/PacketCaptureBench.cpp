// Live capture and injection through the packet-capture source on a veth pair v0/v1 inside a
// network namespace of the benchmark's own (needs root; skipped otherwise):
//   - capture: a raw socket on v1 sends 64-byte frames paced at the given rate while the source
//     captures on v0, dumpcap capturing on v0 beside it as the peer (goal: at least 200 k
//     frames/s captured without loss);
//   - inject + confirm: 64-byte frames submitted to the driver with at most 10 k awaiting their
//     echo, counted when confirmed Transmitted (goal: at least 100 k frames/s).
#include <benchmark/benchmark.h>

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrame.h"
#include "Frames/ModuleImpl.h"
#include "Frames/Source.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The namespace with the veth pair, made once per process; false when that is not allowed.
bool Namespace() {
	static const bool made = [] {
		if (::unshare(CLONE_NEWNET) != 0)
			return false;
		return std::system("ip link add v0 type veth peer name v1 && "
		                   "for i in v0 v1; do echo 1 > /proc/sys/net/ipv6/conf/$i/disable_ipv6; "
		                   "ip link set $i addrgenmode none; ip link set $i up; done") == 0;
	}();
	return made;
}

std::string Mac(const char* interface) {
	int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
	ifreq request{};
	std::strncpy(request.ifr_name, interface, IFNAMSIZ - 1);
	::ioctl(fd, SIOCGIFHWADDR, &request);
	::close(fd);
	auto* b = reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data);
	char text[18];
	std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
	return text;
}

std::vector<uint8_t> Frame64(uint64_t tag) {
	std::vector<uint8_t> frame(64, 0);
	std::fill(frame.begin(), frame.begin() + 6, 0xFF);
	frame[6] = 0x02;
	frame[12] = 0x88;
	frame[13] = 0xB5;
	std::memcpy(frame.data() + 56, &tag, 8);
	return frame;
}

struct Capture {
	std::shared_ptr<Core::Application> app;
	std::shared_ptr<Frames::Source> source;
	std::shared_ptr<Frames::Driver> driver;

	Capture() {
		app = Core::Application::New();
		app->Initialize(false, "");
		auto module = std::dynamic_pointer_cast<Frames::ModuleImpl>(app->GetModuleManager()->GetModule("Frames"));
		source = module->FindSourceByDescription("pcap " + Mac("v0")).at(0);
		source->Open()->Execute();
		driver = source->AvailableDrivers().at(0);
	}
	~Capture() {
		source->Close()->Execute();
		driver.reset();
		source.reset();
		app->Free();
	}
};

void BM_Capture(benchmark::State& state) {
	if (!Namespace()) {
		state.SkipWithError("live capture needs root (CAP_NET_ADMIN, CAP_NET_RAW) to create a network namespace with a veth pair");
		return;
	}
	const uint64_t rate = static_cast<uint64_t>(state.range(0));
	const uint64_t count = rate * 2 / 32 * 32; // two seconds of traffic
	Capture capture;
	std::atomic<uint64_t> captured{0};
	auto counter = capture.driver->OnEvent().Add([&](const auto&) { captured.fetch_add(1, std::memory_order_relaxed); });
	capture.source->Start()->Execute();

	int fd = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	sockaddr_ll address{};
	address.sll_family = AF_PACKET;
	address.sll_protocol = htons(ETH_P_ALL);
	address.sll_ifindex = static_cast<int>(if_nametoindex("v1"));
	::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
	uint64_t sent = 0, lost = 0, peer = 0, capturedTotal = 0;
	double seconds = 0, sendSeconds = 0;
	for (auto _ : state) {
		captured = 0;
		const std::string log = "/tmp/tarqo-dumpcap-" + std::to_string(::getpid()) + ".log";
		std::system(("dumpcap -q -i v0 -w /dev/null > " + log + " 2>&1 & echo $! > " + log + ".pid").c_str());
		std::this_thread::sleep_for(std::chrono::seconds(2)); // dumpcap starts capturing
		const auto start = Clock::now();
		sent = 0;
		// Batches of 32 frames (sendmmsg), paced per batch.
		constexpr uint64_t batch = 32;
		std::vector<std::vector<uint8_t>> frames(batch);
		std::vector<iovec> vectors(batch);
		std::vector<mmsghdr> messages(batch);
		for (uint64_t i = 0; i < count; i += batch) {
			const auto due = start + std::chrono::nanoseconds(i * 1000000000 / rate);
			while (Clock::now() < due) {
			}
			for (uint64_t k = 0; k < batch; ++k) {
				frames[k] = Frame64(i + k);
				vectors[k] = {frames[k].data(), frames[k].size()};
				messages[k] = {};
				messages[k].msg_hdr.msg_iov = &vectors[k];
				messages[k].msg_hdr.msg_iovlen = 1;
			}
			for (unsigned done = 0; done < batch;) {
				const int n = ::sendmmsg(fd, messages.data() + done, static_cast<unsigned>(batch - done), 0);
				if (n <= 0)
					break;
				done += static_cast<unsigned>(n);
				sent += static_cast<uint64_t>(n);
			}
		}
		sendSeconds += std::chrono::duration<double>(Clock::now() - start).count();
		const auto until = Clock::now() + std::chrono::seconds(2);
		while (captured.load() < sent && Clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		seconds += std::chrono::duration<double>(Clock::now() - start).count();
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
		lost += sent - std::min<uint64_t>(sent, captured.load());
		capturedTotal += captured.load();
		std::system(("kill -INT $(cat " + log + ".pid); sleep 1").c_str());
		std::ifstream in(log);
		std::string word;
		while (in >> word)
			if (word == "Packets:" || word == "captured:")
				in >> peer;
		std::remove(log.c_str());
		std::remove((log + ".pid").c_str());
	}
	::close(fd);
	capture.source->Stop()->Execute();
	state.counters["sent"] = static_cast<double>(sent);
	state.counters["sent_per_s"] = benchmark::Counter(static_cast<double>(sent) * state.iterations() / sendSeconds);
	state.counters["captured_per_s"] = benchmark::Counter(static_cast<double>(capturedTotal) / seconds);
	state.counters["lost"] = static_cast<double>(lost);
	state.counters["dumpcap_captured"] = static_cast<double>(peer);
}

void BM_InjectConfirm(benchmark::State& state) {
	if (!Namespace()) {
		state.SkipWithError("live capture needs root (CAP_NET_ADMIN, CAP_NET_RAW) to create a network namespace with a veth pair");
		return;
	}
	constexpr uint64_t count = 500000;
	constexpr uint64_t window = 10000;
	Capture capture;
	std::atomic<uint64_t> confirmed{0}, dropped{0};
	auto counter = capture.driver->OnEvent().Add([&](const std::shared_ptr<Frames::NetworkEvent>& event) {
		if (auto confirmation = Frames::InterfaceCast<Frames::EthernetConfirmation>(event)) {
			if (confirmation->Status() == Frames::EthernetDriver::TxStatus::Transmitted)
				confirmed.fetch_add(1, std::memory_order_relaxed);
			else
				dropped.fetch_add(1, std::memory_order_relaxed);
		}
	});
	capture.source->Start()->Execute();
	std::vector<std::shared_ptr<Frames::EthernetFrame>> frames;
	frames.reserve(count);
	for (uint64_t i = 0; i < count; ++i)
		frames.push_back(Frames::EthernetFrame::New(Core::BytesView::Owning(Frame64(i)), {}, nullptr, nullptr, 0));
	for (auto _ : state) {
		confirmed = 0;
		dropped = 0;
		for (uint64_t i = 0; i < count; ++i) {
			while (i - confirmed.load(std::memory_order_relaxed) - dropped.load(std::memory_order_relaxed) >= window)
				std::this_thread::yield();
			capture.driver->SubmitEvent(frames[i]);
		}
		while (confirmed.load() + dropped.load() < count)
			std::this_thread::yield();
	}
	capture.source->Stop()->Execute();
	state.counters["confirmed_per_s"] =
	    benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
	state.counters["dropped"] = static_cast<double>(dropped.load());
}

BENCHMARK(BM_Capture)->Arg(250000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InjectConfirm)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
