#include "Core/BytesView.h"
#include "Core/CachedObject.h"
#include "Core/Lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

TEST(BytesView, CopiesKeepOwnedBytesAlive) {
	Core::BytesView copy;
	std::weak_ptr<const void> watch;
	{
		auto view = Core::BytesView::Copy("abcd", 4);
		watch = view.Owner();
		copy = view.substr(1, 100);
	}
	EXPECT_FALSE(watch.expired());
	ASSERT_EQ(copy.size(), 3u);
	EXPECT_EQ(std::string(copy.begin(), copy.end()), "bcd");
	copy = Core::BytesView();
	EXPECT_TRUE(watch.expired());
}

TEST(BytesView, SubstrAndMove) {
	auto view = Core::BytesView::Copy("abcd", 4);
	EXPECT_EQ(view[0], 'a');
	EXPECT_TRUE(view.substr(4, 1).empty());
	try {
		view.substr(5, 0);
		FAIL();
	} catch (const std::out_of_range& e) {
		EXPECT_STREQ(e.what(), "Core::BytesView substr out of range");
	}
	Core::BytesView moved(std::move(view));
	EXPECT_EQ(view.size(), 4u); // pointer and length stay, the owner goes
	EXPECT_EQ(view.data(), moved.data());
	EXPECT_EQ(view.Owner(), nullptr);
	EXPECT_NE(moved.Owner(), nullptr);
}

TEST(CachedObject, FlagAndValueAreIndependent) {
	Core::CachedObject<std::optional<unsigned short>> cached;
	EXPECT_TRUE(cached.IsNotSet());
	EXPECT_EQ(cached.Get(), std::nullopt);
	auto& stored = (cached = std::optional<unsigned short>(5));
	EXPECT_EQ(&stored, &cached.Get());
	EXPECT_TRUE(cached.IsSet());
	cached.MarkNotSet();
	EXPECT_EQ(cached.Get(), 5); // the value is kept
	auto copy = cached;
	copy.MarkSet();
	EXPECT_TRUE(copy.IsSet());
	EXPECT_FALSE(cached.IsSet());
}

TEST(Lookup, EntriesAreCreatedOnDemandAndShared) {
	Core::Lookup<std::function<int()>> table;
	EXPECT_TRUE(table.Names().empty());
	EXPECT_EQ(table.Find("x"), nullptr);
	for (const char* name : {"b", "ab", "a", "B", "A"})
		*table[name] = [] { return 1; };
	EXPECT_EQ(table.Names(), (std::vector<std::string>{"A", "B", "a", "ab", "b"}));

	*table["a"] = [] { return 7; };
	Core::Lookup<std::function<int()>> copy(table);
	EXPECT_EQ(copy.Find("a"), table.Find("a")); // the same entry object
	table.Erase("a");
	table.Erase("missing");
	EXPECT_EQ(table.Find("a"), nullptr);
	EXPECT_EQ((*copy.Find("a"))(), 7);

	table = copy;
	EXPECT_EQ(table.Names(), copy.Names());
	table = table;
	EXPECT_EQ(table.Names().size(), 5u);
}

} // namespace
