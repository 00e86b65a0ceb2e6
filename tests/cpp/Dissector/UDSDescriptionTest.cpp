// The built-in UDS service description: the field names, values, positions and tree shape the
// UDS message classes read, for every service, and hostile bytes.

#include "UDSMessageTable.h"

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Dissector/Module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <unistd.h>

using namespace dissectortest;
using Dissector::Tag;

namespace {

std::shared_ptr<Dissector::Message> Dissect(Bytes bytes) {
	static const auto engine = UdsEngine();
	return DissectUds(*engine, std::move(bytes));
}

class UdsMessages : public ::testing::TestWithParam<MessageCase> {};

} // namespace

TEST(UdsDescription, LoadsAsOneHookOnUnknownFrames) {
	ASSERT_EQ(UdsHooks().size(), 1u);
	EXPECT_EQ(UdsHooks()[0]->Protocol->TagRef()->String(), "uds");
}

// The path the UDS client and server load, through the Dissector module, over the staged
// built-in directory and over the staged archive (each in a child: the root is made once).
TEST(UdsDescription, LoadsThroughTheModuleFromTheBuiltInFileSystem) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	for (const std::string root : {TARQO_STAGED_FS, TARQO_STAGED_FS_ZIP}) {
		SCOPED_TRACE(root);
		EXPECT_EXIT(
		    {
			    setenv("TARQO_FS_ROOT", root.c_str(), 1);
			    auto app = Core::Application::New();
			    app->Initialize(false, "");
			    auto module = std::dynamic_pointer_cast<Dissector::Module>(app->GetModuleManager()->GetModule("Dissector"));
			    auto hooks = module->GenHooksFromWDBFile("builtin:/WDB/proto/iso14229-services.wdb");
			    bool ok = hooks.size() == 1;
			    if (ok) {
				    auto engine = module->NewEngine();
				    engine->AddHook(hooks[0]);
				    auto message = DissectUds(*engine, {0x10, 0x03});
				    ok = message && ValueOf(*message, "uds.content.SessionControlReq.subfunction.sessionId") == 3u;
			    }
			    std::cerr << (ok ? "loaded" : "failed") << std::endl;
			    _exit(ok ? 0 : 1);
		    },
		    ::testing::ExitedWithCode(0), "loaded");
	}
}

TEST_P(UdsMessages, FieldsReadTheirValuesAndBytes) {
	const auto& c = GetParam();
	auto message = Dissect(c.bytes);
	ASSERT_TRUE(message);
	EXPECT_EQ(ValueOf(*message, "uds.si"), c.bytes[0]);
	for (const auto& [path, value] : c.values)
		EXPECT_EQ(ValueOf(*message, path), value) << path;
	for (const auto& field : c.byteFields) {
		EXPECT_EQ(StartOf(*message, field.path), field.firstByte * 8) << field.path;
		EXPECT_EQ(EndOf(*message, field.path), field.endByte * 8) << field.path;
		EXPECT_TRUE(message->GetFieldInstance(*Tag::New(field.path))) << field.path;
	}
	for (const auto& path : c.absent)
		EXPECT_FALSE(message->GetFieldInstance(*Tag::New(path))) << path;
	// The message node is the content switch's first child, and it lies inside the message.
	auto node = MessageNode(*message);
	if (c.bytes[0] != 0x54 && c.bytes[0] != 0x6A) {
		ASSERT_TRUE(node);
		EXPECT_GT(node->Children().size(), 0u);
	}
}

INSTANTIATE_TEST_SUITE_P(EveryService, UdsMessages, ::testing::ValuesIn(MessageCases),
                         [](const auto& info) { return info.param.name; });

TEST(UdsDescription, NegativeResponseOfEveryService) {
	for (const auto& c : MessageCases) {
		uint8_t sid = c.bytes[0];
		if (sid == 0x7F || (sid & 0x40))
			continue;
		auto message = Dissect({0x7F, sid, 0x22});
		ASSERT_TRUE(message);
		EXPECT_EQ(ValueOf(*message, "uds.content.nr.si"), sid) << c.name;
		EXPECT_EQ(ValueOf(*message, "uds.content.nr.nrc"), 0x22u) << c.name;
	}
}

