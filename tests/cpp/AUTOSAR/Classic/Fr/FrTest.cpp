#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/Fr/FrImpl.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/LinkScopeBase.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/ServiceNames.h"
#include "AUTOSAR/Classic/FrConfig.h"
#include "support/FlexRayLoopback.h"
#include "support/LogCapture.h"

#include "Core/ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <tuple>

using namespace AUTOSAR::Classic;
using Level = Core::Logger::Level;
using TestSupport::Thrown;

namespace {

struct Announcement {
	bool hasData;
	std::vector<uint8_t> bytes;
	uint16_t length, slot;
	uint8_t base, repetition, controller;
	bool operator==(const Announcement&) const = default;
};

class FrFixture : public ::testing::Test {
protected:
	void Build(int instances = 1) {
		config = ECUConfiguration::New(cfg.message);
		LinkScope::Guard guard(*scope);
		for (int i = 0; i < instances; ++i) {
			drivers.push_back(BSWFactories::Fr().create(config, static_cast<uint8_t>(i)));
			drivers.back()->PreCompile(scope);
			drivers.back()->Link(scope);
			drivers.back()->PostBuild();
		}
	}
	FrLinkScope& Table(int instance = 0) { return scope->FrInstance(static_cast<uint8_t>(instance)); }
	void BuildAndInit() {
		Build();
		Table().Init(nullptr);
	}
	void RecordTransmissions() {
		txHandle = Table().OnTxLPdu.Add([this](const PduInfoType* pdu, uint16_t slot, uint8_t base, uint8_t rep,
		                                       uint8_t controller) {
			std::vector<uint8_t> bytes;
			if (pdu->SduDataPtr)
				bytes.assign(pdu->SduDataPtr, pdu->SduDataPtr + pdu->SduLength);
			sent.push_back({pdu->SduDataPtr != nullptr, bytes, pdu->SduLength, slot, base, rep, controller});
		});
	}
	void RecordDet() {
		scope->Ensure<DetLinkScope>().ReportError = [this](uint16_t m, uint8_t i, uint8_t s, uint8_t e) -> uint8_t {
			det.emplace_back(m, i, s, e);
			return 0;
		};
	}
	void Deliver(uint16_t slot, uint8_t cycle, std::vector<uint8_t> bytes, uint8_t controller = 0) {
		auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
		PduInfoType frame;
		frame.SduDataPtr = owned->data();
		frame.SduLength = static_cast<uint16_t>(owned->size());
		frame.Owner = owned;
		Table().VXO_RxIndication(controller, &frame, slot, cycle, 1);
	}
	struct Received {
		Fr_RxLPduStatusType status;
		std::vector<uint8_t> bytes;
	};
	Received Receive(uint16_t lpdu, uint8_t capacity = 254, uint8_t controller = 0) {
		std::array<uint8_t, 256> buffer{};
		Fr_RxLPduStatusType status = FR_NOT_RECEIVED;
		uint8_t length = capacity;
		EXPECT_EQ(Table().ReceiveRxLPdu(controller, lpdu, buffer.data(), &status, &length, nullptr), E_OK);
		return {status, std::vector<uint8_t>(buffer.begin(), buffer.begin() + length)};
	}
	void Take(uint16_t lpdu, uint8_t controller = 0) {
		PduInfoType out;
		Table().VXO_GetReceivedRxLPduInfo(controller, lpdu, &out);
	}
	// How many frames are queued for the L-PDU (taking them all).
	int Drain(uint16_t lpdu) {
		int n = 0;
		while (Receive(lpdu).status != FR_NOT_RECEIVED) {
			Take(lpdu);
			++n;
		}
		return n;
	}

	testsupport::LogCapture log;
	frtest::FrConfig cfg;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::vector<std::shared_ptr<BSW>> drivers;
	std::vector<Announcement> sent;
	Core::CallbackHandle txHandle;
	std::vector<std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>> det;
};

} // namespace

