// The FlexRay driver's reception path: frames over 64 slots, two receive L-PDUs per slot (base
// cycles 0 and 1, repetition 2, so each frame feeds one of them), delivered with
// VXO_RxIndication to a native no-op OnRxLPdu handler, then read with Fr_ReceiveRxLPdu and taken
// with VXO_GetReceivedRxLPduInfo, with the ECU mutex held by the caller as the processor holds
// it. Reports frames per second; the payload is shared with the queued copies, never copied.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/Fr/Fr.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/FrConfig.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using namespace AUTOSAR::Classic;

void ReceiveFrames(benchmark::State& state) {
	frtest::FrConfig cfg;
	cfg.Driver();
	for (uint16_t slot = 1; slot <= 64; ++slot) {
		cfg.AddSimpleLPdu(2u * slot, {.slot = slot, .base = 0, .repetition = 2}, false);
		cfg.AddSimpleLPdu(2u * slot + 1, {.slot = slot, .base = 1, .repetition = 2}, false);
	}
	auto config = ECUConfiguration::New(cfg.message);
	auto scope = LinkScope::New();
	LinkScope::Guard guard(*scope);
	auto driver = BSWFactories::Fr().create(config, 0);
	driver->Link(scope);
	auto& table = scope->FrInstance(0);
	table.Init(nullptr);
	auto handle = table.OnRxLPdu.Add([](uint8_t, uint16_t lpdu, PduInfoType*) { benchmark::DoNotOptimize(lpdu); });

	auto owner = std::make_shared<std::array<uint8_t, 32>>();
	PduInfoType frame;
	frame.SduDataPtr = owner->data();
	frame.SduLength = 32;
	frame.Owner = owner;
	std::array<uint8_t, 254> buffer;
	PduInfoType taken;
	uint64_t n = 0;
	for (auto _ : state) {
		const uint16_t slot = static_cast<uint16_t>(n % 64 + 1);
		const uint8_t cycle = static_cast<uint8_t>((n / 64) % 64);
		const uint16_t lpdu = static_cast<uint16_t>(2 * slot + (cycle & 1));
		table.VXO_RxIndication(0, &frame, slot, cycle, 1);
		Fr_RxLPduStatusType status;
		uint8_t length = static_cast<uint8_t>(buffer.size());
		table.ReceiveRxLPdu(0, lpdu, buffer.data(), &status, &length, nullptr);
		table.VXO_GetReceivedRxLPduInfo(0, lpdu, &taken);
		++n;
	}
	if (owner.use_count() > 3)
		state.SkipWithError("frames left queued");
	state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ReceiveFrames)->Iterations(1000000);

} // namespace
