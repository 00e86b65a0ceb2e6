// The AUTOSAR Classic processor over the real CanIf, PduR and Com, configured through its own
// registrations as the message Message378910 of cantools__signed.dbc (eight signed signals of
// both byte orders on standard id 10), checked against python3-canmatrix's decoding of that file
// in a separate process.

#include "ClassicProcessorSupport.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANFramePoint.h"
#include "Communication/ISignalPoint.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using namespace ClassicSupport;

const char* const Python = "/usr/bin/python3";

std::string DbcPath() {
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	return (std::filesystem::path(source ? source : ".") / ".." / "shared" / "testdata" / "dbc" / "cantools__signed.dbc")
	    .string();
}

struct DbcSignal {
	const char* name;
	int startBit;
	int size;
	bool bigEndian;
};
// SG_ lines of BO_ 10 Message378910: 8, all signed, factor 1, offset 0.
const DbcSignal Layout[] = {
    {"s3big", 39, 3, true}, {"s3", 34, 3, false},  {"s10big", 40, 10, true}, {"s8big", 0, 8, true},
    {"s7big", 62, 7, true}, {"s9", 17, 9, false}, {"s8", 26, 8, false},     {"s7", 1, 7, false},
};

// Runs canmatrix on the DBC: one line per payload (hex), the raw values of Layout's signals.
std::vector<std::vector<int64_t>> CanmatrixDecode(const std::vector<std::vector<uint8_t>>& payloads) {
	const auto dir = std::filesystem::temp_directory_path() / ("classic-road-" + std::to_string(getpid()));
	std::filesystem::create_directories(dir);
	{
		std::ofstream script(dir / "decode.py");
		script << "import sys, canmatrix.formats\n"
		          "db = canmatrix.formats.loadp_flat(sys.argv[1])\n"
		          "frame = db.frame_by_name('Message378910')\n"
		          "names = sys.argv[2].split(',')\n"
		          "for line in open(sys.argv[3]):\n"
		          "    decoded = frame.decode(bytes.fromhex(line.strip()))\n"
		          "    print(' '.join(str(decoded[n].raw_value) for n in names))\n";
		std::ofstream input(dir / "payloads.txt");
		for (const auto& payload : payloads) {
			for (uint8_t b : payload)
				input << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
			input << "\n";
		}
	}
	std::string names;
	for (const auto& s : Layout)
		names += (names.empty() ? "" : ",") + std::string(s.name);
	const std::string command = std::string(Python) + " " + (dir / "decode.py").string() + " " + DbcPath() + " " + names +
	                            " " + (dir / "payloads.txt").string() + " 2>/dev/null";
	std::vector<std::vector<int64_t>> rows;
	if (FILE* pipe = popen(command.c_str(), "r")) {
		char line[512];
		while (fgets(line, sizeof line, pipe)) {
			std::istringstream in(line);
			std::vector<int64_t> row;
			for (int64_t v; in >> v;)
				row.push_back(v);
			rows.push_back(std::move(row));
		}
		pclose(pipe);
	}
	std::filesystem::remove_all(dir);
	return rows;
}

// Why canmatrix cannot be run here, or empty.
std::string CanmatrixMissing() {
	const std::string command = std::string(Python) + " -c 'import canmatrix.formats' >/dev/null 2>&1";
	if (!std::filesystem::exists(Python) || std::system(command.c_str()) != 0)
		return std::string("python3-canmatrix is not importable by ") + Python;
	if (!std::filesystem::exists(DbcPath()))
		return DbcPath() + " not found";
	return {};
}

