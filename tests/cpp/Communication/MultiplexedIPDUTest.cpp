// Container and multiplexed I-PDUs with their points, and I-PDU groups.

#include "Communication/ContainerIPDU.h"
#include "Communication/ISignalIPDU.h"

#include "Runtime/FieldNames.h"
#include "Runtime/ModelSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;
using Direction = Runtime::Point::Direction;
using ModelSupport::Init;

std::vector<uint8_t> BytesOf(const Runtime::Value& value) {
	auto* bytes = value.GetBytes();
	return bytes ? std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->size()) : std::vector<uint8_t>{};
}

class MultiplexedIPDUTest : public ::testing::Test {
protected:
	std::shared_ptr<Communication::MultiplexedIPDU> Multiplexed(rt::ByteOrders order, uint64_t start, uint32_t length) {
		cm::MultiplexedIPDU config;
		config.set_selectorfieldbyteorder(order);
		config.set_selectorfieldstartposition(start);
		config.set_selectorfieldbitlength(length);
		config.mutable_staticpart()->mutable_isignalipdu()->set_ref("Static");
		for (auto* ref : {"Dynamic0", "Dynamic1"}) {
			auto* part = config.add_dynamicparts();
			part->mutable_isignalipdu()->set_ref(ref);
			part->set_selectorfieldcode(part == config.mutable_dynamicparts(0) ? 0 : 1);
		}
		return Init(Communication::MultiplexedIPDU::New(config), *app, "Mux");
	}

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
};

TEST_F(MultiplexedIPDUTest, ContainerPointKeepsItsPayload) {
	auto container = Init(Communication::ContainerIPDU::New({}), *app, "C");
	auto point = container->NewPoint(Direction::Receive, {}, Core::BytesView::Copy("\xDE\xAD\xBE", 3));
	EXPECT_EQ(BytesOf(point->GetAttribute(Runtime::FieldNames::Payload)), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE}));
	EXPECT_EQ(point->Level().primary, Runtime::PointLevel::Primary::InteractionPDU);
	EXPECT_EQ(point->Level().secondary, 0);
	EXPECT_EQ(point->Traceable(), container);
	EXPECT_EQ(point->GetTypeInfo(), typeid(Communication::ContainerIPDUPoint));
	auto inner = container->NewPoint(Direction::Receive, {point.Point()}, {});
	EXPECT_EQ(inner->Level().secondary, 1);
	EXPECT_TRUE(BytesOf(inner->GetAttribute(Runtime::FieldNames::Payload)).empty());
}

TEST_F(MultiplexedIPDUTest, PointsCarryTheSelector) {
	auto mux = Multiplexed(rt::MSB_FIRST, 3, 8);
	auto point = mux->NewPoint(Direction::Receive, {}, Core::BytesView::Copy("\xA5\x3C\x00", 3));
	EXPECT_EQ(point->SelectorFieldValue(), 0x53);
	const Core::Tag selector{"SelectorField"};
	auto value = point->GetAttribute(selector);
	ASSERT_TRUE(value.GetNumeric());
	EXPECT_EQ(*value.GetNumeric(), Core::Numeric(uint16_t{0x53}));
	EXPECT_EQ(BytesOf(point->GetAttribute(Runtime::FieldNames::Payload)).size(), 3u);
	auto records = point->GetAvailableAttributes();
	EXPECT_TRUE(records.count(selector) && records.count(Runtime::FieldNames::Payload));

	// A value no dynamic part has is kept.
	EXPECT_EQ(Multiplexed(rt::BYTE_ORDER_NONE, 0, 16)
	              ->NewPoint(Direction::Receive, {}, Core::BytesView::Copy("\x12\x34", 2))
	              ->SelectorFieldValue(),
	          0x3412);
	// Exactly enough bytes, then one fewer.
	EXPECT_NO_THROW(Multiplexed(rt::MSB_LAST, 4, 12)->NewPoint(Direction::Receive, {}, Core::BytesView::Copy("ab", 2)));
	for (auto [start, length] : {std::pair{uint64_t{3}, 8u}, std::pair{~uint64_t{0}, 8u}}) {
		try {
			Multiplexed(rt::MSB_FIRST, start, length)->NewPoint(Direction::Receive, {}, Core::BytesView::Copy("\xA5", 1));
			ADD_FAILURE() << "no exception for " << start;
		} catch (const std::runtime_error& e) {
			EXPECT_STREQ(e.what(), "Not enough data to decode selector field for Mux");
		}
	}
}

TEST_F(MultiplexedIPDUTest, PartsAndGroupsResolveOnEachCall) {
	auto mux = Multiplexed(rt::MSB_FIRST, 7, 8);
	EXPECT_THROW(mux->StaticPDU(), Core::Resolver::ObjectNotFoundException);
	auto staticPDU = Init(Communication::ISignalIPDU::New({}), *app, "Static");
	auto dynamic0 = Init(Communication::ISignalIPDU::New({}), *app, "Dynamic0");
	EXPECT_EQ(mux->StaticPDU(), staticPDU);
	EXPECT_THROW(mux->DynamicPDUs(), Core::Resolver::ObjectNotFoundException);
	auto dynamic1 = Init(Communication::ISignalIPDU::New({}), *app, "Dynamic1");
	EXPECT_EQ(mux->DynamicPDUs(), (std::vector{dynamic0, dynamic1}));
	EXPECT_EQ(Init(Communication::MultiplexedIPDU::New({}), *app, "Empty")->StaticPDU(), nullptr);

	cm::ISignalIPDUGroup config;
	for (auto* ref : {"Static", "Later", "Dynamic1"})
		config.add_isignalipdus()->set_ref(ref);
	config.set_mode("Mode");
	auto group = Init(Communication::ISignalIPDUGroup::New(config), *app, "G");
	testsupport::LogCapture log;
	EXPECT_EQ(group->ISignalIPDUs(), (std::vector{staticPDU, dynamic1}));
	EXPECT_EQ(log.Tagged("Resolver").size(), 1u);
	auto later = Init(Communication::ISignalIPDU::New({}), *app, "Later");
	EXPECT_EQ(group->ISignalIPDUs(), (std::vector{staticPDU, later, dynamic1}));
	EXPECT_EQ(group->CopyConfiguration().SerializeAsString(), config.SerializeAsString());
}

} // namespace
