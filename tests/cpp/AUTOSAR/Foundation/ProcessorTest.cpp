#include "ARXMLTestSupport.h"

#include "AUTOSAR/Foundation/ARXMLImpl.h"
#include "AUTOSAR/Foundation/ElementTable.h"
#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "AUTOSAR/Foundation/SwBaseTypeProcessor.h"
#include "AUTOSAR/Foundation/TextReaders.h"
#include "AUTOSAR/Foundation/UnitProcessor.h"
#include "morvadelle/tarqo/rpc/Communication/References.pb.h"

#include <tinyxml2.h>

#include <cmath>
#include <clocale>

namespace {

using namespace ARXMLTest;
using AUTOSAR::Foundation::ARXMLImpl;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
namespace rpc = morvadelle::tarqo::rpc;

TEST_F(Processor, BaseReadsNamesAndDescriptions) {
	Begin();
	rpc::Runtime::Unit message;
	auto unit = Run<AUTOSAR::Foundation::UnitProcessor>(
	    "<UNIT><SHORT-NAME>First</SHORT-NAME><SHORT-NAME>KmPerHour</SHORT-NAME>"
	    "<LONG-NAME><L-4 L=\"EN\">Kilometres</L-4><L-4 L=\"DE\">Kilometer<B>x</B>tail</L-4><L-4><B>lost</B></L-4>"
	    "<L-4>plain</L-4></LONG-NAME><DESC><L-2 L=\"EN\">Speed</L-2></DESC><DISPLAY-NAME>km/h</DISPLAY-NAME>"
	    "<ADMIN-DATA><L-2>hidden</L-2></ADMIN-DATA><FACTOR-SI-TO-UNIT>3.6</FACTOR-SI-TO-UNIT></UNIT>",
	    message);
	ASSERT_TRUE(unit);
	EXPECT_EQ(unit->ID(), "KmPerHour");
	EXPECT_EQ(unit->DisplayName(), "km/h");
	auto config = unit->CopyConfiguration();
	ASSERT_EQ(config.longname().localizations_size(), 3);
	EXPECT_EQ(config.longname().localizations(0).value(), "Kilometres");
	EXPECT_EQ(config.longname().localizations(0).lang(), "EN");
	EXPECT_EQ(config.longname().localizations(1).value(), "Kilometer");
	EXPECT_EQ(config.longname().localizations(1).lang(), "DE");
	EXPECT_EQ(config.longname().localizations(2).value(), "plain");
	EXPECT_EQ(config.longname().localizations(2).lang(), "");
	ASSERT_EQ(config.description().localizations_size(), 1);
	EXPECT_EQ(config.description().localizations(0).value(), "Speed");
	EXPECT_EQ(Member(package, "KmPerHour"), unit);
}

TEST_F(Processor, UnitDisplayNames) {
	Begin();
	struct Case {
		const char* xml;
		const char* id;
		const char* display;
	};
	for (auto [text, id, display] : {
	         Case{"<UNIT><SHORT-NAME>a</SHORT-NAME><DISPLAY-NAME/></UNIT>", "a", ""},
	         Case{"<UNIT><SHORT-NAME>b</SHORT-NAME><DISPLAY-NAME>1</DISPLAY-NAME><DISPLAY-NAME>2</DISPLAY-NAME></UNIT>", "b",
	              "2"},
	         Case{"<UNIT><DISPLAY-NAME>x</DISPLAY-NAME></UNIT>", nullptr, nullptr},
	         Case{"<UNIT><SHORT-NAME/></UNIT>", nullptr, nullptr},
	     }) {
		rpc::Runtime::Unit message;
		auto unit = Run<AUTOSAR::Foundation::UnitProcessor>(text, message);
		if (!id) {
			EXPECT_FALSE(unit) << text;
			continue;
		}
		ASSERT_TRUE(unit) << text;
		EXPECT_EQ(unit->ID(), id);
		EXPECT_EQ(unit->DisplayName(), display);
	}
	EXPECT_EQ(MemberIDs(package), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Processor, BaseTypeFields) {
	Begin();
	using Config = rpc::Runtime::BaseType;
	struct Case {
		std::string body;
		Config::Encodings encoding;
		uint64_t bits;
		rpc::Runtime::ByteOrders order;
		std::vector<Line> lines;
	};
	const auto none = std::vector<Line>{};
	for (const auto& [body, encoding, bits, order, lines] : std::vector<Case>{
	         {"<BASE-TYPE-ENCODING>2C</BASE-TYPE-ENCODING>", Config::SIGNED_2C_INTEGER, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-ENCODING>2c</BASE-TYPE-ENCODING>", Config::UNSIGNED_INTEGER, 0, rpc::Runtime::MSB_FIRST,
	          {{Level::Warning, "ARXML", "Unknown BASE-TYPE-ENCODING 2c"}}},
	         {"<BASE-TYPE-ENCODING>Big-Endian</BASE-TYPE-ENCODING>", Config::UNSIGNED_INTEGER, 0, rpc::Runtime::MSB_FIRST,
	          {{Level::Debug, "ARXML", "BASE-TYPE-ENCODING extension 'Big-Endian' treated as unsigned integer"}}},
	         {"<BASE-TYPE-ENCODING>IEEE754</BASE-TYPE-ENCODING>", Config::FLOATING_POINT, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-ENCODING>IEEE-FLOATING-TYPE</BASE-TYPE-ENCODING>", Config::FLOATING_POINT, 0,
	          rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-ENCODING>BOOLEAN</BASE-TYPE-ENCODING>", Config::BOOLEAN, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-ENCODING>UTF-8</BASE-TYPE-ENCODING>", Config::STRING_UTF8, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-ENCODING>UCS-2</BASE-TYPE-ENCODING>", Config::STRING_UCS2, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-ENCODING>BOOLEAN</BASE-TYPE-ENCODING><BASE-TYPE-ENCODING/>", Config::UNSIGNED_INTEGER, 0,
	          rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-SIZE>32</BASE-TYPE-SIZE>", Config::UNSIGNED_INTEGER, 32, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-SIZE>abc</BASE-TYPE-SIZE>", Config::UNSIGNED_INTEGER, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-SIZE>-1</BASE-TYPE-SIZE>", Config::UNSIGNED_INTEGER, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-SIZE>10000000000</BASE-TYPE-SIZE>", Config::UNSIGNED_INTEGER, 0, rpc::Runtime::MSB_FIRST, none},
	         {"<BASE-TYPE-SIZE>0x10</BASE-TYPE-SIZE>", Config::UNSIGNED_INTEGER, 16, rpc::Runtime::MSB_FIRST, none},
	         {"<BYTE-ORDER>MOST-SIGNIFICANT-BYTE-LAST</BYTE-ORDER>", Config::UNSIGNED_INTEGER, 0, rpc::Runtime::MSB_LAST,
	          none},
	         {"<BYTE-ORDER>OPAQUE</BYTE-ORDER>", Config::UNSIGNED_INTEGER, 0, rpc::Runtime::BYTE_ORDER_NONE, none},
	         {"<BYTE-ORDER>most-significant-byte-first</BYTE-ORDER>", Config::UNSIGNED_INTEGER, 0,
	          rpc::Runtime::MSB_FIRST, {{Level::Warning, "ARXML", "Unknown byte order most-significant-byte-first"}}},
	     }) {
		log.Clear();
		rpc::Runtime::BaseType message;
		auto type = Run<AUTOSAR::Foundation::SwBaseTypeProcessor>(
		    "<SW-BASE-TYPE UUID=\"20f469928d0a7642cea9fb75fbc2aec4\"><SHORT-NAME>T</SHORT-NAME>" + body +
		        "</SW-BASE-TYPE>",
		    message);
		ASSERT_TRUE(type) << body;
		auto config = type->CopyConfiguration();
		EXPECT_EQ(config.encoding(), encoding) << body;
		EXPECT_EQ(config.bitlength(), bits) << body;
		EXPECT_EQ(config.byteorder(), order) << body;
		EXPECT_EQ(log.Tagged("ARXML"), lines) << body;
		package->Remove(type);
		type.reset();
	}
	rpc::Runtime::BaseType unnamed;
	EXPECT_FALSE(Run<AUTOSAR::Foundation::SwBaseTypeProcessor>(
	    "<SW-BASE-TYPE><BASE-TYPE-ENCODING>XX</BASE-TYPE-ENCODING></SW-BASE-TYPE>", unnamed));
}

TEST_F(Processor, BaseTypeKeepsItsUUIDAndLongNames) {
	Begin();
	rpc::Runtime::BaseType message;
	auto type = Run<AUTOSAR::Foundation::SwBaseTypeProcessor>(
	    "<SW-BASE-TYPE UUID=\"20f469928d0a7642cea9fb75fbc2aec4\"><SHORT-NAME>T</SHORT-NAME><LONG-NAME>"
	    "<L-4 L=\"EN\">one</L-4><L-4 L=\"DE\">eins</L-4></LONG-NAME></SW-BASE-TYPE>",
	    message);
	ASSERT_TRUE(type);
	EXPECT_EQ(type->UUID().ToString(), "20f46992-8d0a-7642-cea9-fb75fbc2aec4");
	auto names = type->CopyConfiguration().longname();
	ASSERT_EQ(names.localizations_size(), 2);
	EXPECT_EQ(names.localizations(0).lang(), "EN");
	EXPECT_EQ(names.localizations(1).value(), "eins");
}

TEST_F(Processor, ReferenceRuleAndPackagePath) {
	for (bool namespaced : {false, true}) {
		Begin(namespaced);
		const std::string root = namespaced ? "system.arxml/Packages" : "Packages";
		struct Case {
			const char* text;
			std::optional<std::string> ref;
		};
		for (const auto& [text, ref] : std::vector<Case>{{"/A/B", root + "/A/B"},
		                                                 {"A/B", root + "/A/B"},
		                                                 {"", std::nullopt},
		                                                 {nullptr, std::nullopt}}) {
			auto made = AUTOSAR::Foundation::MakeRef<rpc::Communication::ConnectorRef>(*document, text);
			if (ref)
				EXPECT_EQ(made.ref(), *ref);
			else
				EXPECT_TRUE(made.ref().empty());
		}
		EXPECT_EQ(AUTOSAR::Foundation::PackageableProcessor::PackagePath(*document), root + "/P/");
		{
			AUTOSAR::Foundation::PathGuard guard(*document, "CAN1");
			EXPECT_EQ(AUTOSAR::Foundation::PackageableProcessor::PackagePath(*document), root + "/P/CAN1/");
		}
		EXPECT_EQ(AUTOSAR::Foundation::PackageableProcessor::PackagePath(*document), root + "/P/");
		scope.reset();
	}
}

TEST_F(Processor, DirectionsAndByteOrders) {
	using rpc::Communication::Directions;
	using rpc::Runtime::ByteOrders;
	struct DirectionCase {
		const char* text;
		Directions direction;
		bool warned;
	};
	for (auto [text, direction, warned] : {DirectionCase{nullptr, Directions::DIRECTION_IN, false},
	                                       DirectionCase{"IN", Directions::DIRECTION_IN, false},
	                                       DirectionCase{"OUT", Directions::DIRECTION_OUT, false},
	                                       DirectionCase{"INOUT", Directions::DIRECTION_IN, true},
	                                       DirectionCase{"out", Directions::DIRECTION_IN, true}}) {
		log.Clear();
		EXPECT_EQ(AUTOSAR::Foundation::ParseCommunicationDirection(text), direction);
		auto expected = warned ? std::vector<Line>{{Level::Warning, "ARXML",
		                                            std::string("Unknown COMMUNICATION-DIRECTION ") + text}}
		                       : std::vector<Line>{};
		EXPECT_EQ(log.Tagged("ARXML"), expected);
	}
	struct OrderCase {
		const char* text;
		ByteOrders order;
		bool warned;
	};
	for (auto [text, order, warned] : {OrderCase{nullptr, ByteOrders::MSB_FIRST, false},
	                                   OrderCase{"MOST-SIGNIFICANT-BYTE-FIRST", ByteOrders::MSB_FIRST, false},
	                                   OrderCase{"MOST-SIGNIFICANT-BYTE-LAST", ByteOrders::MSB_LAST, false},
	                                   OrderCase{"OPAQUE", ByteOrders::BYTE_ORDER_NONE, false},
	                                   OrderCase{"", ByteOrders::MSB_FIRST, true}}) {
		log.Clear();
		EXPECT_EQ(AUTOSAR::Foundation::ParseByteOrder(text), order);
		auto expected = warned ? std::vector<Line>{{Level::Warning, "ARXML", std::string("Unknown byte order ") + text}}
		                       : std::vector<Line>{};
		EXPECT_EQ(log.Tagged("ARXML"), expected);
	}
}

TEST(ElementTable, HoldsTheKnownTagsInOrderAndBranchesOnTheFirstLetter) {
	const std::vector<std::string_view> tags = {
	    "APPLICATION-RECORD-DATA-TYPE", "APPLICATION-ARRAY-DATA-TYPE", "APPLICATION-PRIMITIVE-DATA-TYPE",
	    "CAN-CLUSTER", "CAN-FRAME", "COMPU-METHOD", "CONTAINER-I-PDU", "DCM-I-PDU", "DATA-TYPE-MAPPING-SET",
	    "DATA-CONSTR", "DATA-TRANSFORMATION-SET", "ELEMENTS", "ECU-INSTANCE", "ETHERNET-CLUSTER", "ETHERNET-FRAME",
	    "FLEXRAY-CLUSTER", "FLEXRAY-FRAME", "GENERAL-PURPOSE-I-PDU", "GENERAL-PURPOSE-PDU", "I-SIGNAL",
	    "I-SIGNAL-GROUP", "I-SIGNAL-I-PDU", "I-SIGNAL-I-PDU-GROUP", "IMPLEMENTATION-DATA-TYPE", "LIN-CLUSTER",
	    "MACHINE", "MACHINE-DESIGN", "N-PDU", "NM-PDU", "SW-BASE-TYPE", "SYSTEM-SIGNAL", "SYSTEM-SIGNAL-GROUP",
	    "SECURED-I-PDU", "SYSTEM", "SENDER-RECEIVER-INTERFACE", "SERVICE-INTERFACE",
	    "SERVICE-INSTANCE-COLLECTION-SET", "STD-CPP-IMPLEMENTATION-DATA-TYPE", "SOMEIP-SERVICE-INTERFACE-DEPLOYMENT",
	    "SOMEIP-SD-CLIENT-SERVICE-INSTANCE-CONFIG", "SOMEIP-SD-SERVER-SERVICE-INSTANCE-CONFIG",
	    "SOMEIP-SD-CLIENT-EVENT-GROUP-TIMING-CONFIG", "SOMEIP-SD-SERVER-EVENT-GROUP-TIMING-CONFIG",
	    "SOCKET-CONNECTION-IPDU-IDENTIFIER-SET", "TRIGGER-INTERFACE", "UNIT", "USER-DEFINED-PDU"};
	std::vector<std::string_view> table;
	for (const auto& entry : AUTOSAR::Foundation::ElementTable())
		table.push_back(entry.tag);
	EXPECT_EQ(table, tags);

	unsigned most = 0;
	for (auto tag : tags) {
		unsigned comparisons = 0;
		auto* entry = AUTOSAR::Foundation::FindElementEntry(tag, &comparisons);
		ASSERT_NE(entry, nullptr) << tag;
		EXPECT_EQ(entry->tag, tag);
		most = std::max(most, comparisons);
	}
	EXPECT_LE(most, 15u);
	for (std::string_view unknown : {"unit", "Unit", "UNITS", "FRAME-PORT", "BASE", "", "-X", "zz"}) {
		unsigned comparisons = 99;
		EXPECT_EQ(AUTOSAR::Foundation::FindElementEntry(unknown, &comparisons), nullptr) << unknown;
		if (unknown.empty() || unknown[0] < 'A' || unknown[0] > 'Z' || unknown == "BASE")
			EXPECT_EQ(comparisons, 0u) << unknown;
	}
}

TEST(TextReaders, WholeTextsOnly) {
	using namespace AUTOSAR::Foundation;
	struct Case {
		const char* text;
		uint32_t u32;
		uint64_t u64;
		int32_t i32;
	};
	for (auto [text, u32, u64, i32] : {
	         Case{"32", 32, 32, 32},
	         Case{" 7\n", 7, 7, 7},
	         Case{"0x10", 16, 16, 16},
	         Case{"0X1f", 31, 31, 31},
	         Case{"0b101", 5, 5, 5},
	         Case{"017", 15, 15, 15},
	         Case{"0", 0, 0, 0},
	         Case{"-1", 0, 0, -1},
	         Case{"+3", 0, 0, 3},
	         Case{"10000000000", 0, 10000000000u, 0},
	         Case{"4294967295", 4294967295u, 4294967295u, 0},
	         Case{"-2147483648", 0, 0, INT32_MIN},
	         Case{"12abc", 0, 0, 0},
	         Case{"abc", 0, 0, 0},
	         Case{"0x", 0, 0, 0},
	         Case{"", 0, 0, 0},
	         Case{"1 2", 0, 0, 0},
	         Case{"18446744073709551616", 0, 0, 0},
	     }) {
		EXPECT_EQ(UnsignedText(text), u32) << text;
		EXPECT_EQ(Unsigned64Text(text), u64) << text;
		EXPECT_EQ(IntText(text), i32) << text;
	}
	EXPECT_EQ(UnsignedText(nullptr, 5), 5u);
	EXPECT_EQ(Int64Text("-9223372036854775808"), INT64_MIN);
	EXPECT_EQ(Int64Text("9223372036854775808"), 0);

	// Reals do not follow the C locale.
	const char* previous = std::setlocale(LC_NUMERIC, nullptr);
	std::string saved = previous ? previous : "C";
	std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
	EXPECT_EQ(DoubleText("2.5"), 2.5);
	EXPECT_EQ(DoubleText("1e3"), 1000.0);
	EXPECT_EQ(DoubleText("-0.125"), -0.125);
	EXPECT_EQ(DoubleText("2,5"), 0.0);
	EXPECT_TRUE(std::isinf(DoubleText("INF")));
	std::setlocale(LC_NUMERIC, saved.c_str());

	for (auto [text, value] : {std::pair{"true", true}, {"TRUE", true}, {"1", true}, {"false", false},
	                           {"0", false}, {"yes", false}})
		EXPECT_EQ(BoolText(text), value) << text;
	EXPECT_TRUE(BoolText("maybe", true));
}

} // namespace
