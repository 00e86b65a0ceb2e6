// The DBC statement reader and parsers: what each statement puts into the document, and the
// exact warning each malformed statement gives.

#include "DBCTestSupport.h"

#include "Core/Numeric.h"

#include <sstream>

namespace {

using namespace DBCTest;
using Communication::DBCImpl;
using Level = Core::Logger::Level;

class DBCStatements : public Fixture {};

// Messages, signals and the definitions the failure cases below refer to.
constexpr const char* Base = "BU_: N\n"
                             "BO_ 1 M: 8 N\n"
                             " SG_ S : 0|8@1+ (1,0) [0|0] \"\" N\n"
                             "BA_DEF_ BO_ \"I\" INT 0 10;\n"
                             "BA_DEF_ BO_ \"F\" FLOAT 0 1;\n"
                             "BA_DEF_ BO_ \"S\" STRING ;\n"
                             "BA_DEF_ BO_ \"E\" ENUM \"Off\",\"On\";\n";

TEST_F(DBCStatements, EachMalformedStatementGivesItsWarningAndReadingGoesOn) {
	struct Case {
		const char* statement;
		const char* failure;
	};
	const Case cases[] = {
	    {"BO_ 0x100 Engine: 8 ECU1", "Invalid BO_ message_id"},
	    {"BO_ 4294967296 E: 8 X", "Core::Util::String::To out_of_range 4294967296"},
	    {"BO_ 100", "Invalid BO_ (EOL @ message_id)"},
	    {"BO_ 100 Engine", "Invalid BO_ (EOL @ message_name)"},
	    {"BO_ 100 Engine.1: 8 ECU1", "Invalid BO_ message_name"},
	    {"BO_ 100 : 8 ECU1", "Invalid BO_ empty message_name"},
	    {"BO_ 100 Engine: 8", "Invalid BO_ (EOL @ message_size)"},
	    {"BO_ 100 Engine: 8X ECU1", "Invalid BO_ message_size"},
	    {"BO_ 100 Engine: 8 ECU1 ECU2", "Invalid BO_ transmitter"},
	    {"BO_TX_BU_ ;", "Core::Util::String::To invalid_argument "},
	    {"BO_TX_BU_ 1 A,B;", "Invalid BO_TX_BU_ (no colon found)"},
	    {"BO_TX_BU_ 1 : A B;", "Invalid BO_TX_BU_ (bad transmitter name)"},
	    {"VAL_ 1 S 0 \"a\"\t;", "Invalid value_description in VAL_/VAL_TABLE_"},
	    {"VAL_ 1 S -1 \"a\" ;", "Invalid value_description opening quote in VAL_/VAL_TABLE_"},
	    {"VAL_ 1 S 0 \"a;\" 1", "Invalid value_description raw value in VAL_/VAL_TABLE_"},
	    {"VAL_ X S 0 \"a\";", "Core::Util::String::To invalid_argument "},
	    {"VAL_ 1;", "Invalid VAL_"},
	    {"BA_DEF_ BO_ GenMsgCycleTime INT 0 1;", "Invalid BA_DEF_ (couldn't find beginning quote of name)"},
	    {"BA_DEF_ bo_ \"A\" INT 0 1;", "Invalid BA_DEF_ (unknown object type bo_)"},
	    {"BA_DEF_ BO_ \"\" INT 0 1;", "Invalid BA_DEF_ (empty name)"},
	    {"BA_DEF_ BO_ \"A\" LONG 0 1;", "Invalid BA_DEF_ (unknown attribute type)"},
	    {"BA_DEF_ BO_ \"A\" INTEGER 0 1;", "Core::Util::String::To invalid_argument "},
	    {"BA_DEF_ BO_ \"A;\" INT", "Invalid min bound in BA_DEF_"},
	    {"BA_DEF_ BO_ \"A;\" INT 5 6", "Invalid max bound in BA_DEF_"},
	    {"BA_DEF_ BO_ \"A\" INT +5 9;", "Core::Util::String::To invalid_argument +5"},
	    {"BA_DEF_ BO_ \"A\" HEX 0 0xFF;", "Invalid BA_DEF_ (semicolon is not the end of the line)"},
	    {"BA_DEF_ BO_ \"A\" STRING x;", "Invalid BA_DEF_ (semicolon is not the end of the line)"},
	    {"BA_DEF_ BO_ \"A\" FLOAT x 1;", "stod"},
	    {"BA_DEF_ BO_ \"A\" ENUM \"Off\",,\"On\";", "Invalid enum opening quote in BA_DEF_"},
	    {"BA_DEF_ BO_ \"A\" ENUM \"Off\",\"\";", "Invalid enum in BA_DEF_ (empty state)"},
	    {"BA_DEF_ BO_ \"A\" ENUM \"Off\" \"On\";", "Invalid enum in BA_DEF_"},
	    {"BA_DEF_DEF_ \"I\" 1; ", "Invalid BA_DEF_DEF_ (does not end with a semicolon)"},
	    {"BA_DEF_DEF_ I 1;", "Invalid BA_DEF_DEF_ (name not quoted)"},
	    {"BA_DEF_DEF_ \"\" 1;", "Invalid BA_DEF_DEF_ (empty name)"},
	    {"BA_DEF_DEF_ \"I\" 11;", "Invalid BA_ (the integer value is above the defined maximum)"},
	    {"BA_ A BO_ 1 5;", "Invalid BA_ (unquoted name)"},
	    {"BA_ \"\" 5;", "Invalid BA_ (empty name)"},
	    {"BA_ \"I\" BU_ ;", "Invalid BA_ (empty node name)"},
	    {"BA_ \"I\" SG_ 1 ;", "Invalid BA_ (empty signal name)"},
	    {"BA_ \"I\" EV_ .;", "Invalid BA_ (empty environment variable name)"},
	    {"BA_ \"I\" BU_ N;", "Invalid BA_ (empty value)"},
	    {"BA_ \"I\" BO_ 1 5", "EOF reached looking for ; starting at line 8"},
	    {"BA_ \"I\" BO_ 1 11;", "Invalid BA_ (the integer value is above the defined maximum)"},
	    {"BA_ \"I\" BO_ 1 -1;", "Invalid BA_ (the integer value is below the defined minimum)"},
	    {"BA_ \"I\" BO_ 1 +5;", "Core::Util::String::To invalid_argument +5"},
	    {"BA_ \"F\" BO_ 1 1.5;", "Invalid BA_ (the floating-point value is above the defined maximum)"},
	    {"BA_ \"F\" BO_ 1 -0.5;", "Invalid BA_ (the floating-point value is below the defined minimum)"},
	    {"BA_ \"S\" BO_ 1 abc;", "Invalid BA_ (string is not quoted)"},
	    {"BA_ \"E\" BO_ 1 2;", "Invalid BA, 2 is not an enum option"},
	    {"BA_ \"E\" BO_ 1 \"off\";", "Invalid BA, 'off' is not an enum option"},
	    {"BA_ \"I\" SG_ 1 S 5;", "Invalid BA_ (the referenced object is not the correct type)"},
	    {"CM_ \"open", "EOF reached looking for \" starting at line 8"},
	};
	for (const auto& c : cases) {
		log.Clear();
		LoadText(std::string(Base) + "BO_ 5 Later: 8 N\n" + c.statement);
		// The failing statement is the eighth line (index 8); the message before it still counts.
		std::vector<std::string> expected = {std::string(c.failure) + " while parsing " + c.statement};
		EXPECT_EQ(Logged(), expected) << c.statement;
	}
}

TEST_F(DBCStatements, MalformedSignalLinesDropTheirMessageAndQuoteTheLine) {
	struct Case {
		const char* line;
		const char* failure;
	};
	const Case cases[] = {
	    {" SG_ :", "Invalid SG_ empty signal_name"},
	    {" SG_ S", "Invalid SG_ (EOL @ signal_name)"},
	    {" SG_ S. : 0|8@1+ (1,0) [0|0] \"\"", "Invalid SG_ signal_name"},
	    {" SG_ S 0|8@1+ (1,0) [0|0] \"\"", "Invalid SG_ (no colon)"},
	    {" SG_ S : 0", "Invalid SG_ (no |)"},
	    {" SG_ S : 0|8", "Invalid SG_ (no @)"},
	    {" SG_ S : 0|8@1+(1,0) [0|0] \"\"", "Invalid SG_ value_type or byte_order"},
	    {" SG_ S : 0|8@2+ (1,0) [0|0] \"\"", "Invalid SG_ byte_order"},
	    {" SG_ S : 0|8@1x (1,0) [0|0] \"\"", "Invalid SG_ value_type"},
	    {" SG_ S : 0|8@1+ 1,0) [0|0] \"\"", "Invalid SG_ (expected opening parenthesis)"},
	    {" SG_ S : 0|8@1+ (1 0) [0|0] \"\"", "Invalid SG_ offset"},
	    {" SG_ S : 0|8@1+ (1,0 [0|0] \"\"", "Invalid SG_ (expected closing parenthesis)"},
	    {" SG_ S : 0|8@1+ (1,0) 0|0] \"\"", "Invalid SG_ (expected opening square bracket)"},
	    {" SG_ S : 0|8@1+ (1,0) [0 0] \"\"", "Invalid SG_ (expected pipe)"},
	    {" SG_ S : 0|8@1+ (1,0) [0|0 \"\"", "Invalid SG_ (expected closing square bracket)"},
	    {" SG_ S : 0|8@1+ (1,0) [0|0] km", "Invalid SG_ unit"},
	    {" SG_ S : 0|8@1+ (1,0) [0|0] \"km", "Invalid SG_ unit (EOL)"},
	    {" SG_ S : 0|8@1+ (1,0) [0|0] \"\" A, B", "Invalid SG_ receiver list (expected comma)"},
	    {" SG_ S : 0|8@1+ (,0) [0|0] \"\"", "stod"},
	    {" SG_ S : x|8@1+ (1,0) [0|0] \"\"", "Core::Util::String::To invalid_argument x"},
	};
	for (const auto& c : cases) {
		log.Clear();
		auto database = LoadText(std::string("BO_ 7 Bad: 8 N\n SG_ Good : 8|8@1+ (1,0) [0|0] \"\"\n") + c.line +
		                         "\n SG_ After : 16|8@1+ (1,0) [0|0] \"\"\nBO_ 9 Next: 8 N\n");
		std::vector<std::string> expected = {std::string(c.failure) + " while parsing " + c.line};
		EXPECT_EQ(Logged(), expected) << c.line;
		const auto& messages = database->GetDocument()->Messages;
		ASSERT_EQ(messages.size(), 1u) << c.line;
		EXPECT_EQ(messages[0].Name, "Next");
	}
}

TEST_F(DBCStatements, MessageStatements) {
	struct Case {
		const char* statement;
		uint32_t id;
		bool extended;
		const char* name;
		uint64_t size;
		std::vector<std::string_view> transmitters;
	};
	const Case cases[] = {
	    {"BO_ 100 Engine: 8 ECU1", 100, false, "Engine", 8, {"ECU1"}},
	    {"BO_ 100 Engine 8 ECU1", 100, false, "Engine", 8, {"ECU1"}},
	    {"BO_ 100 Engine : 8 ECU1", 100, false, "Engine", 8, {"ECU1"}},
	    {"BO_ 100 Engine: 8 vector__xxx", 100, false, "Engine", 8, {}},
	    {"BO_ 2147483705 Ext: 64 Gate-way", 0x39, true, "Ext", 64, {"Gate-way"}},
	};
	for (const auto& c : cases) {
		auto message = DBCImpl::ParseMessageStatement(c.statement);
		ASSERT_TRUE(message) << c.statement;
		EXPECT_EQ(message->ID, c.id) << c.statement;
		EXPECT_EQ(message->Extended, c.extended) << c.statement;
		EXPECT_EQ(message->Name, c.name) << c.statement;
		EXPECT_EQ(message->Size, c.size) << c.statement;
		EXPECT_EQ(std::vector<std::string_view>(message->Transmitters.begin(), message->Transmitters.end()),
		          c.transmitters)
		    << c.statement;
	}
	EXPECT_EQ(DBCImpl::ParseMessageStatement("BO_ 2147483705 Ext: 8 X")->RawID, 2147483705u);
	for (const char* pseudo : {"BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX",
	                           "BO_ 3221225472 vector__independent_sig_msg: 0 Vector__XXX"})
		EXPECT_FALSE(DBCImpl::ParseMessageStatement(pseudo));
	EXPECT_EQ(Logged(Level::Output),
	          (std::vector<std::string>{"Signals under the pseudo message VECTOR__INDEPENDENT_SIG_MSG will not be imported",
	                                    "Signals under the pseudo message vector__independent_sig_msg will not be imported"}));
}

TEST_F(DBCStatements, SignalLines) {
	auto s = DBCImpl::ParseSignalStatement("SG_ Speed m12M : 12|16@0- (1.5e0,-3) [-1|2.5] \" km/h \" B ,A;");
	EXPECT_EQ(s.Name, "Speed");
	EXPECT_EQ(s.Multiplexer, "m12M ");
	EXPECT_EQ(s.StartBit, 12u);
	EXPECT_EQ(s.Length, 16u);
	EXPECT_EQ(s.ByteOrder, '0');
	EXPECT_EQ(s.ValueType, '-');
	EXPECT_EQ(s.Factor, 1.5);
	EXPECT_EQ(s.Offset, -3);
	EXPECT_EQ(s.Minimum, -1);
	EXPECT_EQ(s.Maximum, 2.5);
	EXPECT_EQ(s.Unit, " km/h ");
	EXPECT_EQ(std::vector<std::string_view>(s.Receivers.begin(), s.Receivers.end()),
	          (std::vector<std::string_view>{"A", "B"}));

	struct Case {
		const char* line;
		const char* multiplexer;
		std::vector<std::string_view> receivers;
	};
	const Case cases[] = {
	    {"SG_ A : 0|1@1+ (1,0) [0|0] \"\"", "", {}},
	    {"SG_ A M : 0|1@1+ (1,0) [0|0] \"\" X,Y", "M ", {"X", "Y"}},
	    {"SG_ A m3: 0|1@1+ (1,0) [0|0] \"\" Y,X,", "m3", {"X", "Y"}},
	    {"SG_ A:0|1@1+ (1,0) [0|0] \"\" Vector__XXX", "", {}},
	    {"SG_ A : 0|1@1+ (1,0) [0|0] \"\" X,X", "", {"X"}},
	};
	for (const auto& c : cases) {
		auto signal = DBCImpl::ParseSignalStatement(c.line);
		EXPECT_EQ(signal.Multiplexer, c.multiplexer) << c.line;
		EXPECT_EQ(std::vector<std::string_view>(signal.Receivers.begin(), signal.Receivers.end()), c.receivers)
		    << c.line;
	}
}

TEST_F(DBCStatements, ValueDescriptionsAndTables) {
	auto list = DBCImpl::ParseValueDescriptionStatement("VAL_ 100 Gear 0 \"Park\" 1 \" Drive \";");
	EXPECT_EQ(list.MessageID, 100u);
	EXPECT_EQ(list.SignalName, "Gear");
	ASSERT_EQ(list.Descriptions.size(), 2u);
	EXPECT_EQ(list.Descriptions[1].limits().lowerlimit().value(), "1");
	EXPECT_EQ(list.Descriptions[1].limits().upperlimit().value(), "1");
	EXPECT_EQ(list.Descriptions[1].constant().text(), "Drive");

	EXPECT_EQ(IOTest::ErrorOf([] { DBCImpl::ParseValueDescriptionList("0 \"a ;"); }),
	          "Invalid value_description in VAL_/VAL_TABLE_ (no ending quote)");
	EXPECT_EQ(IOTest::ErrorOf([] { DBCImpl::ParseValueDescriptionList("0"); }),
	          "Invalid value_description raw value in VAL_/VAL_TABLE_");

	auto table = DBCImpl::ParseValueTableStatement("VAL_TABLE_  0 \"x\" ;");
	EXPECT_EQ(table.Name, "");
	ASSERT_EQ(table.Descriptions.size(), 1u);

	// A later table or list of the same key replaces the earlier one.
	auto database = LoadText("VAL_TABLE_ T 0 \"a\" 1 \"b\" ;\nVAL_TABLE_ T 5 \"c\" ;\n"
	                         "VAL_ 10 b 0 \"x\" ;\nVAL_ 2 b 0 \"x\" ;\nVAL_ 10 a 0 \"x\" ;\nVAL_ 2 a 1 \"y\" ;\n"
	                         "VAL_ 2 a 0 \"z\" ;\n");
	const auto* doc = database->GetDocument();
	ASSERT_EQ(doc->ValueTables.at("T").size(), 1u);
	EXPECT_EQ(doc->ValueTables.at("T")[0].constant().text(), "c");
	std::vector<std::pair<uint32_t, std::string_view>> keys;
	for (auto& [key, descriptions] : doc->ValueDescriptions)
		keys.push_back(key);
	EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, std::string_view>>{{2, "a"}, {2, "b"}, {10, "a"}, {10, "b"}}));
	EXPECT_EQ(doc->ValueDescriptions.at({2, "a"})[0].constant().text(), "z");
	EXPECT_TRUE(Logged().empty());
}

