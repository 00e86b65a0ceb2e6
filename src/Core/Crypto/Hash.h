#pragma once

#include "Core/BytesView.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Core::Crypto {

// Selects the digest of hashing, HMAC and signatures.
enum class HashFunctions : int32_t { SHA1 = 0, SHA256 = 1, MD5 = 2 };

// The digest of the bytes, as a view owning a new vector. Throws "Unknown hash function" for a
// selector outside the enumeration and "Hash error" when the computation fails.
BytesView Hash(const BytesView& input, HashFunctions hash);

namespace Detail {
// An incremental digest; failures throw "Error setting up hash", "Error starting hash",
// "Error updating hash" and "Error finishing hash".
class StreamDigest {
public:
	explicit StreamDigest(HashFunctions hash);
	~StreamDigest();
	StreamDigest(const StreamDigest&) = delete;
	StreamDigest& operator=(const StreamDigest&) = delete;
	void Update(const uint8_t* data, size_t length);
	BytesView Finish();

private:
	struct Context;
	std::unique_ptr<Context> context;
};
} // namespace Detail

// The digest of exactly size bytes read from the stream (an input stream offering
// AvailableBytes and Read) in chunks of at most 1024 bytes. A read that yields nothing before
// size bytes were digested throws "Error reading in hash".
template <typename Stream>
BytesView Hash(const std::shared_ptr<Stream>& input, uint64_t size, HashFunctions hash) {
	Detail::StreamDigest digest(hash);
	std::vector<uint8_t> buffer(1024);
	for (uint64_t total = 0; total < size;) {
		uint64_t chunk = std::min<uint64_t>({input->AvailableBytes(), buffer.size(), size - total});
		uint64_t read = chunk ? input->Read(buffer.data(), static_cast<uint32_t>(chunk)) : 0;
		if (read == 0)
			throw std::runtime_error("Error reading in hash");
		read = std::min(read, chunk);
		digest.Update(buffer.data(), read);
		total += read;
	}
	return digest.Finish();
}

// The HMAC of the input under the key; any failure throws "HMAC error".
BytesView HMAC(const BytesView& secretKey, const BytesView& input, HashFunctions hash);

std::array<uint8_t, 20> HashSHA1(const BytesView& input);
std::array<uint8_t, 32> HashSHA256(const BytesView& input);

} // namespace Core::Crypto
