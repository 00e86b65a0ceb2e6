#include <gtest/gtest.h>

#include "IO/MemoryMappedFileInputStream.h"
#include "IO/TextReader.h"
#include "TestFiles.h"

namespace {

using IOTest::TempDir;

std::vector<std::string> Lines(IO::TextReader& reader) {
	std::vector<std::string> lines;
	while (reader.ReadNextLineIfAvailable())
		lines.emplace_back(reader.LastReadLine());
	return lines;
}

TEST(TextReader, DetectsTheEncodingAndDeliversUtf8Lines) {
	struct Case {
		std::string bytes;
		std::vector<std::string> lines;
	};
	using namespace std::string_literals;
	std::vector<Case> cases = {
	    {"abc\r\ndef\n", {"abc", "def"}},
	    {"abc\n\n", {"abc", ""}},
	    {"\r\n", {""}},
	    {"a\rb\n", {"a\rb"}},
	    {"abc", {"abc"}},
	    {"A", {"A"}},
	    {"\xEF\xBB\xBFx\n", {"x"}},
	    {"\xEF\xBB\x80y", {"\xEF\xBB\x80y"}},
	    {"\xFF\xFEh\0i\0\n\0"s, {"hi"}},
	    {"\xFF\xFE" "a\0\r\0\n\0\xAC\x20"s, {"a", "\xE2\x82\xAC"}},
	    {"\xFE\xFF\0h\0\n"s, {"h"}},
	    {"\xFF\xFE\0\0h\0\0\0\n\0\0\0"s, {"h"}},
	    {"\0\0\xFE\xFF\0\0\0h"s, {"h"}},
	    {"\0\0A\0"s, {"\0\0A\0"s}},
	    {"\xFF\xFEh\0i"s, {"h"}},                 // the odd last byte is never read
	    {"\xFF\xFEx\0\x00\xD8"s, {"x"}},          // an unpaired surrogate is skipped
	};
	TempDir dir;
	int n = 0;
	for (const Case& c : cases) {
		std::string path = dir / ("t" + std::to_string(n++));
		IOTest::WriteFile(path, c.bytes);
		auto reader = IO::TextReader::New(std::make_shared<IO::MemoryMappedFileInputStream>(path));
		EXPECT_EQ(Lines(*reader), c.lines) << "case " << n - 1;
	}
}

TEST(TextReader, GivenEncodingKeepsTheMarkAndAClosedSourceEndsReading) {
	TempDir dir;
	IOTest::WriteFile(dir / "t", std::string("\xFF\xFEh\0\n\0i\0", 8));
	auto stream = std::make_shared<IO::MemoryMappedFileInputStream>(dir / "t");
	auto reader = IO::TextReader::New(stream, IO::TextReader::Encoding::UTF16_LITTLE_ENDIAN);
	std::string_view line;
	ASSERT_TRUE(reader->ReadNextLineInto(line));
	EXPECT_EQ(line, "\xEF\xBB\xBFh");
	stream->Close();
	EXPECT_FALSE(reader->ReadNextLineInto(line));
	EXPECT_EQ(reader->LastReadLine(), "\xEF\xBB\xBFh");
	EXPECT_EQ(line, "\xEF\xBB\xBFh");
}

} // namespace