TEST_F(DBCStatements, TransmitterLists) {
	struct Case {
		const char* statement;
		std::vector<std::string_view> transmitters;
	};
	const Case cases[] = {
	    {"BO_TX_BU_ 100 : A,B;", {"A", "B", "T"}},
	    {"BO_TX_BU_ 100 : A;B;", {"A", "B", "T"}},
	    {"BO_TX_BU_ 100 :;", {"T"}},
	    {"BO_TX_BU_ 100 : Vector__XXX;", {"T", "Vector__XXX"}},
	    {"BO_TX_BU_ 100 : A,,B;", {"", "A", "B", "T"}},
	};
	for (const auto& c : cases) {
		// Two messages share the number: the later one takes the names.
		auto database = LoadText(std::string("BO_ 100 First: 8 T\nBO_ 100 Second: 8 T\n") + c.statement);
		const auto& messages = database->GetDocument()->Messages;
		EXPECT_EQ(messages[0].Transmitters.size(), 1u) << c.statement;
		EXPECT_EQ(std::vector<std::string_view>(messages[1].Transmitters.begin(), messages[1].Transmitters.end()),
		          c.transmitters)
		    << c.statement;
	}
	log.Clear();
	LoadText("BO_TX_BU_ 99 A B;");
	EXPECT_EQ(Logged(), std::vector<std::string>{"Ignoring transmitters for unknown message 99"});
}

