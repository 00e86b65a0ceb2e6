// The COM module through a hand-filled link scope: a manual operating-system clock, a recording
// PDU router ComTransmit, and the module's own call table.

#include "AUTOSAR/Classic/Com/ComImpl.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

using Bytes = std::vector<uint8_t>;

struct Received {
	uint16_t signal;
	Bytes value;
	bool valid;
	uint16_t pdu;
};

class ComFixture : public ::testing::Test {
protected:
	void SetUp() override {
		auto& os = scope->Ensure<OsLinkScope>();
		os.GetCounterValue = [this](uint32_t, TickType* ticks) -> StatusType {
			ticks->Tick = static_cast<uint64_t>(clock);
			return 0;
		};
		os.OS_TICKS2NS_TimeSinceBootCounter = [](int64_t ticks) { return ticks; };
		scope->Ensure<PduRLinkScope>().ComTransmit = [this](uint16_t id, const PduInfoType* info) -> uint8_t {
			sent.push_back({clock, id, Bytes(info->SduDataPtr, info->SduDataPtr + info->SduLength)});
			if (onTransmit)
				onTransmit(id);
			return E_OK;
		};
	}

	// Starts a case of a table afresh: empty configuration, new link scope, nothing recorded.
	void Reset() {
		message.Clear();
		scope = LinkScope::New();
		SetUp();
		sent.clear();
		received.clear();
		clock = 0;
	}

	pb::ComConfigType& Config() { return *message.mutable_com()->mutable_comconfig(); }

	pb::ComSignalType& AddSignal(uint64_t handle, int type, bool bigEndian, uint64_t position, uint64_t size) {
		auto* s = Config().add_comsignal();
		s->set_comhandleid(handle);
		s->set_comsignaltype(static_cast<pb::ComSignalTypeEnumType>(type));
		s->set_comsignalendianness(bigEndian ? pb::ComSignalEndianness_BIG_ENDIAN : pb::ComSignalEndianness_LITTLE_ENDIAN);
		s->set_combitposition(position);
		s->set_combitsize(size);
		return *s;
	}

	// A little-endian UINT8 group signal.
	static pb::ComGroupSignalType& AddGroupSignal(pb::ComSignalGroupType& group, uint64_t handle, uint64_t position) {
		auto* member = group.add_comgroupsignal();
		member->set_comhandleid(handle);
		member->set_comsignaltype(pb::ComSignalType_UINT8);
		member->set_comsignalendianness(pb::ComSignalEndianness_LITTLE_ENDIAN);
		member->set_combitposition(position);
		member->set_combitsize(8);
		return *member;
	}

	// An I-PDU over a new EcuC Pdu of the length; registered with the router unless pdurId is empty.
	pb::ComIPduType& AddIPdu(uint64_t handle, bool send, uint64_t length, std::optional<uint16_t> pdurId,
	                         std::vector<int> signals = {}) {
		auto* collection = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
		const std::string ref = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(collection->pdu_size());
		collection->add_pdu()->set_pdulength(length);
		auto* pdu = Config().add_comipdu();
		pdu->set_comipduhandleid(handle);
		pdu->set_compduidref(ref);
		pdu->set_comipdudirection(send ? pb::ComIPduType::ComIPduDirection_SEND : pb::ComIPduType::ComIPduDirection_RECEIVE);
		pdu->set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
		if (pdurId)
			scope->RegisterPduId("PduR", ref, *pdurId);
		for (int s : signals)
			pdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(s));
		return *pdu;
	}

	static pb::ComTxModeType& TrueMode(pb::ComIPduType& pdu, int mode) {
		auto* m = pdu.mutable_comtxipdu()->mutable_comtxmodetrue()->mutable_comtxmode();
		m->set_comtxmodemode(static_cast<pb::ComTxModeType::ComTxModeModeEnumType>(mode));
		return *m;
	}

	void Build() {
		auto config = ECUConfiguration::New(message);
		module = std::static_pointer_cast<ComImpl>(Com::New(config));
		LinkScope::Guard guard(*scope);
		module->PreCompile(scope);
		module->Link(scope);
		com = &scope->Ensure<ComLinkScope>();
		observer = com->SignalReceived.Add([this](uint16_t id, const void* data, uint16_t size, bool valid, uint16_t pdu,
		                                         PduInfoType*) {
			auto* bytes = static_cast<const uint8_t*>(data);
			received.push_back({id, bytes ? Bytes(bytes, bytes + size) : Bytes(), valid, pdu});
			order.push_back("signal " + std::to_string(id));
		});
		groupObserver = com->SignalGroupReceived.Add(
		    [this](uint16_t id, bool, uint16_t, PduInfoType*, const std::vector<uint16_t>&) {
			    order.push_back("group " + std::to_string(id));
		    });
	}

	void Receive(uint16_t pdu, Bytes bytes) {
		PduInfoType info;
		info.SduDataPtr = bytes.data();
		info.SduLength = static_cast<uint16_t>(bytes.size());
		com->RxIndication(pdu, &info);
	}

	// Runs MainFunctionTx every 10 ms up to the time (seconds), returning the send times.
	std::vector<double> RunTx(double until) {
		std::vector<double> times;
		for (; clock <= static_cast<int64_t>(until * 1e9 + 0.5); clock += 10'000'000) {
			const auto before = sent.size();
			com->MainFunctionTx();
			if (sent.size() != before)
				times.push_back(std::round(clock / 1e7) / 100);
		}
		return times;
	}

	template <typename T>
	T ReceiveSignal(uint16_t id) {
		T value{};
		EXPECT_EQ(com->ReceiveSignal(id, &value), E_OK);
		return value;
	}

	struct Sent {
		int64_t time;
		uint16_t id;
		Bytes bytes;
	};

	pb::ECUConfiguration message;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	int64_t clock = 0;
	std::vector<Sent> sent;
	std::function<void(uint16_t)> onTransmit;
	std::shared_ptr<ComImpl> module;
	ComLinkScope* com = nullptr;
	std::vector<Received> received;
	std::vector<std::string> order;
	Core::CallbackHandle observer, groupObserver;
};

