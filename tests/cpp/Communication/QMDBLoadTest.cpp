// The QMDB database object, its loading and the readers of the XML format.

#include <gtest/gtest.h>

#include "Communication/QMDBImpl.h"
#include "QMDBTestSupport.h"
#include "Communication/Topology.h"
#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"
#include "Core/Task.h"
#include "IO/TestFiles.h"
#include "support/LogCapture.h"
#include "support/ResolverMembers.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using Communication::QMDBImpl;

class CancellingTask : public Core::TaskInterface {
public:
	std::string Status() const override { return {}; }
	void SetStatus(const std::string& status) override { statuses.push_back(status); }
	float Progress() const override { return 0; }
	void SetProgress(float) override {}
	void SetIndeterminate() override {}
	bool IsIndeterminate() const override { return false; }
	void CheckCancel() const override {
		if (cancel)
			throw Cancelled();
	}
	bool Hidden() const override { return false; }
	void SetHidden(bool) override {}
	Core::TaskStatusStream StatusStream() override { return Core::TaskStatusStream(this); }
	bool cancel = true;
	std::vector<std::string> statuses;
};

class QMDBLoad : public ::testing::Test {
protected:
	QMDBLoad() {
		app = Core::Application::New();
		app->Initialize(false, "");
	}

	// Imports an XML text into a new database named "test.qmdb".
	std::shared_ptr<QMDBImpl> Import(const std::string& xml, bool namespaced = false,
	                                 Frames::FrameType missing = Frames::FrameType::CAN) {
		document = QMDBImpl::Parse(xml);
		auto database = std::make_shared<QMDBImpl>();
		database->Initialize(app.get(), "test.qmdb");
		database->ImportDocument(*document, "test.qmdb", app.get(), nullptr, namespaced, missing, false);
		return database;
	}
	std::vector<std::string> Warnings() const { return QMDBTest::Warnings(log); }
	template <typename Reader>
	Reader Read(const std::string& xml, Reader reader) {
		document = QMDBImpl::Parse(xml);
		document->FirstChildElement()->Accept(&reader);
		return reader;
	}
	size_t RegisteredObjects() const { return app->GetResolver()->NumberOfRegisteredObjects(); }

	testsupport::LogCapture log;
	IOTest::TempDir dir;
	std::shared_ptr<Core::Application> app;
	std::unique_ptr<tinyxml2::XMLDocument> document;
};

TEST_F(QMDBLoad, MessageReaderRecordsFrameSettingsByteStringsAndSignalsInOrder) {
	auto message = Read(R"(<MsgSig><Key>K1</Key><Description>Status</Description><NetworkKey>net1</NetworkKey>
	    <ExpectedLength>x</ExpectedLength><XtdFrame>true</XtdFrame>
	    <ByteString7>a</ByteString7><ByteString07>b</ByteString07><ByteString3a>c</ByteString3a>
	    <ByteString2>d</ByteString2><ByteString2>e</ByteString2>
	    <Signal><Key>S1</Key></Signal><MsgSignals><Signal><Key>S2</Key></Signal></MsgSignals>
	    <Other><Signal/></Other></MsgSig>)",
	                    Communication::MsgSigProcessor(nullptr));
	EXPECT_EQ(message.Key, "K1");
	EXPECT_EQ(message.Description, "Status");
	EXPECT_EQ(message.NetworkKey, "net1");
	EXPECT_EQ(message.ExpectedLength, 0u);
	EXPECT_TRUE(message.XtdFrame);
	EXPECT_FALSE(message.XtdDontCare);
	EXPECT_EQ(message.ByteStrings, (std::unordered_map<uint32_t, std::string_view>{{7, "b"}, {3, "c"}, {2, "e"}}));
	ASSERT_EQ(message.Signals.size(), 2u);
	EXPECT_STREQ(message.Signals[0]->FirstChildElement("Key")->GetText(), "S1");
	EXPECT_STREQ(message.Signals[1]->FirstChildElement("Key")->GetText(), "S2");

	for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
	         {"ByteString", "Core::Util::String::To invalid_argument "},
	         {"ByteStringX", "Core::Util::String::To invalid_argument X"},
	         {"ByteString99999999999", "Core::Util::String::To out_of_range 99999999999"}}) {
		EXPECT_EQ(IOTest::ErrorOf([&] {
			          Read("<MsgSig><" + name + ">1</" + name + "></MsgSig>", Communication::MsgSigProcessor(nullptr));
		          }),
		          error);
	}
}