TEST_F(DBCStatements, AttributesReachTheirObjects) {
	auto database = LoadText(std::string(Base) +
	                         "BA_DEF_ \"G\" STRING ;\n"
	                         "BA_DEF_ BU_ \"NodeAttr\" HEX 0 0;\n"
	                         "BA_DEF_ SG_ \"SigAttr\" FLOAT 0 0;\n"
	                         "BA_DEF_ SG_ \"I\" INT 0 1;\n"
	                         "BA_DEF_DEF_ \"Later\" 3;\n"
	                         "BA_DEF_ BO_ \"Later\" INT 0 0;\n"
	                         "BA_DEF_DEF_ \"E\" \"On\";\n"
	                         "BA_DEF_DEF_ \"E\" 0;\n"
	                         "BA_ \"G\" \"text\";\n"
	                         "BA_ \"NodeAttr\" BU_ Fresh 0x10 ;  \n"
	                         "BA_ \"SigAttr\" SG_ 1 S nan;\n"
	                         "BA_ \"E\" BO_ 1 1;\n"
	                         "BA_ \"E\" BO_ 1 \"Off\";\n"
	                         "BA_ \"I\" BO_ 77 5;\n"
	                         "BA_ \"SigAttr\" SG_ 77 S 1;\n"
	                         "BA_ \"SigAttr\" SG_ 1 T 1;\n"
	                         "BA_ \"Q\" 5;\n"
	                         "BA_DEF_ EV_ \"EvAttr\" INT 0 0;\n"
	                         "BA_ \"EvAttr\" EV_ V 1;\n"
	                         "BU_: N A-B A A\n");
	EXPECT_EQ(Logged(), (std::vector<std::string>{
	                        "Duplicate definition for attribute I (Signal) will be ignored",
	                        "Default attribute '3' found for unknown attribute 'Later', ignoring",
	                        "Duplicate attribute value '\"Off\"' overwrites previous value",
	                        "Attribute 'I' ignored as it is defined for unknown message 77",
	                        "Attribute 'SigAttr' ignored as it is defined for a signal on an unknown message 77",
	                        "Attribute 'SigAttr' ignored as it is defined for an unknown signal 'T' on message M",
	                        "Attribute value '5' found for unknown attribute 'Q', ignoring",
	                        "Duplicate node definition for N",
	                        "Duplicate node definition for A",
	                    }));
	EXPECT_EQ(Logged(Level::Debug),
	          (std::vector<std::string>{
	              "Attribute 'NodeAttr' implicitly creates node Fresh",
	              "Environment variable attribute 'EvAttr' ignored as environment variables are not currently imported"}));
	const auto* doc = database->GetDocument();
	EXPECT_EQ(*doc->Attributes.at("G").GetString(), "text");
	auto* fresh = const_cast<DBCImpl::Document*>(doc)->FindNode("Fresh");
	ASSERT_TRUE(fresh);
	// Hexadecimal values read as decimal: "0x10" is 0.
	EXPECT_EQ(fresh->Attributes.at("NodeAttr").GetNumeric()->To<int64_t>(), 0);
	EXPECT_TRUE(doc->Messages[0].Signals[0].Attributes.at("SigAttr").GetNumeric()->IsNaN());
	EXPECT_EQ(*doc->Messages[0].Attributes.at("E").GetString(), "Off");
	EXPECT_EQ(*doc->AttributeDefinitions.at("E").Default.GetString(), "Off");
	EXPECT_TRUE(doc->AttributeDefinitions.at("Later").Default.IsEmpty());
	std::vector<std::string_view> nodes;
	for (auto& [name, node] : doc->Nodes)
		nodes.push_back(name);
	EXPECT_EQ(nodes, (std::vector<std::string_view>{"N", "Fresh", "A-B", "A"}));
}