TEST(UdsDescription, SuppressBitIsApartFromTheSubFunctionValue) {
	for (auto [second, suppress, session] : {std::tuple{0x03, 0, 3}, std::tuple{0x83, 1, 3}, std::tuple{0x81, 1, 1}, std::tuple{0x7F, 0, 0x7F}}) {
		auto message = Dissect({0x10, static_cast<uint8_t>(second)});
		ASSERT_TRUE(message);
		EXPECT_EQ(ValueOf(*message, "uds.content.SessionControlReq.subfunction.sessionId"), session);
		EXPECT_EQ(ValueOf(*message, "uds.content.SessionControlReq.subfunction.suppressPosRspMsg"), suppress);
		EXPECT_EQ(ValueOf(*message, "uds.content.SessionControlReq.subfunction"), second);
		EXPECT_EQ(StartOf(*message, "uds.content.SessionControlReq.subfunction"), 8u);
		EXPECT_EQ(EndOf(*message, "uds.content.SessionControlReq.subfunction"), 16u);
	}
}

TEST(UdsDescription, ReadDataByIdentifierRequestHasOneChildPerIdentifier) {
	auto message = Dissect({0x22, 0xF1, 0x90, 0xF1, 0x8C});
	ASSERT_TRUE(message);
	auto ids = MessageNode(*message);
	ASSERT_TRUE(ids);
	auto children = ids->Children();
	ASSERT_EQ(children.size(), 2u);
	std::vector<uint64_t> values;
	for (const auto& child : children) {
		ASSERT_TRUE(child->Start() && child->End());
		EXPECT_EQ((*child->End() - *child->Start()).To<uint64_t>(), 16u);
		values.push_back(*ValueOfInstance(child));
	}
	EXPECT_EQ(values, (std::vector<uint64_t>{0xF190, 0xF18C}));
	// A trailing odd byte is no identifier.
	auto odd = Dissect({0x22, 0xF1, 0x90, 0xF1});
	ASSERT_TRUE(odd);
	EXPECT_EQ(MessageNode(*odd)->Children().size(), 1u);
}

namespace {

struct Record {
	std::vector<uint64_t> fields;
	bool operator==(const Record&) const = default;
};

// The records of a ReadDTCInformation response where the readers take them: the message node's
// second child, each child with children a record.
std::vector<Record> DtcRecords(const Dissector::Message& message) {
	std::vector<Record> records;
	auto container = ChildAt(MessageNode(message), 1);
	if (!container)
		return records;
	for (const auto& candidate : container->Children()) {
		auto fields = candidate->Children();
		if (fields.empty())
			continue;
		Record record;
		for (const auto& field : fields) {
			auto value = ValueOfInstance(field);
			EXPECT_TRUE(value) << "a record field without a value";
			record.fields.push_back(value.value_or(~uint64_t{0}));
		}
		records.push_back(record);
	}
	return records;
}

using NamedValues = std::vector<std::pair<std::string, uint64_t>>;

// Dissects the bytes and finds each named field's value by short-name search.
std::shared_ptr<Dissector::Message> ExpectNamed(const Bytes& bytes, const NamedValues& named) {
	auto message = Dissect(bytes);
	EXPECT_TRUE(message);
	if (!message)
		return message;
	for (const auto& [name, value] : named)
		EXPECT_EQ(ValueOfInstance(FindByShortName(message->RootField(), name)), value) << name;
	return message;
}

} // namespace