TEST_F(QMDBLoad, SignalAndStateReadersKeepDefaultsForWhatIsMissing) {
	auto signal = Read(R"(<Signal><Equation>Speed|0,1,0,12</Equation><ValueType>3</ValueType>
	    <StateTable><Name>Gear</Name></StateTable><NumOffset>-40</NumOffset></Signal>)",
	                   Communication::SignalProcessor(nullptr));
	EXPECT_EQ(signal.Equation, "Speed|0,1,0,12");
	EXPECT_EQ(signal.ValueType, 3u);
	EXPECT_EQ(signal.NumOffset, "-40");
	EXPECT_EQ(signal.NumScaling, "1");
	ASSERT_NE(signal.StateTable, nullptr);

	auto table = Read("<StateTable><Name/><NumStates>no</NumStates><State><Value>1</Value><Text>A</Text>"
	                  "<Text>B</Text></State><State/></StateTable>",
	                  Communication::SignalStateTableProcessor());
	EXPECT_EQ(table.Name, "");
	EXPECT_FALSE(table.NumStates);
	auto [name, states] = QMDBImpl::ReadStateTable(table);
	EXPECT_EQ(states, (QMDBImpl::StateList{{"B", "1"}, {"", ""}}));
	EXPECT_TRUE(Warnings().empty());
}

TEST_F(QMDBLoad, StateTableCountMismatchOnlyWarns) {
	struct Case {
		std::string xml;
		std::vector<std::string> warnings;
	};
	const std::vector<Case> cases = {
	    {"<StateTable><Name>Gear</Name><NumStates>4</NumStates><State/><State/><State/></StateTable>",
	     {"The state table 'Gear' expects to have 4 states but actually has 3 states."}},
	    {"<StateTable><NumStates>1</NumStates></StateTable>",
	     {"A state table expects to have 1 states but actually has 0 states."}},
	    {"<StateTable><Name>G</Name><NumStates>-999</NumStates><State/></StateTable>", {}},
	    {"<StateTable><Name>G</Name><NumStates>1</NumStates><State/></StateTable>", {}},
	};
	for (const auto& c : cases) {
		log.Clear();
		auto [name, states] = QMDBImpl::ReadStateTable(Read(c.xml, Communication::SignalStateTableProcessor()));
		EXPECT_EQ(Warnings(), c.warnings) << c.xml;
	}
}

TEST_F(QMDBLoad, EquationsParseIntoNameEncodingOrderStartAndLength) {
	struct Case {
		std::string equation;
		char delimiter;
		std::string name;
		uint32_t encoding, order;
		uint64_t start, length;
	};
	for (const auto& c : std::vector<Case>{{"1,0,8,16", '|', "", 1, 0, 8, 16},
	                                       {"Speed|0,1,0,12", '|', "Speed", 0, 1, 0, 12},
	                                       {"Door~4,0,63,64", '~', "Door", 4, 0, 63, 64}}) {
		Communication::SignalProcessor signal(nullptr);
		signal.Equation = c.equation;
		uint32_t order = 99;
		uint64_t start = 99;
		auto parsed = QMDBImpl::ParseEquation(signal, c.delimiter, order, start);
		EXPECT_EQ(parsed.Name, c.name) << c.equation;
		EXPECT_EQ(parsed.Encoding, c.encoding) << c.equation;
		EXPECT_EQ(parsed.BitLength, c.length) << c.equation;
		EXPECT_EQ(order, c.order) << c.equation;
		EXPECT_EQ(start, c.start) << c.equation;
	}
	for (const auto& [equation, error] : std::vector<std::pair<std::string, std::string>>{
	         {"0,1,8", "Invalid equation 0,1,8"},
	         {"a|b|0,1,0,8", "Invalid equation a|b|0,1,0,8"},
	         {"", "Invalid equation "},
	         {"0,1,x,8", "Core::Util::String::To invalid_argument x"},
	         {"0,1,0,99999999999999999999", "Core::Util::String::To out_of_range 99999999999999999999"}}) {
		Communication::SignalProcessor signal(nullptr);
		signal.Equation = equation;
		uint32_t order = 0;
		uint64_t start = 0;
		EXPECT_EQ(IOTest::ErrorOf([&] { QMDBImpl::ParseEquation(signal, '|', order, start); }), error) << equation;
	}
}

