#include "AUTOSAR/Classic/FrIf/FrIfFixture.h"

#include "Core/ObjectModelSupport.h"

using namespace frtest;
using Level = Core::Logger::Level;
using TestSupport::Thrown;
using Line = testsupport::LogCapture::Line;
using Op = pb::FrIfCommunicationOperationType;

namespace {

constexpr auto Decoupled = Op::FrIfCommunicationAction_DECOUPLED_TRANSMISSION;
constexpr auto Confirm = Op::FrIfCommunicationAction_TX_CONFIRMATION;

} // namespace

TEST_F(FrIfFixture, PreCompileBuildsTablesOrKeepsTheEarlierOnes) {
	const int tx = TxPdu(65537, 4);
	LPdu(0, {.slot = 1, .length = 4}, {{tx}});
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(scope->LocalPduIds(EcucRef(0)).at("FrIf"), 1);
	EXPECT_EQ(frIf->GetTypeInfo(), typeid(FrIf));

	struct Case {
		std::function<void(FrConfig&)> edit;
		std::string error;
	};
	const Case cases[] = {
	    {[](FrConfig& c) {
		     c.Cluster().set_frifclstidx(1);
		     c.Cluster(1).set_frifclstidx(257);
	     },
	     "More than one cluster has index 257."},
	    {[](FrConfig& c) { c.FrIf().add_frifpdu(); }, "Regex match failed while trying to resolve reference \"\""},
	    {[](FrConfig& c) { c.Controller().mutable_friflpdu(0)->set_frifvbtriggeringref("#/FrIf/FrIfConfig/FrIfCluster/4/FrIfController/0/FrIfFrameTriggering/0"); },
	     "Reference \"#/FrIf/FrIfConfig/FrIfCluster/4/FrIfController/0/FrIfFrameTriggering/0\" names FrIfCluster 4, "
	     "which does not exist (1 configured)"},
	    {[](FrConfig& c) { c.Controller().mutable_frifframetriggering(0)->set_friflsdulength(255); },
	     "FrIfLSduLength 255 of frame triggering #/FrIf/FrIfConfig/FrIfCluster/0/FrIfController/0/FrIfFrameTriggering/0 "
	     "is more than a FlexRay frame carries (254 bytes)"},
	};
	Online();
	for (const auto& c : cases) {
		const auto saved = cfg;
		c.edit(cfg);
		EXPECT_EQ(Build(), c.error);
		cfg = saved;
		// The first tables still serve: id 1 is queued.
		EXPECT_EQ(Table().Transmit(1, nullptr), E_OK);
	}
	auto tables = std::static_pointer_cast<FrIfImpl>(frIf)->CurrentTables();
	EXPECT_EQ(tables->pdus[0].txState->TransmitRequests(), 4u);
	// A rebuild brings fresh records.
	EXPECT_EQ(Build(), "");
	EXPECT_EQ(std::static_pointer_cast<FrIfImpl>(frIf)->CurrentTables()->pdus[0].txState->TransmitRequests(), 0u);
}

TEST_F(FrIfFixture, DevelopmentErrorsAreLoggedReportedAndThrown) {
	for (bool detect : {false, true}) {
		SCOPED_TRACE(detect);
		FrIfMessage().mutable_frifgeneral()->set_frifdeverrordetect(detect);
		ASSERT_EQ(Build(), "");
		RecordDet();
		det.clear();
		log.Clear();
		EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().GetVersionInfo(nullptr); }), "FrIf_VersionInfoPtr is null.");
		EXPECT_EQ(log.Tagged("AUTOSAR FrIf"),
		          (std::vector<Line>{{Level::Error, "AUTOSAR FrIf",
		                              "InvalidPointer error occurred during a call to service 1(FrIf_GetVersionInfo). "
		                              "Additional info: FrIf_VersionInfoPtr is null."}}));
		using Report = std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>;
		EXPECT_EQ(det, (detect ? std::vector<Report>{{61, 0, 1, 1}} : std::vector<Report>{}));
	}
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().Transmit(999, nullptr); }),
	          "FrIf_Transmit may not be called prior to initialization.");
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().GetTransceiverMode(0, FR_CHANNEL_A, nullptr); }),
	          "FrIf_GetTransceiverMode may not be called prior to initialization.");
	Std_VersionInfoType version;
	Table().GetVersionInfo(&version);
	EXPECT_EQ(version.moduleID, 61);

	FakeDriver();
	Online();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().JobListExec("#/FrIf/FrIfConfig/FrIfCluster/0"); }),
	          "FrIf: Requested job 0 outside the bounds of the job list (0)");
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().Transmit(999, nullptr); }),
	          "Caller requested Tx PDU with id 999 but no such Tx PDU exists.");
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Main(1, 9); }),
	          "Caller requested FrIfCluster with id 9 but no such FrIfCluster exists.");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().MainFunction("#/FrIf/FrIfConfig/FrIfCluster/"); }),
	          "Regex match failed while trying to resolve reference \"#/FrIf/FrIfConfig/FrIfCluster/\"");
	// A cluster with no jobs only counts its cycles.
	Main(3);
}

