// The dissector processor as the Ethernet controller's chain configures it: Ethernet/IPv4/UDP
// frames dissected through the built-in descriptions behind a native filter, with the reads the
// IP followers make, and a point the filter rejects.

#include "Communication/Processors/DissectorProcessorSupport.h"

#include <benchmark/benchmark.h>

using namespace processortest;

namespace {

std::vector<uint8_t> EthernetUdpFrame(size_t payload) {
	std::vector<uint8_t> frame{0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x00};
	uint16_t total = static_cast<uint16_t>(28 + payload);
	std::vector<uint8_t> ip{0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 1, 0, 0, 64, 17, 0, 0, 192, 168, 0, 1, 10, 0, 0, 2};
	frame.insert(frame.end(), ip.begin(), ip.end());
	uint16_t udp = static_cast<uint16_t>(8 + payload);
	std::vector<uint8_t> header{0x04, 0xD2, 0x77, 0x1A, uint8_t(udp >> 8), uint8_t(udp), 0, 0};
	frame.insert(frame.end(), header.begin(), header.end());
	frame.resize(frame.size() + payload, 0x5A);
	return frame;
}

struct Setup {
	std::shared_ptr<Core::Application> app;
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<DissectorProcessorImpl> processor;

	explicit Setup(DissectorProcessor::Filter filter) {
		UseStagedBuiltins();
		app = NewApplication();
		processor = MakeProcessor(*app, EthernetConfig());
		processor->AcceptanceFilter(std::move(filter));
		processor->InitializeEnvironment(scheduler.get(), nullptr);
	}
};

// The chain's filter: received data-link points only.
bool EthernetFilter(const std::shared_ptr<Runtime::Point>& point) {
	return point->PointDirection() == Runtime::Point::Direction::Receive &&
	       point->Level().primary == Runtime::PointLevel::Primary::DataLinkPDU;
}

void BM_EthernetIpv4UdpFrame(benchmark::State& state) {
	Core::Logger::Instance().FilterLevel(Core::Logger::Level::Error);
	Setup setup(EthernetFilter);
	auto frame = dissectortest::PlainFrame(Frames::FrameType::Ethernet, EthernetUdpFrame(size_t(state.range(0))));
	for (auto _ : state) {
		auto point = Communication::DataLinkPDUPoint::NewFromFrame(nullptr, frame, Runtime::Point::Direction::Receive);
		if (!setup.processor->SubmitPoint(point)) {
			state.SkipWithError("not dissected");
			break;
		}
		benchmark::DoNotOptimize(point);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EthernetIpv4UdpFrame)->Arg(16)->Arg(1472);

// With the reads the IPv4 and UDP followers make of each dissected point.
void BM_EthernetIpv4UdpFrameWithReads(benchmark::State& state) {
	Core::Logger::Instance().FilterLevel(Core::Logger::Level::Error);
	Setup setup(EthernetFilter);
	auto frame = dissectortest::PlainFrame(Frames::FrameType::Ethernet, EthernetUdpFrame(16));
	std::vector<Core::Tag> tags;
	for (const char* tag : {"eth.type", "ip.proto", "ip.src", "ip.dst", "ip.srcport", "ip.dstport"})
		tags.emplace_back(tag);
	for (auto _ : state) {
		auto point = Communication::DataLinkPDUPoint::NewFromFrame(nullptr, frame, Runtime::Point::Direction::Receive);
		setup.processor->SubmitPoint(point);
		for (const auto& tag : tags)
			benchmark::DoNotOptimize(point->GetAttribute(tag));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EthernetIpv4UdpFrameWithReads);

// A point the filter rejects: one filter call, nothing else.
void BM_RejectedPoint(benchmark::State& state) {
	Setup setup([](const std::shared_ptr<Runtime::Point>&) { return false; });
	auto point = Communication::DataLinkPDUPoint::NewFromFrame(
	    nullptr, dissectortest::PlainFrame(Frames::FrameType::Ethernet, EthernetUdpFrame(16)), Runtime::Point::Direction::Receive);
	for (auto _ : state)
		benchmark::DoNotOptimize(setup.processor->SubmitPoint(point));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RejectedPoint);

} // namespace
