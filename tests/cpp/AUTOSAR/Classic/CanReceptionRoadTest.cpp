// The road from a received CAN frame to decoded signals in a running ECU instance: the CAN
// interface's reception, the PDU router and COM, built from one configuration.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/CddLinkScope.h"
#include "AUTOSAR/Classic/CanTp/CanTp.h"
#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "EcucPdu.h"
#include "Runtime/SchedulerSupport.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <random>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
using Bytes = std::vector<uint8_t>;
using TestSupport::Pdu;
using namespace std::chrono_literals;

struct Signal {
	uint16_t id;
	Bytes value;
	bool operator==(const Signal&) const = default;
};

// One CAN driver under CanIf controller 0 (TABLE filtering). EcuC Pdu 0 is received as the
// standard id 0x123 and Pdu 1 as the extended id 0x18FF00F1; each is routed by PduR to the COM
// I-PDU of the same Pdu, which carries a UINT16 little-endian signal at bit 0 (handles 5 and 7)
// and a 12-bit SINT16 big-endian signal at bit 23 (handles 6 and 8).
pb::ECUConfiguration RoadConfiguration(pb::ComIPduType::ComIPduSignalProcessingEnumType processing) {
	pb::ECUConfiguration message;
	auto* can = message.add_can();
	can->mutable_cangeneral();
	can->mutable_canconfigset()->add_cancontroller();
	auto& canIf = *message.mutable_canif();
	canIf.mutable_canifprivatecfg()->set_canifprivatesoftwarefiltertype(pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_TABLE);
	auto* driver = canIf.add_canifctrldrvcfg();
	driver->set_canifctrldrvnameref("#/Can/0/CanGeneral");
	auto* controller = driver->add_canifctrlcfg();
	controller->set_canifctrlcanctrlref("#/Can/0/CanConfigSet/CanController/0");
	auto& init = *canIf.mutable_canifinitcfg();
	init.add_canifinithohcfg()->add_canifhrhcfg()->set_canifhrhcanctrlidref("#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");

	auto* pdus = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	auto* com = message.mutable_com()->mutable_comconfig();
	auto* paths = message.mutable_pdur()->mutable_pdurroutingpaths();
	const uint32_t canIds[] = {0x123, 0x18FF00F1};
	for (int n = 0; n < 2; ++n) {
		pdus->add_pdu()->set_pdulength(8);
		auto* rx = init.add_canifrxpducfg();
		rx->set_canifrxpduid(n);
		rx->set_canifrxpducanid(canIds[n]);
		rx->set_canifrxpducanidmask(0xFFFFFFFF);
		rx->set_canifrxpducanidtype(n == 0 ? pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN
		                                   : pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_EXTENDED_CAN);
		rx->set_canifrxpdudatalength(8);
		rx->set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
		rx->set_canifrxpduref(Pdu(n));
		rx->set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);

		auto* src = paths->add_pdursrcpdu();
		src->set_pdursourcepduhandleid(9 + n);
		src->set_pdursrcpduref(Pdu(n));
		paths->add_pdurdestpdu()->set_pdurdestpduref(Pdu(n));
		auto* path = paths->add_pdurroutingpath();
		path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/" + std::to_string(n));
		path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/" + std::to_string(n));

		auto* ipdu = com->add_comipdu();
		ipdu->set_comipduhandleid(3 + n);
		ipdu->set_compduidref(Pdu(n));
		ipdu->set_comipdudirection(pb::ComIPduType::ComIPduDirection_RECEIVE);
		ipdu->set_comipdusignalprocessing(processing);
		for (bool bigEndian : {false, true}) {
			auto* s = com->add_comsignal();
			s->set_comhandleid(5 + 2 * n + bigEndian);
			s->set_comsignaltype(bigEndian ? pb::ComSignalType_SINT16 : pb::ComSignalType_UINT16);
			s->set_comsignalendianness(bigEndian ? pb::ComSignalEndianness_BIG_ENDIAN
			                                     : pb::ComSignalEndianness_LITTLE_ENDIAN);
			s->set_combitposition(bigEndian ? 23 : 0);
			s->set_combitsize(bigEndian ? 12 : 16);
			ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(com->comsignal_size() - 1));
		}
	}
	return message;
}