TEST_F(FrIfFixture, StateTimingAndDriverServices) {
	cfg.Cluster().set_frifgdmacrotick(0.000001);
	cfg.Cluster().set_frifgdcycle(0.005);
	cfg.Cluster().set_frifgmacropercycle(70000);
	cfg.Driver(1, 2);
	cfg.message.mutable_fr(1)->mutable_frmultipleconfiguration()->mutable_frcontroller(0)->set_frctrlidx(6);
	cfg.Controller().set_friffrctrlref("#/Fr/1/FrMultipleConfiguration/FrController/0");
	ASSERT_EQ(Build(), "");
	Table().Init(nullptr);
	EXPECT_EQ(Table().GetMacrotickDuration(0), 1000);
	EXPECT_EQ(Table().GetCycleLength(0), 5000000u);
	EXPECT_EQ(Table().GetMacroticksPerCycle(0), uint16_t(70000));
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().GetCycleLength(3); }),
	          "Caller requested the FrIfCluster which owns the FrIfController with index 3 but no such FrIfController "
	          "exists.");

	std::vector<std::pair<int, int>> started;
	scope->FrInstance(1).StartCommunication = [&](uint8_t c) -> uint8_t {
		started.emplace_back(1, c);
		return E_NOT_OK;
	};
	EXPECT_EQ(Table().StartCommunication(0), E_NOT_OK);
	EXPECT_EQ(started, (std::vector<std::pair<int, int>>{{1, 6}}));
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().StartCommunication(1); }),
	          "Caller requested the FrIfController with index 1 but no such FrIfController exists.");

	FrIf_StateType state = FRIF_STATE_ONLINE;
	EXPECT_EQ(Table().GetState(0, &state), E_OK);
	EXPECT_EQ(state, FRIF_STATE_OFFLINE);
	EXPECT_EQ(Table().SetState(0, FRIF_GOTO_ONLINE), E_OK);
	EXPECT_EQ(Table().SetState(0, FRIF_GOTO_ONLINE), E_OK);
	Table().GetState(0, &state);
	EXPECT_EQ(state, FRIF_STATE_ONLINE);
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().SetState(0, static_cast<FrIf_StateTransitionType>(2)); }),
	          "Caller requested a state transition for FrIfCluster with index 0 but the requested transition type is out "
	          "of range. Callers may validly request either FrIf_StateTransitionType::FRIF_GOTO_OFFLINE or "
	          "FrIf_StateTransitionType::FRIF_GOTO_ONLINE; caller instead requested the integer 2 which is not a member "
	          "of that enumeration.");
	EXPECT_EQ(Table().AllSlots(0), E_NOT_OK);
}