TEST_F(DBCStatements, AttributeDefinitionsKeepBoundsAndLabels) {
	struct Case {
		const char* text;
		DBCImpl::AttributeType type;
		DBCImpl::Bound minimum, maximum;
		std::vector<std::string_view> labels;
	};
	const Case cases[] = {
	    {"BO_ \"GenMsgCycleTime and more\" INT 0 65535;", DBCImpl::AttributeType::Int, int64_t(0), int64_t(65535), {}},
	    {"\"X\" INT 0 99999999999999999999;", DBCImpl::AttributeType::Int, int64_t(0), INT64_MAX, {}},
	    {"\"X\" INT -99999999999999999999 0;", DBCImpl::AttributeType::Int, INT64_MIN, int64_t(0), {}},
	    {"\"X\" FLOAT 1e-400 1e400;", DBCImpl::AttributeType::Float, -DBL_MAX, DBL_MAX, {}},
	    {"\"X\" FLOAT -1.5 2E1;", DBCImpl::AttributeType::Float, -1.5, 20.0, {}},
	    {"\"X\" ENUM \"Off\" , \"O n\",;", DBCImpl::AttributeType::Enum, {}, {}, {"Off", "O n"}},
	    {"\"X\" ENUM ;", DBCImpl::AttributeType::Enum, {}, {}, {}},
	};
	for (const auto& c : cases) {
		auto [name, definition] = DBCImpl::ParseAttributeDefinitionStatement(c.text);
		EXPECT_EQ(definition.ValueType, c.type) << c.text;
		EXPECT_EQ(definition.Minimum, c.minimum) << c.text;
		EXPECT_EQ(definition.Maximum, c.maximum) << c.text;
		EXPECT_EQ(definition.EnumValues, c.labels) << c.text;
	}
	EXPECT_EQ(Logged(), (std::vector<std::string>{"Invalid max bound in BA_DEF_ '99999999999999999999', defaulted to LLONG_MAX",
	                                              "Invalid min bound in BA_DEF_ '-99999999999999999999', defaulted to LLONG_MIN",
	                                              "Invalid min bound in BA_DEF_ '1e-400', defaulted to -DBL_MAX",
	                                              "Invalid max bound in BA_DEF_ '1e400', defaulted to DBL_MAX"}));
	EXPECT_EQ(IOTest::ErrorOf([] { DBCImpl::ParseAttributeDefinitionStatement("BO_ \"A;"); }),
	          "Invalid BA_DEF_ (EOL while searching for end quote)");
	EXPECT_EQ(IOTest::ErrorOf([] { DBCImpl::ParseAttributeDefinitionStatement("\"A"); }),
	          "Invalid BA_DEF_ (EOL while searching for end of identifier)");
	EXPECT_EQ(IOTest::ErrorOf([] { DBCImpl::ParseAttributeDefinitionStatement("\"A\" ENUM \"Off;"); }),
	          "Invalid enum in BA_DEF_ (no ending quote)");
	// A minimum above the maximum refuses every value; zero bounds refuse none.
	DBCImpl::AttributeDefinition definition;
	definition.Object = DBCImpl::ObjectType::Message;
	definition.Minimum = int64_t(10);
	definition.Maximum = int64_t(0);
	DBCImpl::AttributeAssignment assignment;
	assignment.Object = DBCImpl::ObjectType::Message;
	assignment.Value = "5";
	EXPECT_THROW(DBCImpl::ConvertAttributeValue(definition, assignment), std::runtime_error);
	definition.Minimum = definition.Maximum = int64_t(0);
	assignment.Value = "-7000000000";
	EXPECT_EQ(DBCImpl::ConvertAttributeValue(definition, assignment).GetNumeric()->To<int64_t>(), -7000000000);
}