TEST_F(QMDBLoad, ProtocolsHaveDisplayNamesAndNotes) {
	using Pair = std::pair<std::string_view, std::string_view>;
	EXPECT_EQ(QMDBImpl::DescribeProtocol(1), Pair("CAN", ""));
	EXPECT_EQ(QMDBImpl::DescribeProtocol(16), Pair("FlexRay", "If an ARXML is available, import that instead."));
	EXPECT_EQ(QMDBImpl::DescribeProtocol(22), Pair("UART", ""));
	EXPECT_EQ(QMDBImpl::DescribeProtocol(28), Pair("UART", ""));
	EXPECT_EQ(QMDBImpl::DescribeProtocol(30), Pair("CAN FD", ""));
	EXPECT_EQ(QMDBImpl::DescribeProtocol(34), Pair("AUTOSAR virtual", "If an ARXML is available, import that instead."));
	EXPECT_EQ(QMDBImpl::DescribeProtocol(0), Pair());
	EXPECT_EQ(QMDBImpl::DescribeProtocol(35), Pair());
}

TEST_F(QMDBLoad, DocumentReadsNetworksStateTablesAndCountsMessages) {
	const std::string body = R"(
	  <Networks>
	    <Network><Key>net1</Key><Description>Powertrain</Description><Protocol>1</Protocol></Network>
	    <Network><Key>net1</Key><Description>Other</Description><Protocol>30</Protocol></Network>
	    <Network><Key>net2</Key><Description/><Protocol>1</Protocol></Network>
	    <Network><Key/><Description>Nameless</Description></Network>
	    <Bus><Key>net3</Key><Description>Not a network</Description></Bus>
	  </Networks>
	  <MsgSigs><MsgSig/><Other/><MsgSig/></MsgSigs>
	  <ParluneStandaloneLoggerInfo><StateTables><StateTable><Name>Old</Name></StateTable></StateTables>
	    <StateTables>
	      <StateTable><Name>Gear</Name><State><Value>0</Value><Text>P</Text></State></StateTable>
	      <StateTable><Name>Gear</Name></StateTable>
	    </StateTables>
	  </ParluneStandaloneLoggerInfo>
	  <MsgSigs><MsgSig/></MsgSigs>)";
	for (const std::string& xml : {"<Drelk3>" + body + "</Drelk3>", "<QMDB>" + body + "</QMDB>", body}) {
		auto database = Import(xml);
		const auto& ctx = *database->Context();
		EXPECT_EQ(ctx.MessageCount, 3u);
		ASSERT_EQ(ctx.Networks.size(), 1u) << xml;
		EXPECT_EQ(ctx.Networks.at("net1").second, 1u);
		EXPECT_EQ(ctx.StateTables.count("Old"), 0u);
		EXPECT_EQ(ctx.StateTables.at("Gear"), (QMDBImpl::StateList{{"P", "0"}}));
		EXPECT_EQ(ctx.DefaultProtocol, QMDBImpl::ProtocolCAN);
	}
}