TEST_F(FrFixture, OneDriverPerEntryFillsItsOwnTable) {
	cfg.Driver(1);
	// A function placed before the build is replaced.
	scope->FrInstance(1).TransmitTxLPdu = [](uint8_t, uint16_t, const uint8_t*, uint8_t, Fr_SlotAssignmentType*) {
		return uint8_t(7);
	};
	Build(2);
	for (int instance : {0, 1}) {
		const auto* members = LinkScopeMembers::Find("Fr");
		ASSERT_NE(members, nullptr);
		auto& table = Table(instance);
		unsigned filled = 0;
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_SLOT(name, ...) filled += table.name.NativeTarget() != nullptr;
#define TARQO_LINK_CALLBACK(name, ...)
#define TARQO_LINK_TABLE_END
#include "AUTOSAR/Classic/FrLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_SLOT
#undef TARQO_LINK_CALLBACK
#undef TARQO_LINK_TABLE_END
		EXPECT_EQ(filled, members->exposed) << instance;
		EXPECT_EQ(Thrown<Fr::DevelopmentError>([&] { table.ControllerInit(0); }), "Fr must be initialized before calling");
	}
	EXPECT_EQ(typeid(*drivers[1]), typeid(FrImpl));
	EXPECT_EQ(drivers[1]->GetTypeInfo(), typeid(Fr));
	EXPECT_EQ(Thrown<Fr::DevelopmentError>([&] { BSWFactories::Fr().create(config, 2); }),
	          "Attempted to create an Fr module which did not exist in the ECU configuration");
}

TEST_F(FrFixture, FailedInitKeepsTheEarlierTables) {
	cfg.Driver();
	cfg.AddSimpleLPdu(3, {.slot = 5}, false);
	cfg.Cluster().set_frifgcyclecountmax(255);
	BuildAndInit();
	Deliver(5, 200, {1, 2});

	struct Case {
		std::function<void(frtest::FrConfig&)> edit;
		std::string error;
	};
	const Case cases[] = {
	    {[](frtest::FrConfig& c) { c.Cluster().set_frifgcyclecountmax(256); }, "Unexpected cycle count maximum"},
	    {[](frtest::FrConfig& c) { c.Controller().mutable_friflpdu(0)->set_frifvbtriggeringref(""); },
	     "Regex match failed while trying to resolve reference \"\""},
	    {[](frtest::FrConfig& c) {
		     c.Controller().mutable_friflpdu(0)->set_frifvbtriggeringref(
		         "#/FrIf/FrIfConfig/FrIfCluster/0/FrIfController/0/FrIfFrameTriggering/9");
	     },
	     "Reference \"#/FrIf/FrIfConfig/FrIfCluster/0/FrIfController/0/FrIfFrameTriggering/9\" names "
	     "FrIfFrameTriggering 9, which does not exist (1 configured)"},
	};
	for (const auto& c : cases) {
		auto edited = cfg;
		c.edit(edited);
		{
			auto lock = config->LockConfigurationWrite();
			static_cast<ECUConfigurationImpl&>(*config).MutableConfiguration() = edited.message;
		}
		EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().Init(nullptr); }), c.error);
		// The frame queued before and a new one still reach L-PDU 3.
		Deliver(5, 255, {3});
		EXPECT_EQ(Receive(3).status, FR_RECEIVED_MORE_DATA_AVAILABLE);
		Take(3);
	}
	EXPECT_EQ(Receive(3).bytes, (std::vector<uint8_t>{3}));
}

