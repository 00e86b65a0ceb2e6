#pragma once

#include "Core/BytesView.h"

#include <array>
#include <cstdint>

namespace Core::Crypto {

// Selects the digest of hashing, HMAC and signatures.
enum class HashFunctions : int32_t { SHA1 = 0, SHA256 = 1, MD5 = 2 };

// The digest of the bytes, as a view owning a new vector. Throws "Unknown hash function" for a
// selector outside the enumeration and "Hash error" when the computation fails.
BytesView Hash(const BytesView& input, HashFunctions hash);

// The HMAC of the input under the key; any failure throws "HMAC error".
BytesView HMAC(const BytesView& secretKey, const BytesView& input, HashFunctions hash);

std::array<uint8_t, 20> HashSHA1(const BytesView& input);
std::array<uint8_t, 32> HashSHA256(const BytesView& input);

} // namespace Core::Crypto
