// Conversions through one compu method: a linear scale (the common signal decode) on one
// thread and on many threads sharing the method, and a text table.

#include "Core/ObjectModelSupport.h"
#include "Runtime/CompuMethod.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Config = morvadelle::tarqo::rpc::Runtime::CompuMethod;

std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();

std::shared_ptr<Runtime::CompuMethod> Linear() {
	Config config;
	auto* scale = config.add_internaltophysical();
	scale->mutable_limits()->mutable_lowerlimit()->set_value("0");
	scale->mutable_limits()->mutable_upperlimit()->set_value("65535");
	scale->mutable_rational()->add_numerator(-40);
	scale->mutable_rational()->add_numerator(0.5);
	scale->mutable_rational()->set_denominator(1);
	auto cm = Runtime::CompuMethod::New(config);
	cm->Initialize(app.get(), "Linear");
	return cm;
}

std::shared_ptr<Runtime::CompuMethod> TextTable(int entries) {
	Config config;
	for (int i = 0; i < entries; ++i) {
		auto* scale = config.add_internaltophysical();
		scale->mutable_limits()->mutable_lowerlimit()->set_value(std::to_string(i));
		scale->mutable_limits()->mutable_upperlimit()->set_value(std::to_string(i));
		scale->mutable_constant()->set_text("state " + std::to_string(i));
	}
	auto cm = Runtime::CompuMethod::New(config);
	cm->Initialize(app.get(), "Table");
	return cm;
}

const std::shared_ptr<Runtime::CompuMethod> linear = Linear();
const std::shared_ptr<Runtime::CompuMethod> table = TextTable(256);

void LinearInternalToPhysical(benchmark::State& state) {
	Runtime::CompuMethod::PhysicalValue physical{std::string()};
	int64_t raw = state.thread_index();
	for (auto _ : state) {
		linear->TryInternalToPhysical(Core::Numeric(raw), physical);
		benchmark::DoNotOptimize(physical);
		raw = (raw + 1) & 0xffff;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LinearInternalToPhysical)->ThreadRange(1, 16)->UseRealTime();

void LinearPhysicalToInternal(benchmark::State& state) {
	double physical = 10.5;
	for (auto _ : state) {
		auto raw = linear->PhysicalToInternal(Core::Numeric(physical));
		benchmark::DoNotOptimize(raw);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LinearPhysicalToInternal);

void TextTableInternalToPhysical(benchmark::State& state) {
	Runtime::CompuMethod::PhysicalValue physical{std::string()};
	int64_t raw = 0;
	for (auto _ : state) {
		table->TryInternalToPhysical(Core::Numeric(raw), physical);
		benchmark::DoNotOptimize(physical);
		raw = (raw + 1) & 0xff;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextTableInternalToPhysical);

void TextTablePhysicalToInternal(benchmark::State& state) {
	const Runtime::CompuMethod::PhysicalValue text{std::string("state 200")};
	for (auto _ : state) {
		auto raw = table->PhysicalToInternal(text);
		benchmark::DoNotOptimize(raw);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextTablePhysicalToInternal);

} // namespace
