// Walks over many data types paired by one large mapping set: the first walk finds every
// type's implementation type through the mappings, later walks use what was found, and types
// that no mapping names are not searched again while nothing changes.

#include "Core/ObjectModelSupport.h"
#include "Runtime/ApplicationPrimitiveDataType.h"
#include "Runtime/DataTypeMappingSet.h"
#include "Runtime/ImplementationDataType.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace rpc = morvadelle::tarqo::rpc::Runtime;

struct Model {
	explicit Model(int count) {
		rpc::DataTypeMappingSet maps;
		for (int i = 0; i < count; ++i) {
			const std::string name = std::to_string(i);
			auto primitive = Runtime::ApplicationPrimitiveDataType::New({});
			primitive->Initialize(app.get(), "App" + name);
			application.push_back(primitive);
			auto implementation = Runtime::ImplementationDataType::New({});
			implementation->Initialize(app.get(), "Impl" + name);
			implementations.push_back(implementation);
			auto* map = maps.add_datatypemaps();
			map->mutable_applicationdatatyperef()->set_ref("App" + name);
			map->mutable_implementationdatatyperef()->set_ref("Impl" + name);
			auto unmappedType = Runtime::ApplicationPrimitiveDataType::New({});
			unmappedType->Initialize(app.get(), "Unmapped" + name);
			unmapped.push_back(unmappedType);
		}
		set = Runtime::DataTypeMappingSet::New(maps);
		set->Initialize(app.get(), "Mappings");
	}
	static void Walk(const std::vector<std::shared_ptr<Runtime::ApplicationPrimitiveDataType>>& types) {
		for (const auto& type : types)
			benchmark::DoNotOptimize(static_cast<const Runtime::ImplementableDataType&>(*type).ImplementationDataType());
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::vector<std::shared_ptr<Runtime::ApplicationPrimitiveDataType>> application, unmapped;
	std::vector<std::shared_ptr<Runtime::ImplementationDataType>> implementations;
	std::shared_ptr<Runtime::DataTypeMappingSet> set;
};

void FirstWalk(benchmark::State& state) {
	for (auto _ : state) {
		Model model(static_cast<int>(state.range(0)));
		const auto start = std::chrono::steady_clock::now();
		Model::Walk(model.application);
		Model::Walk(model.unmapped);
		state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
	state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(FirstWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void LaterWalk(benchmark::State& state) {
	Model model(static_cast<int>(state.range(0)));
	Model::Walk(model.application);
	Model::Walk(model.unmapped);
	for (auto _ : state) {
		Model::Walk(model.application);
		Model::Walk(model.unmapped);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(LaterWalk)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