TEST_F(QMDBLoad, StateTablesAreFoundByNameOrByNameWithoutTwoSuffixes) {
	auto database = Import(R"(<QMDB><ParluneStandaloneLoggerInfo><StateTables>
	    <StateTable><Name>Gear</Name><State><Value>0</Value><Text>P</Text></State></StateTable>
	    <StateTable><Name>Gear_A</Name><State><Value>1</Value><Text>A</Text></State></StateTable>
	    <StateTable><Name>Gear_A_B</Name><State><Value>2</Value><Text>AB</Text></State></StateTable>
	    <StateTable><Name>Mode_1_2</Name><State><Value>3</Value><Text>M</Text></State></StateTable>
	    </StateTables></ParluneStandaloneLoggerInfo></QMDB>)");
	struct Case {
		std::string name;
		std::optional<std::string> text;
	};
	for (const auto& c : std::vector<Case>{{"Gear", "P"},
	                                       {"Gear_A", "A"},
	                                       {"Gear_A_B", "P"},
	                                       {"Gear__A_B", "P"},
	                                       {"Mode_1_2", "M"},
	                                       {"Mode_1", std::nullopt},
	                                       {"", std::nullopt}}) {
		auto found = database->FindStateTable(c.name);
		EXPECT_EQ(found ? std::optional<std::string>(found->at(0).first) : std::nullopt, c.text) << c.name;
	}
	EXPECT_FALSE(std::make_shared<QMDBImpl>()->FindStateTable("Gear"));
}

TEST_F(QMDBLoad, DefaultNetworkTypeIsCANLINFlexRayOrEthernet) {
	using Frames::FrameType;
	for (auto [type, protocol] : std::vector<std::pair<FrameType::Enum, uint32_t>>{
	         {FrameType::CAN, 1}, {FrameType::LIN, 12}, {FrameType::FlexRay, 16}, {FrameType::Ethernet, 29}})
		EXPECT_EQ(Import("<QMDB/>", false, type)->Context()->DefaultProtocol, protocol);
	EXPECT_EQ(IOTest::ErrorOf([&] { Import("<QMDB/>", false, FrameType::MOST); }), "Unsupported default network type");
}

TEST_F(QMDBLoad, DataTypesAreMadeOncePerKindUnderBaseTypes) {
	for (bool namespaced : {false, true}) {
		auto database = Import("<QMDB/>", namespaced);
		const std::string prefix = namespaced ? "test.qmdb/Objects/" : "";
		const std::string& path = database->GetBaseTypePath(0, 0, 8);
		EXPECT_EQ(path, prefix + "BaseTypes/Unsigned Little 8");
		EXPECT_EQ(&database->GetBaseTypePath(0, 0, 8), &path);
		EXPECT_EQ(database->GetBaseTypePath(1, 1, 12), prefix + "BaseTypes/2C Big 12");
		EXPECT_EQ(database->GetBaseTypePath(4, 0, 64), prefix + "BaseTypes/Float Little 64");
		EXPECT_EQ(database->GetBaseTypePath(2, 0, 8), "");
		EXPECT_EQ(database->GetBaseTypePath(0, 2, 8), "");
		EXPECT_EQ(database->GetBooleanTypePath(), prefix + "BaseTypes/Boolean");
		EXPECT_EQ(testsupport::MemberIDs(database->GetBaseTypesCollection()),
		          (std::vector<std::string>{"2C Big 12", "Boolean", "Float Little 64", "Unsigned Little 8"}));
		if (!namespaced) {
			auto type = app->GetResolver()->Resolve(path);
			EXPECT_NE(type, nullptr);
		}
	}
}

TEST_F(QMDBLoad, TriggeringListsAreKeptPerNetworkInOrderOfUse) {
	auto database = Import("<QMDB/>");
	database->AddNetworkFrameTriggering("net2", "a");
	database->AddNetworkPDUTriggering("net1", "b");
	database->AddNetworkFrameTriggering("net2", "c");
	EXPECT_EQ(database->GetNetworkFrameTriggerings("net2"), (std::vector<std::string>{"a", "c"}));
	EXPECT_EQ(database->GetNetworkPDUTriggerings("net1"), (std::vector<std::string>{"b"}));
	EXPECT_TRUE(database->GetNetworkPDUTriggerings("net2").empty());
	EXPECT_EQ(database->Context()->ReferencedNetworks, (std::vector<std::string_view>{"net2", "net1"}));
}

