// The import of QMDB messages and signals into topology objects.

#include <gtest/gtest.h>

#include "Communication/QMDBImpl.h"
#include "QMDBTestSupport.h"
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"
#include "Communication/Topology.h"
#include "Core/Application.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"
#include "IO/TestFiles.h"
#include "morvadelle/tarqo/rpc/Communication/Frame.pb.h"
#include "morvadelle/tarqo/rpc/Communication/PDU.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Signal.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/BaseType.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/CompuMethod.pb.h"
#include "support/LogCapture.h"
#include "support/ResolverMembers.h"

#include <cstdlib>
#include <locale.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Communication::QMDBImpl;
using testsupport::Member;
using testsupport::MemberIDs;
namespace cfg = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;

template <typename Message>
Message Config(const std::shared_ptr<Core::ResolverObject>& object) {
	auto config = object ? object->CloneConfiguration() : nullptr;
	const auto* typed = dynamic_cast<const Message*>(config.get());
	EXPECT_TRUE(typed) << (object ? object->ID() : std::string("(missing)"));
	return typed ? *typed : Message();
}

const std::string Status = R"(<?xml version="1.0"?>
<QMDB>
  <Networks>
    <Network><Key>net1</Key><Protocol>1</Protocol><Description>Powertrain</Description>
      <BaudRate>500000</BaudRate></Network>
  </Networks>
  <MsgSigs>
    <MsgSig>
      <Key>K1</Key><NetworkKey>net1</NetworkKey><Description>Status</Description>
      <ByteString0>7DF</ByteString0><ByteString1>F0</ByteString1><ByteString3>0X</ByteString3>
      <MsgSignals>
        <Signal><Key>S1</Key><Description>Speed</Description><ValueType>1</ValueType>
          <Equation>{Raw Value}/4-40|1,1,12,12</Equation><UnitString>km/h</UnitString></Signal>
        <Signal><Key>S2</Key><Description>Door</Description><ValueType>2</ValueType>
          <Equation>bit3({B2})</Equation></Signal>
        <Signal><Key>S3</Key><Description>Gear</Description><ValueType>3</ValueType>
          <Equation>Off@0|On@1|Error@{Raw Value}=3~0,0,4,2</Equation></Signal>
      </MsgSignals>
    </MsgSig>
  </MsgSigs>
</QMDB>
)";

class QMDBImport : public ::testing::Test {
protected:
	QMDBImport() {
		app = Core::Application::New();
		app->Initialize(false, "");
	}

	// Imports an XML text into a new database "test.qmdb", after xmllint has accepted it.
	std::shared_ptr<QMDBImpl> Import(const std::string& xml, bool createChannels = false, bool namespaced = false) {
		CheckWellFormed(xml);
		document = QMDBImpl::Parse(xml);
		auto database = std::make_shared<QMDBImpl>();
		database->Initialize(app.get(), "test.qmdb");
		database->ImportDocument(*document, "test.qmdb", app.get(), nullptr, namespaced, Frames::FrameType::CAN,
		                         createChannels);
		return database;
	}
	void CheckWellFormed(const std::string& xml) {
		if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
			return;
		IOTest::WriteFile(dir / "fixture.xml", xml);
		EXPECT_EQ(std::system(("xmllint --noout '" + (dir / "fixture.xml") + "'").c_str()), 0) << xml;
	}
	std::vector<std::string> Warnings() const { return QMDBTest::Warnings(log); }
	// A document of one message on net1 (protocol given) with the given inner XML.
	static std::string OneMessage(const std::string& inner, int protocol = 1) {
		return "<QMDB><Networks><Network><Key>net1</Key><Protocol>" + std::to_string(protocol) +
		       "</Protocol><Description>Powertrain</Description></Network></Networks><MsgSigs><MsgSig>"
		       "<Key>K1</Key><NetworkKey>net1</NetworkKey><Description>Status</Description>" +
		       inner + "</MsgSig></MsgSigs></QMDB>";
	}
	std::shared_ptr<Core::ResolverObject> At(const std::shared_ptr<QMDBImpl>& database,
	                                         std::initializer_list<std::string> path) {
		std::shared_ptr<Core::ResolverObject> at = database->Objects();
		for (const auto& id : path)
			at = Member(at, id);
		return at;
	}

