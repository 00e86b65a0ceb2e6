#include "Core/URI.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Core::URI;
using Core::UUID;

namespace {

constexpr const char* kUUIDText = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

std::vector<std::string> Describe(const URI& uri) {
	std::vector<std::string> out;
	for (auto& s : uri.Segments())
		out.push_back(s.UUID ? s.ID + "@" + s.UUID->ToString() : s.ID);
	return out;
}

} // namespace

TEST(URITest, EmptyTextIsInvalid) {
	try {
		URI uri("");
		FAIL() << "parsed";
	} catch (const URI::InvalidURIException& e) {
		EXPECT_STREQ(e.what(), "The provided URI was invalid");
	}
}

TEST(URITest, ParsesSegments) {
	const std::string uuid = kUUIDText;
	struct Case {
		const char* text;
		bool absolute;
		std::vector<std::string> segments;
	};
	const Case cases[] = {
	    {"A", false, {"A"}},
	    {"A/B/", false, {"A", "B", ""}},
	    {"A//B", false, {"A", "B"}},
	    {"//A/B", true, {"A", "B"}},
	    {"//", true, {""}},
	    {"/Communication/Physical Connectors/*", true, {"Communication", "Physical Connectors", "*"}},
	    // An escaped separator stays in the ID; a doubled escape does not escape.
	    {"A\\/B/C", false, {"A\\/B", "C"}},
	    {"A\\\\/B", false, {"A\\\\", "B"}},
	    {"\\/x", false, {"\\/x"}},
	    // Only the last "@" counts, and only when it is not escaped.
	    {"X\\@Y", false, {"X\\@Y"}},
	    {"a@b\\@c", false, {"a@b\\@c"}},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.text);
		URI uri(c.text);
		EXPECT_EQ(uri.IsAbsolute(), c.absolute);
		EXPECT_EQ(Describe(uri), c.segments);
		EXPECT_EQ(uri.MaximumDepth(), c.segments.size() - 1);
		EXPECT_TRUE(uri.AtBottom());
		ASSERT_EQ(uri.SegmentHashes().size(), c.segments.size());
		for (std::size_t i = 0; i < c.segments.size(); ++i)
			EXPECT_EQ(uri.SegmentHashes()[i], std::hash<std::string>{}(uri.Segments()[i].ID));
	}
}

TEST(URITest, RootURI) {
	URI root("/");
	EXPECT_TRUE(root.IsAbsolute());
	EXPECT_TRUE(root.IsRoot());
	EXPECT_TRUE(root.Segments().empty());
	EXPECT_EQ(root.Current(), "");
	EXPECT_EQ(root.CurrentHash(), 0u);
	EXPECT_FALSE(root.CurrentUUID());
	EXPECT_FALSE(root.UUIDIfExact());
	EXPECT_EQ(root.ToString(), "");
	EXPECT_FALSE(URI("//").IsRoot());
}

TEST(URITest, SegmentUUIDs) {
	const UUID expected(kUUIDText);
	for (std::string form : {std::string(kUUIDText), std::string("0F1E2D3C4B5A69788796A5B4C3D2E1F0"),
	                         "{" + std::string(kUUIDText) + "}"}) {
		URI uri("Engine@" + form);
		EXPECT_EQ(uri.Current(), "Engine");
		EXPECT_EQ(uri.CurrentUUID(), expected) << form;
	}
	// Words that are no UUID text name a name-based UUID, the empty text included.
	EXPECT_EQ(URI("Engine@word").CurrentUUID(), UUID("word"));
	EXPECT_EQ(URI("Engine@").CurrentUUID(), UUID(""));
	EXPECT_EQ(URI("Engine@").Current(), "Engine");
}

TEST(URITest, ExactUUIDOnlyForALoneRelativeSegment) {
	const std::string exact = std::string("@") + kUUIDText;
	EXPECT_EQ(URI(exact).UUIDIfExact(), UUID(kUUIDText));
	EXPECT_FALSE(URI("/" + exact).UUIDIfExact());
	EXPECT_FALSE(URI("A/" + exact).UUIDIfExact());
	EXPECT_FALSE(URI(std::string("A@") + kUUIDText).UUIDIfExact());
}

TEST(URITest, CursorStaysWithinTheSegments) {
	URI uri("A/B/C");
	EXPECT_EQ(uri.CurrentDepth(), 2u);
	EXPECT_TRUE(uri.AtBottom());
	EXPECT_FALSE(uri.Down());
	EXPECT_EQ(uri.Current(), "C");
	EXPECT_TRUE(uri.Up());
	EXPECT_TRUE(uri.Up());
	EXPECT_TRUE(uri.AtTop());
	EXPECT_EQ(uri.Current(), "A");
	EXPECT_EQ(uri.CurrentHash(), std::hash<std::string>{}("A"));
	EXPECT_FALSE(uri.Up());
	EXPECT_FALSE(uri.GoToDepth(3));
	EXPECT_EQ(uri.CurrentDepth(), 0u);
	EXPECT_TRUE(uri.GoToDepth(1));
	EXPECT_EQ(uri.Current(), "B");
	URI copy(uri);
	EXPECT_EQ(copy.CurrentDepth(), 1u);
}

TEST(URITest, SanitizeRewritesIDsAndHashes) {
	auto uri = URI::Sanitize(" Engine \t/Fuel\tPump\r\nOne\\@x/a@b@" + std::string(kUUIDText));
	ASSERT_EQ(uri.Segments().size(), 3u);
	EXPECT_EQ(uri.Segments()[0].ID, "Engine");
	EXPECT_EQ(uri.Segments()[1].ID, "Fuel Pump One\\ x");
	EXPECT_EQ(uri.Segments()[2].ID, "a b");
	EXPECT_EQ(uri.Segments()[2].UUID, UUID(kUUIDText));
	for (std::size_t i = 0; i < 3; ++i)
		EXPECT_EQ(uri.SegmentHashes()[i], std::hash<std::string>{}(uri.Segments()[i].ID));
}

TEST(URITest, RenderedTextParsesBackToTheSameSegments) {
	for (std::string text : {std::string("/Communication/Physical Connectors/*"), std::string("A\\/B/C@") + kUUIDText,
	                         std::string("X/@") + kUUIDText + "/Y@word"}) {
		URI uri(text);
		URI again(uri.ToString());
		EXPECT_EQ(Describe(again), Describe(uri)) << text;
		EXPECT_FALSE(again.IsAbsolute());
	}
	EXPECT_EQ(URI("/Communication/Physical Connectors/*").ToString(), "Communication/Physical Connectors/*");
}
