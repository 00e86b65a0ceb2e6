// COM hot paths: bit-field packing, reception of an 8-signal I-PDU, the transmission main
// function over many idle I-PDUs, and deferred reception.

#include "AUTOSAR/Classic/Com/ComImpl.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PackSignal.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

void BM_PackSignal(benchmark::State& state) {
	const int width = static_cast<int>(state.range(0));
	uint8_t data[16] = {};
	uint64_t raw = 0x123456789ABCDEFull;
	int bigEndian = static_cast<int>(state.range(1));
	for (auto _ : state) {
		PackSignal(width, bigEndian, 3, data, raw++);
		benchmark::DoNotOptimize(data);
	}
}
BENCHMARK(BM_PackSignal)->Args({12, 0})->Args({32, 1})->Args({40, 0})->Args({64, 1});

void BM_UnpackSignal(benchmark::State& state) {
	const int width = static_cast<int>(state.range(0));
	uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	int bigEndian = static_cast<int>(state.range(1));
	for (auto _ : state) {
		benchmark::DoNotOptimize(UnpackSignalRaw(width, bigEndian, 3, data));
		data[0]++;
	}
}
BENCHMARK(BM_UnpackSignal)->Args({12, 0})->Args({32, 1})->Args({40, 0})->Args({64, 1});

struct Ecu {
	explicit Ecu(int pdus, int signalsPerPdu, bool send, bool deferred) {
		pb::ECUConfiguration message;
		auto* config = message.mutable_com()->mutable_comconfig();
		auto* collection = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
		for (int p = 0; p < pdus; ++p) {
			const std::string ref = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(p);
			collection->add_pdu()->set_pdulength(8);
			auto* pdu = config->add_comipdu();
			pdu->set_comipduhandleid(p);
			pdu->set_compduidref(ref);
			pdu->set_comipdudirection(send ? pb::ComIPduType::ComIPduDirection_SEND : pb::ComIPduType::ComIPduDirection_RECEIVE);
			pdu->set_comipdusignalprocessing(deferred ? pb::ComIPduType::ComIPduSignalProcessing_DEFERRED
			                                          : pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
			if (send) {
				auto* m = pdu->mutable_comtxipdu()->mutable_comtxmodetrue()->mutable_comtxmode();
				m->set_comtxmodemode(pb::ComTxModeType::ComTxModeMode_PERIODIC);
				m->set_comtxmodetimeperiod(1000);
				m->set_comtxmodetimeoffset(1000);
			}
			for (int s = 0; s < signalsPerPdu; ++s) {
				auto* signal = config->add_comsignal();
				signal->set_comhandleid(p * signalsPerPdu + s + 1);
				signal->set_comsignaltype(pb::ComSignalType_UINT8);
				signal->set_comsignalendianness(s % 2 ? pb::ComSignalEndianness_BIG_ENDIAN
				                                      : pb::ComSignalEndianness_LITTLE_ENDIAN);
				signal->set_combitposition(s * 8 + (s % 2 ? 7 : 0));
				signal->set_combitsize(8);
				pdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(config->comsignal_size() - 1));
			}
		}
		auto& os = scope->Ensure<OsLinkScope>();
		os.GetCounterValue = [](uint32_t, TickType* t) -> StatusType {
			t->Tick = 0;
			return 0;
		};
		os.OS_TICKS2NS_TimeSinceBootCounter = [](int64_t t) { return t; };
		scope->Ensure<PduRLinkScope>().ComTransmit = [](uint16_t, const PduInfoType*) -> uint8_t { return E_OK; };
		module = Com::New(ECUConfiguration::New(message));
		module->PreCompile(scope);
		module->Link(scope);
		com = &scope->Ensure<ComLinkScope>();
		com->Init(nullptr);
	}
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<Com> module;
	ComLinkScope* com;
};

void BM_RxImmediate8Signals(benchmark::State& state) {
	Ecu ecu(1, 8, false, false);
	std::size_t count = 0;
	Core::CallbackHandle handler;
	if (state.range(0))
		handler = ecu.com->SignalReceived.Add(
		    [&](uint16_t, const void*, uint16_t, bool, uint16_t, PduInfoType*) { ++count; });
	uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	PduInfoType info;
	info.SduDataPtr = bytes;
	info.SduLength = 8;
	for (auto _ : state) {
		ecu.com->RxIndication(0, &info);
		bytes[0]++;
	}
	benchmark::DoNotOptimize(count);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RxImmediate8Signals)->Arg(0)->Arg(1);

void BM_MainFunctionTx2000Idle(benchmark::State& state) {
	Ecu ecu(2000, 1, true, false);
	for (auto _ : state)
		ecu.com->MainFunctionTx();
}
BENCHMARK(BM_MainFunctionTx2000Idle);

void BM_Deferred10000ThenMainFunctionRx(benchmark::State& state) {
	Ecu ecu(16, 8, false, true);
	uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	PduInfoType info;
	info.SduDataPtr = bytes;
	info.SduLength = 8;
	for (auto _ : state) {
		for (int i = 0; i < 10'000; ++i)
			ecu.com->RxIndication(static_cast<uint16_t>(i % 16), &info);
		ecu.com->MainFunctionRx();
	}
}
BENCHMARK(BM_Deferred10000ThenMainFunctionRx)->Unit(benchmark::kMillisecond);

} // namespace