TEST(UdsDescription, DtcReportsByShortNameAndRecordPosition) {
	struct Report {
		Bytes bytes;
		NamedValues named;
		std::vector<Record> records;
	};
	const std::vector<Report> reports{
	    {{0x59, 0x02, 0xFF, 0x12, 0x34, 0x56, 0x2F, 0xAB, 0xCD, 0xEF, 0x08},
	     {{"DTCStatusAvailabilityMask", 0xFF}},
	     {{{0x123456, 0x2F}}, {{0xABCDEF, 0x08}}}},
	    // A partial record at the end is none.
	    {{0x59, 0x02, 0xFF, 0x12, 0x34, 0x56, 0x2F, 0xAB, 0xCD}, {{"DTCStatusAvailabilityMask", 0xFF}}, {{{0x123456, 0x2F}}}},
	    {{0x59, 0x02, 0xFF}, {{"DTCStatusAvailabilityMask", 0xFF}}, {}},
	    {{0x59, 0x01, 0xFF, 0x01, 0x00, 0x05}, {{"DTCStatusAvailabilityMask", 0xFF}, {"DTCFormatIdentifier", 1}, {"DTCCount", 5}}, {}},
	    {{0x59, 0x03, 0x12, 0x34, 0x56, 0x01, 0xC1, 0x23, 0x00, 0x02}, {}, {{{0x123456, 1}}, {{0xC12300, 2}}}},
	    {{0x59, 0x08, 0xFF, 0x20, 0x10, 0x12, 0x34, 0x56, 0x2F}, {{"DTCStatusAvailabilityMask", 0xFF}}, {{{0x20, 0x10, 0x123456, 0x2F}}}},
	    {{0x59, 0x14, 0x12, 0x34, 0x56, 0x7F}, {}, {{{0x123456, 0x7F}}}},
	    {{0x59, 0x17, 0x01, 0xFF, 0x12, 0x34, 0x56, 0x09}, {{"MemorySelection", 1}, {"DTCStatusAvailabilityMask", 0xFF}}, {{{0x123456, 0x09}}}},
	    {{0x59, 0x1A, 0xFF, 0x05, 0x12, 0x34, 0x56, 0x09}, {{"DTCExtDataRecordNumber", 5}}, {{{0x123456, 0x09}}}},
	    {{0x59, 0x42, 0x33, 0xFF, 0xE0, 0x04, 0x20, 0x12, 0x34, 0x56, 0x09},
	     {{"FunctionalGroupIdentifier", 0x33}, {"DTCSeverityAvailabilityMask", 0xE0}, {"DTCFormatIdentifier", 4}},
	     {{{0x20, 0x123456, 0x09}}}},
	    {{0x59, 0x56, 0x33, 0xFF, 0x04, 0x07, 0x12, 0x34, 0x56, 0x09}, {{"DTCReadinessGroupIdentifier", 7}}, {{{0x123456, 0x09}}}},
	};
	for (const auto& report : reports) {
		SCOPED_TRACE(::testing::PrintToString(report.bytes));
		if (auto message = ExpectNamed(report.bytes, report.named)) {
			EXPECT_EQ(DtcRecords(*message), report.records);
		}
	}
}

TEST(UdsDescription, DataRecordReportsGiveTheDtcAndWhereTheRecordsStart) {
	for (uint8_t type : {0x04, 0x06}) {
		auto message = Dissect({0x59, type, 0x12, 0x34, 0x56, 0x2F, 0x01, 0x02, 0xF1, 0x90, 0xAA, 0xBB});
		ASSERT_TRUE(message);
		auto records = FindByShortName(message->RootField(), "dataRecords");
		ASSERT_TRUE(records);
		EXPECT_EQ(ValueOfInstance(FindByShortName(records, "dtc")), 0x123456u);
		auto status = FindByShortName(records, "status");
		EXPECT_EQ(ValueOfInstance(status), 0x2Fu);
		ASSERT_TRUE(status && status->End());
		EXPECT_EQ(status->End()->To<uint64_t>() / 8, 6u);
	}
}