	testsupport::LogCapture log;
	IOTest::TempDir dir;
	std::shared_ptr<Core::Application> app;
	std::unique_ptr<tinyxml2::XMLDocument> document;
};

TEST_F(QMDBImport, StatusMessageBecomesSignalsPDUFrameAndTriggerings) {
	auto database = Import(Status);
	EXPECT_TRUE(Warnings().empty()) << ::testing::PrintToString(Warnings());
	EXPECT_EQ(MemberIDs(At(database, {"BaseTypes"})),
	          (std::vector<std::string>{"2C Big 12", "Boolean", "Unsigned Little 2"}));

	auto speed = Config<cfg::ISignal>(At(database, {"K1", "S1", "Speed"}));
	EXPECT_EQ(speed.bitlength(), 12u);
	EXPECT_EQ(speed.definition().basetype().ref(), "BaseTypes/2C Big 12");
	auto speedCompu = Config<rt::CompuMethod>(At(database, {"K1", "S1", "Speed CompuMethod"}));
	ASSERT_EQ(speedCompu.internaltophysical_size(), 1);
	const auto& rational = speedCompu.internaltophysical(0).rational();
	EXPECT_EQ(std::vector<double>(rational.numerator().begin(), rational.numerator().end()),
	          (std::vector<double>{-40, 0.25}));
	EXPECT_EQ(rational.denominator(), 1.0);
	EXPECT_EQ(speedCompu.unit(), "km/h");
	EXPECT_NE(app->GetResolver()->Resolve(speed.definition().compumethod().ref()), nullptr);

	struct MappingCase {
		std::string id;
		uint64_t start;
		rt::ByteOrders order;
	};
	for (const auto& c : std::vector<MappingCase>{{"Speed Mapping", 11, rt::MSB_FIRST},
	                                              {"Door Mapping", 11, rt::MSB_LAST},
	                                              {"Gear Mapping", 4, rt::MSB_LAST}}) {
		auto mapping = Config<cfg::ISignalToIPDUMapping>(At(database, {"K1", c.id}));
		EXPECT_EQ(mapping.startposition(), c.start) << c.id;
		EXPECT_EQ(mapping.byteorder(), c.order) << c.id;
	}
	EXPECT_EQ(Config<cfg::ISignal>(At(database, {"K1", "S2", "Door"})).definition().basetype().ref(),
	          "BaseTypes/Boolean");
	auto gear = Config<rt::CompuMethod>(At(database, {"K1", "S3", "Gear CompuMethod"}));
	ASSERT_EQ(gear.internaltophysical_size(), 3);
	std::vector<std::pair<std::string, std::string>> scales;
	for (const auto& scale : gear.internaltophysical()) {
		EXPECT_EQ(scale.limits().lowerlimit().value(), scale.limits().upperlimit().value());
		scales.emplace_back(scale.limits().lowerlimit().value(), scale.constant().text());
	}
	EXPECT_EQ(scales, (std::vector<std::pair<std::string, std::string>>{{"0", "Off"}, {"1", "On"}, {"3", "Error"}}));

	EXPECT_EQ(Config<cfg::ISignalIPDU>(At(database, {"K1", "Status"})).ipdu().pdu().length(), 3u);
	auto frame = Config<cfg::CANFrame>(At(database, {"K1", "Status Frame"}));
	EXPECT_EQ(frame.framebase().length(), 3u);
	EXPECT_TRUE(frame.framebase().uselength());
	auto triggering = Config<cfg::CANFrameTriggering>(At(database, {"K1", "Status Frame Triggering"}));
	EXPECT_EQ(triggering.identifier(), 0x7DFu);
	EXPECT_EQ(triggering.addressingmode(), cfg::CANFrameTriggering::Standard);
	EXPECT_EQ(triggering.rxbehavior(), cfg::CANFrameTriggering::RxCAN20);
	std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> filters;
	for (const auto& f : triggering.frametriggeringbase().bytefilters())
		filters.emplace_back(f.position(), f.value(), f.mask());
	EXPECT_EQ(filters, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{0, 0xF0, 0xFF}, {2, 0, 0xF0}}));
	EXPECT_EQ(database->GetNetworkFrameTriggerings("net1"), (std::vector<std::string>{"K1/Status Frame Triggering"}));
	EXPECT_EQ(database->GetNetworkPDUTriggerings("net1"), (std::vector<std::string>{"K1/Status PDU Triggering"}));
	EXPECT_NE(app->GetResolver()->Resolve("K1/Status Frame Triggering"), nullptr);
}