// The worked case: one little-endian and one signed big-endian signal.
TEST_F(ComFixture, ImmediateAndDeferredReception) {
	for (auto processing : {pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE,
	                        pb::ComIPduType::ComIPduSignalProcessing_DEFERRED}) {
		SCOPED_TRACE(processing);
		Reset();
		AddSignal(5, 7, false, 0, 16);
		AddSignal(6, 3, true, 23, 12);
		AddIPdu(3, false, 8, std::nullopt, {0, 1}).set_comipdusignalprocessing(processing);
		Build();
		com->Init(nullptr);
		Receive(3, {0x34, 0x12, 0x8A, 0xBC, 0, 0, 0, 0});
		if (processing == pb::ComIPduType::ComIPduSignalProcessing_DEFERRED) {
			EXPECT_TRUE(received.empty());
			com->MainFunctionRx();
		}
		ASSERT_EQ(received.size(), 2u);
		EXPECT_EQ(received[0].signal, 5);
		EXPECT_EQ(received[0].value, (Bytes{0x34, 0x12}));
		EXPECT_TRUE(received[0].valid);
		EXPECT_EQ(received[0].pdu, 3);
		EXPECT_EQ(received[1].signal, 6);
		EXPECT_EQ(received[1].value, (Bytes{0xAB, 0xF8}));
		EXPECT_EQ(ReceiveSignal<uint16_t>(5), 4660);
		EXPECT_EQ(ReceiveSignal<int16_t>(6), -1877);
	}
}