TEST_F(FrIfFixture, TransceiverServicesReachTheirDriverInstance) {
	cfg.message.add_frtrcv();
	auto* trcv = cfg.message.add_frtrcv();
	trcv->add_frtrcvchannel()->set_frtrcvchannelid(3);
	trcv->add_frtrcvchannel()->set_frtrcvchannelid(9);
	auto* channel = cfg.Controller().add_friftransceiver();
	channel->set_frifclusterchannel(pb::FrIfTransceiverType::FrIfClusterChannel_FRIF_CHANNEL_B);
	channel->set_friffrtrcvchannelref("#/FrTrcv/1/FrTrcvChannel/1");
	ASSERT_EQ(Build(), "");
	Table().Init(nullptr);
	std::vector<int> cleared;
	scope->FrTrcvInstance(1).ClearTransceiverWakeup = [&](uint32_t index) -> uint8_t {
		cleared.push_back(static_cast<int>(index));
		return E_OK;
	};
	EXPECT_EQ(Table().ClearTransceiverWakeup(0, FR_CHANNEL_B), E_OK);
	EXPECT_EQ(cleared, std::vector<int>{9});
	struct Case {
		Fr_ChannelType channel;
		std::string text;
	};
	const Case cases[] = {
	    {FR_CHANNEL_A, "Caller requested transceiver channel A (Fr_ChannelType::FR_CHANNEL_A) for FrIfController with "
	                   "index 0 but its only channel is designated as channel B."},
	    {FR_CHANNEL_AB, "Caller requested both transceiver channels for FrIfController with index 0 but this helper "
	                    "function is designed to return only one."},
	    {static_cast<Fr_ChannelType>(7),
	     "Caller requested a transceiver channel for FrIfController with index 0 but the index of the requested channel "
	     "is out of range. Callers may validly request either Fr_ChannelType::FR_CHANNEL_A or "
	     "Fr_ChannelType::FR_CHANNEL_B; caller instead requested the integer 7 which is not a member of that "
	     "enumeration."},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().ClearTransceiverWakeup(0, c.channel); }), c.text);
}

TEST_F(FrIfFixture, DecoupledTransmissionPacksTheFrame) {
	const int pdu = TxPdu(1, 2);
	const int lpdu = LPdu(7, {.slot = 3, .length = 8}, {{pdu, 3, 40}});
	Triggering(lpdu).set_frifallowdynamiclsdulength(true);
	Op(Job(0), Decoupled, lpdu);
	auto& confirmJob = Job(1);
	Op(confirmJob, Confirm, lpdu);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	FakePduR();
	Online();

	EXPECT_EQ(Table().Transmit(1, nullptr), E_OK);
	Main(1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0], (std::pair<uint16_t, std::vector<uint8_t>>{7, {0x00, 0x00, 0x00, 0xAA, 0xBB, 0x80}}));
	EXPECT_EQ(calls[0], "SetAbsoluteTimer 0 0 1 0");
	// The next cycle's confirmation reaches PduR once.
	Main(1);
	EXPECT_EQ(Count("TxConfirmation 101 0"), 1);
	Main(64 * 2);
	EXPECT_EQ(Count("TxConfirmation"), 1);
	EXPECT_EQ(sent.size(), 1u);

	// With FrIfAlwaysTransmit a frame goes out without data: one byte of the unused value.
	Triggering(lpdu).set_frifalwaystransmit(true);
	ASSERT_EQ(Build(), "");
	Online();
	sent.clear();
	Main(1);
	EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{7, {0x00}}}));
}

TEST_F(FrIfFixture, DynamicLengthCoversTheSentPdusOnly) {
	const int empty = TxPdu(1, 0);
	const int pdu = TxPdu(2, 1);
	const int lpdu = LPdu(7, {.slot = 3, .length = 8}, {{empty, 0}, {pdu, 2}});
	Triggering(lpdu).set_frifallowdynamiclsdulength(true);
	Op(Job(0), Decoupled, lpdu);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	FakePduR();
	Online();
	Table().Transmit(1, nullptr);
	Main(64);
	Table().Transmit(1, nullptr);
	Table().Transmit(2, nullptr);
	Main(64);
	EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{7, {0x00}}, {7, {0x00, 0x00, 0xAA}}}));
}

TEST_F(FrIfFixture, RefusedTriggerTransmitAndFailedDriverKeepTheRequest) {
	const int pdu = TxPdu(1, 2);
	const int lpdu = LPdu(7, {.slot = 3, .length = 4}, {{pdu, 0, 31}});
	Op(Job(0), Decoupled, lpdu);
	Triggering(lpdu).set_frifalwaystransmit(true);
	FrIfMessage().mutable_frifgeneral()->set_frifunusedbitvalue(0xFF);
	ASSERT_EQ(Build(), "");
	FakeDriver();
	FakePduR();
	Online();
	auto state = [&] { return std::static_pointer_cast<FrIfImpl>(frIf)->CurrentTables()->pdus[pdu].txState.get(); };

	Table().Transmit(1, nullptr);
	triggerResult = E_NOT_OK;
	Main(64);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].second, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE})); // update bit 31 clear
	EXPECT_EQ(state()->TransmitRequests(), 1u);
	EXPECT_EQ(state()->PendingConfirmations(), 0u);

	triggerResult = E_OK;
	transmitResult = E_NOT_OK;
	Main(64);
	EXPECT_EQ(sent[1].second, (std::vector<uint8_t>{0xAA, 0xBB, 0xFF, 0xFF}));
	EXPECT_EQ(state()->TransmitRequests(), 1u);
	EXPECT_EQ(state()->PendingConfirmations(), 0u);

	// An upper layer that fails in the middle of the frame leaves the counters as they were.
	scope->Ensure<PduRLinkScope>().FrIfTriggerTransmit = [](uint16_t, PduInfoType*) -> uint8_t {
		throw std::runtime_error("upper layer failed");
	};
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Main(64); }), "upper layer failed");
	EXPECT_EQ(state()->TransmitRequests(), 1u);
}

