// I-PDUs with signals over the whole model chain: mapping, signal, system mapping, variable data
// prototype and data type; their timing, caches, events and points.

#include "Communication/IPDUTiming.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"

#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/FieldNames.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/ModelSupport.h"
#include "Runtime/SystemMapping.h"
#include "Runtime/VariableDataPrototype.h"
#include "support/LogCapture.h"
#include "support/TestDataType.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;
using Communication::ISignalIPDU;
using Communication::TransmissionModeCondition;
using Filter = TransmissionModeCondition::DataFilterTypes;
using Direction = Runtime::Point::Direction;
using ModelSupport::Init;
using Bytes = std::vector<uint8_t>;
using Values = Communication::SignalPacking::PhysicalValues;

class ISignalIPDUTest : public ::testing::Test {
protected:
	void SetUp() override {
		rt::BaseType base;
		base.set_bitlength(16);
		Keep(Init(Runtime::BaseType::New(base), *app, "Word"));
		rt::ImplementationDataType implementation;
		implementation.mutable_properties()->mutable_basetyperef()->set_ref("Word");
		auto word = Init(Runtime::ImplementationDataType::New(implementation), *app, "WordType");
		Keep(word);
		Keep(Init(TestSupport::TestDataType::Leaf(word, Runtime::CompuMethod::New({})), *app, "Type"));
		rt::VariableDataPrototype prototype;
		prototype.mutable_typetref()->set_ref("Type");
		Keep(Init(Runtime::VariableDataPrototype::New(prototype), *app, "Element"));
		cm::ISignal signal;
		signal.mutable_systemsignal()->set_ref("/Sys");
		Keep(Init(Communication::ISignal::New(signal), *app, "Sig"));
		rt::SystemMapping system;
		auto* entry = system.add_datamappings()->mutable_senderreceivertosignalmapping();
		entry->mutable_systemsignal()->set_ref("/Sys");
		entry->mutable_dataelement()->mutable_targetdataprototype()->set_ref("Element");
		Keep(Init(Runtime::SystemMapping::New(system), *app, "SM"));
		for (auto [id, order] : {std::pair{"A", rt::MSB_FIRST}, std::pair{"B", rt::MSB_FIRST},
		                         std::pair{"Little", rt::MSB_LAST}}) {
			cm::ISignalToIPDUMapping mapping;
			mapping.mutable_isignal()->set_ref("Sig");
			mapping.set_byteorder(order);
			mappings[id] = Init(Communication::ISignalToIPDUMapping::New(mapping), *app, id);
		}
	}
	void Keep(std::shared_ptr<Core::ResolverObject> object) { kept.push_back(std::move(object)); }

	// An I-PDU of 4 bytes with pattern 0x1FF whose conditions are (filter, mapping) pairs.
	static cm::ISignalIPDU Config(std::vector<std::pair<int, std::string>> conditions) {
		cm::ISignalIPDU config;
		config.mutable_ipdu()->mutable_pdu()->set_length(4);
		config.set_unusedbitpattern(0x1FF);
		for (const auto& [filter, mapping] : conditions) {
			auto* condition = config.mutable_timing()->mutable_transmissionmode()->add_conditions();
			if (filter >= 0)
				condition->mutable_datafilter()->set_type(static_cast<rt::DataFilter::Types>(filter));
			condition->set_mappingref(mapping);
		}
		return config;
	}

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
	std::map<std::string, std::shared_ptr<Communication::ISignalToIPDUMapping>> mappings;
	std::vector<std::shared_ptr<Core::ResolverObject>> kept;
};

TEST_F(ISignalIPDUTest, PacksThroughTheMappingOfTheAlwaysCondition) {
	auto pdu = Init(ISignalIPDU::New(Config({{rt::DataFilter::NEVER, "A"}, {rt::DataFilter::ALWAYS, "B"}})), *app, "P");
	EXPECT_EQ(pdu->ISignalToIPDUMapping(), mappings["B"]);
	EXPECT_EQ(pdu->Encode({Core::Numeric(int64_t{0x1234})}), (Bytes{0x12, 0x34, 0xFF, 0xFF}));
	auto values = pdu->Decode(Bytes{0x12, 0x34, 0xFF, 0xFF});
	ASSERT_TRUE(values);
	ASSERT_EQ(values->size(), 1u);
	EXPECT_EQ(std::get<Core::Numeric>((*values)[0]).To<uint64_t>(), 0x1234u);
	EXPECT_EQ(pdu->PDULength(), 4u);
	EXPECT_EQ(pdu->UnusedBitPattern(), 0x1FFu);

	auto little = Init(ISignalIPDU::New(Config({{rt::DataFilter::ALWAYS, "Little"}})), *app, "L");
	EXPECT_EQ(little->Encode({Core::Numeric(int64_t{0x1234})}), (Bytes{0x34, 0x12, 0xFF, 0xFF}));

	// The event path gives the same bytes and values.
	auto event = little->EventDecode(Bytes{0x34, 0x12, 0, 0});
	auto* container = dynamic_cast<Communication::EventPhysicalValueContainer*>(event.get());
	ASSERT_TRUE(container);
	EXPECT_EQ(little->EventEncode(event), (Bytes{0x34, 0x12, 0xFF, 0xFF}));
	EXPECT_FALSE(little->EventEncode(std::make_shared<Runtime::EventPhysicalValueContainer>()));
	EXPECT_FALSE(little->EventEncode(nullptr));
	EXPECT_FALSE(little->EventDecode(Bytes{1, 2, 3}));
}