TEST_F(ComFixture, DeferredQueueCopiesEveryReceptionAndIsBounded) {
	AddSignal(1, 10, false, 0, 8);
	AddIPdu(1, false, 1, std::nullopt, {0})
	    .set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_DEFERRED);
	Build();
	com->Init(nullptr);
	for (uint8_t v : {1, 2}) {
		auto bytes = std::make_unique<Bytes>(Bytes{v});
		PduInfoType info;
		info.SduDataPtr = bytes->data();
		info.SduLength = 1;
		com->RxIndication(1, &info);
		bytes.reset(); // the caller's buffer is gone right after the call
	}
	com->MainFunctionRx();
	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[0].value, Bytes{1});
	EXPECT_EQ(received[1].value, Bytes{2});

	received.clear();
	testsupport::LogCapture log;
	for (int i = 0; i < 100'000; ++i)
		Receive(1, {static_cast<uint8_t>(i)});
	com->MainFunctionRx();
	EXPECT_EQ(received.size(), 16384u);
	EXPECT_EQ(received.back().value, Bytes{static_cast<uint8_t>(99'999)}); // the latest reception is kept
	EXPECT_EQ(log.Tagged("Com").size(), 1u); // one line for the whole overflow
}

TEST_F(ComFixture, ReceptionRules) {
	auto& updated = AddSignal(1, 10, false, 0, 8); // update bit 15
	updated.set_comupdatebitpositionvalid(true);
	updated.set_comupdatebitposition(15);
	auto& notify = AddSignal(2, 10, false, 16, 8);
	notify.set_comsignaldatainvalidvalue("255");
	notify.set_cominvalidnotification("inv");
	auto& replace = AddSignal(3, 10, false, 24, 8);
	replace.set_comsignaldatainvalidvalue("255");
	replace.set_comsignalinitvalue("7");
	replace.set_comdatainvalidaction(pb::ComSignalType::ComDataInvalidAction_REPLACE);
	AddSignal(4, 10, false, 32, 8).mutable_comfilter()->set_comfilteralgorithm(pb::ComFilterType::ComFilterAlgorithm_ONE_EVERY_N);
	AddSignal(5, 10, false, 40, 8).mutable_comfilter()->set_comfilteralgorithm(pb::ComFilterType::ComFilterAlgorithm_NEVER);
	AddIPdu(1, false, 6, std::nullopt, {0, 1, 2, 3, 4});
	int invalidCalls = 0;
	auto& inv = *scope->Ensure<ComLinkScope>().CbkInv["inv"];
	auto invHandle = inv.Add([&] {
		++invalidCalls;
		order.push_back("invalid");
	});
	Build();
	com->Init(nullptr);

	Receive(1, {0x11, 0x00, 0x22, 0x33, 0x44, 0x55}); // update bit clear
	EXPECT_EQ(ReceiveSignal<uint8_t>(1), 0);
	Receive(1, {0x11}); // too short to hold the update bit: taken; the others are skipped
	EXPECT_EQ(ReceiveSignal<uint8_t>(1), 0x11);

	order.clear();
	Receive(1, {0x12, 0x80, 0x22, 0x33, 0x44, 0x55});
	Receive(1, {0x12, 0x80, 0xFF, 0xFF, 0x44, 0x55});
	EXPECT_EQ(ReceiveSignal<uint8_t>(2), 0x22); // the invalid value is not stored
	EXPECT_EQ(ReceiveSignal<uint8_t>(3), 7);    // replaced by the initial value
	EXPECT_EQ(ReceiveSignal<uint8_t>(4), 0);    // ONE_EVERY_N
	EXPECT_EQ(ReceiveSignal<uint8_t>(5), 0);    // NEVER
	EXPECT_EQ(invalidCalls, 1);
	EXPECT_EQ(order, (std::vector<std::string>{"signal 1", "signal 2", "signal 3", "signal 1", "signal 2", "invalid",
	                                           "signal 3"}));
	EXPECT_FALSE(received[received.size() - 2].valid);
	EXPECT_EQ(received[received.size() - 2].value, Bytes{0x22});
}

TEST_F(ComFixture, SignalGroupsReportFirstAndShowAfterReceiveSignalGroup) {
	AddSignal(1, 10, false, 0, 8);
	auto* group = Config().add_comsignalgroup();
	group->set_comhandleid(9);
	AddGroupSignal(*group, 20, 8);
	AddIPdu(1, false, 2, std::nullopt, {0}).add_comipdusignalgroupref("#/Com/ComConfig/ComSignalGroup/0");
	Build();
	com->Init(nullptr);
	Receive(1, {0x01, 0x42});
	EXPECT_EQ(order, (std::vector<std::string>{"group 9", "signal 1"}));
	EXPECT_EQ(ReceiveSignal<uint8_t>(20), 0);
	EXPECT_EQ(com->ReceiveSignalGroup(9), E_OK);
	EXPECT_EQ(ReceiveSignal<uint8_t>(20), 0x42);
	EXPECT_EQ(com->ReceiveSignalGroup(10), 0x80);
}

TEST_F(ComFixture, BadInputIsSkipped) {
	AddSignal(1, 9, true, 7, 64);
	auto& bytes = AddSignal(2, 12, false, 8, 0);
	bytes.set_comsignallength(4);
	AddIPdu(1, false, 8, std::nullopt, {0, 1});
	Build();
	com->Init(nullptr);
	testsupport::LogCapture log;
	PduInfoType empty;
	com->RxIndication(1, &empty);
	empty.SduLength = 5; // a length without data
	com->RxIndication(1, &empty);
	com->RxIndication(1, nullptr);
	Receive(1, {1, 2, 3});
	Receive(77, {1, 2, 3, 4, 5, 6, 7, 8});
	EXPECT_TRUE(received.empty());
	uint8_t out[8];
	EXPECT_EQ(com->ReceiveSignal(999, out), 0x80);
	EXPECT_EQ(com->SendSignal(999, out), 0x80);
	EXPECT_EQ(com->InvalidateSignal(999), 0x80);
	EXPECT_EQ(com->SendSignalGroup(999), 0x80);
	EXPECT_EQ(com->TriggerIPDUSend(999), E_NOT_OK);
	const auto lines = log.Tagged("Com");
	ASSERT_FALSE(lines.empty());
	for (const auto& line : lines)
		EXPECT_EQ(line.level, Core::Logger::Level::Debug) << line.message;
	EXPECT_EQ(lines.front().message, "Com_RxIndication call with unrecognized PDU ID 77");
}

TEST_F(ComFixture, TransmissionModes) {
	struct Case {
		const char* name;
		std::function<void(pb::ComIPduType&, pb::ComSignalType&)> configure;
		std::vector<double> expected;
	};
	const std::vector<Case> cases = {
	    {"periodic with offset",
	     [](pb::ComIPduType& pdu, pb::ComSignalType&) {
		     auto& m = TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_PERIODIC);
		     m.set_comtxmodetimeoffset(0.1);
		     m.set_comtxmodetimeperiod(1);
	     },
	     {0.1, 1.1, 2.1}},
	    {"direct with repetitions",
	     [](pb::ComIPduType& pdu, pb::ComSignalType& s) {
		     auto& m = TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_DIRECT);
		     m.set_comtxmodenumberofrepetitions(2);
		     m.set_comtxmoderepetitionperiod(0.05);
		     s.set_comtransferproperty(pb::ComTransferProperty_TRIGGERED);
	     },
	     {0, 0.05, 0.10}},
	    {"minimum delay over a shorter period",
	     [](pb::ComIPduType& pdu, pb::ComSignalType&) {
		     TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_PERIODIC).set_comtxmodetimeperiod(0.2);
		     pdu.mutable_comtxipdu()->set_comminimumdelaytime(0.5);
	     },
	     {0, 0.5, 1.0, 1.5, 2.0, 2.5}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Reset();
		auto& signal = AddSignal(1, 10, false, 0, 8);
		auto& pdu = AddIPdu(1, true, 8, 40, {0});
		c.configure(pdu, signal);
		Build();
		com->Init(nullptr);
		uint8_t value = 3;
		EXPECT_EQ(com->SendSignal(1, &value), E_OK);
		EXPECT_EQ(RunTx(2.5), c.expected);
		for (const auto& s : sent)
			EXPECT_EQ(s.id, 40);
	}
}

TEST_F(ComFixture, CalloutTriggerTransmitAndUpdateBits) {
	auto& s = AddSignal(1, 10, false, 0, 8);
	s.set_comtransferproperty(pb::ComTransferProperty_TRIGGERED);
	s.set_comupdatebitpositionvalid(true);
	s.set_comupdatebitposition(63);
	auto& beyond = AddSignal(2, 10, false, 8, 8);
	beyond.set_comupdatebitpositionvalid(true);
	beyond.set_comupdatebitposition(64);
	beyond.set_comtransferproperty(pb::ComTransferProperty_TRIGGERED);
	auto& pdu = AddIPdu(1, true, 8, 40, {0, 1});
	TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_DIRECT);
	pdu.mutable_comtxipdu()->set_comtxipduclearupdatebit(pb::ComTxIPduType::ComTxIPduClearUpdateBit_TriggerTransmit);
	pdu.set_comipdutriggertransmitcallout("gate");
	bool open = false;
	*scope->Ensure<ComLinkScope>().TxIpduCallout["gate"] = [&](uint16_t, PduInfoType*) { return open; };
	Build();
	com->Init(nullptr);
	uint8_t value = 0xAA;
	EXPECT_EQ(com->SendSignal(1, &value), E_OK);
	EXPECT_TRUE(sent.empty()); // the callout refused
	open = true;
	EXPECT_EQ(com->SendSignal(2, &value), E_OK);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].bytes, (Bytes{0xAA, 0xAA, 0, 0, 0, 0, 0, 0x80}));

	Bytes buffer(8);
	PduInfoType info;
	info.SduDataPtr = buffer.data();
	info.SduLength = 7;
	EXPECT_EQ(com->TriggerTransmit(1, &info), E_NOT_OK);
	info.SduLength = 8;
	EXPECT_EQ(com->TriggerTransmit(1, &info), E_OK);
	EXPECT_EQ(buffer[7], 0x80);
	EXPECT_EQ(com->TriggerTransmit(1, &info), E_OK);
	EXPECT_EQ(buffer[7], 0x00); // cleared after the first copy
}

