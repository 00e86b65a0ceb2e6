#include "DissectorTestSupport.h"

#include "Dissector/ConstDissecting.h"
#include "Dissector/Engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using Dissector::Dissecting;
using Dissector::Tag;
using namespace dissectortest;

namespace {

std::shared_ptr<Dissecting> Bytes(std::vector<uint8_t> bytes) {
	return Dissecting::New(nullptr, Core::BytesView::Owning(std::move(bytes)));
}

struct RangeCase {
	std::vector<uint8_t> bytes;
	uint64_t start, end;
	bool bigEndian;
	std::optional<uint64_t> expected; // empty: no value
};

TEST(DissectorRun, RangeReads) {
	const uint64_t max = std::numeric_limits<uint64_t>::max();
	const std::vector<uint8_t> five{0x01, 0x02, 0x03, 0x04, 0x0F};
	const std::vector<RangeCase> cases{
	    {{0x12, 0x34}, 4, 12, true, 0x23},
	    {{0x12, 0x34}, 12, 4, true, 0x23},
	    {{0x12, 0x34}, 4, 12, false, 0x41},
	    {{0x12, 0x34}, 12, 4, false, 0x41},
	    {five, 0, 36, false, 0xF04030201},
	    {five, 0, 36, true, 0x010203040},
	    {{0x12, 0x34}, 0, 17, true, std::nullopt},
	    {{0x12, 0x34}, 0, 17, false, std::nullopt},
	    {{0x12, 0x34}, 0, max, true, std::nullopt},
	    {{0x12, 0x34}, max, max - 1, false, std::nullopt},
	    {{0xAB}, 8, 8, true, 0},
	    {{0x80, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0, 64, true, 0x8000000000000000},
	    {{0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0x7F}, 7, 71, true, 0xC00000000000003F},
	    {{0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0x7F}, 7, 71, false, 0xFE00000000000101},
	};
	for (const auto& c : cases) {
		auto run = Bytes(c.bytes);
		auto value = run->GetRangeValue(c.start, c.end, c.bigEndian);
		SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << (c.bigEndian ? " BE" : " LE"));
		ASSERT_EQ(value.has_value(), c.expected.has_value());
		if (value) {
			EXPECT_EQ(value->index(), 6u); // unsigned 64-bit
			EXPECT_EQ(std::get<uint64_t>(*value), *c.expected);
		}
	}
}

TEST(DissectorRun, WideReadsAreBigEndianByteAlignedBignums) {
	std::vector<uint8_t> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
	auto value = Bytes(nine)->GetRangeValue(0, 72, true);
	ASSERT_TRUE(value);
	ASSERT_EQ(value->index(), 10u);
	EXPECT_EQ(std::get<Core::Bignum>(*value).ToBigEndianBytes(), nine);

	auto ten = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
	EXPECT_FALSE(ten->GetRangeValue(0, 72, false));
	EXPECT_FALSE(ten->GetRangeValue(4, 76, true));
	EXPECT_FALSE(ten->GetRangeValue(0, 76, true));
	EXPECT_TRUE(ten->GetRangeValue(8, 80, true));
}

TEST(DissectorRun, PositionAndSpaceLeft) {
	auto one = Bytes({0xAB});
	EXPECT_EQ(one->CurrentBit().index(), 3u); // starts as signed 32-bit 0
	EXPECT_FALSE(one->CheckSpaceLeft(Core::Numeric(int32_t{8})));
	EXPECT_TRUE(one->CheckSpaceLeft(Core::Numeric(int32_t{7})));
	one->SetCurrentBit(Core::Numeric(int32_t{5}));
	EXPECT_EQ(one->CurrentBit().index(), 6u);
	EXPECT_EQ(std::get<uint64_t>(one->CurrentBit()), 5u);
	one->AdvanceCurrentBit(Core::Numeric(int32_t{3}));
	EXPECT_FALSE(one->CheckSpaceLeft(Core::Numeric(int32_t{0})));
	// Past the end: no space, whatever is asked (the difference would wrap).
	one->AdvanceCurrentBit(Core::Numeric(uint64_t{100}));
	EXPECT_FALSE(one->CheckSpaceLeft(Core::Numeric(int32_t{0})));
	EXPECT_THROW(one->AdvanceCurrentBit(Core::Numeric(int32_t{-1})), Core::Numeric::NarrowingCastException);
	EXPECT_THROW(one->SetCurrentBit(Core::Numeric(0.5)), Core::Numeric::NarrowingCastException);
	EXPECT_EQ(std::get<uint64_t>(one->CurrentBit()), 108u);
	EXPECT_TRUE(one->GetFrames().empty());
}

TEST(DissectorRun, LookupsAnswerFromTheNewestInstance) {
	auto outer = MakeFixed("outer", {{"x.len", Core::Numeric(int32_t{1})}, {"x.only", Core::Numeric(int32_t{9})}});
	auto inner = MakeFixed("inner", {{"x.len", Core::Numeric(int32_t{2})}});
	auto run = RunWith({outer, inner});
	EXPECT_EQ(run->GetFieldValue(*Tag::New("x.len")), Core::Numeric(int32_t{2}));
	EXPECT_EQ(run->GetFieldValue(*Tag::New("x.only")), Core::Numeric(int32_t{9}));
	// The protocol's own tag answers from the instance itself, even when it has no value.
	EXPECT_FALSE(run->GetFieldValue(*Tag::New("inner")));
	EXPECT_FALSE(run->GetFieldValue(*Tag::New("missing")));
	EXPECT_EQ(run->GetFieldInstance(*Tag::New("outer"))->FieldRef(), outer.get());

	// Lookups keep working after the instances have been handed to a message.
	auto message = Dissector::Message::New(run);
	EXPECT_EQ(message->GetFieldValue(*Tag::New("x.len")), Core::Numeric(int32_t{2}));
	EXPECT_EQ(message->RootField()->Children().size(), 2u);
	EXPECT_EQ(message->RootField()->Children()[0]->FieldRef(), outer.get());
	auto second = Dissector::Message::New(run);
	EXPECT_FALSE(second->GetFieldValue(*Tag::New("x.len")));
	EXPECT_TRUE(second->GetFieldInstance(*Tag::New("outer")));
	EXPECT_EQ(message->RootField()->AsString(Dissector::FieldInstance::DEFAULT), "");
	EXPECT_EQ(message->RootField()->SourceMessage(), message);
}

TEST(DissectorRun, StatesAreReplacedAndDroppedWithTheInstances) {
	auto run = Bytes({});
	int key = 0;
	EXPECT_EQ(run->GetMessageState(&key), nullptr);
	auto first = std::make_unique<Dissector::State>();
	std::weak_ptr<Core::Object> firstAlive;
	run->SetMessageState(&key, std::move(first));
	auto* stored = run->GetMessageState(&key);
	run->SetMessageState(&key, std::make_unique<Dissector::State>());
	EXPECT_NE(run->GetMessageState(&key), nullptr);
	(void)stored;
	Release(run);
	EXPECT_EQ(run->GetMessageState(&key), nullptr);
}

TEST(DissectorRun, ViewReadsTheRunAndChangesNothing) {
	auto outer = MakeFixed("outer", {{"x.len", Core::Numeric(int32_t{1})}});
	auto run = RunWith({outer}, {0x12, 0x34});
	Dissector::ConstDissecting view(Core::Numeric(uint64_t{16}), *run);
	EXPECT_EQ(view.CurrentBit(), Core::Numeric(uint64_t{16}));
	view.AdvanceCurrentBit(Core::Numeric(int32_t{8}));
	EXPECT_EQ(run->CurrentBit(), Core::Numeric(int32_t{0}));
	view.SetCurrentBit(Core::Numeric(int32_t{8}));
	EXPECT_FALSE(view.CheckSpaceLeft(Core::Numeric(int32_t{8})));
	view.SetCurrentBit(Core::Numeric(int32_t{7}));
	EXPECT_TRUE(view.CheckSpaceLeft(Core::Numeric(int32_t{8})));
	view.SetCurrentBit(Core::Numeric(int32_t{-1})); // accepted by a view
	EXPECT_EQ(view.GetFieldValue(*Tag::New("x.len")), run->GetFieldValue(*Tag::New("x.len")));
	EXPECT_EQ(view.GetRangeValue(4, 12, true), Core::Numeric(uint64_t{0x23}));
	EXPECT_EQ(view.GetHijackingProtocol(*Tag::New("outer.payload")), nullptr);
	view.AddProtocolInstance(nullptr);
	int key;
	view.SetMessageState(&key, std::make_unique<Dissector::State>());
	EXPECT_EQ(run->GetMessageState(&key), nullptr);
	EXPECT_TRUE(view.TakeProtocolInstances().empty());
	EXPECT_TRUE(run->GetFieldInstance(*Tag::New("outer")));
	Release(run);
}

} // namespace
