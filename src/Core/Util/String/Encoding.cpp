#include "Core/Util/String/Encoding.h"

namespace Core::Util::String::Encoding {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool Encodable(uint32_t c) noexcept { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

int Base64Value(char c) noexcept {
	if (c >= 'A' && c <= 'Z')
		return c - 'A';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 26;
	if (c >= '0' && c <= '9')
		return c - '0' + 52;
	if (c == '+')
		return 62;
	if (c == '/')
		return 63;
	return -1;
}

} // namespace

std::string ToUTF8FromSystemWide(std::wstring_view wide) {
	std::string out;
	out.reserve(wide.size());
	for (wchar_t w : wide) {
		auto c = static_cast<uint32_t>(w);
		if (!Encodable(c))
			continue;
		if (c < 0x80) {
			out += static_cast<char>(c);
		} else if (c < 0x800) {
			out += static_cast<char>(0xC0 | (c >> 6));
			out += static_cast<char>(0x80 | (c & 0x3F));
		} else if (c < 0x10000) {
			out += static_cast<char>(0xE0 | (c >> 12));
			out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (c & 0x3F));
		} else {
			out += static_cast<char>(0xF0 | (c >> 18));
			out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
			out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (c & 0x3F));
		}
	}
	return out;
}

std::wstring ToSystemWideFromUTF8(std::string_view utf) {
	std::wstring out;
	size_t i = 0;
	while (i < utf.size()) {
		auto lead = static_cast<uint8_t>(utf[i++]);
		if (lead < 0x80) {
			out += static_cast<wchar_t>(lead);
			continue;
		}
		int length;
		uint32_t value;
		if (lead >= 0xC2 && lead <= 0xDF) {
			length = 2;
			value = lead & 0x1F;
		} else if (lead >= 0xE0 && lead <= 0xEF) {
			length = 3;
			value = lead & 0x0F;
		} else if (lead >= 0xF0 && lead <= 0xF4) {
			length = 4;
			value = lead & 0x07;
		} else {
			continue; // stray continuation byte or impossible lead
		}
		bool complete = true;
		for (int k = 1; k < length; ++k) {
			if (i >= utf.size())
				return out; // the input ends inside a sequence
			auto next = static_cast<uint8_t>(utf[i]);
			if ((next & 0xC0) != 0x80) {
				complete = false; // decoding resumes at the byte that broke the sequence
				break;
			}
			++i;
			value = value << 6 | (next & 0x3F);
		}
		if (!complete)
			continue;
		bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
		if (value < 0x80 || overlong || !Encodable(value))
			continue;
		out += static_cast<wchar_t>(value);
	}
	return out;
}

uint64_t GetNumUTF8CodePoints(const char* str) {
	uint64_t count = 0;
	for (; *str; ++str)
		if ((static_cast<uint8_t>(*str) & 0xC0) != 0x80)
			++count;
	return count;
}

std::string ToBase64(const BytesView& bytes) {
	std::string out;
	out.reserve((bytes.size() + 2) / 3 * 4);
	size_t i = 0;
	for (; i + 3 <= bytes.size(); i += 3) {
		uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
		for (int shift = 18; shift >= 0; shift -= 6)
			out += kAlphabet[(group >> shift) & 0x3F];
	}
	size_t rest = bytes.size() - i;
	if (rest) {
		uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
		out += kAlphabet[(group >> 18) & 0x3F];
		out += kAlphabet[(group >> 12) & 0x3F];
		out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
		out += '=';
	}
	return out;
}

std::vector<uint8_t> FromBase64(std::string_view str) {
	std::vector<uint8_t> out;
	out.reserve(str.size() / 4 * 3 + 2);
	uint32_t group = 0;
	int count = 0;
	for (char c : str) {
		int v = Base64Value(c);
		if (v < 0)
			break;
		group = group << 6 | static_cast<uint32_t>(v);
		if (++count == 4) {
			out.push_back(static_cast<uint8_t>(group >> 16));
			out.push_back(static_cast<uint8_t>(group >> 8));
			out.push_back(static_cast<uint8_t>(group));
			group = 0;
			count = 0;
		}
	}
	if (count == 3) {
		out.push_back(static_cast<uint8_t>(group >> 10));
		out.push_back(static_cast<uint8_t>(group >> 2));
	} else if (count == 2) {
		out.push_back(static_cast<uint8_t>(group >> 4));
	}
	return out;
}

} // namespace Core::Util::String::Encoding