TEST_F(ISignalIPDUTest, WithoutAnAlwaysConditionNothingPacks) {
	auto pdu = Init(ISignalIPDU::New(Config({})), *app, "P");
	EXPECT_EQ(pdu->ISignalToIPDUMapping(), nullptr);
	EXPECT_FALSE(pdu->Encode({}));
	EXPECT_FALSE(pdu->Decode(Bytes{1, 2, 3, 4}));
	EXPECT_EQ(pdu->ISignalToIPDUMapping(), nullptr);
}

TEST_F(ISignalIPDUTest, TimingIsOneInitialisedObject) {
	auto pdu = ISignalIPDU::New(Config({{rt::DataFilter::ALWAYS, "B"}}));
	// Without an application the timing cannot be initialised, and nothing is kept.
	EXPECT_THROW(pdu->Timing(), Core::ResolverObject::UninitializedException);
	Init(pdu, *app, "P");

	constexpr int Threads = 16;
	std::barrier start(Threads);
	std::vector<std::shared_ptr<Communication::IPDUTiming>> seen(Threads);
	std::vector<std::string> ids(Threads);
	std::vector<std::thread> threads;
	for (int i = 0; i < Threads; ++i)
		threads.emplace_back([&, i] {
			start.arrive_and_wait();
			seen[i] = pdu->Timing();
			ids[i] = seen[i]->ID();
		});
	for (auto& t : threads)
		t.join();
	for (int i = 0; i < Threads; ++i) {
		EXPECT_EQ(seen[i], seen[0]);
		EXPECT_EQ(ids[i], "Timing");
	}
	EXPECT_EQ(pdu->Timing(), seen[0]);
}

TEST_F(ISignalIPDUTest, ConditionFilterTypesAndMappings) {
	auto config = Config({{rt::DataFilter::MASKED_NEW_EQUALS_X, "A"},
	                      {rt::DataFilter::ONE_EVERY_N, "Nothing"},
	                      {-1, "::bad"},
	                      {9, "B"},
	                      {rt::DataFilter::NEVER, "B"}});
	auto timing = Init(Communication::IPDUTiming::New(config.timing()), *app, "T");
	auto conditions = timing->Conditions();
	ASSERT_EQ(conditions.size(), 5u);
	EXPECT_EQ(timing->Conditions(), conditions);
	const Filter expected[] = {Filter::MaskedNewEqualsX, Filter::OneEveryN, Filter::Always, Filter::Never,
	                           Filter::Never};
	for (std::size_t i = 0; i < conditions.size(); ++i)
		EXPECT_EQ(conditions[i]->FilterType(), expected[i]) << i;
	EXPECT_EQ(conditions[0]->Mapping(), mappings["A"]);
	EXPECT_EQ(conditions[1]->Mapping(), nullptr);
	EXPECT_EQ(conditions[2]->Mapping(), nullptr);
	EXPECT_EQ(conditions[3]->Mapping(), mappings["B"]);

	auto empty = Init(Communication::IPDUTiming::New({}), *app, "Empty");
	EXPECT_TRUE(empty->Conditions().empty());
}

TEST_F(ISignalIPDUTest, MappingsLeaveOutWhatDoesNotResolve) {
	auto config = Config({});
	for (auto* ref : {"A", "Missing", "B"})
		config.add_mappings()->set_ref(ref);
	auto pdu = Init(ISignalIPDU::New(config), *app, "P");
	testsupport::LogCapture log;
	EXPECT_EQ(pdu->Mappings(), (std::vector{mappings["A"], mappings["B"]}));
	EXPECT_EQ(pdu->Mappings(), (std::vector{mappings["A"], mappings["B"]}));
	EXPECT_EQ(log.Tagged("Resolver").size(), 1u);
}

TEST_F(ISignalIPDUTest, PointsTakeTheirLevelFromUpstream) {
	auto pdu = Init(ISignalIPDU::New(Config({})), *app, "P");
	auto first = pdu->NewPoint(Direction::Receive, {}, Core::BytesView::Copy("\x01", 1));
	EXPECT_EQ(first->Level().primary, Runtime::PointLevel::Primary::SignalPDU);
	EXPECT_EQ(first->Level().secondary, 0);
	EXPECT_EQ(first->Traceable(), pdu);
	EXPECT_EQ(first->GetTypeInfo(), typeid(Communication::ISignalIPDUPoint));
	auto second = pdu->NewPoint(Direction::Receive, {first.Point()}, {});
	auto third = pdu->NewPoint(Direction::Receive, {second.Point()}, {});
	ASSERT_EQ(third->Level().secondary, 2);
	auto other = pdu->NewPoint(Direction::Receive, {}, {});
	auto joined = pdu->NewPoint(Direction::Receive, {other.Point(), third.Point()}, {});
	EXPECT_EQ(joined->Level().secondary, 3);
	// A payload of another length stays as it is.
	auto value = first->GetAttribute(Runtime::FieldNames::Payload);
	auto* payload = value.GetBytes();
	ASSERT_TRUE(payload);
	EXPECT_EQ(payload->size(), 1u);
}

} // namespace