TEST_F(QMDBImport, NamesFromTheFileKeepEveryReferenceResolvable) {
	std::string xml = Status;
	for (auto [from, to] : {std::pair<std::string, std::string>{"<Key>K1</Key>", "<Key> K/1 </Key>"},
	                        {"<Description>Status</Description>", "<Description>A/C Status</Description>"},
	                        {"<Description>Speed</Description>", "<Description>Sp@e/d</Description>"}})
		xml.replace(xml.find(from), from.size(), to);
	for (bool namespaced : {false, true}) {
		auto database = Import(xml, true, namespaced);
		EXPECT_TRUE(Warnings().empty()) << ::testing::PrintToString(Warnings());
		std::vector<std::string> refs;
		const auto channel = Config<cfg::CANChannel>(Member(database->Objects(), "Powertrain")).channelbase();
		ASSERT_EQ(channel.frametriggerings_size(), 1);
		auto triggering = app->GetResolver()->Resolve(channel.frametriggerings(0).ref());
		ASSERT_NE(triggering, nullptr) << channel.frametriggerings(0).ref();
		auto config = Config<cfg::CANFrameTriggering>(triggering).frametriggeringbase();
		refs.push_back(config.frame().ref());
		refs.push_back(config.pdutriggerings(0).ref());
		auto pduTriggering = Config<cfg::PDUTriggering>(app->GetResolver()->Resolve(config.pdutriggerings(0).ref()));
		refs.push_back(pduTriggering.pdu().ref());
		for (const auto& ref : pduTriggering.isignaltriggerings())
			refs.push_back(ref.ref());
		const auto pdu = Config<cfg::ISignalIPDU>(app->GetResolver()->Resolve(pduTriggering.pdu().ref()));
		for (const auto& ref : pdu.mappings())
			refs.push_back(ref.ref());
		EXPECT_EQ(refs.size(), 9u);
		for (const auto& ref : refs)
			EXPECT_NE(app->GetResolver()->Resolve(ref), nullptr) << ref;
	}
}

TEST_F(QMDBImport, NumbersReadTheSameUnderACommaLocale) {
	locale_t comma = static_cast<locale_t>(0);
	for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
		if ((comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0))) != static_cast<locale_t>(0))
			break;
	if (comma == static_cast<locale_t>(0))
		GTEST_SKIP() << "no locale with a decimal comma is installed";
	const locale_t previous = uselocale(comma);
	auto database = Import(Status);
	uselocale(previous);
	freelocale(comma);
	auto compu = Config<rt::CompuMethod>(At(database, {"K1", "S1", "Speed CompuMethod"}));
	const auto& rational = compu.internaltophysical(0).rational();
	EXPECT_EQ(std::vector<double>(rational.numerator().begin(), rational.numerator().end()),
	          (std::vector<double>{-40, 0.25}));
}

TEST_F(QMDBImport, HugeNumbersNeverCrash) {
	for (const std::string& inner : {
	         std::string("<ExpectedLength>18446744073709551615</ExpectedLength>"),
	         std::string("<Signal><Key>A</Key><Description>A</Description><ValueType>1</ValueType>"
	                     "<Equation>{Raw Value}|0,0,18446744073709551615,18446744073709551615</Equation></Signal>"),
	         std::string("<Signal><Key>A</Key><Description>A</Description><ValueType>2</ValueType>"
	                     "<Equation>bit9({B18446744073709551615})</Equation></Signal>"),
	         std::string("<Signal><Key>A</Key><Description>A</Description><ValueType>3</ValueType>"
	                     "<Equation>X@99999999999999999999999~0,0,4,4294967297</Equation></Signal>")}) {
		auto xml = OneMessage("<ByteString0>7FFFFFFF</ByteString0>" + inner);
		EXPECT_NO_THROW(Import(xml, true)) << inner;
	}
}