TEST_F(FrIfFixture, PdusOutsideTheirFrameAreRefusedAtPreCompile) {
	const int inside = TxPdu(1, 1);
	const int outside = TxPdu(2, 2);
	const int lpdu = LPdu(7, {.slot = 3, .length = 8}, {{inside, 0, 0}, {outside, 7, 0}});
	Op(Job(0), Decoupled, lpdu);
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(log.Tagged("AUTOSAR FrIf"),
	          (std::vector<Line>{{Level::Error, "AUTOSAR FrIf",
	                              "FrIfPdu #/FrIf/FrIfConfig/FrIfPdu/1 does not fit into the L-PDUs of 8 bytes that carry "
	                              "FrIfFrameStructure #/FrIf/FrIfConfig/FrIfFrameStructure/0 (offset 7, length 2, update "
	                              "bit 0): it is never packed or cut"}}));
	FakeDriver();
	FakePduR();
	Online();
	Table().Transmit(2, nullptr);
	Table().Transmit(1, nullptr);
	Main(1);
	EXPECT_EQ(Count("TriggerTransmit"), 1);
	EXPECT_EQ(sent.size(), 1u);
}

TEST_F(FrIfFixture, ImmediateTransmission) {
	const int alone = TxPdu(1, 8, true);
	LPdu(3, {.slot = 1, .length = 8}, {{alone}});
	const int shared = TxPdu(5, 2, true);
	const int other = TxPdu(6, 2);
	const int lpdu = LPdu(4, {.slot = 2, .length = 8}, {{shared}, {other, 2}});
	Triggering(lpdu).set_frifallowdynamiclsdulength(true);
	Op(Job(0), Confirm, 0);
	Op(Job(1), Confirm, lpdu);
	for (bool detect : {true, false}) {
		FrIfMessage().mutable_frifgeneral()->set_frifdeverrordetect(detect);
		ASSERT_EQ(Build(), "");
		FakeDriver();
		FakePduR();
		RecordDet();
		Online();
		std::array<uint8_t, 8> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
		PduInfoType info;
		info.SduDataPtr = bytes.data();
		info.SduLength = 6;
		if (detect)
			EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().Transmit(1, &info); })
			              .ends_with("Statically configured length: 8; passed length: 6."),
			          true);
		else
			EXPECT_EQ(Table().Transmit(1, &info), E_NOT_OK);
	}
	std::array<uint8_t, 8> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
	PduInfoType info;
	info.SduDataPtr = bytes.data();
	info.SduLength = 8;
	EXPECT_EQ(Table().Transmit(1, &info), E_OK);
	EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{{3, {1, 2, 3, 4, 5, 6, 7, 8}}}));
	// The driver confirms the frame, and so does the interface.
	Main(1);
	EXPECT_EQ(Count("TxConfirmation 101 0"), 1);

	log.Clear();
	info.SduLength = 2;
	EXPECT_EQ(Table().Transmit(5, &info), E_OK);
	EXPECT_EQ(log.Tagged("AUTOSAR FrIf"),
	          (std::vector<Line>{{Level::Warning, "AUTOSAR FrIf",
	                              "Tx PDU with id 5 is configured for immediate transmission but could not be "
	                              "transmitted immediately because it is not the only PDU in its parent L-PDU. It will be "
	                              "queued for transmission instead."}}));
	EXPECT_EQ(std::static_pointer_cast<FrIfImpl>(frIf)->CurrentTables()->pdus[shared].txState->TransmitRequests(), 1u);
	EXPECT_EQ(Thrown<FrIf::DevelopmentError>([&] { Table().Transmit(1, nullptr); }),
	          "FrIf_Transmit was called with 'PduInfoPtr' == NULL_PTR for a Tx PDU for which FrIfImmediate is enabled.");
}
