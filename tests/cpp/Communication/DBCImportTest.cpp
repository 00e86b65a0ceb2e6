// The DBC import: the objects a document becomes, their configurations and references, and
// loads of bad input.

#include "DBCTestSupport.h"

#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ContainerIPDU.h"
#include "Communication/ECU.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/PDUTriggering.h"
#include "Core/ResolverRootObject.h"
#include "Core/Task.h"
#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <functional>
#include <random>

namespace {

using namespace DBCTest;
using Level = Core::Logger::Level;
namespace cfg = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;

class DBCImport : public Fixture {};

constexpr const char* Body = R"(BU_: ECU1 DASH
BO_ 100 Engine: 8 ECU1
 SG_ Speed : 0|16@1+ (0.1,-40) [0|0] "km/h" DASH
 SG_ Gear : 16|4@1+ (1,0) [0|0] "" DASH,GW
VAL_ 100 Gear 0 "Park" 1 "Drive" ;
BA_DEF_ BO_ "GenMsgSendType" ENUM "cyclic","spontaneous";
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_ "GenMsgSendType" BO_ 100 0;
BA_ "GenMsgCycleTime" BO_ 100 100;
)";

// Every object the import made, below the start and the start itself: the members of every
// collection and topology reached, not what bus objects make for themselves.
void Walk(const std::shared_ptr<Core::ResolverObject>& start,
          const std::function<void(const std::shared_ptr<Core::ResolverObject>&)>& visit) {
	std::vector<std::shared_ptr<Core::ResolverObject>> pending = {start};
	while (!pending.empty()) {
		auto object = pending.back();
		pending.pop_back();
		visit(object);
		const bool container = object == start || std::dynamic_pointer_cast<Core::ResolverCollection>(object) ||
		                       std::dynamic_pointer_cast<Communication::Topology>(object) ||
		                       std::dynamic_pointer_cast<Communication::ECU>(object);
		if (!container)
			continue;
		for (auto& child : object->Children())
			if (auto resolverObject = std::dynamic_pointer_cast<Core::ResolverObject>(child))
				pending.push_back(resolverObject);
	}
}

// The texts of every "Ref" field of the message, outside the port lists (which the triggerings
// and connectors fill with the resolver's own names of the ports).
void CollectRefs(const google::protobuf::Message& message, std::vector<std::string>& refs) {
	const auto* reflection = message.GetReflection();
	std::vector<const google::protobuf::FieldDescriptor*> fields;
	reflection->ListFields(message, &fields);
	for (const auto* field : fields) {
		if (field->name().find("Ports") != std::string::npos)
			continue;
		if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
			if (field->is_repeated())
				for (int i = 0; i < reflection->FieldSize(message, field); ++i)
					CollectRefs(reflection->GetRepeatedMessage(message, field, i), refs);
			else
				CollectRefs(reflection->GetMessage(message, field), refs);
		} else if (field->name() == "Ref") {
			refs.push_back(reflection->GetString(message, field));
		}
	}
}

// The object's configuration, or an empty message (and a failure) when it has none of that type.
template <typename Message>
Message Config(const std::shared_ptr<Core::ResolverObject>& object) {
	auto config = object ? object->CloneConfiguration() : nullptr;
	const auto* typed = dynamic_cast<const Message*>(config.get());
	EXPECT_TRUE(typed) << (object ? object->ID() : std::string("(missing)"));
	return typed ? *typed : Message();
}

std::vector<double> Numerators(const rt::CompuScale& scale) {
	return {scale.rational().numerator().begin(), scale.rational().numerator().end()};
}

std::vector<std::string> PortIDs(const std::shared_ptr<Core::ResolverObject>& triggering) {
	std::vector<std::string> ids;
	for (auto& port : std::dynamic_pointer_cast<Communication::Triggering>(triggering)->Ports())
		ids.push_back(port->ID());
	return ids;
}