TEST_F(FrFixture, DevelopmentErrorsAreLoggedReportedAndThrown) {
	RecordDet();
	for (bool detect : {false, true}) {
		SCOPED_TRACE(detect);
		det.clear();
		log.Clear();
		scope = LinkScope::New();
		RecordDet();
		drivers.clear();
		cfg = {};
		cfg.Driver().mutable_frgeneral()->set_frdeverrordetect(detect);
		cfg.AddSimpleLPdu(1, {.slot = 1}, true);
		Build();
		uint8_t data[1] = {};
		EXPECT_EQ(Thrown<Fr::DevelopmentError>([&] { Table().TransmitTxLPdu(0, 1, data, 1, nullptr); }),
		          "Fr must be initialized before calling");
		EXPECT_EQ(log.Tagged("AUTOSAR Fr"),
		          (std::vector<testsupport::LogCapture::Line>{
		              {Level::Error, "AUTOSAR Fr",
		               "Fr module was not initialized error occurred during a call to service 11(Fr_TransmitTxLPdu). "
		               "Additional info: Fr must be initialized before calling"}}));
		using Report = std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>;
		EXPECT_EQ(det, (detect ? std::vector<Report>{{81, 0, 11, 8}} : std::vector<Report>{}));
	}

	Table().Init(nullptr);
	uint8_t cycle = 0;
	uint16_t macrotick = 0;
	PduInfoType frame;
	struct Case {
		std::function<void()> call;
		std::string text;
		std::string line;
	};
	const Case cases[] = {
	    {[&] { Table().StartCommunication(1); }, "The controller index 1 was out of bounds 1",
	     "invalid controller index error occurred during a call to service 3(Fr_StartCommunication). Additional info: "
	     "The controller index 1 was out of bounds 1"},
	    {[&] { Table().GetGlobalTime(9, nullptr, &macrotick); }, "A required parameter was NULL",
	     "invalid pointer in parameter list error occurred during a call to service 16(Fr_GetGlobalTime). Additional "
	     "info: A required parameter was NULL"},
	    {[&] { Table().VXO_RxIndication(0, nullptr, 1, 0, 1); }, "A required parameter was NULL",
	     "invalid pointer in parameter list error occurred during a call to service 254(UnknownService). Additional "
	     "info: A required parameter was NULL"},
	    {[&] { Table().VXO_GetReceivedRxLPduInfo(3, 0, &frame); }, "The controller index 3 was out of bounds 1",
	     "invalid controller index error occurred during a call to service 253(UnknownService). Additional info: The "
	     "controller index 3 was out of bounds 1"},
	    {[&] { Table().TransmitTxLPdu(0, 77, &cycle, 1, nullptr); }, "The LPdu index was invalid",
	     "invalid LPdu index error occurred during a call to service 11(Fr_TransmitTxLPdu). Additional info: The LPdu "
	     "index was invalid"},
	    {[&] { Table().GetVersionInfo(nullptr); }, "A required parameter was NULL",
	     "invalid pointer in parameter list error occurred during a call to service 27(Fr_GetVersionInfo). Additional "
	     "info: A required parameter was NULL"},
	};
	for (const auto& c : cases) {
		log.Clear();
		EXPECT_EQ(Thrown<Fr::DevelopmentError>(c.call), c.text);
		EXPECT_EQ(log.Tagged("AUTOSAR Fr"), (std::vector<testsupport::LogCapture::Line>{{Level::Error, "AUTOSAR Fr", c.line}}));
	}
	// The services without effect answer after their checks.
	EXPECT_EQ(Table().GetGlobalTime(0, &cycle, &macrotick), E_OK);
	EXPECT_EQ(Table().SetAbsoluteTimer(0, 200, 0, 0), E_OK);
	EXPECT_EQ(Table().CancelAbsoluteTimer(0, 0), E_NOT_OK);
	Fr_POCStatusType poc;
	EXPECT_EQ(Table().GetPOCStatus(0, &poc), E_NOT_OK);
}

TEST_F(FrFixture, TransmitAnnouncesSendsAndConfirms) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 7, .base = 2, .repetition = 4, .length = 16}, true);
	cfg.AddSimpleLPdu(2, {.slot = 8}, false);
	// A frame of a receive and a transmit PDU is announced for transmission.
	cfg.AddLPdu(3, {.slot = 9, .length = 300}, cfg.AddStructure({{cfg.AddPdu(false)}, {cfg.AddPdu(true), 2}}));
	BuildAndInit();
	RecordTransmissions();

	EXPECT_EQ(Table().ControllerInit(0), E_OK);
	std::sort(sent.begin(), sent.end(), [](auto& a, auto& b) { return a.slot < b.slot; });
	EXPECT_EQ(sent, (std::vector<Announcement>{{false, {}, 16, 7, 2, 4, 0}, {false, {}, 300, 9, 0, 1, 0}}));

	sent.clear();
	const uint8_t data[3] = {0xA, 0xB, 0xC};
	EXPECT_EQ(Table().TransmitTxLPdu(0, 1, data, 3, nullptr), E_OK);
	EXPECT_EQ(Table().TransmitTxLPdu(0, 1, data, 0, nullptr), E_OK);
	EXPECT_EQ(sent, (std::vector<Announcement>{{true, {0xA, 0xB, 0xC}, 3, 7, 2, 4, 0}, {false, {}, 0, 7, 2, 4, 0}}));

	Fr_TxLPduStatusType status = FR_TRANSMITTED_CONFLICT;
	EXPECT_EQ(Table().CheckTxLPduStatus(0, 1, &status, nullptr), E_OK);
	EXPECT_EQ(status, FR_TRANSMITTED);
	EXPECT_EQ(Table().CheckTxLPduStatus(0, 1, &status, nullptr), E_OK);
	EXPECT_EQ(status, FR_NOT_TRANSMITTED);
	EXPECT_EQ(Table().CheckTxLPduStatus(0, 2, &status, nullptr), E_OK);
	EXPECT_EQ(status, FR_NOT_TRANSMITTED);
}