TEST_F(DBCStatements, ReaderJoinsQuotedAndUnterminatedStatements) {
	auto database = LoadText("CM_ \"a comment\nBO_ 1 Hidden: 8 N\n still quoted\";\n"
	                         "BA_DEF_ BO_ \"Joined\"\n INT 0\n 10;\n"
	                         "BA_DEF_ BO_ \"Semi\" STRING ;\n"
	                         "BO_ 2 Visible: 8 N\n"
	                         "BA_ \"Semi\" BO_ 2 \"a;b\"\n;\n"
	                         "BO_ 3 Direct: 8 N\n"
	                         " SG_ A : 0|8@1+ (1,0) [0|0] \"\"\n"
	                         "\tBU_: X\n"
	                         "BU_ : Y\n");
	const auto* doc = database->GetDocument();
	ASSERT_EQ(doc->Messages.size(), 2u);
	EXPECT_EQ(doc->Messages[0].Name, "Visible");
	EXPECT_EQ(doc->Messages[1].Signals.size(), 1u);
	EXPECT_EQ(std::get<int64_t>(doc->AttributeDefinitions.at("Joined").Maximum), 10);
	auto* document = const_cast<DBCImpl::Document*>(doc);
	EXPECT_FALSE(document->FindNode("X"));
	EXPECT_FALSE(document->FindNode("Y"));
	// The quoted value with a semicolon satisfies the semicolon rule on its first line; the
	// statement then ends without one.
	EXPECT_EQ(Logged(), (std::vector<std::string>{"Invalid BA_ (does not end with a semicolon) while parsing "
	                                              "BA_ \"Semi\" BO_ 2 \"a;b\""}));
}