TEST_F(DBCImport, BodyBecomesItsTopology) {
	auto database = LoadText(Body, "Body.DBC", true);
	EXPECT_EQ(Logged(Level::Debug), std::vector<std::string>{"Message 'Engine' implicitly creates receiver node 'GW'"});
	EXPECT_EQ(Logged(Level::Output), std::vector<std::string>{"Set up Engine at rate 100ms"});
	EXPECT_TRUE(Logged().empty());

	auto topology = database->Topology();
	EXPECT_EQ(MemberIDs(topology->ECUs()), (std::vector<std::string>{"DASH", "ECU1", "GW"}));
	EXPECT_EQ(MemberIDs(topology->Controllers()),
	          (std::vector<std::string>{"DASH Body Controller", "ECU1 Body Controller", "GW Body Controller"}));
	auto connector = Config<cfg::CANConnector>(Member(topology->Connectors(), "ECU1 to Body Connector"));
	EXPECT_EQ(connector.connectorbase().channel().ref(), "Body");
	EXPECT_EQ(connector.connectorbase().controller().ref(), "ECU1/Controllers/ECU1 Body Controller");
	auto ecu = At<Communication::ECU>(database, {"ECU1"});
	ASSERT_TRUE(ecu);
	EXPECT_EQ(MemberIDs(ecu->Connectors()), std::vector<std::string>{"ECU1 to Body Connector"});

	auto speedType = Config<rt::BaseType>(At(database, {"Unsigned Little 16"}));
	EXPECT_EQ(speedType.encoding(), rt::BaseType::UNSIGNED_INTEGER);
	EXPECT_EQ(speedType.byteorder(), rt::MSB_LAST);
	EXPECT_EQ(speedType.bitlength(), 16u);
	EXPECT_TRUE(At(database, {"Unsigned Little 4"}));

	auto gear = Config<rt::CompuMethod>(At(database, {"Engine Objects", "Gear CompuMethod"}));
	ASSERT_EQ(gear.internaltophysical_size(), 3);
	EXPECT_EQ(gear.internaltophysical(0).constant().text(), "Park");
	EXPECT_EQ(gear.internaltophysical(0).limits().lowerlimit().value(), "0");
	EXPECT_EQ(gear.internaltophysical(1).constant().text(), "Drive");
	EXPECT_EQ(gear.internaltophysical(1).limits().upperlimit().value(), "1");
	EXPECT_FALSE(gear.internaltophysical(2).has_limits());
	EXPECT_EQ(Numerators(gear.internaltophysical(2)), (std::vector<double>{0.0, 1.0}));
	EXPECT_EQ(gear.unit(), "");
	auto speed = Config<rt::CompuMethod>(At(database, {"Engine Objects", "Speed CompuMethod"}));
	EXPECT_EQ(speed.unit(), "km/h");
	ASSERT_EQ(speed.internaltophysical_size(), 1);
	EXPECT_EQ(Numerators(speed.internaltophysical(0)), (std::vector<double>{-40.0, 0.1}));
	EXPECT_EQ(speed.internaltophysical(0).rational().denominator(), 1.0);

	auto pdu = Config<cfg::ISignalIPDU>(At(database, {"Engine Objects", "Engine"}));
	EXPECT_EQ(pdu.ipdu().pdu().length(), 8u);
	EXPECT_EQ(pdu.timing().transmissionmode().truetiming().cyclictiming().period().seconds(), 0.1);
	ASSERT_EQ(pdu.timing().transmissionmode().conditions_size(), 1);
	EXPECT_EQ(pdu.mappings_size(), 2);
	EXPECT_EQ(PortIDs(At(database, {"Engine Objects", "Engine PDU Triggering"})),
	          (std::vector<std::string>{"Engine PDU Triggering ECU1 Out Port", "Engine PDU Triggering DASH In Port",
	                                    "Engine PDU Triggering GW In Port"}));
	EXPECT_EQ(PortIDs(At(database, {"Engine Objects", "Engine Speed Triggering"})),
	          (std::vector<std::string>{"Engine Speed Triggering ECU1 Out Port", "Engine Speed Triggering DASH In Port"}));

	auto frameTriggering = Config<cfg::CANFrameTriggering>(At(database, {"Engine Objects", "Engine Frame Triggering"}));
	EXPECT_EQ(frameTriggering.identifier(), 100u);
	EXPECT_TRUE(frameTriggering.useidentifier());
	EXPECT_EQ(frameTriggering.addressingmode(), cfg::CANFrameTriggering::Standard);
	EXPECT_EQ(frameTriggering.rxbehavior(), cfg::CANFrameTriggering::RxAny);
	EXPECT_EQ(frameTriggering.txbehavior(), cfg::CANFrameTriggering::TxCAN20);
	auto frame = Config<cfg::CANFrame>(At(database, {"Engine Objects", "Engine Frame"}));
	EXPECT_EQ(frame.framebase().length(), 8u);
	EXPECT_EQ(frame.framebase().pdus(0).pdu().ref(), "Engine Objects/Engine");

	auto channel = Config<cfg::CANChannel>(At(database, {"Body"}));
	ASSERT_EQ(channel.channelbase().frametriggerings_size(), 1);
	EXPECT_EQ(channel.channelbase().frametriggerings(0).ref(), "Engine Objects/Engine Frame Triggering");
	ASSERT_EQ(channel.channelbase().pdutriggerings_size(), 1);
	EXPECT_EQ(channel.channelbase().pdutriggerings(0).ref(), "Engine Objects/Engine PDU Triggering");
	auto cluster = Config<cfg::CANCluster>(At(database, {"Body Cluster"}));
	ASSERT_EQ(cluster.clusterbase().channels_size(), 1);
	EXPECT_EQ(cluster.clusterbase().channels(0).ref(), "Body");
	EXPECT_EQ(MemberIDs(topology->Channels()), std::vector<std::string>{"Body"});
	EXPECT_EQ(MemberIDs(topology->Clusters()), std::vector<std::string>{"Body Cluster"});
}