TEST_F(QMDBImport, BytePatternsBecomeFilters) {
	struct Case {
		std::string text;
		std::optional<std::pair<uint32_t, uint32_t>> filter; // value, mask
		bool fails = false;
	};
	for (const auto& c : std::vector<Case>{{"", std::nullopt},
	                                       {"F0", std::pair{0xF0u, 0xFFu}},
	                                       {"1X", std::pair{0x10u, 0xF0u}},
	                                       {"b#1X0", std::pair{4u, 5u}},
	                                       {"b#", std::pair{0u, 0u}},
	                                       {"ffffffff", std::pair{0xFFFFFFFFu, 0xFFFFFFFFu}},
	                                       {"b#" + std::string(32, '1'), std::pair{0xFFFFFFFFu, 0xFFFFFFFFu}},
	                                       {"123456789", std::nullopt, true},
	                                       {"b#" + std::string(33, '0'), std::nullopt, true},
	                                       {"G1", std::nullopt, true},
	                                       {"b#102", std::nullopt, true}}) {
		if (c.fails) {
			EXPECT_EQ(IOTest::ErrorOf([&] { QMDBImpl::ParseByteString(3, c.text); }),
			          "has an invalid bit mask in ByteString3")
			    << c.text;
			continue;
		}
		auto filter = QMDBImpl::ParseByteString(0x100000005ull, c.text);
		ASSERT_EQ(filter.has_value(), c.filter.has_value()) << c.text;
		if (filter) {
			EXPECT_EQ(filter->position(), 5u);
			EXPECT_EQ(std::pair(filter->value(), filter->mask()), *c.filter) << c.text;
		}
	}
}

TEST_F(QMDBImport, MessageSettingsAndSkips) {
	struct Case {
		std::string inner;
		int protocol;
		std::vector<std::string> warnings;
		bool frameTriggering;
	};
	const std::string arb = "<ByteString0>100</ByteString0>";
	const std::string prefix = "MsgSig 'Status' (K1) ";
	const std::vector<Case> cases = {
	    {arb + "<ByteString2>123456789</ByteString2>", 1,
	     {prefix + "has an invalid bit mask in ByteString1 and will not be imported"}, false},
	    {arb + "<ByteString8>L,FF,,0F</ByteString8>", 1, {}, true},
	    {"", 1, {prefix + "has no Arb ID and will not be imported"}, false},
	    {arb, 12,
	     {prefix + "is defined for the Tolvan Mark 3 LIN network which is unsupported and cannot be imported at "
	               "this time"},
	     false},
	    {arb, 29,
	     {prefix + "is defined for the Tolvan Mark 3 raw Ethernet network which is unsupported and cannot be "
	               "imported at this time. If an ARXML is available, import that instead."},
	     false},
	    {arb, 99,
	     {prefix + "is defined for an unknown network type (99) which is unsupported and cannot be imported at "
	               "this time"},
	     false},
	    {arb + "<ExpectedLength>1</ExpectedLength><Signal><Key>S</Key><Description>A</Description>"
	           "<ValueType>1</ValueType><Equation>{Raw Value}|0,0,8,8</Equation></Signal>",
	     1, {prefix + "has signals outside the defined length of 1 bytes, the length will be adjusted to 2 bytes"},
	     true},
	    {"<ByteString0>xyz</ByteString0>", 1, {prefix + "Core::Util::String::To invalid_argument xyz"}, false},
	    {"<ByteString>1</ByteString>", 1, {prefix + "Core::Util::String::To invalid_argument "}, false},
	};
	for (const auto& c : cases) {
		log.Clear();
		auto database = Import(OneMessage(c.inner, c.protocol));
		EXPECT_EQ(Warnings(), c.warnings) << c.inner;
		EXPECT_EQ(database->GetNetworkFrameTriggerings("net1").size(), c.frameTriggering ? 1u : 0u) << c.inner;
	}
	auto database = Import(OneMessage(arb + "<ByteString8>L,FF,,0F</ByteString8><XtdFrame>true</XtdFrame>", 30));
	auto triggering = Config<cfg::CANFrameTriggering>(At(database, {"K1", "Status Frame Triggering"}));
	std::vector<uint32_t> positions;
	for (const auto& f : triggering.frametriggeringbase().bytefilters())
		positions.push_back(f.position());
	EXPECT_EQ(positions, (std::vector<uint32_t>{7, 8}));
	EXPECT_EQ(triggering.addressingmode(), cfg::CANFrameTriggering::Extended);
	EXPECT_EQ(triggering.rxbehavior(), cfg::CANFrameTriggering::RxCANFD);
	EXPECT_EQ(triggering.identifier(), 0x100u);
}