class ClassicProcessorRoad : public ClassicProcessorFixture {
protected:
	void SetUp() override {
		ClassicProcessorFixture::SetUp();
		Start();
		Identity("CM");
		processor->SuppressConfigurationUpdates();
		ASSERT_EQ(processor->GetIDForCANController(controller), 0u);

		rxFrame = Triggering("Message378910");
		txFrame = Triggering("Message378910 Tx");
		rxPdu = Init(Communication::ISignalIPDU::New(PduConfig()), "Message378910 PDU");
		txPdu = Init(Communication::ISignalIPDU::New(PduConfig()), "Message378910 Tx PDU");
		const auto rxFrameRef = processor->MakeGlobalPDURef(8);
		const auto txFrameRef = processor->MakeGlobalPDURef(8);
		const auto rxPduRef = processor->MakeGlobalPDURefForPDU(rxPdu);
		const auto txPduRef = processor->MakeGlobalPDURefForPDU(txPdu);
		const auto rxId = processor->RegisterCanIfRxPDU(rxFrame);
		const auto txId = processor->RegisterCanIfTxPDU(txFrame);
		const auto comRx = processor->RegisterComIPDU(rxPdu);
		const auto comTx = processor->RegisterComIPDU(txPdu);

		auto ecuConfig = processor->ECUInstance()->GetECUConfiguration();
		auto lock = ecuConfig->LockConfigurationWrite();
		auto& message = ecuConfig->MutableConfiguration();
		auto* can = message.add_can();
		can->mutable_cangeneral();
		can->mutable_canconfigset()->add_cancontroller();
		auto* object = can->mutable_canconfigset()->add_canhardwareobject();
		object->set_canobjectid(7);
		object->set_canidtype(pb::CanHardwareObjectType::CanIdType_MIXED);
		object->set_cancontrollerref("#/Can/0/CanConfigSet/CanController/0");

		auto& canIf = *message.mutable_canif();
		canIf.mutable_canifprivatecfg()->set_canifprivatesoftwarefiltertype(
		    pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_TABLE);
		auto* driver = canIf.add_canifctrldrvcfg();
		driver->set_canifctrldrvnameref("#/Can/0/CanGeneral");
		driver->add_canifctrlcfg()->set_canifctrlcanctrlref("#/Can/0/CanConfigSet/CanController/0");
		auto& init = *canIf.mutable_canifinitcfg();
		auto* hoh = init.add_canifinithohcfg();
		hoh->add_canifhrhcfg()->set_canifhrhcanctrlidref("#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");
		auto* hth = hoh->add_canifhthcfg();
		hth->set_canifhthidsymref("#/Can/0/CanConfigSet/CanHardwareObject/0");
		hth->set_canifhthcanctrlidref("#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");
		init.add_canifbuffercfg()->set_canifbufferhthref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/0");
		auto* rx = init.add_canifrxpducfg();
		rx->set_canifrxpduid(rxId);
		rx->set_canifrxpducanid(10);
		rx->set_canifrxpducanidmask(0xFFFFFFFF);
		rx->set_canifrxpducanidtype(pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
		rx->set_canifrxpdudatalength(8);
		rx->set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
		rx->set_canifrxpduref(rxFrameRef);
		rx->set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);
		auto* tx = init.add_caniftxpducfg();
		tx->set_caniftxpduid(txId);
		tx->set_caniftxpducanid(10);
		tx->set_caniftxpducanidtype(pb::CanIfTxPduCfgType::CanIfTxPduCanIdType_STANDARD_CAN);
		tx->set_caniftxpdubufferref("#/CanIf/CanIfInitCfg/CanIfBufferCfg/0");
		tx->set_caniftxpduref(txFrameRef);

		processor->RegisterRoutingPath(message, rxFrameRef, rxPduRef);
		processor->RegisterRoutingPath(message, txPduRef, txFrameRef);

		auto* com = message.mutable_com()->mutable_comconfig();
		com->mutable_comtimebase()->set_comrxtimebase(0.005);
		com->mutable_comtimebase()->set_comtxtimebase(0.005);
		for (bool send : {false, true}) {
			auto* ipdu = com->add_comipdu();
			ipdu->set_comipduhandleid(send ? comTx : comRx);
			ipdu->set_compduidref(send ? txPduRef : rxPduRef);
			ipdu->set_comipdudirection(send ? pb::ComIPduType::ComIPduDirection_SEND
			                                : pb::ComIPduType::ComIPduDirection_RECEIVE);
			ipdu->set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
			if (send)
				ipdu->mutable_comtxipdu()->mutable_comtxmodetrue()->mutable_comtxmode()->set_comtxmodemode(
				    pb::ComTxModeType::ComTxModeMode_DIRECT);
			for (const auto& layout : Layout) {
				const std::string id = std::string(send ? "tx_" : "") + layout.name;
				auto signal = Signal(id, "CM");
				const auto type = layout.size > 8 ? pb::ComSignalType_SINT16 : pb::ComSignalType_SINT8;
				auto* s = com->add_comsignal();
				s->set_comhandleid(processor->RegisterComISignalMapping(Mapping("M " + id, id), type));
				s->set_comsignaltype(type);
				s->set_comsignalendianness(layout.bigEndian ? pb::ComSignalEndianness_BIG_ENDIAN
				                                            : pb::ComSignalEndianness_LITTLE_ENDIAN);
				s->set_combitposition(layout.startBit);
				s->set_combitsize(layout.size);
				if (send)
					s->set_comtransferproperty(pb::ComTransferProperty_TRIGGERED);
				ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(com->comsignal_size() - 1));
				(send ? txSignals : rxSignals).push_back(signal);
			}
		}
	}
	void Build() { processor->UnsuppressConfigurationUpdates(); }

	static cm::ISignalIPDU PduConfig() {
		cm::ISignalIPDU config;
		config.mutable_ipdu()->mutable_pdu()->set_length(8);
		return config;
	}

	std::shared_ptr<Communication::CANController> controller = Controller();
	std::shared_ptr<Communication::CANFrameTriggering> rxFrame, txFrame;
	std::shared_ptr<Communication::ISignalIPDU> rxPdu, txPdu;
	std::vector<std::shared_ptr<Communication::ISignal>> rxSignals, txSignals;
};