TEST_F(DBCImport, EveryReferenceResolvesAndANamespacedLoadPrefixesIt) {
	// A file name may hold what a path gives a meaning to.
	for (auto [name, namespaced] : {std::pair{"Body.DBC", false}, {"Body.DBC", true}, {"B/o@dy\\.DBC", true}}) {
		SCOPED_TRACE(name);
		auto database = LoadText(std::string(Body) + "BO_ 200 Mux: 8 DASH\n SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\"\n"
		                                             " SG_ A m1 : 8|8@1+ (1,0) [0|0] \"\" ECU1\n",
		                         name, true, namespaced);
		auto resolver = app->GetResolver();
		std::shared_ptr<Core::ResolverObject> start = database->Objects();
		if (namespaced) {
			auto root = std::static_pointer_cast<Core::ResolverObject>(resolver->Root());
			root->LinkChild(database);
			start = root;
		}
		size_t refs = 0;
		Walk(database, [&](const std::shared_ptr<Core::ResolverObject>& object) {
			auto config = object->CloneConfiguration();
			if (!config)
				return;
			std::vector<std::string> texts;
			CollectRefs(*config, texts);
			for (const auto& text : texts) {
				++refs;
				if (namespaced) {
					EXPECT_TRUE(text.starts_with(database->ID() + "/Objects/")) << object->ID() << ": " << text;
				}
				EXPECT_EQ(resolver->ResolveAll(start, Core::URI(text)).size(), 1u) << object->ID() << ": " << text;
			}
		});
		EXPECT_GT(refs, 0u);
	}
}

