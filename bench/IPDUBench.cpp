// Signal packing of an I-PDU with signals (8 one-byte elements through the whole model chain)
// and the making of multiplexed I-PDU points.

#include "Communication/ContainerIPDU.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"

#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/ModelSupport.h"
#include "Runtime/SystemMapping.h"
#include "Runtime/VariableDataPrototype.h"
#include "support/TestDataType.h"

#include <benchmark/benchmark.h>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;
using ModelSupport::Init;

struct Model {
	Model() {
		rt::BaseType base;
		base.set_bitlength(8);
		Keep(Init(Runtime::BaseType::New(base), *app, "Byte"));
		rt::ImplementationDataType implementation;
		implementation.mutable_properties()->mutable_basetyperef()->set_ref("Byte");
		auto byte = Init(Runtime::ImplementationDataType::New(implementation), *app, "ByteType");
		Keep(byte);
		auto compu = Init(Runtime::CompuMethod::New({}), *app, "Identity");
		Keep(compu);
		std::vector<std::shared_ptr<Runtime::ImplementableDataType>> leaves;
		for (int i = 0; i < 8; ++i)
			leaves.push_back(TestSupport::TestDataType::Leaf(byte, compu));
		Keep(Init(TestSupport::TestDataType::Of(leaves), *app, "Record"));
		rt::VariableDataPrototype prototype;
		prototype.mutable_typetref()->set_ref("Record");
		Keep(Init(Runtime::VariableDataPrototype::New(prototype), *app, "Element"));
		cm::ISignal signal;
		signal.mutable_systemsignal()->set_ref("/Sys");
		Keep(Init(Communication::ISignal::New(signal), *app, "Sig"));
		rt::SystemMapping system;
		auto* entry = system.add_datamappings()->mutable_senderreceivertosignalmapping();
		entry->mutable_systemsignal()->set_ref("/Sys");
		entry->mutable_dataelement()->mutable_targetdataprototype()->set_ref("Element");
		Keep(Init(Runtime::SystemMapping::New(system), *app, "SM"));
		cm::ISignalToIPDUMapping mapping;
		mapping.mutable_isignal()->set_ref("Sig");
		Keep(Init(Communication::ISignalToIPDUMapping::New(mapping), *app, "M"));
		cm::ISignalIPDU config;
		config.mutable_ipdu()->mutable_pdu()->set_length(8);
		config.mutable_timing()->mutable_transmissionmode()->add_conditions()->set_mappingref("M");
		pdu = Init(Communication::ISignalIPDU::New(config), *app, "P");
		cm::MultiplexedIPDU mux;
		mux.set_selectorfieldbyteorder(rt::MSB_FIRST);
		mux.set_selectorfieldstartposition(7);
		mux.set_selectorfieldbitlength(16);
		multiplexed = Init(Communication::MultiplexedIPDU::New(mux), *app, "Mux");
	}
	void Keep(std::shared_ptr<Core::ResolverObject> object) { kept.push_back(std::move(object)); }

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
	std::vector<std::shared_ptr<Core::ResolverObject>> kept;
	std::shared_ptr<Communication::ISignalIPDU> pdu;
	std::shared_ptr<Communication::MultiplexedIPDU> multiplexed;
};

Model& TheModel() {
	static Model model;
	return model;
}

void BM_Encode8(benchmark::State& state) {
	auto& model = TheModel();
	Communication::SignalPacking::PhysicalValues values;
	for (int i = 0; i < 8; ++i)
		values.emplace_back(Core::Numeric(int64_t{i}));
	if (!model.pdu->Encode(values))
		state.SkipWithError("Encode failed");
	for (auto _ : state)
		benchmark::DoNotOptimize(model.pdu->Encode(values));
}
BENCHMARK(BM_Encode8);

void BM_Decode8(benchmark::State& state) {
	auto& model = TheModel();
	std::vector<uint8_t> payload{1, 2, 3, 4, 5, 6, 7, 8};
	if (!model.pdu->Decode(payload))
		state.SkipWithError("Decode failed");
	for (auto _ : state)
		benchmark::DoNotOptimize(model.pdu->Decode(payload));
}
BENCHMARK(BM_Decode8);

void BM_MultiplexedNewPoint(benchmark::State& state) {
	auto& model = TheModel();
	auto data = Core::BytesView::Copy("\x12\x34\x56\x78", 4);
	for (auto _ : state)
		benchmark::DoNotOptimize(model.multiplexed->NewPoint(Runtime::Point::Direction::Receive, {}, data));
}
BENCHMARK(BM_MultiplexedNewPoint);

} // namespace