TEST(UdsDescription, ReadDtcInformationRequestParametersByShortName) {
	struct Request {
		Bytes bytes;
		NamedValues named;
	};
	const std::vector<Request> requests{
	    {{0x19, 0x02, 0xFF}, {{"DTCStatusMask", 0xFF}}},
	    {{0x19, 0x04, 0x12, 0x34, 0x56, 0x01}, {{"DTCMaskRecord", 0x123456}, {"RecordNumber", 1}}},
	    {{0x19, 0x06, 0x12, 0x34, 0x56, 0xFF}, {{"DTCMaskRecord", 0x123456}, {"RecordNumber", 0xFF}}},
	    {{0x19, 0x05, 0x03}, {{"RecordNumber", 3}}},
	    {{0x19, 0x08, 0x20, 0x0F}, {{"DTCSeverityMask", 0x20}, {"DTCStatusMask", 0x0F}}},
	    {{0x19, 0x09, 0x12, 0x34, 0x56}, {{"DTCMaskRecord", 0x123456}}},
	    {{0x19, 0x17, 0x0F, 0x02}, {{"DTCStatusMask", 0x0F}, {"MemorySelection", 2}}},
	    {{0x19, 0x19, 0x12, 0x34, 0x56, 0x01, 0x02}, {{"DTCMaskRecord", 0x123456}, {"RecordNumber", 1}, {"MemorySelection", 2}}},
	    {{0x19, 0x42, 0x33, 0x0F, 0x20}, {{"DTCStatusMask", 0x0F}, {"DTCSeverityMask", 0x20}}},
	    {{0x19, 0x82, 0x08}, {{"DTCStatusMask", 0x08}}},
	};
	for (const auto& request : requests) {
		SCOPED_TRACE(::testing::PrintToString(request.bytes));
		ExpectNamed(request.bytes, request.named);
	}
}

namespace {

// Walks the whole field tree: every instance lies inside the data, and every leaf that does has
// a value. Returns the number of instances seen.
size_t CheckTree(const std::shared_ptr<const Dissector::FieldInstance>& instance, uint64_t dataBits) {
	size_t seen = 1;
	auto children = instance->Children();
	auto end = instance->End();
	if (end) {
		EXPECT_LE(end->To<uint64_t>(), dataBits) << instance->Field()->ShortName();
		if (children.empty() && end->To<uint64_t>() <= dataBits && !(*end == *instance->Start())) {
			EXPECT_TRUE(instance->Value()) << instance->Field()->ShortName();
		}
	}
	for (const auto& child : children)
		seen += CheckTree(child, dataBits);
	return seen;
}

void DissectAndWalk(const Bytes& bytes) {
	auto message = Dissect(bytes);
	ASSERT_TRUE(message);
	auto uds = message->RootField()->GetChild(*Tag::New("uds"));
	if (!bytes.empty()) {
		ASSERT_TRUE(uds);
		EXPECT_EQ(ValueOf(*message, "uds.si"), bytes[0]);
		for (const auto& child : uds->Children())
			CheckTree(child, bytes.size() * 8);
	}
	for (const auto& name : {"DTCStatusAvailabilityMask", "DTCCount", "dataRecords", "DTCStatusMask", "RecordNumber"})
		if (auto found = FindByShortName(message->RootField(), name); found && found->Children().empty()) {
			EXPECT_TRUE(found->Value()) << name;
		}
}

// Messages whose counts and lengths claim more than the bytes hold.
const std::vector<Bytes> Overclaiming{
    {0x59, 0x02, 0xFF, 0x12, 0x34, 0x56, 0x2F, 0xAB},
    {0x59, 0x08, 0xFF, 0x20, 0x10, 0x12, 0x34},
    {0x59, 0x42, 0x33, 0xFF, 0xE0},
    {0x59, 0x04, 0x12, 0x34},
    {0x29, 0x04, 0x00, 0x01, 0xFF, 0xFF, 0xAA},
    {0x29, 0x02, 0x00, 0xFF, 0xFF},
    {0x69, 0x02, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0xFF, 0xFF, 0x01},
    {0x23, 0xFF, 0x12, 0x34},
    {0x34, 0x00, 0xFF, 0x01},
    {0x74, 0xF0, 0x01},
    {0x38, 0x01, 0xFF, 0xFF, 0x61},
    {0x38, 0x01, 0x00, 0x01, 0x61, 0x00, 0xFF, 0x01},
    {0x78, 0x04, 0xFF, 0x0F},
    {0x78, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0x01},
    {0x3D, 0x44, 0x00},
};

} // namespace