TEST_F(DBCImport, ExtendedIdentifiersKeepTheirLookups) {
	auto database = LoadFile(Shared("cantools__big_numbers.dbc"));
	auto extended = Config<cfg::CANFrameTriggering>(
	    At(database, {"TheMessage Objects", "TheMessage Frame Triggering"}));
	EXPECT_EQ(extended.identifier(), 0x39u);
	EXPECT_EQ(extended.addressingmode(), cfg::CANFrameTriggering::Extended);
	auto pdu = Config<cfg::ISignalIPDU>(At(database, {"TheMessage Objects", "TheMessage"}));
	EXPECT_EQ(pdu.timing().transmissionmode().truetiming().cyclictiming().period().seconds(), 1.0);
	auto standard = Config<cfg::CANFrameTriggering>(
	    At(database, {"TheOtherMessage Objects", "TheOtherMessage Frame Triggering"}));
	EXPECT_EQ(standard.identifier(), 42u);
	EXPECT_EQ(standard.addressingmode(), cfg::CANFrameTriggering::Standard);
	EXPECT_FALSE(Config<cfg::ISignalIPDU>(At(database, {"TheOtherMessage Objects", "TheOtherMessage"})).has_timing());
}

TEST_F(DBCImport, MultiplexedMessagesOfAbs) {
	auto database = LoadFile(Shared("cantools__abs.dbc"));
	auto objects = At(database, {"BREMSE_52 Objects"});
	ASSERT_TRUE(objects);
	EXPECT_TRUE(Member(objects, "BREMSE_52 m1"));
	EXPECT_TRUE(Member(objects, "BREMSE_52 m2"));
	EXPECT_FALSE(Member(objects, "BREMSE_52"));
	auto mux = Config<cfg::MultiplexedIPDU>(Member(objects, "BREMSE_52 Multiplexer"));
	EXPECT_EQ(mux.selectorfieldstartposition(), 0u);
	EXPECT_EQ(mux.selectorfieldbitlength(), 8u);
	EXPECT_EQ(mux.selectorfieldbyteorder(), rt::MSB_LAST);
	EXPECT_FALSE(mux.has_staticpart());
	ASSERT_GE(mux.dynamicparts_size(), 2);
	EXPECT_EQ(mux.dynamicparts(0).selectorfieldcode(), 1u);
	EXPECT_EQ(mux.dynamicparts(0).isignalipdu().ref(), "BREMSE_52 Objects/BREMSE_52 m1");
	auto triggering = Config<cfg::CANFrameTriggering>(Member(objects, "BREMSE_52 Multiplexer Frame Triggering"));
	EXPECT_EQ(triggering.identifier(), 1346u);

	// The unit is Latin-1 in the file and UTF-8 in the configuration, which survives the wire.
	auto yaw = Config<rt::CompuMethod>(At(database, {"MM5_10_TX1 Objects", "Yaw_Rate CompuMethod"}));
	EXPECT_EQ(yaw.unit(), "\u00b0/s");
	rt::CompuMethod parsed;
	ASSERT_TRUE(parsed.ParseFromString(yaw.SerializeAsString()));
	EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(parsed, yaw));
}

TEST_F(DBCImport, MultiplexedSegmentsComeFromTheCoveredBits) {
	auto database = LoadText("BO_ 1 Mux: 8 N\n"
	                         " SG_ Sel M : 7|4@0+ (1,0) [0|0] \"\"\n"
	                         " SG_ Static : 3|4@0+ (1,0) [0|0] \"\"\n"
	                         " SG_ Le m0 : 8|8@1+ (1,0) [0|0] \"\"\n"
	                         " SG_ Split m0 : 20|8@1+ (1,0) [0|0] \"\"\n"
	                         " SG_ Be m12M : 39|16@0+ (1,0) [0|0] \"\"\n"
	                         " SG_ Next m12M : 55|8@0+ (1,0) [0|0] \"\"\n");
	EXPECT_TRUE(Logged().empty());
	auto mux = Config<cfg::MultiplexedIPDU>(At(database, {"Mux Objects", "Mux Multiplexer"}));
	auto segments = [](const auto& list) {
		std::vector<std::pair<uint64_t, uint64_t>> out;
		for (const auto& segment : list) {
			EXPECT_EQ(segment.byteorder(), rt::MSB_FIRST);
			out.emplace_back(segment.startposition(), segment.bitlength());
		}
		return out;
	};
	// Bits counted from the most significant bit of byte 0.
	EXPECT_EQ(segments(mux.staticpart().segments()), (std::vector<std::pair<uint64_t, uint64_t>>{{4, 4}}));
	ASSERT_EQ(mux.dynamicparts_size(), 2);
	// Byte 1 whole and bits 4-7 of byte 2 touch; bits 0-3 of byte 3 stand apart.
	EXPECT_EQ(segments(mux.dynamicparts(0).segments()),
	          (std::vector<std::pair<uint64_t, uint64_t>>{{8, 12}, {28, 4}}));
	EXPECT_EQ(mux.dynamicparts(1).selectorfieldcode(), 12u);
	EXPECT_EQ(segments(mux.dynamicparts(1).segments()), (std::vector<std::pair<uint64_t, uint64_t>>{{32, 24}}));
	EXPECT_EQ(mux.selectorfieldstartposition(), 7u);
	EXPECT_EQ(mux.selectorfieldbyteorder(), rt::MSB_FIRST);
}