TEST_F(QMDBImport, DuplicateNamesAreNumbered) {
	std::string xml = "<QMDB><MsgSigs>";
	for (const char* description : {"Status", "Status", "STATUS"})
		xml += std::string("<MsgSig><Key>K") + std::to_string(xml.size()) + "</Key><NetworkKey>net1</NetworkKey>"
		       "<Description>" + description + "</Description><ByteString0>1</ByteString0>"
		       "<Signal><Key>A</Key><Description>Speed</Description><ValueType>2</ValueType>"
		       "<Equation>bit0({B1})</Equation></Signal>"
		       "<Signal><Key>B</Key><Description>SPEED</Description><ValueType>2</ValueType>"
		       "<Equation>bit1({B1})</Equation></Signal></MsgSig>";
	xml += "<MsgSig><Key>KX</Key><NetworkKey>net2</NetworkKey><Description>Status</Description>"
	       "<ByteString0>1</ByteString0></MsgSig></MsgSigs></QMDB>";
	auto database = Import(xml);
	std::vector<std::string> pdus = MemberIDs(database->Topology()->PDUs());
	EXPECT_EQ(pdus, (std::vector<std::string>{"STATUS__3", "Status", "Status", "Status__2"}));
	EXPECT_EQ(MemberIDs(database->Topology()->Signals()),
	          (std::vector<std::string>{"SPEED__2", "SPEED__2", "SPEED__2", "Speed", "Speed", "Speed"}));
}

TEST_F(QMDBImport, BadSignalsAreSkippedWithTheirReason) {
	struct Case {
		std::string signal;
		std::string warning;
	};
	const std::vector<Case> cases = {
	    {"<ValueType>0</ValueType>", "Unknown value type 0"},
	    {"<ValueType>1</ValueType><Equation>{Raw Value}^2|0,0,0,8</Equation>",
	     "Invalid analog equation {Raw Value}^2|0,0,0,8"},
	    {"<ValueType>1</ValueType><Equation>x|0,0,0,8</Equation>", "Invalid analog equation x|0,0,0,8"},
	    {"<ValueType>1</ValueType><Equation>{Raw Value}*|0,0,0,8</Equation>",
	     "Invalid analog equation {Raw Value}*|0,0,0,8"},
	    {"<ValueType>1</ValueType><Equation>{Raw Value}*2|2,0,0,32</Equation>", "Invalid data type"},
	    {"<ValueType>2</ValueType><Equation>bit1({B0})</Equation>", "Invalid digital equation bit1({B0})"},
	    {"<ValueType>2</ValueType><Equation>bit1({B1}</Equation>", "Invalid digital equation bit1({B1}"},
	    {"<ValueType>2</ValueType><Equation>bit</Equation>", "Invalid digital equation bit"},
	    {"<ValueType>3</ValueType><Equation>~0,0,0,2</Equation>", "Missing equation state definition ~0,0,0,2"},
	    {"<ValueType>3</ValueType><Equation>A~0,0,0,2</Equation>", "Invalid state encoded state A"},
	    {"<ValueType>3</ValueType><Equation>A@1</Equation>", "Invalid equation A@1"},
	};
	for (const auto& c : cases) {
		log.Clear();
		auto database = Import(OneMessage("<ByteString0>1</ByteString0><Signal><Key>Bad</Key><Description>X</Description>" +
		                                  c.signal +
		                                  "</Signal><Signal><Key>Good</Key><Description>G</Description>"
		                                  "<ValueType>2</ValueType><Equation>bit0({B1})</Equation></Signal>"));
		EXPECT_EQ(Warnings(), (std::vector<std::string>{"K1-Bad: " + c.warning})) << c.signal;
		EXPECT_EQ(MemberIDs(database->Topology()->Signals()), (std::vector<std::string>{"G"})) << c.signal;
		EXPECT_EQ(Config<cfg::ISignalIPDU>(At(database, {"K1", "Status"})).mappings_size(), 1) << c.signal;
	}
}

