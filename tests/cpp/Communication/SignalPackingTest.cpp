// Signal packing: the byte layout of elements, the data-type walk of Encode and Decode, its
// failures on hostile input, and the selector field of multiplexed I-PDUs.

#include "Communication/SignalPacking.h"

#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/ModelSupport.h"
#include "support/LogCapture.h"
#include "support/TestDataType.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace rt = morvadelle::tarqo::rpc::Runtime;
using Communication::SignalPacking::Decode;
using Communication::SignalPacking::Encode;
using Communication::SignalPacking::Layout;
using Communication::SignalPacking::PhysicalValues;
using Endian = Core::Codec::Endian;
using Bytes = std::vector<uint8_t>;
using Line = testsupport::LogCapture::Line;
using TestSupport::TestDataType;
using Types = std::vector<std::shared_ptr<Runtime::ImplementableDataType>>;

class SignalPackingTest : public ::testing::Test {
protected:
	// A leaf of the given base-type bit length and compu method (identity when none).
	std::shared_ptr<TestDataType> Leaf(uint64_t bits, std::shared_ptr<Runtime::CompuMethod> compu = nullptr) {
		auto name = "Base" + std::to_string(counter++);
		rt::BaseType base;
		base.set_bitlength(bits);
		kept.push_back(ModelSupport::Init(Runtime::BaseType::New(base), *app, name));
		rt::ImplementationDataType config;
		config.mutable_properties()->mutable_basetyperef()->set_ref(name);
		auto implementation =
		    ModelSupport::Init(Runtime::ImplementationDataType::New(config), *app, "Impl" + std::to_string(counter++));
		return TestDataType::Leaf(implementation, compu ? compu : identity);
	}
	Layout Of(std::shared_ptr<Runtime::ImplementableDataType> type, uint64_t length, Endian order = Endian::Big,
	          uint64_t start = 0) {
		return Layout{std::move(type), start, order, length, 0x1FF};
	}
	static PhysicalValues Values(std::initializer_list<int64_t> numbers) {
		PhysicalValues out;
		for (auto n : numbers)
			out.emplace_back(Core::Numeric(n));
		return out;
	}
	static std::vector<uint64_t> Raw(const PhysicalValues& values) {
		std::vector<uint64_t> out;
		for (const auto& v : values)
			out.push_back(std::get<Core::Numeric>(v).To<uint64_t>());
		return out;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Runtime::CompuMethod> identity = Runtime::CompuMethod::New({});
	int counter = 0;
	std::vector<std::shared_ptr<Core::ResolverObject>> kept;
	testsupport::LogCapture log;
};

TEST(PackSignalTest, BitLayoutOfBothByteOrders) {
	struct Case {
		uint32_t length;
		uint8_t order;
		uint64_t start;
		uint64_t value;
		Bytes expected;
	};
	const Case cases[] = {
	    {16, 1, 0, 0x1234, {0x12, 0x34, 0x00}},        // byte aligned, most significant first
	    {16, 0, 0, 0x1234, {0x34, 0x12, 0x00}},        // least significant first
	    {16, 1, 8, 0x1234, {0x00, 0x12, 0x34}},        //
	    {4, 1, 4, 0xA, {0x0A, 0x00, 0x00}},            // bit 4 is bit 3 of byte 0
	    {4, 0, 4, 0xA, {0xA0, 0x00, 0x00}},            // bit 4 is bit 4 of byte 0
	    {12, 1, 4, 0xABC, {0x0A, 0xBC, 0x00}},         // runs on into byte 1
	    {12, 0, 4, 0xABC, {0xC0, 0xAB, 0x00}},         //
	    {1, 0, 23, 1, {0x00, 0x00, 0x80}},             // the last bit
	    {24, 1, 0, 0xFFFFFFFF123456, {0x12, 0x34, 0x56}}, // bits above the length are not written
	};
	for (const auto& c : cases) {
		Bytes buffer(3);
		EXPECT_TRUE(AUTOSAR::Classic::PackSignal(c.length, c.order, c.start, buffer, c.value));
		EXPECT_EQ(buffer, c.expected) << c.length << "@" << c.start << " order " << int(c.order);
		EXPECT_EQ(AUTOSAR::Classic::UnpackSignal(c.length, c.order, c.start, buffer),
		          c.value & (c.length == 64 ? ~0ull : (1ull << c.length) - 1));
	}
	// Other bits stay as they were.
	Bytes buffer{0xFF, 0xFF};
	ASSERT_TRUE(AUTOSAR::Classic::PackSignal(4, 1, 2, buffer, 0));
	EXPECT_EQ(buffer, (Bytes{0xC3, 0xFF}));
	// Fields outside the buffer are refused whole, also near 2^64.
	EXPECT_FALSE(AUTOSAR::Classic::PackSignal(9, 0, 16, buffer, 0));
	EXPECT_FALSE(AUTOSAR::Classic::PackSignal(8, 0, ~0ull - 3, buffer, 0));
	EXPECT_FALSE(AUTOSAR::Classic::PackSignal(65, 0, 0, buffer, 0));
	EXPECT_FALSE(AUTOSAR::Classic::UnpackSignal(8, 1, ~0ull, buffer));
	EXPECT_EQ(buffer, (Bytes{0xC3, 0xFF}));
}

TEST_F(SignalPackingTest, OneElementInBothByteOrders) {
	auto word = Leaf(16);
	EXPECT_EQ(Encode(Of(word, 4, Endian::Big), Values({0x1234})), (Bytes{0x12, 0x34, 0xFF, 0xFF}));
	EXPECT_EQ(Encode(Of(word, 4, Endian::Little), Values({0x1234})), (Bytes{0x34, 0x12, 0xFF, 0xFF}));
	EXPECT_EQ(Encode(Of(word, 4, Endian::Big, 1), Values({0x1234})), (Bytes{0xFF, 0x12, 0x34, 0xFF}));

	auto five = Leaf(40);
	EXPECT_EQ(Encode(Of(five, 5, Endian::Big), Values({0x0102030405})), (Bytes{1, 2, 3, 4, 5}));
	EXPECT_EQ(Encode(Of(five, 5, Endian::Little), Values({0x0102030405})), (Bytes{5, 4, 3, 2, 1}));

	// A 12-bit base type takes two whole bytes.
	auto twelve = TestDataType::Of(Types{Leaf(12), Leaf(8)});
	EXPECT_EQ(Encode(Of(twelve, 4, Endian::Big), Values({0xABC, 0x7})), (Bytes{0x0A, 0xBC, 0x07, 0xFF}));
	EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SignalPackingTest, RecordsInAnArrayComeDepthFirst) {
	auto record = TestDataType::Of(Types{Leaf(8), Leaf(8)}, 3, 3);
	auto layout = Of(record, 6);
	EXPECT_EQ(Encode(layout, Values({1, 2, 3, 4, 5, 6})), (Bytes{1, 2, 3, 4, 5, 6}));
	auto decoded = Decode(layout, Bytes{1, 2, 3, 4, 5, 6});
	ASSERT_TRUE(decoded);
	EXPECT_EQ(Raw(*decoded), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SignalPackingTest, EncodeThenDecodeGivesTheValuesBack) {
	auto type = TestDataType::Of(Types{Leaf(16), Leaf(8), Leaf(64), TestDataType::Of(Types{Leaf(24)}, 2, 2)});
	for (auto order : {Endian::Big, Endian::Little}) {
		auto layout = Of(type, 20, order, 1);
		auto values = Values({0xBEEF, 0x42, 0x0123456789ABCDEF, 0xABCDEF, 0x010203});
		auto payload = Encode(layout, values);
		ASSERT_TRUE(payload);
		auto back = Decode(layout, *payload);
		ASSERT_TRUE(back);
		EXPECT_EQ(Raw(*back), Raw(values));
	}
	// The largest raw value and a floating value that is a whole number.
	auto layout = Of(Leaf(64), 8);
	auto payload = Encode(layout, PhysicalValues{Core::Numeric(uint64_t{~0ull})});
	EXPECT_EQ(payload, Bytes(8, 0xFF));
	EXPECT_EQ(Encode(Of(Leaf(8), 1), PhysicalValues{Core::Numeric(7.0)}), Bytes{7});
}

TEST_F(SignalPackingTest, ValueCountAndConversionErrors) {
	auto layout = Of(Leaf(16), 4);
	EXPECT_EQ(Encode(layout, Values({1, 2})), (Bytes{0x00, 0x01, 0xFF, 0xFF}));
	EXPECT_EQ(log.Lines(), (std::vector<Line>{{Core::Logger::Level::Warning, "ISignalIPDUImpl::Encode()",
	                                             "1 unprocessed values remain!"}}));
	log.Clear();

	EXPECT_EQ(Encode(layout, Values({-1})), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
	ASSERT_EQ(log.Lines().size(), 1u);
	EXPECT_EQ(log.Lines()[0].tag, "ISignalIPDUImpl::Encode");
	EXPECT_EQ(log.Lines()[0].message.rfind("Error converting value (-1) : ", 0), 0u) << log.Lines()[0].message;
	log.Clear();
	EXPECT_EQ(Encode(layout, PhysicalValues{Core::Numeric(2.5)}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(log.Lines().at(0).message.rfind("Error converting value (2.5) : ", 0), 0u);
	log.Clear();

	// Too few values: the walk fails.
	EXPECT_FALSE(Encode(Of(TestDataType::Of(Types{Leaf(8), Leaf(8)}), 2), Values({1})));

	EXPECT_FALSE(Decode(layout, Bytes{1, 2, 3}));
	EXPECT_EQ(log.Lines().back(), (Line{Core::Logger::Level::Warning, "ISignalIPDUImpl::Decode",
	                                    "Expected raw value length of 4 octets, got 3"}));
	// Longer payloads are decoded in place after the warning.
	auto longer = Decode(layout, Bytes{0x12, 0x34, 0, 0, 0});
	ASSERT_TRUE(longer);
	EXPECT_EQ(Raw(*longer), std::vector<uint64_t>{0x1234});
}

TEST_F(SignalPackingTest, HostilePayloadsFailWithALogLine) {
	// A compu method that converts only 0 .. 10.
	rt::CompuMethod limited;
	auto* scale = limited.add_internaltophysical();
	for (auto* limit : {scale->mutable_limits()->mutable_lowerlimit(), scale->mutable_limits()->mutable_upperlimit()})
		limit->set_type(rt::CompuScale_Bound_Types_Closed);
	scale->mutable_limits()->mutable_lowerlimit()->set_value("0");
	scale->mutable_limits()->mutable_upperlimit()->set_value("10");
	scale->mutable_rational()->add_numerator(0);
	scale->mutable_rational()->add_numerator(1);
	scale->mutable_rational()->set_denominator(1);
	auto pair = TestDataType::Of(Types{Leaf(8, ModelSupport::Init(Runtime::CompuMethod::New(limited), *app, "Limited")), Leaf(8)});
	EXPECT_TRUE(Decode(Of(pair, 2), Bytes{5, 200}));
	log.Clear();
	// The failing element does not let the next value slide onto it.
	EXPECT_FALSE(Decode(Of(pair, 2), Bytes{200, 5}));
	ASSERT_FALSE(log.Lines().empty());
	EXPECT_EQ(log.Lines()[0].tag, "ISignalIPDUImpl::Decode()");
	EXPECT_EQ(log.Lines()[0].message.rfind("Error converting value : ", 0), 0u);

	struct Case {
		const char* name;
		std::shared_ptr<Runtime::ImplementableDataType> type;
		uint64_t start;
	};
	auto hugeArray = TestDataType::Of(Types{Leaf(8)}, 0, uint64_t{1} << 32);
	auto emptyRecords = TestDataType::Of(Types{TestDataType::Of(Types{Leaf(8)}, 0, 0)}, 0, uint64_t{1} << 40);
	const Case cases[] = {
	    {"past the payload", Leaf(32), 2},
	    {"start far beyond", Leaf(8), ~0ull - 2},
	    {"size 0", Leaf(0), 0},
	    {"size 9", Leaf(72), 0},
	    {"2^32 elements", hugeArray, 0},
	};
	for (const auto& c : cases) {
		log.Clear();
		auto begin = std::chrono::steady_clock::now();
		EXPECT_FALSE(Decode(Of(c.type, 4, Endian::Big, c.start), Bytes{1, 2, 3, 4})) << c.name;
		EXPECT_FALSE(Encode(Of(c.type, 4, Endian::Big, c.start), PhysicalValues(5, Core::Numeric(1)))) << c.name;
		EXPECT_FALSE(log.Lines().empty()) << c.name;
		EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << c.name;
	}
	// Repetitions that take no bytes end at once.
	EXPECT_EQ(Decode(Of(emptyRecords, 4), Bytes{1, 2, 3, 4}), PhysicalValues{});
}

TEST(SelectorFieldTest, WorkedExamples) {
	using Communication::SignalPacking::SelectorField;
	struct Case {
		Endian order;
		uint64_t start;
		uint64_t length;
		Bytes payload;
		std::optional<uint16_t> expected;
	};
	const Case cases[] = {
	    {Endian::Big, 7, 16, {0x12, 0x34}, 0x1234},
	    {Endian::Little, 0, 16, {0x12, 0x34}, 0x3412},
	    {Endian::Big, 3, 4, {0xA5}, 0x5},
	    {Endian::Little, 4, 4, {0xA5}, 0xA},
	    {Endian::Big, 3, 8, {0xA5, 0x3C}, 0x53},
	    {Endian::Little, 4, 8, {0xA5, 0x3C}, 0xCA},
	    {Endian::Big, 7, 20, {0x12, 0x34, 0x56}, 0x2345},
	    {Endian::Little, 0, 20, {0x12, 0x34, 0x56}, 0x3412},
	    {Endian::Big, 3, 8, {0xA5}, std::nullopt},
	    {Endian::Big, ~0ull, 8, {0xA5}, std::nullopt},
	    {Endian::Little, ~0ull - 3, 8, {0xA5}, std::nullopt},
	    {Endian::Big, 7, ~0ull, {0xA5}, std::nullopt},
	    {Endian::Little, 0, ~0ull, {0xA5}, std::nullopt},
	};
	for (const auto& c : cases)
		EXPECT_EQ(SelectorField(c.order, c.start, c.length, c.payload), c.expected)
		    << int(c.order) << " " << c.start << " " << c.length;
}

} // namespace
