#include "Core/UUID.h"

#include "Core/Crypto/Hash.h"
#include "Core/Util/String.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Core {

namespace {

// ChaCha12 keystream, keyed from the system's random device on first use.
class ChaCha12 {
public:
	ChaCha12() {
		state[0] = 0x61707865;
		state[1] = 0x3320646e;
		state[2] = 0x79622d32;
		state[3] = 0x6b206574;
		std::FILE* device = std::fopen("/dev/urandom", "rb");
		bool seeded = device && std::fread(&state[4], sizeof(uint32_t), 12, device) == 12;
		if (device)
			std::fclose(device);
		if (!seeded)
			throw std::runtime_error("Cannot read /dev/urandom to seed the identifier generator");
		state[12] = state[13] = 0;
	}

	uint32_t Next() {
		if (used == 16) {
			Block();
			used = 0;
		}
		return output[used++];
	}

private:
	static constexpr uint32_t Rotate(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
	static void Quarter(uint32_t* x, int a, int b, int c, int d) {
		x[a] += x[b]; x[d] = Rotate(x[d] ^ x[a], 16);
		x[c] += x[d]; x[b] = Rotate(x[b] ^ x[c], 12);
		x[a] += x[b]; x[d] = Rotate(x[d] ^ x[a], 8);
		x[c] += x[d]; x[b] = Rotate(x[b] ^ x[c], 7);
	}
	void Block() {
		uint32_t x[16];
		std::memcpy(x, state, sizeof(x));
		for (int round = 0; round < 6; ++round) {
			Quarter(x, 0, 4, 8, 12);
			Quarter(x, 1, 5, 9, 13);
			Quarter(x, 2, 6, 10, 14);
			Quarter(x, 3, 7, 11, 15);
			Quarter(x, 0, 5, 10, 15);
			Quarter(x, 1, 6, 11, 12);
			Quarter(x, 2, 7, 8, 13);
			Quarter(x, 3, 4, 9, 14);
		}
		for (int i = 0; i < 16; ++i)
			output[i] = x[i] + state[i];
		if (++state[12] == 0)
			++state[13];
	}

	uint32_t state[16];
	uint32_t output[16];
	int used = 16;
};

std::mutex generatorMutex;

ChaCha12& Generator() {
	// Created under generatorMutex, so a failed seeding is retried by the next caller.
	static std::unique_ptr<ChaCha12> generator;
	if (!generator)
		generator = std::make_unique<ChaCha12>();
	return *generator;
}

int HexValue(char c) noexcept {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// Converts pairs of hexadecimal digits into bytes; false on a non-digit.
bool HexToBytes(std::string_view digits, uint8_t* out) noexcept {
	for (size_t i = 0; i + 1 < digits.size(); i += 2) {
		int hi = HexValue(digits[i]), lo = HexValue(digits[i + 1]);
		if (hi < 0 || lo < 0)
			return false;
		out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
	}
	return true;
}

const UUID& NameSpace() {
	static const UUID ns("b17de573-0347-4bbb-aa65-9e42ce195e33");
	return ns;
}

} // namespace

UUID::UUID() : UUID(Generate()) {}

UUID::UUID(std::string_view encodedUUIDOrName) : UUID(FromString(encodedUUIDOrName)) {}

UUID UUID::Generate() {
	uint32_t words[4];
	{
		std::lock_guard lock(generatorMutex);
		auto& generator = Generator();
		for (auto& w : words)
			w = generator.Next();
	}
	Bytes b;
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			b[i * 4 + j] = static_cast<uint8_t>(words[i] >> (8 * j));
	UUID uuid(b);
	uuid.SetVersion(4);
	return uuid;
}

UUID UUID::FromString(std::string_view text) {
	std::string_view view = Util::String::Trim(text);
	Bytes b{};
	bool parsed = false;
	if (!view.empty() && !(view.front() == '{' && view.size() == 1)) {
		if (view.front() == '{')
			view.remove_prefix(1);
		if (!view.empty() && view.back() == '}')
			view.remove_suffix(1);
		if (view.size() == 36 && view[8] == '-' && view[13] == '-' && view[18] == '-' && view[23] == '-') {
			parsed = HexToBytes(view.substr(0, 8), &b[0]) && HexToBytes(view.substr(9, 4), &b[4]) &&
			         HexToBytes(view.substr(14, 4), &b[6]) && HexToBytes(view.substr(19, 4), &b[8]) &&
			         HexToBytes(view.substr(24, 12), &b[10]);
		} else if (view.size() == 32) {
			parsed = HexToBytes(view, &b[0]);
		}
	}
	if (parsed)
		return UUID(b);

	// Name-based: SHA-1 over the namespace followed by the text as given.
	std::string input(reinterpret_cast<const char*>(NameSpace().data()), 16);
	input.append(text);
	auto digest = Crypto::HashSHA1(BytesView(input.data(), input.size()));
	std::memcpy(b.data(), digest.data(), 16);
	UUID uuid(b);
	uuid.SetVersion(5);
	return uuid;
}

const UUID& UUID::Nil() {
	static const UUID nil(uint8_t(0));
	return nil;
}

std::string UUID::ToString() const {
	static constexpr char digits[] = "0123456789abcdef";
	std::string out;
	out.reserve(36);
	for (size_t i = 0; i < 16; ++i) {
		if (i == 4 || i == 6 || i == 8 || i == 10)
			out += '-';
		out += digits[bytes[i] >> 4];
		out += digits[bytes[i] & 0xF];
	}
	return out;
}

uint64_t UUID::Hash() const noexcept {
	uint64_t lo = 0, hi = 0;
	for (int i = 7; i >= 0; --i) {
		lo = lo << 8 | bytes[i];
		hi = hi << 8 | bytes[8 + i];
	}
	uint64_t h = lo + 0x9e3779b9u;
	return h ^ (hi + 0x9e3779b9u + (h << 6) + (h >> 2));
}

void UUID::SetVersion(uint8_t version) noexcept {
	bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | (version << 4));
	bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
}

} // namespace Core
