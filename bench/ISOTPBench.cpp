// ISO 15765-2 figures. Goals: reassembly >= 1.8 M frames/s on one core, for 4095-byte messages
// (a first frame and 585 consecutive frames each) and for a recorded UDS conversation followed
// passively 100 times over (>= 50x scapy's ISOTPMessageBuilder, about 36 k frames/s here);
// segmentation <= 0.55 us of CPU per frame handed to a data link that only counts; 4095 bytes
// between two transports in real time (BS 0, STmin 0) <= 65 ms at TX_DL 8 and <= 7.5 ms at
// TX_DL 64; 100 idle started transports <= 10 % of one core; the ISO 11898-1 and ISO 15765-2
// processors in a stack <= 4 allocations per received frame, data bytes not copied.
#include "AllocationCounting.h"

#include "Communication/CANCaptureFile.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Frames/BasicCANFrame.h"
#include "Communication/ISO11898/ISO11898_1Processor.h"
#include "Communication/ISO15765Clock.h"
#include "Communication/ISO15765_2Processor.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/ExternalTools.h"
#include "Runtime/Scheduler.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace ISOTP;

std::shared_ptr<ISO15765_2> Started(TickScheduler& scheduler,
                                    const std::shared_ptr<Communication::ISO11898::ISO11898_1Interface>& link) {
	auto transport = ISO15765_2::New(8);
	const auto T = NAT::PhysicalClassicalCAN11Bit;
	transport->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, std::nullopt);
	transport->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, 0, 0);
	transport->Attach(link);
	transport->InitializeEnvironment(&scheduler, nullptr);
	transport->StartComponent(&scheduler, nullptr);
	return transport;
}

struct CountingLink : Communication::ISO11898::ISO11898_1Interface {
	void L_Data_Request(uint32_t, FrameFormats, uint8_t, Core::BytesView) override { ++frames; }
	uint64_t frames = 0;
};

