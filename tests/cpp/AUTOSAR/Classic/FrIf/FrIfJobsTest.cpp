#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/FrIf/FrIfFixture.h"
#include "AUTOSAR/Classic/FrTpLinkScope.h"
#include "support/FlexRayLoopback.h"

#include "Core/ObjectModelSupport.h"

#include <random>
#include <thread>

using namespace frtest;
using TestSupport::Thrown;
using Op = pb::FrIfCommunicationOperationType;

namespace {

constexpr auto Decoupled = Op::FrIfCommunicationAction_DECOUPLED_TRANSMISSION;
constexpr auto Prepare = Op::FrIfCommunicationAction_PREPARE_LPDU;
constexpr auto Indicate = Op::FrIfCommunicationAction_RECEIVE_AND_INDICATE;
constexpr auto Store = Op::FrIfCommunicationAction_RECEIVE_AND_STORE;
constexpr auto RxIndication = Op::FrIfCommunicationAction_RX_INDICATION;
constexpr auto Confirm = Op::FrIfCommunicationAction_TX_CONFIRMATION;

// The main-function calls (from 1) on which the driver's L-PDU was prepared.
std::vector<int> PreparedOn(FrIfFixture& f, const std::function<void()>& main, int calls,
                            const std::vector<std::string>& log) {
	std::vector<int> runs;
	for (int call = 1; call <= calls; ++call) {
		const auto before = log.size();
		main();
		for (auto i = before; i < log.size(); ++i)
			if (log[i].rfind("PrepareLPdu", 0) == 0)
				runs.push_back(call);
	}
	(void)f;
	return runs;
}

} // namespace

TEST_F(FrIfFixture, JobsRunWhenTheCycleCounterReachesThem) {
	const int lpdu = LPdu(9, {.slot = 1}, {});
	cfg.Cluster().set_frifgcyclecountmax(3);
	Op(Job(2, 77), Prepare, lpdu);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	Online();
	EXPECT_EQ(PreparedOn(*this, [&] { Main(); }, 12, calls), (std::vector<int>{3, 7, 11}));
	EXPECT_EQ(Count("SetAbsoluteTimer 0 0 2 77"), 3);

	// Jobs at cycles 0, 0 and 5 with a maximum of 7.
	cfg.Cluster().set_frifgcyclecountmax(7);
	cfg.Cluster().mutable_frifjoblist()->clear_frifjob();
	for (uint64_t cycle : {0, 0, 5})
		Op(Job(cycle), Prepare, lpdu);
	ASSERT_EQ(Build(), "");
	Online();
	calls.clear();
	EXPECT_EQ(PreparedOn(*this, [&] { Main(); }, 14, calls), (std::vector<int>{1, 9, 14}));

	// A failed global time runs nothing and keeps the job due.
	ASSERT_EQ(Build(), "");
	Online();
	calls.clear();
	globalTimeResult = E_NOT_OK;
	EXPECT_EQ(PreparedOn(*this, [&] { Main(); }, 8, calls), std::vector<int>{});
	globalTimeResult = E_OK;
	EXPECT_EQ(PreparedOn(*this, [&] { Main(); }, 8, calls), (std::vector<int>{1}));
}

TEST_F(FrIfFixture, ClustersKeepTheirOwnTiming) {
	// Two clusters; the second at position 1 with FrIfClstIdx 5.
	const int first = LPdu(1, {.slot = 1}, {});
	cfg.Controller(1).set_friffrctrlref("#/Fr/0/FrMultipleConfiguration/FrController/0");
	cfg.Cluster(1).set_frifclstidx(5);
	cfg.Cluster(1).mutable_frifjoblist()->set_frifabstimerref(
	    "#/Fr/0/FrMultipleConfiguration/FrController/0/FrAbsoluteTimer/1");
	const int second = LPdu(2, {.slot = 2}, {}, 1);
	cfg.Cluster(0).set_frifgcyclecountmax(3);
	cfg.Cluster(1).set_frifgcyclecountmax(3);
	Op(Job(1), Prepare, first);
	Op(Job(1, 0, 1), Prepare, second, 1, 1);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	Online(0);
	Table().SetState(5, FRIF_GOTO_ONLINE);
	for (int call = 0; call < 4; ++call) {
		Main(1, 0);
		Main(1, 5);
	}
	EXPECT_EQ(Count("PrepareLPdu 1"), 1);
	EXPECT_EQ(Count("PrepareLPdu 2"), 1);
	EXPECT_EQ(Count("SetAbsoluteTimer 0 1 1 0"), 1);
}