TEST_F(FrFixture, ControllerInitRefusesOversizedFramesAndBadStructures) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 1, .length = 70000}, true);
	BuildAndInit();
	EXPECT_EQ(Thrown<Fr::DevelopmentError>([&] { Table().ControllerInit(0); }), "SDU length is too large");

	cfg.Controller().mutable_frifframetriggering(0)->set_frifframestructureref("#/FrIf/FrIfConfig/FrIfFrameStructure/4");
	{
		auto lock = config->LockConfigurationWrite();
		static_cast<ECUConfigurationImpl&>(*config).MutableConfiguration() = cfg.message;
	}
	Table().Init(nullptr);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().ControllerInit(0); }),
	          "Reference \"#/FrIf/FrIfConfig/FrIfFrameStructure/4\" names FrIfFrameStructure 4, which does not exist (1 "
	          "configured)");
}

TEST_F(FrFixture, FramesAreQueuedBySlotAndCycle) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 5, .base = 1, .repetition = 4}, false);
	cfg.AddSimpleLPdu(2, {.slot = 6, .base = 0, .repetition = 2}, false);
	cfg.AddSimpleLPdu(3, {.slot = 6, .base = 1, .repetition = 2}, false);
	cfg.AddSimpleLPdu(4, {.slot = 7, .base = 3, .repetition = 0}, false);
	cfg.AddSimpleLPdu(5, {.slot = 8, .base = 0, .repetition = 1}, false);
	cfg.AddSimpleLPdu(6, {.slot = 8, .base = 0, .repetition = 1}, false);
	BuildAndInit();
	std::vector<std::pair<uint16_t, uint8_t>> raised;
	auto handle = Table().OnRxLPdu.Add([&](uint8_t, uint16_t lpdu, PduInfoType* pdu) {
		raised.emplace_back(lpdu, pdu->SduDataPtr[0]);
	});
	for (int cycle = 0; cycle <= 70; ++cycle)
		for (uint16_t slot : {5, 6, 7, 8, 9})
			Deliver(slot, static_cast<uint8_t>(cycle), {static_cast<uint8_t>(cycle)});

	std::vector<uint8_t> slot5;
	while (Receive(1).status != FR_NOT_RECEIVED) {
		slot5.push_back(Receive(1).bytes.at(0));
		Take(1);
	}
	std::vector<uint8_t> expected;
	for (int cycle = 1; cycle <= 61; cycle += 4)
		expected.push_back(static_cast<uint8_t>(cycle));
	EXPECT_EQ(slot5, expected);
	EXPECT_EQ(Receive(2).bytes, std::vector<uint8_t>{0});
	Take(2);
	EXPECT_EQ(Receive(2).bytes, std::vector<uint8_t>{2});
	EXPECT_EQ(Receive(3).bytes, std::vector<uint8_t>{1});
	Take(3);
	EXPECT_EQ(Receive(3).bytes, std::vector<uint8_t>{3});
	EXPECT_EQ(Drain(4), 1);
	EXPECT_EQ(Drain(5), 64);
	EXPECT_EQ(Drain(6), 64);
	EXPECT_EQ(std::count(raised.begin(), raised.end(), std::make_pair<uint16_t, uint8_t>(5, 9)), 1);
	EXPECT_EQ(std::count(raised.begin(), raised.end(), std::make_pair<uint16_t, uint8_t>(6, 9)), 1);
	EXPECT_EQ(std::count_if(raised.begin(), raised.end(), [](auto& r) { return r.first == 4; }), 1);
}