TEST_F(DBCImport, TransmissionTiming) {
	struct Case {
		const char* attributes;
		double period;
		double offset;
		bool timed;
	};
	const Case cases[] = {
	    {"BA_ \"GenMsgSendType\" BO_ 1 \"cyclic\";\nBA_ \"GenMsgCycleTime\" BO_ 1 100;\nBA_ \"GenMsgDelayTime\" BO_ 1 20;", 0.1, 0.02, true},
	    {"BA_ \"GenMsgSendType\" BO_ 1 \"cyclic\";\nBA_ \"GenMsgCycleTime\" BO_ 1 0;", 0, 0, true},
	    {"BA_ \"GenMsgSendType\" BO_ 1 \"Cyclic\";\nBA_DEF_DEF_ \"GenMsgCycleTime\" 50;", 0.05, 0, true},
	    {"BA_ \"GenMsgSendType\" BO_ 1 \"cyclic\";\nBA_ \"GenMsgCycleTime\" BO_ 1 10.0;", 0.01, 0, true},
	    {"BA_ \"GenMsgSendType\" BO_ 1 \"IfActive\";\nBA_ \"GenMsgDelayTime\" BO_ 1 20;", 0, 0, true},
	    {"BA_ \"GenMsgSendType\" BO_ 1 \"spontaneousWithDelay\";\nBA_ \"GenMsgCycleTime\" BO_ 1 100;", 0, 0, false},
	    {"BA_ \"GenMsgSendType\" BO_ 1 \"CYCLIC\";\nBA_ \"GenMsgCycleTime\" BO_ 1 100;", 0, 0, false},
	    {"", 0, 0, false},
	};
	const std::string definitions = "BA_DEF_ BO_ \"GenMsgSendType\" STRING ;\n"
	                                "BA_DEF_ BO_ \"GenMsgCycleTime\" FLOAT -100 1000;\n"
	                                "BA_DEF_ BO_ \"GenMsgDelayTime\" INT 0 0;\n";
	for (const auto& c : cases) {
		auto database = LoadText("BO_ 1 M1: 8 N\n" + definitions + c.attributes);
		auto pdu = Config<cfg::ISignalIPDU>(At(database, {"M1 Objects", "M1"}));
		EXPECT_EQ(pdu.has_timing(), c.timed) << c.attributes;
		const auto& timing = pdu.timing().transmissionmode().truetiming().cyclictiming();
		EXPECT_EQ(timing.period().seconds(), c.period) << c.attributes;
		EXPECT_EQ(timing.offset().seconds(), c.offset) << c.attributes;
		if (c.timed) {
			ASSERT_EQ(pdu.timing().transmissionmode().conditions_size(), 1);
			EXPECT_EQ(pdu.timing().transmissionmode().conditions(0).datafilter().type(), rt::DataFilter::ALWAYS);
		}
	}
	log.Clear();
	// A cycle time that is no whole number of milliseconds stops that message only.
	for (const char* cycle : {"-10", "10.5"}) {
		auto database = LoadText("BO_ 1 M1: 8 N\nBO_ 2 M2: 8 N\n" + definitions + "BA_ \"GenMsgSendType\" BO_ 1 \"cyclic\";\n" +
		                         "BA_ \"GenMsgCycleTime\" BO_ 1 " + cycle + ";\n");
		EXPECT_FALSE(At(database, {"M1 Objects", "M1"})) << cycle;
		EXPECT_TRUE(At(database, {"M1 Objects", "Ports"})) << cycle;
		EXPECT_TRUE(At(database, {"M2 Objects", "M2 Frame Triggering"})) << cycle;
		EXPECT_EQ(Logged(), std::vector<std::string>{"Narrowing cast of double to unsigned long while adding M1"}) << cycle;
		log.Clear();
	}
}