TEST_F(ClassicProcessorRoad, ReceivedFramesDecodeAsCanmatrixDecodesThem) {
	if (auto missing = CanmatrixMissing(); !missing.empty())
		GTEST_SKIP() << missing;
	Build();
	std::mt19937 random(378910);
	std::vector<std::vector<uint8_t>> payloads(200, std::vector<uint8_t>(8));
	for (auto& payload : payloads)
		for (auto& b : payload)
			b = static_cast<uint8_t>(random());
	const auto expected = CanmatrixDecode(payloads);
	ASSERT_EQ(expected.size(), payloads.size());

	for (std::size_t n = 0; n < payloads.size(); ++n) {
		emitted->points.clear();
		auto received = Communication::CANDataLinkPDUPoint::New(
		    Direction::Receive, controller, 10, Core::BytesView::Owning(payloads[n]), false, false, false);
		std::shared_ptr<Runtime::Point> dataLink = received.Point();
		ASSERT_TRUE(processor->SubmitPoint(received)) << n;
		std::map<std::string, int64_t> values;
		for (const auto& point : emitted->All()) {
			auto signal = std::dynamic_pointer_cast<Communication::ISignalPoint>(point);
			if (!signal)
				continue;
			values[signal->Traceable()->ID()] = signal->InternalValue()->GetNumeric()->To<int64_t>();
			// Signal, I-PDU, frame, data link.
			auto chain = UpstreamOf(*signal);
			ASSERT_EQ(chain.size(), 1u);
			ASSERT_EQ(chain[0]->Traceable(), rxPdu);
			chain = UpstreamOf(*chain[0]);
			ASSERT_EQ(chain.size(), 1u);
			chain = UpstreamOf(*chain[0]);
			ASSERT_EQ(chain, std::vector<std::shared_ptr<Runtime::Point>>{dataLink});
		}
		ASSERT_EQ(values.size(), std::size(Layout)) << n;
		for (std::size_t i = 0; i < std::size(Layout); ++i)
			EXPECT_EQ(values[Layout[i].name], expected[n][i]) << "payload " << n << " signal " << Layout[i].name;
	}

	// The same identifier in the extended format is another frame.
	testsupport::LogCapture log;
	emitted->points.clear();
	EXPECT_TRUE(processor->SubmitPoint(Communication::CANDataLinkPDUPoint::New(
	    Direction::Receive, controller, 10, Core::BytesView::Owning(payloads[0]), false, false, true)));
	EXPECT_TRUE(emitted->All().empty());
}

TEST_F(ClassicProcessorRoad, ATransmittedSignalLeavesAsAFrameCanmatrixDecodes) {
	if (auto missing = CanmatrixMissing(); !missing.empty())
		GTEST_SKIP() << missing;
	Build();
	const std::pair<int, int64_t> sent[] = {{2, -300}, {7, -5}, {0, 3}}; // s10big, s7, s3big
	for (auto [index, value] : sent)
		ASSERT_TRUE(processor->SubmitPoint(txSignals[index]->NewPoint(
		    Direction::Transmit, {}, Runtime::Value(Core::Numeric(value)), nullptr, std::nullopt, true)));
	std::vector<std::shared_ptr<Communication::CANFramePoint>> frames;
	for (const auto& point : emitted->All())
		if (auto frame = std::dynamic_pointer_cast<Communication::CANFramePoint>(point))
			frames.push_back(frame);
	// Com sends a DIRECT I-PDU on every write.
	ASSERT_EQ(frames.size(), std::size(sent));
	const auto& last = frames.back();
	EXPECT_EQ(last->PointDirection(), Direction::Transmit);
	EXPECT_EQ(last->Traceable(), txFrame->Frame());
	EXPECT_EQ(*last->GetAttribute(Runtime::FieldNames::ArbID).GetNumeric(), Core::Numeric(uint32_t(10)));
	const auto decoded = CanmatrixDecode({last->GetPayload().ToVector()});
	ASSERT_EQ(decoded.size(), 1u);
	for (auto [index, value] : sent)
		EXPECT_EQ(decoded[0][index], value) << Layout[index].name;
}

} // namespace