TEST_F(FrFixture, ReceptionReadsTheOldestFrameUntilItIsTaken) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 3}, false);
	BuildAndInit();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Take(1); }), "The FIFO was empty");

	auto first = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
	PduInfoType frame;
	frame.SduDataPtr = first->data();
	frame.SduLength = 8;
	frame.Owner = first;
	Table().VXO_RxIndication(0, &frame, 3, 0, 1);
	Deliver(3, 1, {9, 9});
	EXPECT_EQ(first.use_count(), 3); // ours, the descriptor's and the queued copy: no payload copy

	auto older = Receive(1, 4);
	EXPECT_EQ(older.status, FR_RECEIVED_MORE_DATA_AVAILABLE);
	EXPECT_EQ(older.bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
	EXPECT_EQ(Receive(1).bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

	PduInfoType taken;
	Table().VXO_GetReceivedRxLPduInfo(0, 1, &taken);
	EXPECT_EQ(taken.SduDataPtr, first->data());
	auto newer = Receive(1);
	EXPECT_EQ(newer.status, FR_RECEIVED);
	EXPECT_EQ(newer.bytes, (std::vector<uint8_t>{9, 9}));
	Take(1);
	auto none = Receive(1);
	EXPECT_EQ(none.status, FR_NOT_RECEIVED);
	EXPECT_TRUE(none.bytes.empty());
}

TEST_F(FrFixture, LoopbackSendsFramesBackAndToACapture) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 12, .base = 1, .repetition = 2, .length = 5}, true);
	cfg.AddSimpleLPdu(2, {.slot = 12, .base = 1, .repetition = 2, .length = 5}, false);
	cfg.AddSimpleLPdu(3, {.slot = 300, .base = 5, .repetition = 8, .length = 2}, true);
	cfg.AddSimpleLPdu(4, {.slot = 300, .base = 5, .repetition = 8, .length = 2}, false);
	BuildAndInit();
	const auto path = (std::filesystem::temp_directory_path() /
	                   ("fr-loopback-" + std::to_string(::getpid()) + ".pcap")).string();
	testsupport::FlexRayLoopback loopback(Table(), path);
	// A handler that reads the frame at once, through the same driver.
	std::vector<std::vector<uint8_t>> readInHandler;
	auto handle = Table().OnRxLPdu.Add([&](uint8_t c, uint16_t lpdu, PduInfoType*) {
		std::array<uint8_t, 254> buffer{};
		Fr_RxLPduStatusType status;
		uint8_t length = 254;
		Table().ReceiveRxLPdu(c, lpdu, buffer.data(), &status, &length, nullptr);
		readInHandler.emplace_back(buffer.begin(), buffer.begin() + length);
	});

	const uint8_t five[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
	const uint8_t two[2] = {0xAB, 0xCD};
	EXPECT_EQ(Table().TransmitTxLPdu(0, 1, five, 5, nullptr), E_OK);
	EXPECT_EQ(Table().TransmitTxLPdu(0, 3, two, 2, nullptr), E_OK);
	EXPECT_EQ(Receive(2).bytes, std::vector<uint8_t>(five, five + 5));
	EXPECT_EQ(Receive(4).bytes, std::vector<uint8_t>(two, two + 2));
	EXPECT_EQ(Receive(1).status, FR_NOT_RECEIVED); // the transmit L-PDU's echo is not queued
	EXPECT_EQ(readInHandler, (std::vector<std::vector<uint8_t>>{{five, five + 5}, {two, two + 2}}));

	if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
		std::filesystem::remove(path);
		GTEST_SKIP() << "tshark is not installed: the capture is not checked";
	}
	const std::string command =
	    "tshark -r " + path + " -T fields -e flexray.fid -e flexray.cc -e flexray.pl 2>/dev/null";
	std::string output;
	if (FILE* pipe = popen(command.c_str(), "r")) {
		char chunk[256];
		while (std::fgets(chunk, sizeof chunk, pipe))
			output += chunk;
		pclose(pipe);
	}
	std::filesystem::remove(path);
	EXPECT_EQ(output, "12\t1\t3\n300\t5\t1\n");
}