TEST_F(FrIfFixture, JobListFailuresStopTheJob) {
	const int lpdu = LPdu(1, {.slot = 1}, {});
	auto& job = Job(0);
	Op(job, Prepare, lpdu);
	job.add_frifcommunicationoperation()->set_frifcommunicationaction(
	    static_cast<Op::FrIfCommunicationActionEnumType>(9));
	cfg.Cluster().set_frifclstidx(1);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	Online(1);
	// The scheduler names the cluster by its FrIfClstIdx.
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().MainFunction("#/FrIf/FrIfConfig/FrIfCluster/1"); }),
	          "Unrecognized FRIF communication operation.");
	EXPECT_EQ(Count("PrepareLPdu 1"), 1);

	cfg.Cluster().mutable_frifjoblist()->set_frifabstimerref("#/Fr/0/FrMultipleConfiguration/FrController/0");
	ASSERT_EQ(Build(), "");
	Online(1);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().MainFunction("#/FrIf/FrIfConfig/FrIfCluster/1"); }),
	          "Configuration parameter FrIfAbsTimerRef of FrIfJobList object belonging to cluster with index 1 is "
	          "invalid.");
}

TEST_F(FrIfFixture, ReceiveAndIndicateCutsTheFrame) {
	const int whole = RxPdu(4, 50);
	const int late = RxPdu(4, 51);
	const int flagged = RxPdu(1, 52);
	const int lpdu = LPdu(6, {.slot = 4, .length = 8}, {{whole, 0}, {late, 4}, {flagged, 3, 15}});
	Triggering(lpdu).set_frifallowdynamiclsdulength(true);
	Op(Job(0), Indicate, lpdu, 2);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	FakePduR();
	Online();

	// 7 bytes: the PDU at offset 4 does not fit; update bit 15 (byte 1, 0x01) is set.
	frames.push_back({FR_RECEIVED, {1, 0x01, 3, 9, 5, 6, 7}});
	Main(64);
	EXPECT_EQ(indications, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{50, {1, 0x01, 3, 9}}, {52, {9}}}));

	indications.clear();
	frames.push_back({FR_RECEIVED, {1, 0xFE, 3, 9, 5, 6, 7, 8}});
	Main(64);
	EXPECT_EQ(indications,
	          (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{50, {1, 0xFE, 3, 9}}, {51, {5, 6, 7, 8}}}));

	// A driver that always has more data is asked FrIfRxComOpMaxLoop times.
	calls.clear();
	keepFrames = true;
	frames = {{FR_RECEIVED_MORE_DATA_AVAILABLE, {0, 0, 0, 0, 0, 0, 0, 0}}};
	Main(64);
	EXPECT_EQ(Count("ReceiveRxLPdu"), 2);

	cfg.Cluster().mutable_frifjoblist()->mutable_frifjob(0)->mutable_frifcommunicationoperation(0)->set_frifrxcomopmaxloop(0);
	ASSERT_EQ(Build(), "");
	Online();
	calls.clear();
	Main(64);
	EXPECT_EQ(Count("ReceiveRxLPdu"), 0);
}

