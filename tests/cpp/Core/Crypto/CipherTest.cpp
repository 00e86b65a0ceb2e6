#include "Core/Crypto/AES.h"
#include "Core/Crypto/Random.h"
#include "Core/Util/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Core::Crypto;
using Core::BytesView;

namespace {

std::vector<uint8_t> Sequence(size_t n, uint8_t start) {
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; ++i)
		v[i] = static_cast<uint8_t>(start + i);
	return v;
}

BytesView Of(const std::vector<uint8_t>& v) { return BytesView(v.data(), v.size()); }

TEST(AES, MatchesTheNISTVectorAndChainsAcrossCalls) {
	// NIST SP 800-38A F.2.1, CBC-AES128, first block.
	std::vector<uint8_t> key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
	std::vector<uint8_t> iv = Sequence(16, 0);
	std::vector<uint8_t> block = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
	std::vector<uint8_t> out(16);
	AESEncryptCBC(key, iv, Of(block), Of(out));
	EXPECT_EQ(Core::Util::String::BytesToHexString(Of(out)), "7649abac8119b246cee98e9b12e9197d");

	for (size_t keyLength : {16u, 24u, 32u}) {
		key = Sequence(keyLength, 1);
		auto message = Sequence(32, 100);
		std::vector<uint8_t> whole(32), halves(32), back(32);
		std::vector<uint8_t> iv1 = Sequence(16, 50), iv2 = iv1, iv3 = iv1;
		AESEncryptCBC(key, iv1, Of(message), Of(whole));
		std::vector<uint8_t> first(message.begin(), message.begin() + 16), second(message.begin() + 16, message.end());
		AESEncryptCBC(key, iv2, Of(first), BytesView(halves.data(), 16));
		AESEncryptCBC(key, iv2, Of(second), BytesView(halves.data() + 16, 16));
		EXPECT_EQ(whole, halves) << keyLength;
		EXPECT_EQ(iv1, iv2);
		AESDecryptCBC(key, iv3, Of(whole), Of(back));
		EXPECT_EQ(back, message) << keyLength;
	}
}

TEST(AES, BadSizesAreRefusedBeforeAnythingIsWritten) {
	auto key = Sequence(16, 0), iv = Sequence(16, 0), message = Sequence(32, 0);
	std::vector<uint8_t> out(32, 0xEE);
	auto shortKey = Sequence(15, 0), shortIV = Sequence(15, 0), ragged = Sequence(20, 0);
	EXPECT_THROW(AESEncryptCBC(shortKey, iv, Of(message), Of(out)), std::runtime_error);
	EXPECT_THROW(AESEncryptCBC(key, shortIV, Of(message), Of(out)), std::runtime_error);
	EXPECT_THROW(AESDecryptCBC(key, iv, Of(ragged), Of(out)), std::runtime_error);
	EXPECT_THROW(AESEncryptCBC(key, iv, Of(message), BytesView(out.data(), 16)), std::runtime_error);
	EXPECT_EQ(out, std::vector<uint8_t>(32, 0xEE));
	EXPECT_EQ(iv, Sequence(16, 0));
}

TEST(Random, DrawsUpToTheRequestLimit) {
	EXPECT_TRUE(RandomBytes(0).empty());
	EXPECT_EQ(RandomBytes(1024).size(), 1024u);
	try {
		RandomBytes(1025);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Error generating random bytes");
	}
	EXPECT_NE(RandomBytes(16).ToVector(), RandomBytes(16).ToVector());

	std::atomic<size_t> total{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&] {
			for (int i = 0; i < 50; ++i)
				total += RandomBytes(100).size();
		});
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(total, 4u * 50 * 100);

	unsigned char buffer[8];
	EXPECT_EQ(RandomSource(RandomSourceState(), buffer, sizeof(buffer)), 0);
}

} // namespace
