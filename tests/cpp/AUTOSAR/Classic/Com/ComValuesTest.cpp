// Signal values, bit packing in all layouts and the numerical filters of COM.

#include "AUTOSAR/Classic/Com/SignalValue.h"
#include "AUTOSAR/Classic/PackSignal.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/Com.pb.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace AUTOSAR::Classic::ComValues;
using AUTOSAR::Classic::PackSignal;
using AUTOSAR::Classic::UnpackSignalRaw;
using Filter = morvadelle::tarqo::rpc::AUTOSAR::ComFilterType;

Layout L(int type, bool bigEndian, uint64_t position, uint64_t size, uint64_t length = 0) {
	return Layout{type, bigEndian, position, size, length};
}

TEST(ComPacking, LayoutsWriteExactlyTheirBits) {
	struct Case {
		const char* name;
		Layout layout;
		std::vector<uint8_t> before;
		SignalValue value;
		std::vector<uint8_t> after;
	};
	const std::vector<Case> cases = {
	    {"LE 12 at 4", L(UINT16, false, 4, 12), {0xFF, 0xFF}, uint16_t(0xABC), {0xCF, 0xAB}},
	    {"BE 16 at 7", L(UINT16, true, 7, 16), {0x00, 0x00}, uint16_t(0x1234), {0x12, 0x34}},
	    {"BE 12 at 7", L(UINT16, true, 7, 12), {0xFF, 0xFF}, uint16_t(0xABC), {0xAB, 0xCF}},
	    {"BE 12 at 3", L(UINT16, true, 3, 12), {0x00, 0x00}, uint16_t(0xABC), {0x0A, 0xBC}},
	    {"LE 1 at 9", L(UINT8, false, 9, 1), {0x00, 0x00}, uint8_t(1), {0x00, 0x02}},
	    {"BE 1 at 9", L(UINT8, true, 9, 1), {0x00, 0x00}, uint8_t(1), {0x00, 0x02}},
	    {"BE 8 at 0 spans two bytes", L(UINT8, true, 0, 8), {0x00, 0x00}, uint8_t(0xFF), {0x01, 0xFE}},
	    {"BE 8 at 7 in the last byte", L(UINT8, true, 15, 8), {0x11, 0x00}, uint8_t(0x5A), {0x11, 0x5A}},
	    {"FLOAT32 ignores the bit size", L(FLOAT32, false, 0, 8), {0, 0, 0, 0}, 1.0f, {0x00, 0x00, 0x80, 0x3F}},
	    {"SINT8 -1 LE 4 at 2", L(SINT8, false, 2, 4), {0x00}, int8_t(-1), {0x3C}},
	};
	for (const auto& c : cases) {
		auto bytes = c.before;
		SignalToPdu(c.layout, c.value, bytes.data(), static_cast<uint16_t>(bytes.size()));
		EXPECT_EQ(bytes, c.after) << c.name;
		SignalValue back;
		ASSERT_TRUE(UnpackSignal(c.layout, bytes.data(), static_cast<uint16_t>(bytes.size()), back)) << c.name;
		EXPECT_TRUE(Equal(back, c.value)) << c.name;
	}
}

TEST(ComPacking, ShortPduWriteFailsAndReadKeepsTheValue) {
	const auto layout = L(UINT8, true, 0, 8); // one bit in byte 0, seven in byte 1
	uint8_t byte = 0x55;
	try {
		SignalToPdu(layout, uint8_t(1), &byte, 1);
		FAIL() << "no error";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Write past Pdu end");
	}
	EXPECT_EQ(byte, 0x55);
	SignalValue value = uint8_t(7);
	EXPECT_FALSE(UnpackSignal(layout, &byte, 1, value));
	EXPECT_EQ(std::get<uint8_t>(value), 7);
	EXPECT_FALSE(UnpackSignal(layout, nullptr, 0, value));
	// Positions and lengths far beyond any PDU never wrap into a small byte count.
	uint8_t pdu[8] = {};
	EXPECT_FALSE(UnpackSignal(L(UINT8_N, false, 8, 0, ~uint64_t(0)), pdu, 8, value));
	EXPECT_FALSE(UnpackSignal(L(UINT8, false, ~uint64_t(0) - 3, 8), pdu, 8, value));
	EXPECT_THROW(SignalToPdu(L(UINT8, true, ~uint64_t(0) - 3, 8), uint8_t(1), pdu, 8), std::runtime_error);
}

