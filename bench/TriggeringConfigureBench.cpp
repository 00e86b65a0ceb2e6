// Generating an ECU's AUTOSAR Classic configuration from its triggerings: 2,000 PDU triggerings
// of I-PDUs with 8 signals each, taken into one started ECU stack in one batch (configuration
// updates suppressed, as the ECU's triggering update does, so the ECU instance is rebuilt once,
// when the batch ends). Goal: <= 300 ms for the batch, rebuild included.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/PDUTriggering.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Communication/Stack.h"
#include "Runtime/BaseType.h"
#include "Runtime/ModelSupport.h"
#include "Runtime/Scheduler.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;

constexpr int kTriggerings = 2000;
constexpr int kSignals = 8;

// The topology of one ECU: triggerings of I-PDUs whose signals share one 8-bit base type.
struct Topology {
	Topology() {
		rt::BaseType baseConfig;
		baseConfig.set_encoding(rt::BaseType::UNSIGNED_INTEGER);
		baseConfig.set_bitlength(8);
		base = Keep(Runtime::BaseType::New(baseConfig), "Byte");
		for (int t = 0; t < kTriggerings; ++t) {
			const std::string name = "P" + std::to_string(t);
			cm::ISignalIPDU pduConfig;
			pduConfig.mutable_ipdu()->mutable_pdu()->set_length(kSignals);
			for (int s = 0; s < kSignals; ++s) {
				cm::ISignal signalConfig;
				signalConfig.set_bitlength(8);
				signalConfig.mutable_definition()->mutable_basetype()->set_ref(base->URITo(false));
				auto signal = Keep(Communication::ISignal::New(signalConfig), name + "S" + std::to_string(s));
				cm::ISignalToIPDUMapping mappingConfig;
				mappingConfig.mutable_isignal()->set_ref(signal->URITo(false));
				mappingConfig.set_startposition(8 * s);
				mappingConfig.set_byteorder(rt::MSB_LAST);
				auto mapping = Keep(Communication::ISignalToIPDUMapping::New(mappingConfig), name + "M" + std::to_string(s));
				pduConfig.add_mappings()->set_ref(mapping->URITo(false));
			}
			auto pdu = Keep(Communication::ISignalIPDU::New(pduConfig), name);
			cm::PDUTriggering triggeringConfig;
			triggeringConfig.mutable_pdu()->set_ref(pdu->URITo(false));
			triggerings.push_back(Keep(Communication::PDUTriggering::New(triggeringConfig), name + "T"));
			cm::IPDUPort portConfig;
			portConfig.mutable_connectorportbase()->set_direction(t % 2 ? cm::DIRECTION_OUT : cm::DIRECTION_IN);
			ports.push_back(Keep(Communication::IPDUPort::New(portConfig), name + "Port"));
		}
	}

	template <typename T>
	std::shared_ptr<T> Keep(std::shared_ptr<T> object, const std::string& id) {
		ModelSupport::Init(object, *app, id);
		objects.push_back(object);
		return object;
	}

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
	std::shared_ptr<Runtime::BaseType> base;
	std::vector<std::shared_ptr<Core::Object>> objects;
	std::vector<std::shared_ptr<Communication::Triggering>> triggerings;
	std::vector<std::shared_ptr<Communication::ConnectorPort>> ports;
};

void BM_ConfigureTwoThousandPDUTriggerings(benchmark::State& state) {
	Topology topology;
	for (auto _ : state) {
		state.PauseTiming();
		auto scheduler = Runtime::Scheduler::New();
		scheduler->Initialize(topology.app.get(), "Scheduler");
		auto stack = Communication::Stack::New();
		stack->Initialize(topology.app.get(), "Stack");
		stack->StartComponent(scheduler.get(), nullptr);
		state.ResumeTiming();

		stack->SuppressConfigurationUpdates();
		for (int t = 0; t < kTriggerings; ++t)
			topology.triggerings[t]->ConfigureStack(stack, topology.ports[t], {});
		stack->UnsuppressConfigurationUpdates();

		state.PauseTiming();
		auto config = std::dynamic_pointer_cast<Communication::Processors::AUTOSARClassicProcessor>(
		                  stack->GetPointProcessorByID("AUTOSAR Classic Processor"))
		                  ->ECUInstance()
		                  ->GetECUConfiguration();
		{
			auto lock = config->LockConfigurationRead();
			if (config->Configuration().com().comconfig().comsignal_size() != kTriggerings * kSignals)
				state.SkipWithError("not every signal was configured");
		}
		stack->StopComponent();
		stack->SuppressConfigurationUpdates();
		for (int t = 0; t < kTriggerings; ++t)
			topology.triggerings[t]->UnconfigureStack(stack, topology.ports[t], {});
		stack->ShutdownEnvironment();
		scheduler->Stop();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_ConfigureTwoThousandPDUTriggerings)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