TEST_F(ComFixture, BuildAndLinkErrors) {
	struct Case {
		const char* name;
		std::function<void()> configure;
		const char* text;
	};
	const std::vector<Case> cases = {
	    {"array without length", [&] { AddSignal(1, 12, false, 0, 0); },
	     "Error compiling AUTOSAR Classic module Com: #/Com/ComConfig/ComSignal/0 is UINT8_DYN or UINT8_N, but does "
	     "not have ComSignalLength set"},
	    {"group cycle",
	     [&] {
		     auto* a = Config().add_comipdugroup();
		     a->set_comipdugrouphandleid(1);
		     a->add_comipdugroupgroupref("#/Com/ComConfig/ComIPduGroup/1");
		     auto* b = Config().add_comipdugroup();
		     b->set_comipdugrouphandleid(2);
		     b->add_comipdugroupgroupref("#/Com/ComConfig/ComIPduGroup/0");
	     },
	     "Error compiling AUTOSAR Classic module Com: Nested I-PDU group structure is not a DAG"},
	    {"self reference",
	     [&] {
		     auto* a = Config().add_comipdugroup();
		     a->set_comipdugrouphandleid(1);
		     a->add_comipdugroupgroupref("#/Com/ComConfig/ComIPduGroup/0");
	     },
	     "Error compiling AUTOSAR Classic module Com: Nested I-PDU group structure is not a DAG"},
	    {"handle collision",
	     [&] {
		     AddSignal(0, 10, false, 0, 8);
		     AddSignal(0, 10, false, 8, 8);
		     AddSignal(1, 10, false, 16, 8);
	     },
	     "Error compiling AUTOSAR Classic module Com: #/Com/ComConfig/ComSignal/2 has the handle id 1 of "
	     "#/Com/ComConfig/ComSignal/1"},
	    {"unknown PDU",
	     [&] { AddIPdu(1, false, 8, std::nullopt).set_compduidref("#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/x"); },
	     "Error compiling AUTOSAR Classic module Com: #/EcuC/EcucConfigSet/EcucPduCollection/Pdu/x is an unknown PDU"},
	    {"send without router",
	     [&] {
		     scope->Ensure<PduRLinkScope>().ComTransmit = {};
		     TrueMode(AddIPdu(1, true, 8, 1), pb::ComTxModeType::ComTxModeMode_DIRECT);
	     },
	     "Error linking AUTOSAR Classic module Com: Could not find PduR_ComTransmit"},
	    {"no clock", [&] { scope->Ensure<OsLinkScope>().GetCounterValue = {}; },
	     "Error linking AUTOSAR Classic module Com: Could not find Os_GetCounterValue"},
	};
	for (const auto& c : cases) {
		Reset();
		c.configure();
		try {
			Build();
			ADD_FAILURE() << c.name << ": built";
		} catch (const std::exception& e) {
			EXPECT_EQ(std::string(e.what()), c.text) << c.name;
		}
	}
}