TEST(ComPacking, SignExtension) {
	uint8_t bytes[2] = {0x00, 0x08}; // raw 0x800 in 12 bits at 0
	SignalValue value;
	ASSERT_TRUE(UnpackSignal(L(SINT16, false, 0, 12), bytes, 2, value));
	EXPECT_EQ(std::get<int16_t>(value), -2048);
	ASSERT_TRUE(UnpackSignal(L(UINT16, false, 0, 12), bytes, 2, value));
	EXPECT_EQ(std::get<uint16_t>(value), 2048);
}

TEST(ComPacking, WideFieldsRoundTripAndKeepNeighbours) {
	std::mt19937_64 random(7);
	for (int width : {1, 12, 33, 36, 40, 56, 57, 63, 64}) {
		for (int bigEndian : {0, 1}) {
			for (int position = 0; position < 16; ++position) {
				std::vector<uint8_t> bytes(12);
				for (auto& b : bytes)
					b = static_cast<uint8_t>(random());
				const auto original = bytes;
				const uint64_t mask = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
				const uint64_t raw = random() & mask;
				PackSignal(width, bigEndian, position, bytes.data(), raw);
				// Bit by bit: field bit i at bit number position + i, or for big endian at the
				// sequential index position + width - 1 - i (bit 7 - k % 8 of byte k / 8).
				auto expected = original;
				for (int i = 0; i < width; ++i) {
					const int k = bigEndian ? position + width - 1 - i : position + i;
					const int bit = bigEndian ? 7 - k % 8 : k % 8;
					expected[k / 8] = static_cast<uint8_t>((expected[k / 8] & ~(1 << bit)) | ((raw >> i) & 1) << bit);
				}
				EXPECT_EQ(bytes, expected) << width << " " << bigEndian << " " << position;
				EXPECT_EQ(UnpackSignalRaw(width, bigEndian, position, bytes.data()), raw);
				// Every bit outside the field is unchanged: write the old field back.
				PackSignal(width, bigEndian, position, bytes.data(),
				           UnpackSignalRaw(width, bigEndian, position, original.data()));
				EXPECT_EQ(bytes, original) << width << " " << bigEndian << " " << position;
			}
		}
	}
}

TEST(ComValues, FromString) {
	const auto boolean = L(BOOLEAN, false, 0, 1);
	for (const char* text : {"ON", "ENABLE", "1"})
		EXPECT_TRUE(std::get<bool>(ValueFromString(boolean, text))) << text;
	for (const char* text : {"on", "TRUE", "2", "", "true", "0"})
		EXPECT_FALSE(std::get<bool>(ValueFromString(boolean, text))) << text;
	EXPECT_EQ(std::get<uint16_t>(ValueFromString(L(UINT16, false, 0, 16), "70000")), 4464);
	EXPECT_EQ(std::get<uint8_t>(ValueFromString(L(UINT8, false, 0, 8), "256")), 0);
	EXPECT_EQ(std::get<int8_t>(ValueFromString(L(SINT8, false, 0, 8), "-1")), -1);
	EXPECT_EQ(std::get<uint32_t>(ValueFromString(L(UINT32, false, 0, 32), "-1")), 0xFFFFFFFFu);
	EXPECT_EQ(std::get<int64_t>(ValueFromString(L(SINT64, false, 0, 64), " 99999999999999999999x")),
	          std::numeric_limits<int64_t>::max());
	EXPECT_EQ(std::get<int32_t>(ValueFromString(L(SINT32, false, 0, 32), "abc")), 0);

	const auto array = L(UINT8_N, false, 0, 0, 2);
	EXPECT_EQ(std::get<Bytes>(ValueFromString(array, "10 20")), (Bytes{0x0A, 0x14}));
	EXPECT_EQ(std::get<Bytes>(ValueFromString(array, "999")), (Bytes{231}));
	for (const char* text : {"10  20", "1000", "", " 1", "1 "}) {
		try {
			ValueFromString(array, text);
			ADD_FAILURE() << "accepted '" << text << "'";
		} catch (const std::runtime_error& e) {
			EXPECT_STREQ(e.what(), "Invalid value in uint8 array");
		}
	}
	EXPECT_THROW(ValueFromString(L(13, false, 0, 8), "1"), std::runtime_error);
}

TEST(ComValues, FloatsParseWithoutTheLocale) {
	const char* previous = std::setlocale(LC_NUMERIC, nullptr);
	std::string saved = previous ? previous : "C";
	bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
	EXPECT_EQ(std::get<double>(ValueFromString(L(FLOAT64, false, 0, 64), "1.5")), 1.5);
	EXPECT_EQ(std::get<float>(ValueFromString(L(FLOAT32, false, 0, 32), " -0x1p3")), -8.0f);
	std::setlocale(LC_NUMERIC, saved.c_str());
	if (!comma)
		GTEST_SKIP() << "no decimal-comma locale installed; parsed in the C locale only";
}