// What the document holds, as text, for comparing two loads.
std::string Describe(const DBCImpl::Document& doc) {
	std::ostringstream out;
	for (const auto& m : doc.Messages) {
		out << m.RawID << ' ' << m.Name << ' ' << m.Size << ' ' << m.Attributes.size();
		for (auto t : m.Transmitters)
			out << " tx:" << t;
		for (const auto& s : m.Signals) {
			out << "\n  " << s.Name << '|' << s.Multiplexer << '|' << s.StartBit << '|' << s.Length << s.ByteOrder
			    << s.ValueType << '|' << s.Factor << ',' << s.Offset << '|' << s.Unit;
			for (auto r : s.Receivers)
				out << " rx:" << r;
		}
		out << '\n';
	}
	for (const auto& [key, list] : doc.ValueDescriptions) {
		out << key.first << ' ' << key.second;
		for (const auto& scale : list)
			out << ' ' << scale.limits().lowerlimit().value() << '=' << scale.constant().text();
		out << '\n';
	}
	for (const auto& [name, node] : doc.Nodes)
		out << "node " << name << ' ' << node.Attributes.size() << '\n';
	out << doc.AttributeDefinitions.size() << ' ' << doc.Attributes.size() << '\n';
	return out.str();
}

TEST_F(DBCStatements, CarriageReturnsChangeNothing) {
	std::string text = IOTest::ReadFile(Shared("cantools__vehicle.dbc"));
	ASSERT_NE(text.find('\r'), std::string::npos);
	std::string stripped;
	std::copy_if(text.begin(), text.end(), std::back_inserter(stripped), [](char c) { return c != '\r'; });
	auto withCR = LoadText(text);
	auto withoutCR = LoadText(stripped);
	EXPECT_EQ(withCR->GetDocument()->Messages.size(), 217u);
	EXPECT_EQ(Describe(*withCR->GetDocument()), Describe(*withoutCR->GetDocument()));
	EXPECT_TRUE(Logged().empty());
}