TEST_F(DBCImport, MessagesAndNamesThatCannotBeImported) {
	struct Case {
		const char* text;
		const char* warning;
	};
	const Case cases[] = {
	    {"BO_ 1 M: 8 N\n SG_ A m0: 0|8@1+ (1,0) [0|0] \"\"\n SG_ S M : 8|8@1+ (1,0) [0|0] \"\"\n", nullptr},
	    {"BO_ 1 M: 8 N\n SG_ A mX : 0|8@1+ (1,0) [0|0] \"\"\n", "Invalid SG_ multiplexer while adding M"},
	    {"BO_ 1 M: 8 N\n SG_ A x : 0|8@1+ (1,0) [0|0] \"\"\n", "Invalid SG_ multiplexer while adding M"},
	    {"BO_ 1 M: 8 N\n SG_ A m70000 : 0|8@1+ (1,0) [0|0] \"\"\n",
	     "Core::Util::String::To out_of_range 70000  while adding M"},
	    {"BO_ 1 M: 8 N\nBO_TX_BU_ 1 : A,,B;\n", "Message 'M' names a transmitter node without a name; it is skipped"},
	};
	for (const auto& c : cases) {
		log.Clear();
		auto database = LoadText(std::string(c.text) + "BO_ 2 Next: 8 N\n");
		EXPECT_EQ(Logged(), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{}) << c.text;
		EXPECT_TRUE(At(database, {"Next Objects", "Next Frame Triggering"})) << c.text;
	}
	// "m0:" is value 0 like "m0 :".
	auto database = LoadText(cases[0].text);
	auto mux = Config<cfg::MultiplexedIPDU>(At(database, {"M Objects", "M Multiplexer"}));
	ASSERT_EQ(mux.dynamicparts_size(), 1);
	EXPECT_EQ(mux.dynamicparts(0).selectorfieldcode(), 0u);
}

TEST_F(DBCImport, LongMessagesSendAsCANFD) {
	auto database = LoadText("BO_ 1 Long: 64 N\nBO_ 2 Short: 8 N\n");
	EXPECT_EQ(Config<cfg::CANFrameTriggering>(At(database, {"Long Objects", "Long Frame Triggering"})).txbehavior(),
	          cfg::CANFrameTriggering::TxCANFD);
	EXPECT_EQ(Config<cfg::CANFrameTriggering>(At(database, {"Short Objects", "Short Frame Triggering"})).txbehavior(),
	          cfg::CANFrameTriggering::TxCAN20);
}

TEST_F(DBCImport, SerializedReachesEveryImportedObject) {
	IOTest::WriteFile(dir / "Body.dbc", Body);
	for (bool serialized : {false, true}) {
		auto database = Communication::DBCImpl::Load(dir / "Body.dbc", app.get(), nullptr, serialized, false, true);
		EXPECT_EQ(database->ID(), "Body.dbc");
		Walk(database, [&](const std::shared_ptr<Core::ResolverObject>& object) {
			EXPECT_EQ(object->Serialized(), serialized) << object->ID();
		});
		EXPECT_EQ(database->Serialize(), Core::SerializeResult(std::string("morvadelle.tarqo.rpc.Communication.DBC")));
	}
}

