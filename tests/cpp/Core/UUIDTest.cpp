#include "Core/UUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Core::UUID;

namespace {

const char* kNamespace = "b17de573-0347-4bbb-aa65-9e42ce195e33";

char VersionDigit(const UUID& u) { return u.ToString()[14]; }
char VariantDigit(const UUID& u) { return u.ToString()[19]; }
bool RFCVariant(const UUID& u) { return (u.GetBytes()[8] & 0xC0) == 0x80; }

TEST(UUID, TextFormsParseToTheWrittenIdentifier) {
	for (const char* text : {"{B17DE573-0347-4BBB-AA65-9E42CE195E33}", "  b17de573-0347-4bbb-aa65-9e42ce195e33 ",
	                         "b17de573-0347-4bbb-aa65-9e42ce195e33}", "{b17de573-0347-4bbb-aa65-9e42ce195e33",
	                         "B17DE57303474BBBAA659E42CE195E33", "\tb17de57303474bbbaa659e42ce195e33\n"}) {
		EXPECT_EQ(UUID(text).ToString(), kNamespace) << text;
	}
}

TEST(UUID, OtherTextsGiveStableNameBasedIdentifiers) {
	for (const char* text : {"", "{", "{}", "x", " x", "b17de573-0347-4bbb-aa65-9e42ce195e3g",
	                         "b17de573x0347-4bbb-aa65-9e42ce195e33", "b17de573 0347 4bbb aa65 9e42ce195e33",
	                         "b17de573-0347-4bbb-aa65-9e42ce195e3"}) {
		UUID u(text);
		EXPECT_EQ(u, UUID(text)) << text;
		EXPECT_NE(u.ToString(), kNamespace) << text;
		EXPECT_EQ(VersionDigit(u), '5') << text;
		EXPECT_TRUE(RFCVariant(u)) << text;
	}
	EXPECT_NE(UUID("x"), UUID(" x")); // the name is hashed untrimmed
	EXPECT_NE(UUID("{"), UUID(""));
	EXPECT_EQ(UUID(UUID("x").ToString()), UUID("x"));
}

TEST(UUID, NameBasedIdentifierMatchesAnIndependentComputation) {
	// RFC 9562 version 5 under the fixed namespace, as Python's uuid.uuid5 computes it.
	EXPECT_EQ(UUID("tarqo").ToString(), "b6404aa6-2bcc-5c2f-92a9-21ed4e7db84c");
	EXPECT_EQ(UUID("x").ToString(), "f9ffa197-d905-5c6b-b277-11a011cbb630");
}

TEST(UUID, NilHashAndOrdering) {
	EXPECT_EQ(UUID::Nil().ToString(), "00000000-0000-0000-0000-000000000000");
	EXPECT_EQ(&UUID::Nil(), &UUID::Nil());
	EXPECT_EQ(UUID(uint8_t(0)), UUID::Nil());

	UUID::Bytes b{};
	for (int i = 0; i < 16; ++i)
		b[i] = static_cast<uint8_t>(i + 1);
	UUID u(b);
	// lo = 0x0807060504030201, hi = 0x100f0e0d0c0b0a09
	uint64_t h = 0x0807060504030201ull + 0x9e3779b9ull;
	EXPECT_EQ(u.Hash(), h ^ (0x100f0e0d0c0b0a09ull + 0x9e3779b9ull + (h << 6) + (h >> 2)));
	EXPECT_EQ(std::hash<UUID>{}(u), u.Hash());

	UUID::Bytes high{};
	high[0] = 0x80;
	EXPECT_LT(u, UUID(high)); // byte 0 first, unsigned
	EXPECT_GT(UUID(uint8_t(0xFF)), u);
}

TEST(UUID, SetVersionKeepsTheLowNibble) {
	UUID u(uint8_t(0xFF));
	u.SetVersion(5);
	EXPECT_EQ(u.GetBytes()[6], 0x5F);
	EXPECT_EQ(u.GetBytes()[8], 0xBF);
}

TEST(UUID, AMillionRandomIdentifiersAreVersion4AndDistinct) {
	constexpr size_t kCount = 1000000;
	std::unordered_set<UUID> seen;
	seen.reserve(kCount);
	bool allWellFormed = true;
	for (size_t i = 0; i < kCount; ++i) {
		UUID u;
		allWellFormed &= (u.GetBytes()[6] >> 4) == 4 && RFCVariant(u);
		seen.insert(u);
	}
	EXPECT_TRUE(allWellFormed);
	EXPECT_EQ(seen.size(), kCount);
	UUID r;
	EXPECT_EQ(VersionDigit(r), '4');
	EXPECT_NE(std::string("89ab").find(VariantDigit(r)), std::string::npos);
	EXPECT_EQ(UUID(r.ToString()), r);
}

} // namespace