TEST_F(FrIfFixture, ReceiveAndStoreTakesEveryFrameItReads) {
	cfg.Driver();
	const int pdu = RxPdu(3, 60);
	const int lpdu = LPdu(2, {.slot = 9, .length = 3}, {{pdu}});
	Triggering(lpdu).set_frifallowdynamiclsdulength(true);
	Op(Job(0), Store, lpdu, 4);
	Op(Job(1), RxIndication, lpdu);
	ASSERT_EQ(Build(), "");
	// The real driver, with two frames queued; the second longer than the first.
	auto driver = BSWFactories::Fr().create(config, 0);
	driver->Link(scope);
	scope->FrInstance(0).Init(nullptr);
	FakePduR();
	Online();
	auto deliver = [&](std::vector<uint8_t> bytes) {
		auto owner = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
		PduInfoType frame;
		frame.SduDataPtr = owner->data();
		frame.SduLength = static_cast<uint16_t>(owner->size());
		frame.Owner = owner;
		scope->FrInstance(0).VXO_RxIndication(0, &frame, 9, 0, 1);
	};
	deliver({1, 2});
	deliver({4, 5, 6});
	Main(2);
	EXPECT_EQ(indications, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{60, {4, 5, 6}}}));
	EXPECT_EQ(Thrown<std::runtime_error>([&] {
		          PduInfoType out;
		          scope->FrInstance(0).VXO_GetReceivedRxLPduInfo(0, 2, &out);
	          }),
	          "The FIFO was empty");
	Main(64);
	EXPECT_EQ(indications.size(), 1u);
}

TEST_F(FrIfFixture, LoopbackCarriesPdusEndToEnd) {
	// A Tx L-PDU and an Rx L-PDU in one slot; PduR sends and receives, FrTp sends three frames.
	const int out = TxPdu(1, 4);
	const int back = RxPdu(4, 70);
	const int tp = TxPdu(2, 2, false, pb::FrIfTxPduType::FrIfUserTxUL_FR_TP);
	const int txLPdu = LPdu(10, {.slot = 20, .base = 0, .repetition = 1, .length = 4}, {{out}});
	const int rxLPdu = LPdu(11, {.slot = 20, .base = 0, .repetition = 1, .length = 4}, {{back}});
	const int tpLPdu = LPdu(12, {.slot = 21, .base = 0, .repetition = 1, .length = 2}, {{tp}});
	auto& send = Job(0);
	Op(send, Decoupled, txLPdu);
	Op(send, Decoupled, tpLPdu);
	auto& receive = Job(1);
	Op(receive, Indicate, rxLPdu);
	Op(receive, Confirm, txLPdu);
	Op(receive, Confirm, tpLPdu);
	cfg.Cluster().set_frifgcyclecountmax(1);
	ASSERT_EQ(Build(), "");
	scope->RegisterPduId("FrTp", EcucRef(2), 33);
	auto driver = BSWFactories::Fr().create(config, 0);
	driver->Link(scope);
	scope->FrInstance(0).Init(nullptr);
	testsupport::FlexRayLoopback loopback(scope->FrInstance(0));
	FakePduR();
	triggerBytes = {0xDE, 0xAD, 0xBE, 0xEF};
	std::vector<std::string> tpCalls;
	auto& frTp = scope->Ensure<FrTpLinkScope>();
	frTp.TriggerTransmit = [&](uint16_t id, PduInfoType* info) -> uint8_t {
		info->SduDataPtr[0] = static_cast<uint8_t>(tpCalls.size());
		info->SduDataPtr[1] = 0x42;
		tpCalls.push_back("trigger " + std::to_string(id));
		return E_OK;
	};
	frTp.TxConfirmation = [&](uint16_t id, uint8_t result) {
		tpCalls.push_back("confirm " + std::to_string(id) + " " + std::to_string(result));
		// The next consecutive frame after each confirmation.
		if (std::count_if(tpCalls.begin(), tpCalls.end(), [](auto& c) { return c.rfind("confirm", 0) == 0; }) < 3)
			Table().Transmit(2, nullptr);
	};
	Online();
	EXPECT_EQ(Table().Transmit(1, nullptr), E_OK);
	EXPECT_EQ(Table().Transmit(2, nullptr), E_OK);
	Main(2);
	EXPECT_EQ(indications, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{70, {0xDE, 0xAD, 0xBE, 0xEF}}}));
	EXPECT_EQ(Count("TxConfirmation 101 0"), 1);
	Main(10);
	EXPECT_EQ(Count("TxConfirmation"), 1);
	EXPECT_EQ(tpCalls, (std::vector<std::string>{"trigger 33", "confirm 33 0", "trigger 33", "confirm 33 0",
	                                             "trigger 33", "confirm 33 0"}));
}

