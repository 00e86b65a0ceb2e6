// Calls through the call tables of a virtual ECU: a native function in a slot against the same
// function in a plain std::function, with and without the ECU mutex taken by an outside caller,
// and a cached PDU-id translation, which must allocate nothing.

#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

std::atomic<long> allocations{0};

using AUTOSAR::Classic::PduInfoType;

uint8_t Transmit(uint32_t id, const PduInfoType* info) {
	return static_cast<uint8_t>(id + (info ? info->SduLength : 0));
}

void StdFunctionCall(benchmark::State& state) {
	std::function<uint8_t(uint32_t, const PduInfoType*)> function = [](uint32_t id, const PduInfoType* info) {
		return Transmit(id, info);
	};
	PduInfoType info;
	uint32_t id = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(function(++id, &info));
}
BENCHMARK(StdFunctionCall);

void SlotCall(benchmark::State& state) {
	auto scope = AUTOSAR::Classic::LinkScope::New();
	auto& canIf = scope->Ensure<AUTOSAR::Classic::CanIfLinkScope>();
	canIf.Transmit = [](uint32_t id, const PduInfoType* info) { return Transmit(id, info); };
	PduInfoType info;
	uint32_t id = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(canIf.Transmit(++id, &info));
}
BENCHMARK(SlotCall);

// An outside caller (a reception, a main function) takes the ECU mutex around its call.
void SlotCallUnderGuard(benchmark::State& state) {
	auto scope = AUTOSAR::Classic::LinkScope::New();
	auto& canIf = scope->Ensure<AUTOSAR::Classic::CanIfLinkScope>();
	canIf.Transmit = [](uint32_t id, const PduInfoType* info) { return Transmit(id, info); };
	PduInfoType info;
	uint32_t id = 0;
	for (auto _ : state) {
		AUTOSAR::Classic::LinkScope::Guard guard(*scope);
		benchmark::DoNotOptimize(canIf.Transmit(++id, &info));
	}
}
BENCHMARK(SlotCallUnderGuard);

void CachedTranslatePduId(benchmark::State& state) {
	auto scope = AUTOSAR::Classic::LinkScope::New();
	for (int i = 0; i < 500; ++i)
		scope->RegisterPduId("PduR", "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i), i);
	const std::string_view reference = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/250";
	benchmark::DoNotOptimize(scope->TranslatePduId("PduR", reference));
	const long before = allocations.load();
	for (auto _ : state)
		benchmark::DoNotOptimize(scope->TranslatePduId("PduR", reference));
	state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(CachedTranslatePduId);

} // namespace

// Counts every allocation of the program. The replacements pair malloc with free, which GCC cannot
// see through once they are inlined into the benchmark registrations.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
	allocations.fetch_add(1, std::memory_order_relaxed);
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
	std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
	std::free(p);
}