// Adds a sending I-PDU to the road configuration: COM sends Pdu 2 (handle 5, one UINT8 signal of
// handle 20 at bit 0) PERIODIC every 10 ms; PduR routes it to Pdu 3, which CanIf transmits as the
// standard id 0x321 through the driver's hardware object 7. COM's main functions run every 5 ms.
void AddPeriodicSend(pb::ECUConfiguration& message) {
	auto* object = message.mutable_can(0)->mutable_canconfigset()->add_canhardwareobject();
	object->set_canobjectid(7);
	object->set_canidtype(pb::CanHardwareObjectType::CanIdType_MIXED);
	object->set_cancontrollerref("#/Can/0/CanConfigSet/CanController/0");
	auto& init = *message.mutable_canif()->mutable_canifinitcfg();
	auto* hth = init.mutable_canifinithohcfg(0)->add_canifhthcfg();
	hth->set_canifhthidsymref("#/Can/0/CanConfigSet/CanHardwareObject/0");
	hth->set_canifhthcanctrlidref("#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");
	init.add_canifbuffercfg()->set_canifbufferhthref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/0");
	auto* tx = init.add_caniftxpducfg();
	tx->set_caniftxpduid(0);
	tx->set_caniftxpducanid(0x321);
	tx->set_caniftxpducanidtype(pb::CanIfTxPduCfgType::CanIfTxPduCanIdType_STANDARD_CAN);
	tx->set_caniftxpdubufferref("#/CanIf/CanIfInitCfg/CanIfBufferCfg/0");
	tx->set_caniftxpduref(Pdu(3));

	auto* pdus = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	pdus->add_pdu()->set_pdulength(8);
	pdus->add_pdu()->set_pdulength(8);
	auto* paths = message.mutable_pdur()->mutable_pdurroutingpaths();
	auto* src = paths->add_pdursrcpdu();
	src->set_pdursourcepduhandleid(11);
	src->set_pdursrcpduref(Pdu(2));
	paths->add_pdurdestpdu()->set_pdurdestpduref(Pdu(3));
	auto* path = paths->add_pdurroutingpath();
	path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/2");
	path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/2");

	auto* com = message.mutable_com()->mutable_comconfig();
	com->mutable_comtimebase()->set_comrxtimebase(0.005);
	com->mutable_comtimebase()->set_comtxtimebase(0.005);
	auto* ipdu = com->add_comipdu();
	ipdu->set_comipduhandleid(5);
	ipdu->set_compduidref(Pdu(2));
	ipdu->set_comipdudirection(pb::ComIPduType::ComIPduDirection_SEND);
	auto* mode = ipdu->mutable_comtxipdu()->mutable_comtxmodetrue()->mutable_comtxmode();
	mode->set_comtxmodemode(pb::ComTxModeType::ComTxModeMode_PERIODIC);
	mode->set_comtxmodetimeperiod(0.010);
	auto* s = com->add_comsignal();
	s->set_comhandleid(20);
	s->set_comsignaltype(pb::ComSignalType_UINT8);
	s->set_comsignalendianness(pb::ComSignalEndianness_LITTLE_ENDIAN);
	s->set_combitsize(8);
	ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(com->comsignal_size() - 1));
}

// Puts every COM I-PDU into one I-PDU group.
void GroupAllPdus(pb::ECUConfiguration& message) {
	auto* com = message.mutable_com()->mutable_comconfig();
	com->add_comipdugroup()->set_comipdugrouphandleid(1);
	for (auto& ipdu : *com->mutable_comipdu())
		ipdu.add_comipdugroupref("#/Com/ComConfig/ComIPduGroup/0");
}

