#include "Core/Crypto/Hash.h"
#include "Core/Util/String.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Core::Crypto;
using Core::BytesView;
using Core::Util::String::BytesToHexString;

namespace {

BytesView Text(const std::string& s) { return BytesView::Copy(s.data(), s.size()); }

TEST(Hash, MatchesTheStandardTestVectors) {
	struct Case {
		std::string input;
		HashFunctions hash;
		const char* digest;
	};
	const Case cases[] = {
	    {"abc", HashFunctions::SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
	    {"abc", HashFunctions::SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
	    {"abc", HashFunctions::MD5, "900150983cd24fb0d6963f7d28e17f72"},
	    {"", HashFunctions::SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
	    {"", HashFunctions::MD5, "d41d8cd98f00b204e9800998ecf8427e"},
	    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", HashFunctions::SHA1,
	     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(BytesToHexString(Hash(Text(c.input), c.hash)), c.digest) << c.input;
	auto sha1 = HashSHA1(Text("abc"));
	EXPECT_EQ(BytesToHexString(BytesView(sha1.data(), sha1.size())), "a9993e364706816aba3e25717850c26c9cd0d89d");
	auto sha256 = HashSHA256(Text("abc"));
	EXPECT_EQ(BytesToHexString(BytesView(sha256.data(), sha256.size())),
	          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hash, HMACMatchesRFC4231Case2) {
	auto mac = HMAC(Text("Jefe"), Text("what do ya want for nothing?"), HashFunctions::SHA256);
	EXPECT_EQ(BytesToHexString(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Hash, UnknownSelectorsRaise) {
	auto bad = static_cast<HashFunctions>(3);
	try {
		Hash(Text("abc"), bad);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Unknown hash function");
	}
	try {
		HMAC(Text("k"), Text("abc"), bad);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "HMAC error");
	}
}

} // namespace

namespace {

// An input stream over a byte vector that records what it was asked for.
class FakeStream {
public:
	FakeStream(std::vector<uint8_t> data, uint64_t claimed) : data(std::move(data)), claimed(claimed) {}
	uint64_t AvailableBytes() const { return std::min<uint64_t>(claimed, data.size() - position); }
	uint64_t Read(uint8_t* buffer, uint32_t length) {
		++reads;
		uint64_t n = std::min<uint64_t>(length, AvailableBytes());
		std::copy_n(data.begin() + position, n, buffer);
		position += n;
		return n;
	}
	std::vector<uint8_t> data;
	uint64_t claimed;
	size_t position = 0;
	int reads = 0;
};

TEST(Hash, StreamDigestReadsExactlyTheRequestedSize) {
	std::vector<uint8_t> data(5000);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<uint8_t>(i * 7);
	for (uint64_t size : {uint64_t(0), uint64_t(100), uint64_t(1024), uint64_t(3001)}) {
		auto stream = std::make_shared<FakeStream>(data, UINT64_MAX);
		auto digest = Hash(stream, size, HashFunctions::SHA256);
		EXPECT_EQ(BytesToHexString(digest), BytesToHexString(Hash(BytesView(data.data(), size), HashFunctions::SHA256)));
		EXPECT_EQ(stream->position, size);
		EXPECT_EQ(stream->reads, static_cast<int>((size + 1023) / 1024));
	}
}

TEST(Hash, StreamDigestFailsWhenTheStreamRunsDry) {
	auto stream = std::make_shared<FakeStream>(std::vector<uint8_t>(10), UINT64_MAX);
	try {
		Hash(stream, 11, HashFunctions::MD5);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Error reading in hash");
	}
	auto silent = std::make_shared<FakeStream>(std::vector<uint8_t>(10), 0);
	EXPECT_THROW(Hash(silent, 1, HashFunctions::SHA1), std::runtime_error);
	EXPECT_THROW(Hash(silent, 1, static_cast<HashFunctions>(9)), std::runtime_error);
}

} // namespace