TEST_F(QMDBImport, StatesComeFromGlobalTablesOwnTablesOrTheEquation) {
	const std::string tables = "<ParluneStandaloneLoggerInfo><StateTables><StateTable><Name>Gear</Name>"
	                           "<State><Value>7</Value><Text>Park</Text></State></StateTable></StateTables>"
	                           "</ParluneStandaloneLoggerInfo>";
	struct Case {
		std::string table;
		std::vector<std::string> texts;
		std::vector<std::string> warnings;
	};
	for (const auto& c : std::vector<Case>{
	         {"<StateTable>Gear_1_2</StateTable>", {"Park"}, {}},
	         {"<StateTable>Nope</StateTable>", {"Off"}, {"S referenced global state table Nope but it was not found"}},
	         {"<StateTable><Name>Own</Name><State><Value>2</Value><Text>Two</Text></State></StateTable>", {"Two"}, {}},
	         {"<StateEncodedPlusAnalogData>TRUE</StateEncodedPlusAnalogData><NumScaling>2</NumScaling>",
	          {"Off", ""},
	          {}}}) {
		log.Clear();
		std::string xml = OneMessage("<ByteString0>1</ByteString0><Signal><Key>S</Key><Description>X</Description>"
		                             "<ValueType>3</ValueType><Equation>Off@0~0,0,0,2</Equation>" +
		                             c.table + "</Signal>");
		xml.insert(xml.size() - std::string("</QMDB>").size(), tables);
		auto database = Import(xml);
		auto compu = Config<rt::CompuMethod>(At(database, {"K1", "S", "X CompuMethod"}));
		std::vector<std::string> texts;
		for (const auto& scale : compu.internaltophysical())
			texts.push_back(scale.has_rational() ? "" : scale.constant().text());
		EXPECT_EQ(texts, c.texts) << c.table;
		EXPECT_EQ(Warnings(), c.warnings) << c.table;
	}
}

TEST_F(QMDBImport, ReferencedNetworksBecomeChannelsAndClusters) {
	auto database = Import(Status, true);
	auto channel = Config<cfg::CANChannel>(Member(database->Objects(), "Powertrain"));
	const auto& base = channel.channelbase();
	EXPECT_EQ(std::vector<std::string>(base.recommendedmappings().begin(), base.recommendedmappings().end()),
	          (std::vector<std::string>{"MS CAN", "DW CAN 08"}));
	ASSERT_EQ(base.frametriggerings_size(), 1);
	EXPECT_EQ(base.frametriggerings(0).ref(), "K1/Status Frame Triggering");
	ASSERT_EQ(base.pdutriggerings_size(), 1);
	EXPECT_EQ(base.pdutriggerings(0).ref(), "K1/Status PDU Triggering");
	auto cluster = Config<cfg::CANCluster>(Member(database->Objects(), "Powertrain Cluster"));
	EXPECT_EQ(cluster.clusterbase().baudrate(), 500000u);
	EXPECT_EQ(cluster.clusterbase().channels(0).ref(), "Powertrain");
	EXPECT_EQ(MemberIDs(database->Topology()->Channels()), (std::vector<std::string>{"Powertrain"}));
	EXPECT_EQ(MemberIDs(database->Topology()->Clusters()), (std::vector<std::string>{"Powertrain Cluster"}));

	auto plain = Import(Status);
	EXPECT_TRUE(MemberIDs(plain->Topology()->Channels()).empty());
}

