#include "Dissector/HookTable.h"
#include "Dissector/Tag.h"

#include <gtest/gtest.h>

using Dissector::Tag;

namespace {

TEST(DissectorTag, HashesAreTheStandardStringHashes) {
	auto a = Tag::New("a");
	const std::string suffix("\xC2\xAF\x5C\x5F\x28\xE3\x83\x84\x29\x5F\x2F\xC2\xAF", 13);
	EXPECT_EQ(a->ValueHash(), std::hash<std::string>{}("a"));
	EXPECT_EQ(a->KeyHash(), std::hash<std::string>{}("a" + suffix));
	auto empty = Tag::New("");
	EXPECT_EQ(empty->KeyHash(), std::hash<std::string>{}(suffix));
	EXPECT_TRUE(*empty == *Tag::New(""));
}

TEST(DissectorTag, AliasesMakeTagsEqualButNotTransitive) {
	auto payload = Tag::New("frame.payload", {"payload"});
	auto plain = Tag::New("payload");
	EXPECT_TRUE(*payload == *plain);
	EXPECT_TRUE(*plain == *payload);
	EXPECT_TRUE(*payload == plain);
	EXPECT_FALSE(*payload == static_cast<const Tag*>(nullptr));
	EXPECT_FALSE(*payload == std::shared_ptr<Tag>());
	EXPECT_TRUE(*Tag::New("x", {"shared"}) == *Tag::New("y", {"shared"}));
	EXPECT_FALSE(*Tag::New("Payload") == *plain);

	auto ax = Tag::New("A", {"X"});
	auto xy = Tag::New("X", {"Y"});
	auto y = Tag::New("Y");
	EXPECT_TRUE(*ax == *xy);
	EXPECT_TRUE(*xy == *y);
	EXPECT_FALSE(*ax == *y);

	auto self = Tag::New("s", {"s"});
	ASSERT_EQ(self->Aliases().size(), 1u);
	ASSERT_EQ(self->AliasesRef().size(), 2u);
	EXPECT_EQ(self->AliasesRef()[0], self.get());
	EXPECT_EQ(self->AliasesRef()[1]->String(), "s");
	EXPECT_EQ(&self->GetTypeInfo(), &typeid(Tag));
}

// Equal hashes alone never make two names one: the texts are compared too.
TEST(DissectorTag, NamesMatchByHashAndText) {
	EXPECT_TRUE(Tag::SameName(*Tag::New("can.id"), *Tag::New("can.id")));
	EXPECT_FALSE(Tag::SameName(*Tag::New("can.id"), *Tag::New("can.dlc")));
}

} // namespace