// An added module that only watches: it counts the ECU's builds (its PreCompile passes) and
// initialisations (its Init slot, which every refresh calls).
class Witness : public Cdd {
public:
	explicit Witness(std::shared_ptr<ECUConfiguration> config) : config(std::move(config)) {}
	Core::Object::ReaderLock LockConfiguration() override { return config->LockConfigurationRead(); }
	void PreCompile(const std::shared_ptr<LinkScope>& scope) override {
		++builds;
		scope->GetCdd(9).Init = [this] { ++inits; };
	}
	void Link(const std::shared_ptr<LinkScope>&) override {}
	void PostBuild() override {}
	const google::protobuf::Message* GetModuleConfig() override { return nullptr; }
	void Init() override {}
	void MainFunction() override {}

	std::shared_ptr<ECUConfiguration> config;
	std::atomic<int> builds{0};
	std::atomic<int> inits{0};
};

class CanReceptionRoad : public ::testing::TestWithParam<pb::ComIPduType::ComIPduSignalProcessingEnumType> {
protected:
	void SetUp() override {
		config = ECUConfiguration::New(RoadConfiguration(GetParam()));
		ecu = ECUInstance::New(config, scope);
		ecu->UnsuppressConfigurationUpdates(); // build and initialise
		LinkScope::Guard guard(*scope);
		canIf = &scope->Ensure<CanIfLinkScope>();
		com = &scope->Ensure<ComLinkScope>();
		handles.push_back(com->SignalReceived.Add(
		    [this](uint16_t id, const void* data, uint16_t size, bool valid, uint16_t, PduInfoType*) {
			    auto* bytes = static_cast<const uint8_t*>(data);
			    received.push_back({id, Bytes(bytes, bytes + size)});
			    EXPECT_TRUE(valid);
		    }));
		handles.push_back(canIf->OnUnmatchedRxIndication.Add(
		    [this](const Can_HwType* mailbox, const PduInfoType*) { unmatched.push_back(mailbox->CanId); }));
		handles.push_back(config->OnConfigurationMutation().Add([this] { ++mutations; }));
	}

	void Receive(uint32_t canId, Bytes bytes) {
		Can_HwType mailbox{canId, 0, 0};
		PduInfoType info;
		info.SduDataPtr = bytes.data();
		info.SduLength = static_cast<uint16_t>(bytes.size());
		LinkScope::Guard guard(*scope);
		canIf->RxIndication(&mailbox, &info);
	}
	void MainFunctionRx() {
		LinkScope::Guard guard(*scope);
		com->MainFunctionRx();
	}

	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<ECUInstance> ecu;
	CanIfLinkScope* canIf = nullptr;
	ComLinkScope* com = nullptr;
	std::vector<Signal> received;
	std::vector<uint32_t> unmatched;
	int mutations = 0;
	std::vector<Core::CallbackHandle> handles;
};

TEST_P(CanReceptionRoad, FromAReceivedFrameToDecodedSignals) {
	const bool deferred = GetParam() == pb::ComIPduType::ComIPduSignalProcessing_DEFERRED;
	const Bytes frame = {0x34, 0x12, 0x8A, 0xBC, 0, 0, 0, 0};
	Receive(0x123, frame);
	Receive(0x98FF00F1, frame); // extended: bit 31 set
	Receive(0x124, frame);
	EXPECT_EQ(unmatched, std::vector<uint32_t>{0x124});
	if (deferred) {
		EXPECT_TRUE(received.empty());
		MainFunctionRx();
	}
	// 0|16@1+ gives 0x1234; 23|12@0- gives 0x8AB, -1877 (as canmatrix decodes them).
	const std::vector<Signal> expected = {{5, {0x34, 0x12}}, {6, {0xAB, 0xF8}}, {7, {0x34, 0x12}}, {8, {0xAB, 0xF8}}};
	EXPECT_EQ(received, expected);
	LinkScope::Guard guard(*scope);
	for (uint16_t base : {5, 7}) {
		uint16_t s0 = 0;
		int16_t s1 = 0;
		EXPECT_EQ(com->ReceiveSignal(base, &s0), E_OK);
		EXPECT_EQ(com->ReceiveSignal(base + 1, &s1), E_OK);
		EXPECT_EQ(s0, 4660);
		EXPECT_EQ(s1, -1877);
	}
}