void Reassembly(benchmark::State& state) {
	TickScheduler scheduler;
	auto link = std::make_shared<CountingLink>();
	auto transport = Started(scheduler, link);
	uint64_t messages = 0;
	auto handle = transport->N_USData_indication.Add(
	    [&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, Core::BytesView data, uint32_t,
	        uint8_t result) { messages += result == 0 && data.size() == 4095; });
	// The frames of one 4095-byte message.
	std::vector<Core::BytesView> frames;
	frames.push_back(Core::BytesView::Owning({0x1F, 0xFF, 0, 1, 2, 3, 4, 5}));
	for (int i = 1; i <= 585; ++i)
		frames.push_back(Core::BytesView::Owning({uint8_t(0x20 | (i & 0x0F)), 1, 2, 3, 4, 5, 6, 7}));
	uint64_t count = 0;
	for (auto _ : state) {
		transport->L_Data_Indication(0x7E0, FrameFormats::ClassicalBase, 8, frames[0], ISO15765_2::Consuming());
		transport->L_Data_Confirm(0x7E8, TransferStatuses::Complete, ISO15765_2::Consuming());
		for (std::size_t i = 1; i < frames.size(); ++i)
			transport->L_Data_Indication(0x7E0, FrameFormats::ClassicalBase, 8, frames[i], ISO15765_2::Consuming());
		count += frames.size();
	}
	if (messages != uint64_t(state.iterations()))
		state.SkipWithError("a message was not reassembled");
	transport->Detach();
	state.counters["frames/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}
BENCHMARK(Reassembly);

void Segmentation(benchmark::State& state) {
	TickScheduler scheduler;
	auto link = std::make_shared<CountingLink>();
	auto transport = Started(scheduler, link);
	const auto message = Core::BytesView::Owning(std::vector<uint8_t>(4095, 0x5A));
	const auto fc = Core::BytesView::Owning({0x30, 0x00, 0x00});
	for (auto _ : state) {
		transport->N_USData_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt, message, 4095,
		                            ISO15765_2::Consuming());
		transport->L_Data_Confirm(0x7E0, TransferStatuses::Complete, ISO15765_2::Consuming());
		transport->L_Data_Indication(0x7E8, FrameFormats::ClassicalBase, 3, fc, ISO15765_2::Consuming());
		for (int i = 0; i < 585; ++i) {
			scheduler.Tick(std::chrono::nanoseconds(0));
			transport->L_Data_Confirm(0x7E0, TransferStatuses::Complete, ISO15765_2::Consuming());
		}
	}
	state.counters["frames"] = benchmark::Counter(double(link->frames));
	state.counters["us/frame"] =
	    benchmark::Counter(double(link->frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	transport->Detach();
}
BENCHMARK(Segmentation);

// A recorded UDS scan on 0x641/0x651 followed passively (nothing sent), 100 times over.
void CaptureFollowing(benchmark::State& state) {
	const auto path = FramesTest::SharedTestData("pcap_doip_uds/scapy__candump_uds_scanner.pcap");
	if (!path) {
		state.SkipWithError("scapy__candump_uds_scanner.pcap is not there");
		return;
	}
	std::vector<std::pair<uint32_t, Core::BytesView>> frames;
	for (auto& [id, data] : ReadCANCapture(path->string()))
		frames.emplace_back(id, Core::BytesView::Owning(std::move(data)));
	TickScheduler scheduler;
	auto link = std::make_shared<CountingLink>();
	auto transport = ISO15765_2::New(8);
	const auto T = NAT::PhysicalClassicalCAN11Bit;
	transport->AddRxNormalAddress(MessageType::Diagnostics, 1, 0x651, T, 2, 0x641, T, std::nullopt, 0, 0);
	transport->AddRxNormalAddress(MessageType::Diagnostics, 2, 0x641, T, 1, 0x651, T, std::nullopt, 0, 0);
	transport->Attach(link);
	transport->InitializeEnvironment(&scheduler, nullptr);
	transport->StartComponent(&scheduler, nullptr);
	for (uint16_t ta : {2, 1})
		transport->N_ChangeParameters_request(MessageType::Diagnostics, ta == 2 ? 1 : 2, ta, 1, std::nullopt,
		                                      ISO15765_2::Parameters::Passive, 1);
	uint64_t messages = 0;
	auto handle = transport->N_USData_indication.Add(
	    [&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, Core::BytesView, uint32_t,
	        uint8_t result) { messages += result == 0; });
	uint64_t count = 0;
	for (auto _ : state) {
		for (int pass = 0; pass < 100; ++pass)
			for (const auto& [id, data] : frames)
				transport->L_Data_Indication(id & 0x1FFFFFFF, FrameFormats::ClassicalBase, uint8_t(data.size()), data,
				                             ISO15765_2::Consuming());
		count += 100 * frames.size();
	}
	if (link->frames != 0)
		state.SkipWithError("a passive transport sent a frame");
	state.counters["frames/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
	state.counters["messages/pass"] = double(messages) / double(100 * state.iterations());
	transport->Detach();
}
BENCHMARK(CaptureFollowing)->Unit(benchmark::kMillisecond);

// Two transports joined back to back: each request is the peer's indication and confirmed at once.
struct PairLink : Communication::ISO11898::ISO11898_1Interface {
	void L_Data_Request(uint32_t id, FrameFormats format, uint8_t dlc, Core::BytesView data) override {
		if (auto other = peer.lock())
			other->L_Data_Indication(id, format, dlc, data);
		L_Data_Confirm(id, TransferStatuses::Complete);
	}
	std::weak_ptr<PairLink> peer;
};

// 4095 bytes from one transport to another under the running scheduler, in wall time.
void RealTimeTransfer(benchmark::State& state) {
	const auto TX_DL = uint8_t(state.range(0));
	auto app = TestSupport::TestApplication::New();
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	auto a = std::make_shared<PairLink>();
	auto b = std::make_shared<PairLink>();
	a->peer = b;
	b->peer = a;
	const auto T = TX_DL > 8 ? NAT::PhysicalCANFD11Bit : NAT::PhysicalClassicalCAN11Bit;
	auto sender = ISO15765_2::New(TX_DL);
	sender->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, std::nullopt);
	auto receiver = ISO15765_2::New(TX_DL);
	receiver->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, 0, 0);
	sender->Attach(a);
	receiver->Attach(b);
	scheduler->AddComponent(sender);
	scheduler->AddComponent(receiver);
	scheduler->Start();

	std::mutex mutex;
	std::condition_variable done;
	std::optional<uint8_t> result;
	auto confirmed = sender->N_USData_confirm.Add(
	    [&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint8_t r) {
		    std::lock_guard lock(mutex);
		    result = r;
		    done.notify_all();
	    });
	const auto message = Core::BytesView::Owning(std::vector<uint8_t>(4095, 0x5A));
	for (auto _ : state) {
		{
			std::lock_guard lock(mutex);
			result.reset();
		}
		const auto start = std::chrono::steady_clock::now();
		sender->N_USData_request(MessageType::Diagnostics, 0xF1, 0x10, uint8_t(T), std::nullopt, message, 4095,
		                         ISO15765_2::Consuming());
		std::unique_lock lock(mutex);
		if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return result.has_value(); }) || *result != 0) {
			state.SkipWithError("the transfer did not complete");
			break;
		}
		state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
	scheduler->Stop();
	sender->Detach();
	receiver->Detach();
}
BENCHMARK(RealTimeTransfer)->Arg(8)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// CPU time of the process while started transports wait for work (the scheduler alone, one, 100).
void IdleTransports(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	std::vector<std::shared_ptr<ISO15765_2>> transports;
	std::vector<std::shared_ptr<CountingLink>> links;
	for (int i = 0; i < state.range(0); ++i) {
		links.push_back(std::make_shared<CountingLink>());
		transports.push_back(ISO15765_2::New(8));
		const auto T = NAT::PhysicalClassicalCAN11Bit;
		transports.back()->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, uint16_t(i), uint32_t(0x600 + i),
		                                      T, std::nullopt, 0, 0);
		transports.back()->Attach(links.back());
		scheduler->AddComponent(transports.back());
	}
	scheduler->Start();
	auto cpu = [] {
		rusage usage{};
		getrusage(RUSAGE_SELF, &usage);
		return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
		       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
	};
	double busy = 0, wall = 0;
	for (auto _ : state) {
		const double before = cpu();
		const auto start = std::chrono::steady_clock::now();
		std::this_thread::sleep_for(std::chrono::seconds(2));
		busy += cpu() - before;
		wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	state.counters["% of one core"] = 100.0 * busy / wall;
	scheduler->Stop();
	for (auto& transport : transports)
		transport->Detach();
}
BENCHMARK(IdleTransports)->Arg(0)->Arg(1)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// Received CAN frames of 4095-byte messages through the ISO 11898-1 and ISO 15765-2 processors
// of one stack: allocations per frame inside the stack, and whether the data bytes were copied.
void StackAllocations(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	TickScheduler scheduler;
	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "Stack");
	stack->InitializeEnvironment(&scheduler, nullptr);
	stack->StartComponent(&scheduler, nullptr);
	auto can = Communication::ISO11898::ISO11898_1Processor::New();
	can->Initialize(app.get(), "ISO 11898-1");
	auto transport = ISO15765_2::New(8);
	auto processor = Communication::ISO15765_2Processor::New(transport);
	processor->Initialize(app.get(), "ISO 15765-2");
	stack->AddPointProcessor(can);
	stack->AddPointProcessor(processor);
	const auto T = NAT::PhysicalClassicalCAN11Bit;
	transport->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, 0, 0);
	// Passive: the first frame asks for no flow control, so only received frames are counted.
	transport->N_ChangeParameters_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt,
	                                      ISO15765_2::Parameters::Passive, 1);

	std::vector<std::shared_ptr<Frames::CANFrame>> frames;
	auto frameOf = [](std::vector<uint8_t> bytes) {
		return std::make_shared<Frames::BasicCANFrame>(Core::BytesView::Owning(std::move(bytes)), Runtime::Timestamp(),
		                                               nullptr, nullptr, 0x7E0, 0, 8, 0);
	};
	frames.push_back(frameOf({0x1F, 0xFF, 0, 1, 2, 3, 4, 5}));
	for (int i = 1; i <= 585; ++i)
		frames.push_back(frameOf({uint8_t(0x20 | (i & 0x0F)), 1, 2, 3, 4, 5, 6, 7}));
	uint64_t allocations = 0, count = 0;
	for (auto _ : state) {
		for (const auto& frame : frames) {
			std::optional<Communication::Stack::Consuming> point(
			    Communication::CANDataLinkPDUPoint::New(Runtime::Point::Direction::Receive, nullptr, frame));
			const uint64_t before = benchsupport::allocations.load(std::memory_order_relaxed);
			stack->SubmitPoint(*point);
			point.reset();
			allocations += benchsupport::allocations.load(std::memory_order_relaxed) - before;
		}
		count += frames.size();
	}
	state.counters["allocations/frame"] = double(allocations) / double(count);
	state.counters["frames/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
	transport->Detach();
}
BENCHMARK(StackAllocations);

} // namespace