// Cancels when asked to check.
class CancellingTask : public Core::TaskInterface {
public:
	std::string Status() const override { return {}; }
	void SetStatus(const std::string&) override {}
	float Progress() const override { return 0; }
	void SetProgress(float) override {}
	void SetIndeterminate() override {}
	bool IsIndeterminate() const override { return false; }
	void CheckCancel() const override { throw Cancelled(); }
	bool Hidden() const override { return false; }
	void SetHidden(bool) override {}
	Core::TaskStatusStream StatusStream() override { return Core::TaskStatusStream(this); }
};

// Records what a load reports.
class RecordingTask : public CancellingTask {
public:
	void SetStatus(const std::string& status) override { statuses.push_back(status); }
	void SetProgress(float value) override { progress.push_back(value); }
	void CheckCancel() const override {}
	std::vector<std::string> statuses;
	std::vector<float> progress;
};

TEST_F(DBCImport, ALoadReportsParsingProgressPerLine) {
	IOTest::WriteFile(dir / "Body.dbc", Body);
	RecordingTask task;
	auto database = LoadFile(dir / "Body.dbc", false, false, &task);
	EXPECT_EQ(task.statuses, std::vector<std::string>{"Parsing Body.dbc"});
	// 0 at the start, then once per line of the ten (the last one is empty).
	std::vector<float> expected = {0.0f};
	for (int line = 0; line < 10; ++line)
		expected.push_back(static_cast<float>(line / 10.0));
	EXPECT_EQ(task.progress, expected);
}

TEST_F(DBCImport, FailedAndCancelledLoadsLeaveNothing) {
	IOTest::WriteFile(dir / "Body.dbc", Body);
	app->GetModuleManager()->GetModule("IO");
	const size_t baseline = RegisteredObjects();
	CancellingTask task;
	EXPECT_EQ(IOTest::ErrorOf([&] { LoadFile(dir / "Body.dbc", true, false, &task); }), "Task was cancelled");
	EXPECT_EQ(RegisteredObjects(), baseline);
	EXPECT_THROW(LoadFile(dir / "missing.dbc"), std::exception);
	EXPECT_EQ(RegisteredObjects(), baseline);
	{
		auto database = LoadFile(dir / "Body.dbc", true);
		EXPECT_GT(RegisteredObjects(), baseline);
	}
	EXPECT_EQ(RegisteredObjects(), baseline);
}

TEST_F(DBCImport, BadInputNeverCrashes) {
	std::vector<std::string> texts = {"", "\n\n\r\n", "BU_:", "BO_ ", " SG_ ", "\"", ";", "BA_DEF_ ", "VAL_TABLE_ "};
	for (const char* name : {"cantools__abs.dbc", "cantools__multiplex_2.dbc", "cantools__issue_184_extended_mux_cascaded.dbc"}) {
		std::string text = IOTest::ReadFile(Shared(name));
		for (size_t cut = 0; cut < text.size(); cut += 251)
			texts.push_back(text.substr(0, cut));
	}
	std::mt19937 random(7);
	for (int i = 0; i < 10; ++i) {
		std::string bytes(512, '\0');
		for (auto& b : bytes)
			b = static_cast<char>(random());
		texts.push_back(bytes);
	}
	texts.push_back("BU_: A/B C@D E\\F\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" C\n");
	texts.push_back("BO_ 1 M: 8 N\n SG_ S : 18446744073709551615|18446744073709551615@1+ (1,0) [0|0] \"\"\n"
	                " SG_ T M : 0|8@1+ (1,0) [0|0] \"\"\n");
	for (size_t i = 0; i < texts.size(); ++i) {
		for (const char* name : {"fuzz.dbc", "a/b@c\\d.dbc"}) {
			std::shared_ptr<Communication::DBCImpl> database;
			EXPECT_NO_THROW(database = LoadText(texts[i], name, true, true)) << i;
		}
	}
}

} // namespace