// An ECU with no mode manager starts its I-PDU groups: a grouped I-PDU receives.
TEST_P(CanReceptionRoad, GroupedPdusReceiveAfterStart) {
	{
		auto lock = config->LockConfigurationWrite();
		GroupAllPdus(config->MutableConfiguration());
	}
	ecu->UnsuppressConfigurationUpdates();
	Receive(0x123, {0x34, 0x12, 0x8A, 0xBC, 0, 0, 0, 0});
	MainFunctionRx();
	EXPECT_EQ(received, (std::vector<Signal>{{5, {0x34, 0x12}}, {6, {0xAB, 0xF8}}}));
}

// The CAN transport joins the ECU as an added module: a CAN_TP Rx PDU reaches its receive slot
// with the transport's own PDU id.
TEST_P(CanReceptionRoad, TransportPdusReachTheAddedTransport) {
	testsupport::LogCapture log;
	{
		auto lock = config->LockConfigurationWrite();
		auto& message = config->MutableConfiguration();
		message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu()->set_pdulength(8);
		auto* rx = message.mutable_canif()->mutable_canifinitcfg()->add_canifrxpducfg();
		rx->set_canifrxpduid(2);
		rx->set_canifrxpducanid(0x7E0);
		rx->set_canifrxpducanidtype(pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
		rx->set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
		rx->set_canifrxpduref(Pdu(2));
		rx->set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_CAN_TP);
		auto* nsdu = message.mutable_cantp()->mutable_cantpconfig()->add_cantpchannel()->add_cantprxnsdu();
		nsdu->mutable_cantprxnpdu()->set_cantprxnpduid(4);
		nsdu->mutable_cantprxnpdu()->set_cantprxnpduref(Pdu(2));
	}
	ecu->AddCddBSW(CanTp::New(config));
	std::vector<std::pair<uint16_t, Bytes>> indicated;
	{
		LinkScope::Guard guard(*scope);
		canIf = &scope->Ensure<CanIfLinkScope>();
		scope->Ensure<CanTpLinkScope>().RxIndication = [&](uint16_t id, const PduInfoType* info) {
			indicated.emplace_back(id, Bytes(info->SduDataPtr, info->SduDataPtr + info->SduLength));
		};
		canIf->Init(nullptr);
	}
	Receive(0x7E0, {0x02, 0x10, 0x03});
	EXPECT_EQ(indicated, (std::vector<std::pair<uint16_t, Bytes>>{{4, {0x02, 0x10, 0x03}}}));
	EXPECT_TRUE(log.Tagged("AUTOSAR/CanIf").empty());
}

