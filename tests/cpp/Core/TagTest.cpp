#include "Core/Tag.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

using Core::Tag;

namespace {

TEST(Tag, HashFollowsTheText) {
	Tag a("Payload"), b(std::string("Payload"));
	EXPECT_EQ(a, b);
	EXPECT_EQ(a.Hash(), std::hash<std::string>{}("Payload"));
	b.Set("Address");
	EXPECT_NE(a, b);
	EXPECT_EQ(b.Hash(), std::hash<std::string>{}("Address"));
	EXPECT_EQ(&a.assign("Timestamp"), &a);
	EXPECT_EQ(a.Text(), "Timestamp");

	Tag empty;
	EXPECT_EQ(empty, Tag(""));
	EXPECT_TRUE(empty.empty());

	Tag moved(std::move(a));
	EXPECT_EQ(moved.Text(), "Timestamp");
	EXPECT_EQ(a, Tag()); // a moved-from tag keeps the invariant

	std::unordered_set<Tag> keys{Tag("ArbID"), Tag("Confirmation"), Tag("ArbID")};
	EXPECT_EQ(keys.size(), 2u);
	EXPECT_TRUE(keys.count(Tag("Confirmation")));
}

TEST(Tag, NullTextIsRefused) {
	try {
		Tag t(static_cast<const char*>(nullptr));
		FAIL();
	} catch (const std::logic_error& e) {
		EXPECT_STREQ(e.what(), "basic_string: construction from null is not valid");
	}
}

} // namespace