TEST_F(FrFixture, BadInputIsDroppedWithBoundedMemory) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 2, .base = 0, .repetition = 1}, false);
	cfg.Cluster().set_frifgcyclecountmax(63);
	BuildAndInit();
	// Slots nobody uses and cycles beyond the maximum.
	Deliver(99, 0, {1});
	Deliver(2, 64, {1});
	Deliver(2, 255, {1});
	EXPECT_EQ(Receive(1).status, FR_NOT_RECEIVED);

	// An ownerless descriptor whose bytes the caller frees at once.
	{
		auto bytes = std::make_unique<uint8_t[]>(3);
		bytes[0] = 7;
		PduInfoType frame;
		frame.SduDataPtr = bytes.get();
		frame.SduLength = 3;
		Table().VXO_RxIndication(0, &frame, 2, 0, 1);
	}
	EXPECT_EQ(Receive(1).bytes, (std::vector<uint8_t>{7, 0, 0}));
	Take(1);

	// A million frames on an L-PDU nobody reads.
	auto owner = std::make_shared<std::vector<uint8_t>>(8, 0x55);
	PduInfoType frame;
	frame.SduDataPtr = owner->data();
	frame.SduLength = 8;
	frame.Owner = owner;
	for (int i = 0; i < 1000000; ++i)
		Table().VXO_RxIndication(0, &frame, 2, static_cast<uint8_t>(i % 64), 1);
	EXPECT_EQ(owner.use_count(), 2 + static_cast<long>(FrImpl::FifoCapacity));
	EXPECT_EQ(log.Tagged("AUTOSAR Fr"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Level::Warning, "AUTOSAR Fr",
	               "The reception FIFO of LPdu 1 of controller 0 is full (64 frames nobody took): its oldest frames are "
	               "dropped from now on"}}));

	// A slot called after the driver is gone.
	auto& table = Table();
	drivers.clear();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { table.VXO_RxIndication(0, &frame, 2, 0, 1); }), "Fr is gone");
	EXPECT_EQ(owner.use_count(), 2);
}

TEST_F(FrFixture, ReceptionRacesInitAndReadersUnderTheEcuMutex) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 4}, false);
	BuildAndInit();
	std::atomic<bool> done{false};
	std::thread producer([&] {
		auto owner = std::make_shared<std::vector<uint8_t>>(4, 1);
		PduInfoType frame;
		frame.SduDataPtr = owner->data();
		frame.SduLength = 4;
		frame.Owner = owner;
		for (int i = 0; i < 3000; ++i) {
			LinkScope::Guard guard(*scope);
			Table().VXO_RxIndication(0, &frame, 4, static_cast<uint8_t>(i % 64), 1);
		}
		done = true;
	});
	int taken = 0;
	for (int i = 0; !done || i < 100; ++i) {
		LinkScope::Guard guard(*scope);
		if (i % 50 == 0)
			Table().Init(nullptr);
		std::array<uint8_t, 8> buffer;
		Fr_RxLPduStatusType status;
		uint8_t length = 8;
		Table().ReceiveRxLPdu(0, 1, buffer.data(), &status, &length, nullptr);
		if (status != FR_NOT_RECEIVED) {
			PduInfoType out;
			Table().VXO_GetReceivedRxLPduInfo(0, 1, &out);
			++taken;
		}
	}
	producer.join();
	taken += Drain(1);
	EXPECT_GT(taken, 0);
}

TEST_F(FrFixture, ControllersCountAsOfTheLastInit) {
	cfg.Driver();
	cfg.AddSimpleLPdu(1, {.slot = 4}, false);
	BuildAndInit();
	{
		auto lock = config->LockConfigurationWrite();
		static_cast<ECUConfigurationImpl&>(*config).MutableConfiguration().mutable_fr(0)->mutable_frmultipleconfiguration()->add_frcontroller();
	}
	EXPECT_EQ(Thrown<Fr::DevelopmentError>([&] { Deliver(4, 0, {1}, 1); }), "The controller index 1 was out of bounds 1");
	Table().Init(nullptr);
	Deliver(4, 0, {1}, 1);
	EXPECT_EQ(Receive(1, 254, 1).bytes, std::vector<uint8_t>{1});
}
