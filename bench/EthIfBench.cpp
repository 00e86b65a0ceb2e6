// The Ethernet interface's frame path with native driver fakes, the ECU mutex held by the caller
// as a driver's or upper layer's call holds it: a buffer request and a transmission through a
// controller with a VLAN id, and a reception handed to an upper layer by frame type (native,
// and a Python function registered as the upper layer, called on the interpreter's thread and on
// a native driver thread). Reports frames per second and the native allocations per frame.

#include "PythonInterpreter.h"

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/EthIf/EthIf.h"
#include "AUTOSAR/Classic/EthIfLinkScope.h"
#include "AUTOSAR/Classic/EthLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "AllocationCounting.h"

namespace py = pybind11;

using benchsupport::allocations;

namespace {

// Counts the allocations made while the benchmark's loop runs.
struct Allocations {
	benchmark::State& state;
	uint64_t start = allocations.load();
	~Allocations() {
		state.counters["allocations_per_frame"] =
		    benchmark::Counter(static_cast<double>(allocations.load() - start) / static_cast<double>(state.iterations()));
	}
};

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

using UpperLayer = Core::Function<void(uint8_t, uint16_t, uint8_t, const uint8_t*, const uint8_t*, uint16_t)>;

// One EthIf controller with VLAN id 5 on Eth instance 0, IPv4 frames owned by "TcpIp".
struct Stack {
	Stack() {
		pb::ECUConfiguration message;
		message.add_eth()->mutable_ethconfigset()->add_ethctrlconfig()->set_ethctrlidx(0);
		auto& set = *message.mutable_ethif()->mutable_ethifconfigset();
		auto* phys = set.add_ethifphyscontroller();
		phys->set_ethifethctrlref("#/Eth/0/EthConfigSet/EthCtrlConfig/0");
		auto* controller = set.add_ethifcontroller();
		controller->set_ethifphyscontrollerref("#/EthIf/EthIfConfigSet/EthIfPhysController/0");
		controller->set_ethifvlanid(5);
		auto* owner = set.add_ethifframeownerconfig();
		owner->set_ethifframetype(0x0800);
		owner->set_ethifowner(0);
		set.add_ethifrxindicationconfig()->set_ethifrxindicationfunction("TcpIp");
		config = ECUConfiguration::New(message);
		module = EthIf::New(config);
		LinkScope::Guard guard(*scope);
		module->PreCompile(scope);
		auto& eth = scope->EthInstance(0);
		eth.GetControllerMode = [](uint8_t, Eth_ModeType* mode) -> uint8_t {
			*mode = ETH_MODE_ACTIVE;
			return E_OK;
		};
		eth.ProvideTxBuffer = [this](uint8_t, uint8_t, uint32_t* index, uint8_t** buffer,
		                             uint16_t*) -> BufReq_ReturnType {
			*index = 0;
			*buffer = arena.data();
			return BUFREQ_OK;
		};
		eth.Transmit = [](uint8_t, uint32_t, uint16_t type, uint8_t, uint16_t length, const uint8_t*) -> uint8_t {
			benchmark::DoNotOptimize(type + length);
			return E_OK;
		};
		table = &scope->Ensure<EthIfLinkScope>();
		table->Init(nullptr);
	}

	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<EthIf> module;
	EthIfLinkScope* table = nullptr;
	std::array<uint8_t, 1522> arena{};
	std::array<uint32_t, 16> frame{};
	std::array<uint8_t, 6> address{2, 0, 0, 0, 0, 1};
};

void ProvideAndTransmit(benchmark::State& state) {
	Stack stack;
	LinkScope::Guard guard(*stack.scope);
	auto& table = *stack.table;
	Allocations counted{state};
	for (auto _ : state) {
		uint32_t index = 0;
		uint8_t* buffer = nullptr;
		uint16_t length = 60;
		table.ProvideTxBuffer(0, 0x0800, 3, &index, &buffer, &length);
		buffer[0] = 0x45;
		benchmark::DoNotOptimize(table.Transmit(0, index, 0x0800, 0, 60, stack.address.data()));
	}
	state.SetItemsProcessed(state.iterations());
}

void ReceiveNative(benchmark::State& state) {
	Stack stack;
	LinkScope::Guard guard(*stack.scope);
	auto& table = *stack.table;
	*table.User_RxIndication["TcpIp"] = [](uint8_t, uint16_t, uint8_t, const uint8_t*, const uint8_t* data,
	                                       uint16_t) { benchmark::DoNotOptimize(data); };
	Allocations counted{state};
	for (auto _ : state)
		table.RxIndication(0, 0x0800, 0, stack.address.data(), stack.frame.data(), 60);
	state.SetItemsProcessed(state.iterations());
}

// Registers a Python function as the upper layer; returns the stack.
Stack& PythonStack() {
	BenchSupport::Interpreter();
	static auto* stack = [] {
		auto* made = new Stack;
		py::gil_scoped_acquire held;
		py::object upper = py::eval("lambda ctrl, type, broadcast, source, data, length: None");
		*made->table->User_RxIndication["TcpIp"] = upper.cast<UpperLayer>();
		return made;
	}();
	return *stack;
}

void PerCall(benchmark::State& state, int batch) {
	state.counters["per_call"] =
	    benchmark::Counter(batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// On the thread the interpreter was started on (it keeps its Python thread state).
void ReceivePythonOnInterpreterThread(benchmark::State& state) {
	auto& stack = PythonStack();
	LinkScope::Guard guard(*stack.scope);
	for (auto _ : state)
		stack.table->RxIndication(0, 0x0800, 0, stack.address.data(), stack.frame.data(), 60);
	PerCall(state, 1);
}

// On a native driver thread that holds no interpreter lock.
void ReceivePythonOnDriverThread(benchmark::State& state) {
	auto& stack = PythonStack();
	constexpr int batch = 1000;
	for (auto _ : state) {
		double seconds = 0;
		std::thread([&] {
			LinkScope::Guard guard(*stack.scope);
			auto start = std::chrono::steady_clock::now();
			for (int i = 0; i < batch; ++i)
				stack.table->RxIndication(0, 0x0800, 0, stack.address.data(), stack.frame.data(), 60);
			seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		}).join();
		state.SetIterationTime(seconds);
	}
	PerCall(state, batch);
}

} // namespace

BENCHMARK(ProvideAndTransmit);
BENCHMARK(ReceiveNative);
BENCHMARK(ReceivePythonOnInterpreterThread);
BENCHMARK(ReceivePythonOnDriverThread)->UseManualTime();
