#include "Core/Util/String/Encoding.h"

#include <gtest/gtest.h>

namespace E = Core::Util::String::Encoding;

namespace {

std::string Bytes(std::initializer_list<int> b) {
	std::string s;
	for (int c : b)
		s += static_cast<char>(c);
	return s;
}

TEST(Encoding, WideToUTF8) {
	EXPECT_EQ(E::ToUTF8FromSystemWide(L"a\u00E9"), Bytes({'a', 0xC3, 0xA9}));
	EXPECT_EQ(E::ToUTF8FromSystemWide(std::wstring{wchar_t(0x20AC)}), Bytes({0xE2, 0x82, 0xAC}));
	EXPECT_EQ(E::ToUTF8FromSystemWide(std::wstring{wchar_t(0x1F600)}), Bytes({0xF0, 0x9F, 0x98, 0x80}));
	EXPECT_EQ(E::ToUTF8FromSystemWide(std::wstring{wchar_t(0xD800), L'x', wchar_t(0x110000)}), "x");
}

TEST(Encoding, UTF8ToWide) {
	const std::pair<std::string, std::wstring> cases[] = {
	    {Bytes({0xC3, 0xA9}), std::wstring{wchar_t(0xE9)}},
	    {Bytes({0xF0, 0x9F, 0x98, 0x80}), std::wstring{wchar_t(0x1F600)}},
	    {Bytes({0xC0, 0xAF}), L""},              // overlong
	    {Bytes({0xE0, 0x80, 0xAF}), L""},        // overlong
	    {Bytes({0xF0, 0x80, 0x80, 0xAF}), L""},  // overlong
	    {Bytes({0xED, 0xA0, 0x80}), L""},        // surrogate
	    {Bytes({0xF4, 0x90, 0x80, 0x80}), L""},  // above U+10FFFF
	    {Bytes({0xC3, 0x41, 'b'}), L"Ab"},       // a broken sequence goes, the byte that broke it stays
	    {Bytes({0xE2, 0x82, 0xE2, 0x82, 0xAC}), std::wstring{wchar_t(0x20AC)}},
	    {Bytes({'a', 0xE2, 0x82}), L"a"},        // ends inside a sequence
	    {Bytes({0x80, 'a', 0xFF}), L"a"},        // stray bytes
	};
	for (const auto& [utf, wide] : cases)
		EXPECT_EQ(E::ToSystemWideFromUTF8(utf), wide);
	std::wstring all;
	for (wchar_t c : {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF})
		all += c;
	EXPECT_EQ(E::ToSystemWideFromUTF8(E::ToUTF8FromSystemWide(all)), all);
	EXPECT_EQ(E::GetNumUTF8CodePoints(Bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}).c_str()), 3u);
}

TEST(Encoding, Base64) {
	const std::pair<std::string, std::string> cases[] = {
	    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="},
	};
	for (const auto& [plain, encoded] : cases) {
		EXPECT_EQ(E::ToBase64(Core::BytesView(plain.data(), plain.size())), encoded);
		auto decoded = E::FromBase64(encoded);
		EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
	}
	const std::pair<const char*, const char*> partial[] = {{"Zm8", "fo"}, {"Zm 9v", "f"}, {"Z", ""}, {"Zm9v=Zm9v", "foo"}};
	for (const auto& [encoded, plain] : partial) {
		auto decoded = E::FromBase64(encoded);
		EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain) << encoded;
	}
}

} // namespace