TEST(UdsDescription, CutMessagesAndOverclaimingCountsStayInsideTheBytes) {
	for (const auto& c : MessageCases)
		for (size_t length = 0; length <= c.bytes.size(); ++length) {
			SCOPED_TRACE(c.name + " cut to " + std::to_string(length));
			DissectAndWalk(Bytes(c.bytes.begin(), c.bytes.begin() + length));
		}
	for (const auto& bytes : Overclaiming) {
		SCOPED_TRACE(::testing::PrintToString(bytes));
		DissectAndWalk(bytes);
	}
	// A record count that the bytes do not cover gives only the whole records.
	auto message = Dissect(Overclaiming[0]);
	ASSERT_TRUE(message);
	EXPECT_EQ(DtcRecords(*message), (std::vector<Record>{{{0x123456, 0x2F}}}));
}

// Random tails after every service identifier of the table. TARQO_UDS_RANDOM_TAILS sets how
// many per identifier and TARQO_UDS_RANDOM_SEED the seed, so that a sanitizer run can spread
// 100,000 per identifier over several processes.
TEST(UdsDescription, RandomTailsAfterEveryServiceIdentifier) {
	const char* configured = std::getenv("TARQO_UDS_RANDOM_TAILS");
	const char* seed = std::getenv("TARQO_UDS_RANDOM_SEED");
	size_t perIdentifier = configured ? std::strtoull(configured, nullptr, 10) : 1000;
	std::vector<uint8_t> identifiers;
	for (const auto& c : MessageCases)
		if (std::find(identifiers.begin(), identifiers.end(), c.bytes[0]) == identifiers.end())
			identifiers.push_back(c.bytes[0]);
	std::mt19937 random(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 14229u);
	std::uniform_int_distribution<int> length(0, 24), byte(0, 255), small(0, 3);
	for (uint8_t sid : identifiers) {
		SCOPED_TRACE(::testing::PrintToString(sid));
		for (size_t i = 0; i < perIdentifier; ++i) {
			Bytes bytes{sid};
			int n = length(random);
			for (int k = 0; k < n; ++k)
				// Small values often, so lengths and counts are sometimes plausible.
				bytes.push_back(static_cast<uint8_t>(small(random) == 0 ? small(random) : byte(random)));
			DissectAndWalk(bytes);
			if (::testing::Test::HasFailure()) {
				ADD_FAILURE() << "first failing message " << ::testing::PrintToString(bytes);
				return;
			}
		}
	}
}

TEST(UdsDescription, SharesOneEngineWithTheEthernetSetAndTheDefaultHooks) {
	auto engine = BuiltinEngine();
	auto uds = DissectUds(*engine, {0x10, 0x03});
	ASSERT_TRUE(uds);
	EXPECT_TRUE(uds->RootField()->GetChild(*Tag::New("uds")));
	EXPECT_EQ(ValueOf(*uds, "uds.content.SessionControlReq.subfunction.sessionId"), 3u);

	Bytes ethernet{0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x88, 0xB5, 0x10, 0x03};
	auto eth = DissectEthernet(*engine, ethernet);
	ASSERT_TRUE(eth);
	EXPECT_TRUE(eth->RootField()->GetChild(*Tag::New("eth")));
	EXPECT_FALSE(eth->RootField()->GetChild(*Tag::New("uds")));

	auto can = engine->DissectFrame(CANFrame(0x7E0, {0x02, 0x10, 0x03}));
	ASSERT_TRUE(can);
	EXPECT_TRUE(can->RootField()->GetChild(*Tag::New("can")));
	EXPECT_FALSE(can->RootField()->GetChild(*Tag::New("uds")));
	EXPECT_FALSE(ValueOf(*can, "uds.si"));
}
