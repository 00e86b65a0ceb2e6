#include "Core/Version.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Core::Version;

namespace {

struct Parsed {
	const char* text;
	uint32_t major, minor, release;
	std::optional<std::string> branch;
	std::optional<uint32_t> commits;
	std::optional<std::string> hash;
	const char* printed;
};

TEST(Version, ParsesAndPrints) {
	const Parsed cases[] = {
	    {"1.3.0~beta.590.gdcdf2bdf", 1, 3, 0, "beta", 590, "dcdf2bdf", "1.3.0~beta.590.gdcdf2bdf"},
	    {"1.3.0", 1, 3, 0, {}, {}, {}, "1.3.0"},
	    {"2.0.1~release.candidate.12.gabc", 2, 0, 1, "release.candidate", 12, "abc", "2.0.1~release.candidate.12.gabc"},
	    {"1..3.0", 1, 3, 0, {}, {}, {}, "1.3.0"},
	    {".1.3.0", 1, 3, 0, {}, {}, {}, "1.3.0"},
	    {"1x.3.0", 1, 3, 0, {}, {}, {}, "1.3.0"},
	    {"1.3.0~beta.1.g", 1, 3, 0, "beta", 1, "", "1.3.0~beta.1.g"},
	    {"4294967295.0.0", 4294967295u, 0, 0, {}, {}, {}, "4294967295.0.0"},
	};
	for (const auto& c : cases) {
		Version v = Version::FromString(c.text);
		EXPECT_EQ(v.Major, c.major) << c.text;
		EXPECT_EQ(v.Minor, c.minor) << c.text;
		EXPECT_EQ(v.Release, c.release) << c.text;
		EXPECT_EQ(v.BranchOrType, c.branch) << c.text;
		EXPECT_EQ(v.CommitsAhead, c.commits) << c.text;
		EXPECT_EQ(v.GitHash, c.hash) << c.text;
		EXPECT_EQ(v.ToString(), c.printed) << c.text;
	}
	EXPECT_EQ(Version::ThisBuild().ToString(), "1.3.0~beta.590.gdcdf2bdf");
}

TEST(Version, MalformedTextsRaise) {
	const std::pair<const char*, const char*> cases[] = {
	    {"1.3", "Unknown version string format"},
	    {"1.3.0.4", "Unknown version string format"},
	    {"1.3.0.", "Unknown version string format"},
	    {"", "Unknown version string format"},
	    {"1.3.0~beta.590", "Unknown version string format"},
	    {"1.3.0~beta.590.dcdf", "Unknown version string format"},
	    {"1.3~beta.590.dcdf", "Unknown version string format"}, // the suffix is checked first
	    {"x.3.0", "Core::Util::String::To invalid_argument x"},
	    {"4294967296.0.0", "Core::Util::String::To out_of_range 4294967296"},
	};
	for (const auto& [text, message] : cases) {
		try {
			Version::FromString(text);
			ADD_FAILURE() << text << " parsed";
		} catch (const std::exception& e) {
			EXPECT_STREQ(e.what(), message) << text;
		}
	}
}

TEST(Version, ComparisonLooksAtTheNumbersOnly) {
	auto a = Version::FromString("1.3.0~beta.590.gdcdf2bdf");
	auto b = Version::FromString("1.3.0");
	EXPECT_EQ(a, b);
	EXPECT_FALSE(a < b);
	EXPECT_FALSE(b < a);
	EXPECT_LT(Version(1, 2, 9), Version(1, 3, 0));
	EXPECT_GT(Version(2, 0, 0), Version(1, 99, 99));
	EXPECT_LE(Version(1, 0, 1), Version(1, 0, 1));
}

} // namespace