TEST(ComValues, EqualityAndBytes) {
	const double nan = std::nan("");
	EXPECT_FALSE(Equal(nan, nan));
	EXPECT_TRUE(Equal(0.0, -0.0));
	EXPECT_FALSE(Equal(int16_t(5), int32_t(5)));
	EXPECT_TRUE(Equal(Bytes{}, Bytes{}));
	EXPECT_TRUE(Equal(SignalValue{}, SignalValue{}));
	EXPECT_EQ(BytesOf(2.0).size, 8);
	EXPECT_EQ(BytesOf(SignalValue{}).data, nullptr);
	EXPECT_EQ(BytesOf(Bytes(8)).size, 8);
	EXPECT_EQ(std::get<Bytes>(ZeroValue(L(UINT8_N, false, 0, 0, 4))), Bytes(4));
}

Filter MakeFilter(int algorithm, uint64_t mask = 0, uint64_t x = 0, uint64_t min = 0, uint64_t max = 0) {
	Filter f;
	f.set_comfilteralgorithm(static_cast<Filter::ComFilterAlgorithmEnumType>(algorithm));
	f.set_comfiltermask(mask);
	f.set_comfilterx(x);
	f.set_comfiltermin(min);
	f.set_comfiltermax(max);
	return f;
}

TEST(ComFilters, Algorithms) {
	struct Case {
		const char* name;
		Filter filter;
		SignalValue newValue, oldValue;
		bool expected;
	};
	const auto differs = MakeFilter(1, 0x0F);
	const auto outside = MakeFilter(5, 0, 0, 0xFF, 1);
	const auto within = MakeFilter(6, 0, 0, 10, 20);
	const auto zero = MakeFilter(6, 0, 0, 0, 0);
	const double nan = std::nan("");
	const std::vector<Case> cases = {
	    {"masked old 0x12 new 0x22", differs, uint8_t(0x22), uint8_t(0x12), false},
	    {"masked old 0x12 new 0x13", differs, uint8_t(0x13), uint8_t(0x12), true},
	    {"outside -2", outside, int8_t(-2), int8_t(0), true},
	    {"outside 2", outside, int8_t(2), int8_t(0), true},
	    {"outside -1", outside, int8_t(-1), int8_t(0), false},
	    {"outside 0", outside, int8_t(0), int8_t(0), false},
	    {"outside 1", outside, int8_t(1), int8_t(0), false},
	    {"within 10", within, int16_t(10), int16_t(0), true},
	    {"within 20", within, int16_t(20), int16_t(0), true},
	    {"within 9", within, int16_t(9), int16_t(0), false},
	    {"within 21", within, int16_t(21), int16_t(0), false},
	    {"min above max", MakeFilter(6, 0, 0, 20, 10), int16_t(15), int16_t(0), false},
	    {"float 0.0 within 0..0", zero, 0.0f, 0.0f, true},
	    {"float -0.0 within 0..0", zero, -0.0f, 0.0f, true},
	    {"NaN not within", zero, nan, 0.0, false},
	    {"NaN not outside", MakeFilter(5, 0, 0, 0, 0), nan, 0.0, false},
	    {"bytes equal X", MakeFilter(3, 0xFFFF, 0x0201), Bytes{1, 2}, Bytes{}, true},
	    {"bool within", MakeFilter(6, 0, 0, 0, 1), true, false, false},
	    {"bool masked differs", MakeFilter(1, 1), true, false, true},
	    {"never", MakeFilter(4), uint8_t(1), uint8_t(0), false},
	    {"always", MakeFilter(0), uint8_t(1), uint8_t(0), true},
	    {"one every n", MakeFilter(7), uint8_t(1), uint8_t(0), false},
	    {"infinity as a mask word", MakeFilter(3, ~uint64_t(0), ~uint64_t(0)), std::numeric_limits<double>::infinity(), 0.0, true},
	    {"NaN as a mask word", MakeFilter(3, ~uint64_t(0), 0), nan, 0.0, true},
	};
	for (const auto& c : cases)
		EXPECT_EQ(EvaluateNumericalFilter(c.filter, c.newValue, c.oldValue), c.expected) << c.name;
	EXPECT_THROW(EvaluateNumericalFilter(differs, SignalValue{}, SignalValue{}), std::runtime_error);
	EXPECT_THROW(EvaluateNumericalFilter(differs, uint8_t(1), int8_t(1)), std::bad_variant_access);
}

} // namespace