TEST_F(ComFixture, RebuildLeavesNoStaleRecords) {
	AddSignal(1, 10, false, 0, 8);
	AddIPdu(1, false, 1, std::nullopt, {0});
	Build();
	LinkScope::Guard guard(*scope);
	module->PreCompile(scope);
	module->Link(scope);
	com->Init(nullptr);
	Receive(1, {9});
	EXPECT_EQ(received.size(), 1u);
}

TEST_F(ComFixture, CallsBackIntoComWithoutDeadlock) {
	AddSignal(1, 10, false, 0, 8);
	AddIPdu(1, false, 1, std::nullopt, {0});
	auto& out = AddSignal(2, 10, false, 0, 8);
	out.set_comtransferproperty(pb::ComTransferProperty_TRIGGERED);
	TrueMode(AddIPdu(2, true, 1, 41, {1}), pb::ComTxModeType::ComTxModeMode_DIRECT);
	// Unknown to the router: never sent, in particular not under another PDU's id.
	TrueMode(AddIPdu(3, true, 1, std::nullopt, {1}), pb::ComTxModeType::ComTxModeMode_DIRECT);
	Build();
	com->Init(nullptr);
	int confirmations = 0;
	onTransmit = [&](uint16_t) {
		com->TxConfirmation(2, E_OK);
		++confirmations;
	};
	auto relay = com->SignalReceived.Add([&](uint16_t id, const void*, uint16_t, bool, uint16_t, PduInfoType*) {
		if (id != 1)
			return;
		uint8_t v = ReceiveSignal<uint8_t>(1);
		com->SendSignal(2, &v);
	});
	Receive(1, {0x5A});
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].id, 41);
	EXPECT_EQ(sent[0].bytes, Bytes{0x5A});
	EXPECT_EQ(confirmations, 1);
	sent.clear();
	EXPECT_EQ(com->TriggerIPDUSend(3), E_OK);
	EXPECT_TRUE(sent.empty());
}

TEST_F(ComFixture, GroupsStartAndStopTheirPdus) {
	// A contains B and C; both contain D, which holds the I-PDU.
	const std::vector<std::vector<int>> nesting = {{1, 2}, {3}, {3}, {}};
	for (std::size_t i = 0; i < nesting.size(); ++i) {
		auto* g = Config().add_comipdugroup();
		g->set_comipdugrouphandleid(10 + i);
		for (int n : nesting[i])
			g->add_comipdugroupgroupref("#/Com/ComConfig/ComIPduGroup/" + std::to_string(n));
	}
	AddSignal(1, 10, false, 0, 8);
	AddIPdu(1, false, 1, std::nullopt, {0}).add_comipdugroupref("#/Com/ComConfig/ComIPduGroup/3");
	Build();
	com->Init(nullptr);
	Receive(1, {1});
	EXPECT_TRUE(received.empty()); // grouped: not started by Init
	com->IpduGroupStart(10, true);
	Receive(1, {2});
	EXPECT_EQ(received.size(), 1u);
	com->IpduGroupStop(13);
	Receive(1, {3});
	EXPECT_EQ(received.size(), 1u);
	module->ControlIpduGroups({{11, true}, {12, false}}, false);
	Receive(1, {4});
	EXPECT_EQ(received.size(), 2u);
}

// How a service's trigger showed: sent inside the service (without repetition), sent only by the
// main function (with repetition), or not at all.
enum class Trigger { None, Without, With };