TEST_F(FrIfFixture, ReceivedFramesOfAnyLengthAreCutSafely) {
	const int a = RxPdu(8, 80);
	const int b = RxPdu(200, 81);
	const int lpdu = LPdu(1, {.slot = 1, .length = 254}, {{a, 0, 2000}, {b, 50}});
	Triggering(lpdu).set_frifallowdynamiclsdulength(true);
	Op(Job(0), Indicate, lpdu, 300);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	FakePduR();
	Online();
	std::mt19937 random(7);
	for (int length = 0; length <= 255; ++length) {
		std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
		for (auto& byte : bytes)
			byte = static_cast<uint8_t>(random());
		frames.push_back({FR_RECEIVED_MORE_DATA_AVAILABLE, bytes});
	}
	Main(1);
	for (const auto& [id, bytes] : indications)
		EXPECT_EQ(bytes.size(), id == 80 ? 8u : 200u);
	EXPECT_FALSE(indications.empty());

	// A slot called after the module is gone.
	auto& table = Table();
	frIf.reset();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { table.Transmit(1, nullptr); }), "FrIf is gone");
}

TEST_F(FrIfFixture, TransmitFromAnotherThreadWhileMainFunctionsRun) {
	const int pdu = TxPdu(1, 2);
	const int lpdu = LPdu(7, {.slot = 3, .length = 2}, {{pdu}});
	Op(Job(0), Decoupled, lpdu);
	Op(Job(1), Confirm, lpdu);
	cfg.Cluster().set_frifgcyclecountmax(1);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	FakePduR();
	Online();
	std::atomic<bool> done{false};
	std::thread upper([&] {
		for (int i = 0; i < 2000; ++i) {
			LinkScope::Guard guard(*scope);
			Table().Transmit(1, nullptr);
		}
		done = true;
	});
	for (int i = 0; !done || i < 100; ++i) {
		LinkScope::Guard guard(*scope);
		Main(1);
	}
	upper.join();
	// Every request is packed exactly once.
	const auto* state = std::static_pointer_cast<FrIfImpl>(frIf)->CurrentTables()->pdus[pdu].txState.get();
	for (int i = 0; i < 5000 && state->TransmitRequests() > 0; ++i)
		Main(1);
	EXPECT_EQ(sent.size(), 2000u);
}

TEST_F(FrIfFixture, RunsInsideAVirtualEcu) {
	const int out = TxPdu(1, 2);
	const int back = RxPdu(2, 90);
	const int txLPdu = LPdu(10, {.slot = 30, .length = 2}, {{out}});
	const int rxLPdu = LPdu(11, {.slot = 30, .length = 2}, {{back}});
	Op(Job(0), Decoupled, txLPdu);
	Op(Job(1), Indicate, rxLPdu);
	cfg.Cluster().set_frifgcyclecountmax(1);
	config = ECUConfiguration::New(cfg.message);
	{
		LinkScope::Guard guard(*scope);
		for (const auto& [ref, id] : upperIds)
			scope->RegisterPduId("PduR", ref, id);
	}
	auto ecu = ECUInstance::New(config, scope);
	ecu->UnsuppressConfigurationUpdates();
	int drivers = 0, interfaces = 0;
	for (const auto& module : ecu->GetBSWs()) {
		drivers += dynamic_cast<const Fr*>(module.get()) != nullptr;
		interfaces += dynamic_cast<const FrIf*>(module.get()) != nullptr;
	}
	EXPECT_EQ(drivers, 1);
	EXPECT_EQ(interfaces, 1);
	EXPECT_TRUE(log.Tagged("AUTOSAR ECUInstance").empty());
	testsupport::FlexRayLoopback loopback(scope->FrInstance(0));
	FakePduR();
	LinkScope::Guard guard(*scope);
	ASSERT_EQ(Table().SetState(0, FRIF_GOTO_ONLINE), E_OK);
	Table().Transmit(1, nullptr);
	Main(2);
	EXPECT_EQ(indications, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{90, {0xAA, 0xBB}}}));
}