TEST_F(QMDBLoad, LoadReadsTheFileIntoADatabaseNamedAfterIt) {
	IOTest::WriteFile(dir / "body.qmdb", "<QMDB><Networks><Network><Key>n</Key><Description>D</Description>"
	                                     "</Network></Networks></QMDB>");
	CancellingTask task;
	task.cancel = false;
	auto database = std::dynamic_pointer_cast<QMDBImpl>(
	    QMDBImpl::Load(dir / "body.qmdb", app.get(), &task, false, false, Frames::FrameType::CAN, false));
	ASSERT_NE(database, nullptr);
	EXPECT_EQ(database->ID(), "body.qmdb");
	EXPECT_NE(database->Objects(), nullptr);
	EXPECT_NE(database->Topology(), nullptr);
	EXPECT_EQ(database->Context()->Networks.size(), 1u);
	EXPECT_EQ(task.statuses, (std::vector<std::string>{"Loading body.qmdb into memory", "Parsing body.qmdb",
	                                                   "Counting messages in body.qmdb",
	                                                   "Creating frames from body.qmdb"}));
}

TEST_F(QMDBLoad, FailedBadAndCancelledLoadsLeaveNothing) {
	app->GetModuleManager()->GetModule("IO");
	const size_t baseline = RegisteredObjects();
	auto load = [&](const std::string& name, Core::TaskInterface* task = nullptr,
	                Frames::FrameType type = Frames::FrameType::CAN) {
		QMDBImpl::Load(dir / name, app.get(), task, false, false, type, true);
	};
	IOTest::WriteFile(dir / "good.qmdb", "<QMDB><MsgSigs><MsgSig/></MsgSigs></QMDB>");
	IOTest::WriteFile(dir / "bad.qmdb", "<QMDB><MsgSigs></QMDB>");
	std::string deep;
	for (int i = 0; i < 10000; ++i)
		deep += "<a>";
	IOTest::WriteFile(dir / "deep.qmdb", deep);
	CancellingTask task;
	EXPECT_EQ(IOTest::ErrorOf([&] { load("good.qmdb", &task); }), "Task was cancelled");
	EXPECT_NE(IOTest::ErrorOf([&] { load("bad.qmdb"); }), "");
	EXPECT_NE(IOTest::ErrorOf([&] { load("deep.qmdb"); }), "");
	EXPECT_THROW(load("missing.qmdb"), std::exception);
	EXPECT_EQ(IOTest::ErrorOf([&] { load("good.qmdb", nullptr, Frames::FrameType::MOST); }),
	          "Unsupported default network type");
	EXPECT_EQ(RegisteredObjects(), baseline);
}

TEST_F(QMDBLoad, TruncatedAndOddDocumentsNeverCrash) {
	const std::string full = R"(<QMDB><Networks><Network><Key> </Key><Description></Description>
	  <Protocol>99999999999999999999</Protocol></Network></Networks>
	  <ParluneStandaloneLoggerInfo><StateTables><StateTable><Name>_</Name><NumStates>99999999999</NumStates>
	  </StateTable><Other/></StateTables></ParluneStandaloneLoggerInfo>
	  <MsgSigs><MsgSig><Key/></MsgSig></MsgSigs></QMDB>)";
	for (size_t cut = 0; cut <= full.size(); cut += 7) {
		std::unique_ptr<tinyxml2::XMLDocument> doc;
		try {
			doc = QMDBImpl::Parse(full.substr(0, cut));
		} catch (const std::runtime_error&) {
			continue;
		}
		auto database = std::make_shared<QMDBImpl>();
		database->Initialize(app.get(), "t");
		EXPECT_NO_THROW(
		    database->ImportDocument(*doc, "t", app.get(), nullptr, true, Frames::FrameType::CAN, true))
		    << cut;
	}
}

} // namespace