// A DIRECT I-PDU with one repetition and no delays tells the three apart: a triggered transmission
// without repetition goes out at once, one with repetition goes out twice from MainFunctionTx.
Trigger Seen(std::size_t atOnce, std::size_t total) {
	if (total == 0)
		return Trigger::None;
	if (atOnce == 1 && total == 1)
		return Trigger::Without;
	if (atOnce == 0 && total == 2)
		return Trigger::With;
	return static_cast<Trigger>(-1);
}
TEST_F(ComFixture, SignalTransferProperties) {
	struct Case {
		const char* name;
		int property;
		uint64_t bitSize;
		uint8_t second; // the value written after 1
		int mode;
		Trigger expected;
	};
	constexpr int Direct = pb::ComTxModeType::ComTxModeMode_DIRECT;
	constexpr int Mixed = pb::ComTxModeType::ComTxModeMode_MIXED;
	constexpr int Periodic = pb::ComTxModeType::ComTxModeMode_PERIODIC;
	const std::vector<Case> cases = {
	    {"pending", pb::ComTransferProperty_PENDING, 8, 2, Direct, Trigger::None},
	    {"triggered", pb::ComTransferProperty_TRIGGERED, 8, 1, Direct, Trigger::With},
	    {"triggered without repetition", pb::ComTransferProperty_TRIGGERED_WITHOUT_REPETITION, 8, 1, Direct,
	     Trigger::Without},
	    {"on change, changed", pb::ComTransferProperty_TRIGGERED_ON_CHANGE, 8, 2, Direct, Trigger::With},
	    {"on change, same value", pb::ComTransferProperty_TRIGGERED_ON_CHANGE, 8, 1, Direct, Trigger::None},
	    {"on change, changed in bits outside the field", pb::ComTransferProperty_TRIGGERED_ON_CHANGE, 0, 2, Direct,
	     Trigger::None},
	    {"on change without repetition, changed", pb::ComTransferProperty_TRIGGERED_ON_CHANGE_WITHOUT_REPETITION, 8, 2,
	     Direct, Trigger::Without},
	    {"on change without repetition, same value", pb::ComTransferProperty_TRIGGERED_ON_CHANGE_WITHOUT_REPETITION, 8,
	     1, Direct, Trigger::None},
	    {"mixed mode triggers too", pb::ComTransferProperty_TRIGGERED_WITHOUT_REPETITION, 8, 1, Mixed,
	     Trigger::Without},
	    {"periodic mode never triggers", pb::ComTransferProperty_TRIGGERED, 8, 1, Periodic, Trigger::None},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Reset();
		auto& signal = AddSignal(1, 10, false, 0, c.bitSize);
		signal.set_comtransferproperty(static_cast<pb::ComTransferPropertyEnumType>(c.property));
		auto& mode = TrueMode(AddIPdu(1, true, 1, 40, {0}), c.mode);
		mode.set_comtxmodenumberofrepetitions(1);
		mode.set_comtxmodetimeperiod(c.mode == Direct ? 0 : 100); // one periodic send, at the start
		Build();
		com->Init(nullptr);
		uint8_t value = 1;
		ASSERT_EQ(com->SendSignal(1, &value), E_OK); // 0 → 1: the first write always changes
		com->MainFunctionTx();
		com->MainFunctionTx();
		sent.clear();
		value = c.second;
		ASSERT_EQ(com->SendSignal(1, &value), E_OK);
		const auto atOnce = sent.size();
		clock += 10'000'000;
		com->MainFunctionTx();
		clock += 10'000'000;
		com->MainFunctionTx();
		EXPECT_EQ(Seen(atOnce, sent.size()), c.expected) << "at once " << atOnce << ", in all " << sent.size();
	}
}

