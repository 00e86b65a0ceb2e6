#include "Dissector/Field.h"
#include "Dissector/Message.h"
#include "Dissector/NumericText.h"

#include <gtest/gtest.h>

#include <sstream>

using Dissector::FieldInstance;

namespace {

// A field instance with a value, optional positions and a default format.
class ValueInstance : public FieldInstance {
public:
	ValueInstance(std::optional<Core::Numeric> value, std::optional<uint64_t> bits,
	              FormatTypes defaultFormat = HEX_DECIMAL)
	    : value(std::move(value)), bits(bits), defaultFormat(defaultFormat) {}
	std::shared_ptr<Dissector::Field> Field() const override { return nullptr; }
	std::optional<Core::Numeric> Start() const override {
		return bits ? std::optional<Core::Numeric>(uint64_t{8}) : std::nullopt;
	}
	std::optional<Core::Numeric> End() const override {
		return bits ? std::optional<Core::Numeric>(uint64_t{8 + *bits}) : std::nullopt;
	}
	std::optional<Core::Numeric> Value() const override { return value; }
	const FormatTypes& DefaultFormat() const override { return defaultFormat; }
	std::string AsString(const FormatTypes& f) const override { return NumericAsString(f, *this); }
	std::shared_ptr<Dissector::Message> SourceMessage() const override { return nullptr; }
	std::shared_ptr<const FieldInstance> GetChild(const Dissector::Tag&) const override { return nullptr; }
	std::vector<std::shared_ptr<const FieldInstance>> Children() const override { return {}; }
	Dissector::Field* FieldRef() const override { return nullptr; }

private:
	std::optional<Core::Numeric> value;
	std::optional<uint64_t> bits;
	FormatTypes defaultFormat;
};

struct TextCase {
	std::optional<Core::Numeric> value;
	std::optional<uint64_t> bits;
	FieldInstance::FormatTypes format;
	std::string expected;
};

TEST(DissectorText, NumericAsString) {
	const std::vector<TextCase> cases{
	    {Core::Numeric(uint64_t{0x2A}), 12, FieldInstance::HEX_DECIMAL, "0x02a (42)"},
	    {Core::Numeric(int16_t{-1}), std::nullopt, FieldInstance::HEX, "0xffff"},
	    {Core::Numeric(int16_t{-1}), std::nullopt, FieldInstance::DECIMAL, "-1"},
	    {Core::Numeric(int8_t{-2}), 8, FieldInstance::HEX, "0xfe"},
	    {Core::Numeric(uint8_t{65}), 8, FieldInstance::DECIMAL, "65"},
	    {Core::Numeric(uint64_t{0x1F}), 4, FieldInstance::HEX, "0x1f"},
	    {Core::Numeric(uint64_t{0x1F}), 16, FieldInstance::HEX_DECIMAL, "0x001f (31)"},
	    {Core::Numeric(uint64_t{1}), 1, FieldInstance::HEX_DECIMAL, "0x1 (1)"},
	    {Core::Numeric(uint64_t{0x1F}), 16, FieldInstance::DEFAULT, "0x001f (31)"},
	    {Core::Numeric(int32_t{5}), std::nullopt, FieldInstance::TRUE_FALSE, "True"},
	    {Core::Numeric(int32_t{0}), std::nullopt, FieldInstance::TRUE_FALSE, "False"},
	    {Core::Numeric(int32_t{0}), std::nullopt, FieldInstance::FALSE_TRUE, "False"},
	    {Core::Numeric(int32_t{5}), std::nullopt, FieldInstance::NONE, ""},
	    {Core::Numeric(int32_t{5}), std::nullopt, FieldInstance::SHORT_NAME, ""},
	    {std::nullopt, 8, FieldInstance::NONE, "????"},
	    {std::nullopt, 8, FieldInstance::HEX, "????"},
	    {Core::Numeric(0.1), std::nullopt, FieldInstance::DECIMAL, "0.1"},
	    {Core::Numeric(1e21), std::nullopt, FieldInstance::DECIMAL, "1e+21"},
	    {Core::Numeric(Core::Bignum(std::string_view("2361183241434822606848"))), 72, FieldInstance::HEX_DECIMAL,
	     "0x800000000000000000 (2361183241434822606848)"},
	    {Core::Numeric(Core::Bignum(uint64_t{1})), 72, FieldInstance::HEX, "0x000000000000000001"},
	};
	for (const auto& c : cases) {
		ValueInstance inst(c.value, c.bits);
		EXPECT_EQ(FieldInstance::NumericAsString(c.format, inst), c.expected)
		    << "format " << c.format << ", expected " << c.expected;
	}
	ValueInstance noFormat(Core::Numeric(int32_t{1}), 8, FieldInstance::DEFAULT);
	EXPECT_EQ(noFormat.AsString(FieldInstance::DEFAULT), "");
	EXPECT_EQ(FieldInstance::MACAddressAsString(FieldInstance::HEX, noFormat), "");
}

TEST(DissectorText, SizeIsEndMinusStart) {
	ValueInstance sized(Core::Numeric(int32_t{1}), 16);
	EXPECT_EQ(sized.Size(), Core::Numeric(uint64_t{16}));
	EXPECT_EQ(sized.Size()->index(), 6u);
	EXPECT_FALSE(ValueInstance(Core::Numeric(int32_t{1}), std::nullopt).Size());
}

TEST(DissectorText, NamedNumericAsString) {
	const Dissector::StateTable onOff{{Core::Numeric(uint64_t{1}), FieldInstance::State(Core::Numeric(uint64_t{1}), "On")},
	                                  {Core::Numeric(uint64_t{4}), FieldInstance::State(Core::Numeric(uint64_t{4}),
	                                                                                    Core::Numeric(uint64_t{6}), "Range")}};
	const Dissector::StateTable none;
	struct Case {
		std::optional<Core::Numeric> value;
		std::optional<uint64_t> bits;
		FieldInstance::FormatTypes format;
		const Dissector::StateTable& names;
		std::string expected;
	};
	const std::vector<Case> cases{
	    {Core::Numeric(uint64_t{10}), 8, FieldInstance::HEX, none, " [0x0a]"},
	    {Core::Numeric(uint64_t{5}), 12, FieldInstance::HEX, none, " [0x005]"},
	    {Core::Numeric(uint64_t{1}), 1, FieldInstance::HEX, none, " [0x1]"},
	    {Core::Numeric(uint64_t{255}), 16, FieldInstance::HEX_DECIMAL, none, " [0x00ff (255)]"},
	    {Core::Numeric(uint8_t{65}), 8, FieldInstance::DECIMAL, none, " [65]"},
	    {Core::Numeric(uint8_t{1}), 8, FieldInstance::DECIMAL, onOff, "On [1]"}, // an 8-bit key finds a 64-bit one
	    {Core::Numeric(uint64_t{2}), 8, FieldInstance::DECIMAL, onOff, " [2]"},
	    {Core::Numeric(uint64_t{1}), 8, FieldInstance::NONE, onOff, "On"},
	    {Core::Numeric(uint64_t{2}), 8, FieldInstance::NONE, onOff, ""},
	    {Core::Numeric(uint64_t{4}), 8, FieldInstance::NONE, onOff, "Range"},
	    {Core::Numeric(uint64_t{5}), 8, FieldInstance::NONE, onOff, ""}, // only the start of a range names it
	    {Core::Numeric(uint64_t{1}), 8, FieldInstance::SHORT_FORMAT, onOff, "On []"},
	    {Core::Numeric(uint64_t{0}), 8, FieldInstance::TRUE_FALSE, none, " [False]"},
	    {Core::Numeric(uint64_t{3}), 8, FieldInstance::FALSE_TRUE, none, " [True]"},
	    {Core::Numeric(int32_t{1}), std::nullopt, FieldInstance::DECIMAL, onOff, "On [1]"}, // no size: unpadded
	    {Core::Numeric(int32_t{1}), std::nullopt, FieldInstance::HEX, onOff, "On [0x1]"},
	    {std::nullopt, 8, FieldInstance::NONE, none, "????"},
	    {Core::Numeric(0.1), 64, FieldInstance::DECIMAL, none, " [0.1]"},
	};
	for (const auto& c : cases) {
		ValueInstance inst(c.value, c.bits);
		EXPECT_EQ(Dissector::NamedNumericAsString(c.format, inst, c.names), c.expected) << c.expected;
	}
	// DEFAULT resolves to the instance's default format.
	ValueInstance decimal(Core::Numeric(uint64_t{1}), 8, FieldInstance::DECIMAL);
	EXPECT_EQ(Dissector::NamedNumericAsString(FieldInstance::DEFAULT, decimal, onOff), "On [1]");
}

TEST(DissectorText, HexOfWideValues) {
	std::vector<uint8_t> nine{0x80, 1, 2, 3, 4, 5, 6, 7, 8};
	ValueInstance wide(Core::Numeric(Core::Bignum(nine.data(), nine.size(), false)), 72);
	EXPECT_EQ(Dissector::NamedNumericAsString(FieldInstance::HEX, wide, {}), " [0x800102030405060708]");
	std::ostringstream padded;
	Dissector::WriteNumericHex(padded, Core::Numeric(Core::Bignum(uint64_t{0xAB})), 6);
	EXPECT_EQ(padded.str(), "0000ab");
	std::ostringstream negative;
	Dissector::WriteNumericHex(negative, Core::Numeric(Core::Bignum(int64_t{-255})), 0);
	EXPECT_EQ(negative.str(), "-ff");
}

} // namespace