TEST_F(DBCStatements, BigNumbersGivesExactlyItsFourWarnings) {
	LoadFile(Shared("cantools__big_numbers.dbc"));
	EXPECT_EQ(Logged(), (std::vector<std::string>{
	                        "Core::Util::String::To invalid_argument  while parsing BA_DEF_ BU_  \"TheNodeAttribute\" INT "
	                        "-9.22337203685478E+018 1.84467440737096E+019;\r",
	                        "Default attribute '100' found for unknown attribute 'TheNodeAttribute', ignoring",
	                        "Invalid BA, '' is not an enum option while parsing BA_DEF_DEF_  \"NWM-WakeupAllowed\" \"\";\r",
	                        "Attribute value '99' found for unknown attribute 'TheNodeAttribute', ignoring"}));
}

TEST_F(DBCStatements, DatabaseNameDropsTheExtensionInAnyCase) {
	struct Case {
		const char* file;
		const char* channel;
	};
	const Case cases[] = {{"Body.DBC", "Body"}, {"x.Dbc", "x"}, {"y.dbcx", "y.dbcx"}, {"dbc", "dbc"}};
	for (const auto& c : cases) {
		auto database = LoadText("", c.file, true);
		EXPECT_EQ(MemberIDs(database->Topology()->Channels()), std::vector<std::string>{c.channel}) << c.file;
	}
	// The channel of a file named ".dbc" would have no name: it is skipped with a warning.
	log.Clear();
	auto database = LoadText("BU_: A\n", ".dbc", true);
	EXPECT_TRUE(MemberIDs(database->Topology()->Channels()).empty());
	EXPECT_EQ(MemberIDs(database->Topology()->ECUs()), std::vector<std::string>{"A"});
	EXPECT_EQ(Logged(), std::vector<std::string>{"No channel or cluster made: the database name '' is not a valid ID"});
}

} // namespace