// The group's property decides; its signals' properties and changes are the conditions.
TEST_F(ComFixture, SignalGroupTransferProperties) {
	struct Case {
		const char* name;
		int groupProperty;
		std::vector<int> memberProperties;
		std::vector<uint8_t> writes; // Com_SendSignal values for the members, 0 = not written
		Trigger expected;
	};
	constexpr int Pending = pb::ComTransferProperty_PENDING;
	constexpr int Triggered = pb::ComTransferProperty_TRIGGERED;
	constexpr int OnChange = pb::ComTransferProperty_TRIGGERED_ON_CHANGE;
	constexpr int OnChangeWithout = pb::ComTransferProperty_TRIGGERED_ON_CHANGE_WITHOUT_REPETITION;
	const std::vector<Case> cases = {
	    {"pending group", Pending, {Triggered, Triggered}, {5, 5}, Trigger::None},
	    {"triggered group, nothing changed", Triggered, {Pending, Pending}, {0, 0}, Trigger::With},
	    {"triggered group without repetition", pb::ComTransferProperty_TRIGGERED_WITHOUT_REPETITION,
	     {Pending, Pending}, {0, 0}, Trigger::Without},
	    {"on change, pending members, a change", OnChange, {Pending, Pending}, {0, 5}, Trigger::With},
	    {"on change, pending members, no change", OnChange, {Pending, Pending}, {0, 0}, Trigger::None},
	    {"on change, a triggered member changed", OnChange, {Triggered, OnChange}, {5, 0}, Trigger::None},
	    {"on change, an on-change member changed", OnChange, {Triggered, OnChange}, {0, 5}, Trigger::With},
	    {"on change without repetition, a change", OnChangeWithout, {Triggered, Pending}, {5, 0}, Trigger::Without},
	    {"on change without repetition, no change", OnChangeWithout, {Pending, Pending}, {0, 0}, Trigger::None},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Reset();
		auto* group = Config().add_comsignalgroup();
		group->set_comhandleid(9);
		group->set_comtransferproperty(static_cast<pb::ComTransferPropertyEnumType>(c.groupProperty));
		for (std::size_t i = 0; i < c.memberProperties.size(); ++i) {
			AddGroupSignal(*group, 20 + i, 8 * i)
			    .set_comtransferproperty(static_cast<pb::ComTransferPropertyEnumType>(c.memberProperties[i]));
		}
		auto& pdu = AddIPdu(1, true, 2, 40);
		pdu.add_comipdusignalgroupref("#/Com/ComConfig/ComSignalGroup/0");
		TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_DIRECT).set_comtxmodenumberofrepetitions(1);
		Build();
		com->Init(nullptr);
		for (std::size_t i = 0; i < c.writes.size(); ++i) {
			if (c.writes[i] != 0) {
				EXPECT_EQ(com->SendSignal(static_cast<uint16_t>(20 + i), &c.writes[i]), E_OK);
			}
		}
		EXPECT_TRUE(sent.empty()); // a group signal goes out only with its group
		EXPECT_EQ(com->SendSignalGroup(9), E_OK);
		const auto atOnce = sent.size();
		com->MainFunctionTx();
		com->MainFunctionTx();
		EXPECT_EQ(Seen(atOnce, sent.size()), c.expected) << "at once " << atOnce << ", in all " << sent.size();
		if (!sent.empty()) { // the members' values are packed, written or not
			EXPECT_EQ(sent[0].bytes, (Bytes{c.writes[0], c.writes[1]}));
		}
	}
}

TEST_F(ComFixture, InvalidateSignal) {
	auto& a = AddSignal(1, 10, false, 0, 8);
	a.set_comsignaldatainvalidvalue("255");
	a.set_comtransferproperty(pb::ComTransferProperty_TRIGGERED_ON_CHANGE);
	AddSignal(2, 10, false, 8, 8); // no invalid value
	auto* group = Config().add_comsignalgroup();
	group->set_comhandleid(9);
	AddGroupSignal(*group, 20, 16).set_comsignaldatainvalidvalue("254");
	auto& pdu = AddIPdu(1, true, 3, 40, {0, 1});
	pdu.add_comipdusignalgroupref("#/Com/ComConfig/ComSignalGroup/0");
	TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_DIRECT);
	TrueMode(AddIPdu(2, true, 1, 41, {0}), pb::ComTxModeType::ComTxModeMode_DIRECT); // a second carrier
	Build();
	com->Init(nullptr);
	testsupport::LogCapture log;

	// Written into every carrying I-PDU and triggered like a write (the value changed).
	EXPECT_EQ(com->InvalidateSignal(1), E_OK);
	ASSERT_EQ(sent.size(), 2u);
	std::sort(sent.begin(), sent.end(), [](const Sent& x, const Sent& y) { return x.id < y.id; });
	EXPECT_EQ(sent[0].bytes, (Bytes{0xFF, 0, 0}));
	EXPECT_EQ(sent[1].bytes, Bytes{0xFF});
	EXPECT_EQ(ReceiveSignal<uint8_t>(1), 0xFF);
	sent.clear();
	EXPECT_EQ(com->InvalidateSignal(1), E_OK); // already invalid: no change, no trigger
	EXPECT_TRUE(sent.empty());

	// A group signal takes the value and waits for its group.
	EXPECT_EQ(com->InvalidateSignal(20), E_OK);
	EXPECT_TRUE(sent.empty());
	EXPECT_EQ(ReceiveSignal<uint8_t>(20), 0xFE);

	EXPECT_EQ(com->InvalidateSignal(2), 0x80);
	EXPECT_EQ(ReceiveSignal<uint8_t>(2), 0);
	EXPECT_EQ(com->InvalidateSignal(3), 0x80);
	EXPECT_TRUE(sent.empty());
	const auto lines = log.Tagged("Com");
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0].message, "Invalidation of signal ID 2 but signal has no invalid value");
	EXPECT_EQ(lines[1].level, Core::Logger::Level::Debug);
	EXPECT_NE(lines[1].message.find(" 3"), std::string::npos) << lines[1].message;
}