TEST_F(QMDBImport, NetworkNamesComeFromTheFileOrTheDefaultTables) {
	struct Case {
		std::string key;
		std::string network; // inner XML of the Network element, none when empty
		std::string channel;
		std::vector<std::string> mappings;
		uint64_t baudRate;
		uint32_t fdBaudRate;
		std::vector<std::string> warnings;
	};
	const std::vector<Case> cases = {
	    {"net9", "", "HS CAN2 (zenqa 3G)", {"HS CAN2", "DW CAN 02"}, 0, 0, {}},
	    {"net65545", "", "HS CAN2 (zenqa 3G)", {"HS CAN2", "DW CAN 02"}, 0, 0, {}},
	    {"net5", "<Protocol>30</Protocol><Description> A/C Status </Description><NetworkName>HS CAN3 (zenqa 3G)"
	             "</NetworkName><BaudRate>500k</BaudRate><BaudRateSecondary>2000000</BaudRateSecondary>",
	     "A\\/C Status", {"HS CAN3"}, 500, 2000000, {}},
	    {"net200", "", "net200", {}, 0, 0, {}},
	    {"netbus", "", "", {}, 0, 0, {"Network netbus: Core::Util::String::To invalid_argument bus"}},
	    {"net4", "<Protocol>12</Protocol><Description>Body</Description>", "", {}, 0, 0,
	     {"MsgSig 'Status' (K1) is defined for the Tolvan Mark 3 LIN network which is unsupported and cannot be "
	      "imported at this time"}},
	};
	for (const auto& c : cases) {
		log.Clear();
		std::string xml = "<QMDB>";
		if (!c.network.empty())
			xml += "<Networks><Network><Key>" + c.key + "</Key>" + c.network + "</Network></Networks>";
		xml += "<MsgSigs><MsgSig><Key>K1</Key><NetworkKey>" + c.key +
		       "</NetworkKey><Description>Status</Description><ByteString0>1</ByteString0></MsgSig></MsgSigs></QMDB>";
		auto database = Import(xml, true, true);
		EXPECT_EQ(Warnings(), c.warnings) << c.key;
		auto channels = MemberIDs(database->Topology()->Channels());
		if (c.channel.empty()) {
			EXPECT_TRUE(channels.empty()) << c.key;
			continue;
		}
		EXPECT_EQ(channels, (std::vector<std::string>{c.channel})) << c.key;
		auto channelObject = Member(database->Objects(), c.channel);
		const auto base = Config<cfg::CANChannel>(channelObject).channelbase();
		EXPECT_EQ(std::vector<std::string>(base.recommendedmappings().begin(), base.recommendedmappings().end()),
		          c.mappings)
		    << c.key;
		auto cluster = Config<cfg::CANCluster>(Member(database->Objects(), c.channel + " Cluster"));
		EXPECT_EQ(cluster.clusterbase().baudrate(), c.baudRate) << c.key;
		EXPECT_EQ(cluster.fdbaudrate(), c.fdBaudRate) << c.key;
		EXPECT_FALSE(cluster.usefdbaudrate());
		// Every reference the channel and cluster hold resolves, whatever the names held.
		EXPECT_EQ(app->GetResolver()->Resolve(cluster.clusterbase().channels(0).ref()), channelObject) << c.key;
		for (const auto& ref : base.pdutriggerings())
			EXPECT_NE(app->GetResolver()->Resolve(ref.ref()), nullptr) << ref.ref();
	}
	log.Clear();
	auto database = Import("<QMDB/>", true);
	database->ImportNetwork(Communication::NetworkProcessor("net4", database.get(), 12));
	EXPECT_EQ(Warnings(), (std::vector<std::string>{"net4: Unknown network type 12"}));
	EXPECT_TRUE(MemberIDs(database->Topology()->Channels()).empty());
}

} // namespace