// Traffic never rebuilds the running ECU: no build, no initialisation, no configuration mutation,
// the message unchanged.
TEST_P(CanReceptionRoad, TrafficLeavesTheConfigurationAlone) {
	auto witness = std::make_shared<Witness>(config);
	ecu->AddCddBSW(witness);
	ecu->UnsuppressConfigurationUpdates();
	const int builds = witness->builds, inits = witness->inits;
	ASSERT_GT(inits, 0);
	std::string before;
	{
		auto lock = config->LockConfigurationRead();
		before = config->Configuration().SerializeAsString();
	}
	for (int i = 0; i < 10'000; ++i) {
		Receive(i % 2 ? 0x123 : 0x80000000u | (i & 0x1FFFFFFF), {static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0});
		if (i % 100 == 0)
			MainFunctionRx();
	}
	MainFunctionRx();
	EXPECT_EQ(witness->builds, builds);
	EXPECT_EQ(witness->inits, inits);
	EXPECT_EQ(mutations, 0);
	// Both signals of every 0x123 frame, at once or at the next main function.
	EXPECT_EQ(received.size(), 2u * 5'000);
	EXPECT_EQ(unmatched.size(), 5'000u);
	auto lock = config->LockConfigurationRead();
	EXPECT_EQ(config->Configuration().SerializeAsString(), before);
}

// Random identifiers, controllers and lengths up to 64 bytes: nothing breaks, the configured
// frames among them still decode.
TEST_P(CanReceptionRoad, RandomTrafficIsHarmless) {
	std::mt19937 random(7);
	Bytes bytes(64);
	int matched = 0;
	for (int i = 0; i < 100'000; ++i) {
		for (auto& b : bytes)
			b = static_cast<uint8_t>(random());
		const uint32_t canId = i % 1000 == 0 ? 0x123 : static_cast<uint32_t>(random());
		Can_HwType mailbox{canId, static_cast<uint8_t>(i % 1000 == 0 ? 0 : random() % 4), 0};
		PduInfoType info;
		info.SduDataPtr = bytes.data();
		info.SduLength = static_cast<uint16_t>(random() % 65);
		if (canId == 0x123 && mailbox.ControllerId == 0)
			++matched;
		LinkScope::Guard guard(*scope);
		canIf->RxIndication(&mailbox, &info);
		if (i % 100 == 0)
			com->MainFunctionRx();
	}
	MainFunctionRx();
	EXPECT_GT(received.size(), 0u);
	EXPECT_EQ(unmatched.size() + matched, 100'000u);
	EXPECT_EQ(mutations, 0);
}

// Configuration changes (each one rebuilds the running ECU) on one thread while four threads feed
// frames and main functions tick: nothing deadlocks, and every frame is delivered or unmatched.
TEST_P(CanReceptionRoad, ReceivesWhileTheConfigurationChanges) {
	std::atomic<bool> done{false};
	std::atomic<int> matchedFrames{0}, unmatchedFrames{0};
	std::atomic<int> signals{0}, unmatchedCalls{0};
	auto counter = com->SignalReceived.Add([&](uint16_t, const void*, uint16_t, bool, uint16_t, PduInfoType*) { ++signals; });
	auto unmatchedCounter = canIf->OnUnmatchedRxIndication.Add([&](const Can_HwType*, const PduInfoType*) { ++unmatchedCalls; });
	handles.clear(); // the fixture's recorders are not thread-safe
	std::vector<std::thread> feeders;
	for (int t = 0; t < 4; ++t)
		feeders.emplace_back([&, t] {
			Bytes frame = {0x34, 0x12, 0x8A, 0xBC, 0, 0, 0, 0};
			for (int i = 0; !done; ++i) {
				Can_HwType mailbox{i % 3 == 0 ? 0x7FFu : 0x123u, 0, 0};
				PduInfoType info;
				info.SduDataPtr = frame.data();
				info.SduLength = 8;
				LinkScope::Guard guard(*scope);
				scope->Ensure<CanIfLinkScope>().RxIndication(&mailbox, &info);
				if (t == 0)
					scope->Ensure<ComLinkScope>().MainFunctionRx();
				++(i % 3 == 0 ? unmatchedFrames : matchedFrames);
			}
		});
	for (int round = 0; round < 30 || matchedFrames + unmatchedFrames < 400; ++round) {
		{
			auto lock = config->LockConfigurationWrite();
			config->MutableConfiguration().mutable_pdur()->mutable_pdurroutingpaths()->set_pdurconfigurationid(round);
		}
		ecu->UnsuppressConfigurationUpdates();
	}
	done = true;
	for (auto& t : feeders)
		t.join();
	MainFunctionRx();
	// Every 0x7FF frame is unmatched; every 0x123 frame is delivered, its two signals at once or
	// (deferred) folded into the next main function's.
	EXPECT_EQ(unmatchedCalls.load(), unmatchedFrames.load());
	if (GetParam() == pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE)
		EXPECT_EQ(signals.load(), 2 * matchedFrames.load());
	else
		EXPECT_GT(signals.load(), 0);
}

// A running ECU on a stepped scheduler: COM's main functions run on virtual time.
class SteppedRoad : public TestSupport::SchedulerFixture {
protected:
	void SetUp() override {
		SchedulerFixture::SetUp();
		scheduler->Realtime(false);
		auto message = RoadConfiguration(pb::ComIPduType::ComIPduSignalProcessing_DEFERRED);
		AddPeriodicSend(message);
		GroupAllPdus(message);
		config = ECUConfiguration::New(message);
		ecu = ECUInstance::New(config, scope);
		ecu->Initialize(app.get(), "ECU");
		scheduler->AddComponent(ecu);
	}
	// Runs the body on a scheduler thread once the ECU has started, and waits for its end.
	void RunStarted(std::function<void(Runtime::Scheduler&)> body) {
		auto done = Run(std::move(body));
		scheduler->Start();
		done.get();
	}
	std::chrono::nanoseconds Now() const {
		return std::chrono::duration_cast<std::chrono::nanoseconds>(scheduler->TimeSinceStart());
	}

	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<ECUInstance> ecu;
};

TEST_F(SteppedRoad, DeferredSignalsAppearAtTheNextRxTick) {
	std::vector<Signal> received;
	std::vector<Signal> beforeTick;
	Core::CallbackHandle handle;
	RunStarted([&](Runtime::Scheduler& s) {
		{
			LinkScope::Guard guard(*scope);
			handle = scope->Ensure<ComLinkScope>().SignalReceived.Add(
			    [&](uint16_t id, const void* data, uint16_t size, bool, uint16_t, PduInfoType*) {
				    auto* bytes = static_cast<const uint8_t*>(data);
				    received.push_back({id, Bytes(bytes, bytes + size)});
			    });
		}
		s.WaitFor(12ms); // between two 5 ms ticks
		Bytes frame = {0x34, 0x12, 0x8A, 0xBC, 0, 0, 0, 0};
		Can_HwType mailbox{0x123, 0, 0};
		PduInfoType info;
		info.SduDataPtr = frame.data();
		info.SduLength = 8;
		{
			LinkScope::Guard guard(*scope);
			scope->Ensure<CanIfLinkScope>().RxIndication(&mailbox, &info);
		}
		beforeTick = received;
		s.WaitFor(5ms);
	});
	EXPECT_TRUE(beforeTick.empty());
	EXPECT_EQ(received, (std::vector<Signal>{{5, {0x34, 0x12}}, {6, {0xAB, 0xF8}}}));
}

TEST_F(SteppedRoad, GroupedPeriodicPduReachesTheDriverAtItsPeriod) {
	struct Write {
		std::chrono::nanoseconds at;
		uint16_t hth;
		uint32_t canId;
		Bytes data;
	};
	std::vector<Write> writes;
	RunStarted([&](Runtime::Scheduler& s) {
		{
			LinkScope::Guard guard(*scope);
			scope->CanInstance(0).Write = [&](uint16_t hth, const Can_PduType* pdu) -> uint8_t {
				writes.push_back({Now(), hth, pdu->id, Bytes(pdu->sdu, pdu->sdu + pdu->length)});
				return E_OK;
			};
			uint8_t value = 0x5A;
			EXPECT_EQ(scope->Ensure<ComLinkScope>().SendSignal(20, &value), E_OK);
		}
		s.WaitFor(100ms);
	});
	ASSERT_FALSE(writes.empty());
	EXPECT_LE(writes.front().at, 10ms);
	EXPECT_GE(writes.back().at, 90ms);
	for (std::size_t i = 0; i < writes.size(); ++i) {
		EXPECT_EQ(writes[i].hth, 7);
		EXPECT_EQ(writes[i].canId, 0x321u);
		EXPECT_EQ(writes[i].data, (Bytes{0x5A, 0, 0, 0, 0, 0, 0, 0}));
		if (i > 0)
			EXPECT_EQ(writes[i].at - writes[i - 1].at, 10ms) << "write " << i;
	}
}

// canmatrix (system Python, out of process) reads a DBC and writes its non-multiplexed integer
// signals, frame by frame, with 100 random payloads each and its raw decode of every signal:
//   F <id> <extended> <size>; S <position> <width> <big-endian> <signed>; P <hex> <raw>...
constexpr const char* CanmatrixScript = R"PY(
import sys, random, logging
logging.disable(logging.CRITICAL)
import canmatrix.formats
with open(sys.argv[1], "rb") as f:
    db = list(canmatrix.formats.loads(f.read().decode("cp1252"), "dbc").values())[0]
rnd = random.Random(5)
with open(sys.argv[2], "w") as o:
    for frame in db.frames:
        signals = [s for s in frame.signals if s.multiplex is None and not s.is_multiplexer and not s.is_float]
        if frame.is_complex_multiplexed or frame.size == 0 or not signals or frame.size > 8:
            continue
        o.write("F %d %d %d\n" % (frame.arbitration_id.id, 1 if frame.arbitration_id.extended else 0, frame.size))
        for s in signals:
            pos = s.start_bit if s.is_little_endian else s.get_startbit(bit_numbering=1)
            o.write("S %d %d %d %d\n" % (pos, s.size, 0 if s.is_little_endian else 1, 1 if s.is_signed else 0))
        for _ in range(100):
            payload = bytes(rnd.getrandbits(8) for _ in range(frame.size))
            decoded = frame.decode(payload)
            o.write("P %s %s\n" % (payload.hex(), " ".join(str(int(decoded[s.name].raw_value)) for s in signals)))
)PY";

class CanmatrixRoad : public ::testing::TestWithParam<const char*> {};

TEST_P(CanmatrixRoad, EverySignalDecodesAsCanmatrixDecodesIt) {
	namespace fs = std::filesystem;
	const std::string python = "/usr/bin/python3";
	if (access(python.c_str(), X_OK) != 0 || std::system((python + " -c 'import canmatrix' >/dev/null 2>&1").c_str()) != 0)
		GTEST_SKIP() << python << " with canmatrix (python3-canmatrix) is not installed";
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	const fs::path dbc = fs::path(source ? source : ".") / ".." / "shared" / "testdata" / "dbc" / GetParam();
	if (!fs::exists(dbc))
		GTEST_SKIP() << dbc << " not found";
	const fs::path dir = fs::temp_directory_path() / ("tarqo-canif-canmatrix-" + std::to_string(getpid()));
	fs::create_directories(dir);
	std::ofstream(dir / "read.py") << CanmatrixScript;
	const std::string command = python + " '" + (dir / "read.py").string() + "' '" + dbc.string() + "' '" +
	                            (dir / "out.txt").string() + "' 2>/dev/null";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;

	struct Frame {
		uint32_t canId;
		std::vector<bool> signedSignals;
		uint16_t firstHandle;
		std::vector<std::pair<Bytes, std::vector<std::string>>> payloads;
	};
	std::vector<Frame> frames;
	pb::ECUConfiguration message = RoadConfiguration(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
	auto* init = message.mutable_canif()->mutable_canifinitcfg();
	init->clear_canifrxpducfg();
	message.mutable_pdur()->clear_pdurroutingpaths();
	message.mutable_com()->clear_comconfig();
	message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->clear_pdu();
	auto* pdus = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	auto* com = message.mutable_com()->mutable_comconfig();
	auto* paths = message.mutable_pdur()->mutable_pdurroutingpaths();
	uint16_t handles = 0;
	std::ifstream in(dir / "out.txt");
	for (std::string line; std::getline(in, line);) {
		std::istringstream fields(line.substr(2));
		if (line[0] == 'F') {
			uint32_t id, extended, size;
			fields >> id >> extended >> size;
			const int n = pdus->pdu_size();
			frames.push_back({id | (extended ? 0x80000000u : 0u), {}, handles, {}});
			pdus->add_pdu()->set_pdulength(size);
			auto* rx = init->add_canifrxpducfg();
			rx->set_canifrxpduid(n);
			rx->set_canifrxpducanid(id);
			rx->set_canifrxpducanidtype(extended ? pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_EXTENDED_CAN
			                                     : pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
			rx->set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
			rx->set_canifrxpduref(Pdu(n));
			rx->set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);
			auto* src = paths->add_pdursrcpdu();
			src->set_pdursourcepduhandleid(n);
			src->set_pdursrcpduref(Pdu(n));
			paths->add_pdurdestpdu()->set_pdurdestpduref(Pdu(n));
			auto* path = paths->add_pdurroutingpath();
			path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/" + std::to_string(n));
			path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/" + std::to_string(n));
			auto* ipdu = com->add_comipdu();
			ipdu->set_comipduhandleid(n);
			ipdu->set_compduidref(Pdu(n));
			ipdu->set_comipdudirection(pb::ComIPduType::ComIPduDirection_RECEIVE);
			ipdu->set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
		} else if (line[0] == 'S') {
			uint64_t position, width;
			int bigEndian, isSigned;
			fields >> position >> width >> bigEndian >> isSigned;
			auto* s = com->add_comsignal();
			s->set_comhandleid(handles++);
			s->set_comsignaltype(isSigned ? pb::ComSignalType_SINT64 : pb::ComSignalType_UINT64);
			s->set_comsignalendianness(bigEndian ? pb::ComSignalEndianness_BIG_ENDIAN
			                                     : pb::ComSignalEndianness_LITTLE_ENDIAN);
			s->set_combitposition(position);
			s->set_combitsize(width);
			com->mutable_comipdu(com->comipdu_size() - 1)
			    ->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(com->comsignal_size() - 1));
			frames.back().signedSignals.push_back(isSigned);
		} else {
			std::string hex;
			fields >> hex;
			Bytes bytes;
			for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
				bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
			std::vector<std::string> raws;
			for (std::string raw; fields >> raw;)
				raws.push_back(raw);
			frames.back().payloads.emplace_back(std::move(bytes), std::move(raws));
		}
	}
	fs::remove_all(dir);
	ASSERT_FALSE(frames.empty());

	auto scope = LinkScope::New();
	auto config = ECUConfiguration::New(message);
	auto ecu = ECUInstance::New(config, scope);
	ecu->UnsuppressConfigurationUpdates();
	std::map<uint16_t, std::string> received;
	std::vector<bool> isSigned;
	for (const auto& frame : frames)
		isSigned.insert(isSigned.end(), frame.signedSignals.begin(), frame.signedSignals.end());
	LinkScope::Guard guard(*scope);
	auto& canIf = scope->Ensure<CanIfLinkScope>();
	auto handle = scope->Ensure<ComLinkScope>().SignalReceived.Add(
	    [&](uint16_t id, const void* data, uint16_t size, bool, uint16_t, PduInfoType*) {
		    ASSERT_EQ(size, 8);
		    int64_t value;
		    std::memcpy(&value, data, 8);
		    received[id] = isSigned.at(id) ? std::to_string(value) : std::to_string(static_cast<uint64_t>(value));
	    });
	for (const auto& frame : frames)
		for (auto [bytes, raws] : frame.payloads) {
			received.clear();
			Can_HwType mailbox{frame.canId, 0, 0};
			PduInfoType info;
			info.SduDataPtr = bytes.data();
			info.SduLength = static_cast<uint16_t>(bytes.size());
			canIf.RxIndication(&mailbox, &info);
			ASSERT_EQ(received.size(), raws.size()) << std::hex << frame.canId;
			for (std::size_t i = 0; i < raws.size(); ++i)
				ASSERT_EQ(received[static_cast<uint16_t>(frame.firstHandle + i)], raws[i])
				    << "frame " << std::hex << frame.canId << " signal " << std::dec << i;
		}
}

INSTANTIATE_TEST_SUITE_P(Databases, CanmatrixRoad,
                         ::testing::Values("opendbc__vw_mqb.dbc", "cantools__vehicle.dbc"));

INSTANTIATE_TEST_SUITE_P(Processing, CanReceptionRoad,
                         ::testing::Values(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE,
                                           pb::ComIPduType::ComIPduSignalProcessing_DEFERRED));

} // namespace