TEST_F(ComFixture, InvalidateSignalOnAStoppedPdu) {
	auto* g = Config().add_comipdugroup();
	g->set_comipdugrouphandleid(4);
	auto& a = AddSignal(1, 10, false, 0, 8);
	a.set_comsignaldatainvalidvalue("255");
	a.set_comtransferproperty(pb::ComTransferProperty_TRIGGERED);
	auto& pdu = AddIPdu(1, true, 1, 40, {0});
	pdu.add_comipdugroupref("#/Com/ComConfig/ComIPduGroup/0");
	TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_DIRECT);
	Build();
	com->Init(nullptr);
	EXPECT_EQ(com->InvalidateSignal(1), 0x80); // packed, but the I-PDU is stopped
	EXPECT_TRUE(sent.empty());
	com->IpduGroupStart(4, false);
	EXPECT_EQ(com->TriggerIPDUSend(1), E_OK);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].bytes, Bytes{0xFF});
}

TEST_F(ComFixture, SwitchIpduTxMode) {
	auto& s = AddSignal(1, 10, false, 0, 8);
	s.mutable_comfilter()->set_comfilteralgorithm(pb::ComFilterType::ComFilterAlgorithm_ALWAYS);
	auto& pdu = AddIPdu(1, true, 1, 40, {0});
	auto& onTrue = TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_PERIODIC);
	onTrue.set_comtxmodetimeperiod(0.5);
	auto* onFalse = pdu.mutable_comtxipdu()->mutable_comtxmodefalse()->mutable_comtxmode();
	onFalse->set_comtxmodemode(pb::ComTxModeType::ComTxModeMode_PERIODIC);
	onFalse->set_comtxmodetimeperiod(0.2);
	onFalse->set_comtxmodetimeoffset(0.1);
	AddIPdu(2, false, 1, std::nullopt); // receiving
	Build();
	com->Init(nullptr);
	EXPECT_EQ(RunTx(0.99), (std::vector<double>{0, 0.5}));

	com->SwitchIpduTxMode(1, 0); // the false side: restarted, offset from the switch
	EXPECT_EQ(RunTx(1.49), (std::vector<double>{1.1, 1.3}));
	com->SwitchIpduTxMode(1, 0); // already active: the schedule runs on, no new offset
	// Receiving I-PDUs and unknown ids have no mode to switch; I-PDU 1 is not disturbed.
	com->SwitchIpduTxMode(2, 1);
	com->SwitchIpduTxMode(99, 1);
	EXPECT_EQ(RunTx(1.79), (std::vector<double>{1.5, 1.7}));
	com->SwitchIpduTxMode(1, 1);
	EXPECT_EQ(RunTx(2.39), (std::vector<double>{1.8, 2.3}));
	for (const auto& s : sent)
		EXPECT_EQ(s.id, 40);
}

TEST_F(ComFixture, AModeSideThatIsAbsentSilencesThePeriod) {
	auto& pdu = AddIPdu(1, true, 1, 40);
	TrueMode(pdu, pb::ComTxModeType::ComTxModeMode_PERIODIC).set_comtxmodetimeperiod(0.2);
	Build();
	com->Init(nullptr);
	EXPECT_EQ(RunTx(0.39), (std::vector<double>{0, 0.2}));
	com->SwitchIpduTxMode(1, 0); // no false side: no mode, the schedule entry is skipped
	EXPECT_TRUE(RunTx(0.99).empty());
	com->SwitchIpduTxMode(1, 1); // back: the entry starts again
	EXPECT_EQ(RunTx(1.29), (std::vector<double>{1.0, 1.2}));
}

} // namespace

namespace {

TEST(ComFactory, TheDefaultTableMakesTheComModule) {
	auto table = BSWFactories::Default();
	const auto& row = table[BSWFactories::ComRow];
	ASSERT_TRUE(row.create);
	auto module = row.create(ECUConfiguration::New(), 0);
	ASSERT_TRUE(std::dynamic_pointer_cast<ComImpl>(module));
	EXPECT_TRUE(row.is(*module));
	// Without a configuration the services are still published.
	auto scope = LinkScope::New();
	LinkScope::Guard guard(*scope);
	module->PreCompile(scope);
	auto& com = scope->Ensure<ComLinkScope>();
	EXPECT_TRUE(com.Init && com.IpduGroupStart && com.RxIndication);
	EXPECT_EQ(com.SendDynSignal(1, nullptr, 0), 0x80);
	EXPECT_EQ(com.StartOfReception(1, nullptr, 0, nullptr), BUFREQ_E_NOT_OK);
	Std_VersionInfoType version;
	com.GetVersionInfo(&version);
	EXPECT_EQ(version.moduleID, 50);
	EXPECT_EQ(com.GetStatus(), COM_UNINIT);
}

} // namespace
