// ISO 15765-2 figures: reassembly of 4095-byte messages (a first frame and 585 consecutive
// frames each) in frames per second, and segmentation in CPU time per frame handed to a data
// link that only counts.
#include "Communication/ISO15765Clock.h"

#include <benchmark/benchmark.h>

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

} // namespace
