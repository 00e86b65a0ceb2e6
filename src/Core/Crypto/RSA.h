#pragma once

#include "Core/BytesView.h"
#include "Core/Crypto/Hash.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Core::Crypto {

enum class PKCSEncodings : int32_t {
	PKCS1_V15 = 0, // RSASSA-PKCS1-v1_5
	PKCS1_V21 = 1, // RSASSA-PSS with MGF1 over the selected digest
};

// RSA signatures over the digest of a message. Only SHA256 is accepted for signatures: MD5 and
// SHA-1 are refused with std::runtime_error "MD5 and SHA-1 are not accepted for RSA signatures".

// Signs with a PEM private key (optionally password-protected); the signature is as long as the
// key's modulus.
BytesView SignRSA(const std::string& pem, const std::optional<std::string>& pemPassword, const BytesView& message,
                  HashFunctions hash, PKCSEncodings padding);
// Verifies with a PEM public key, a PEM certificate or a PEM private key. False for every
// signature that does not verify; only a key or digest that cannot be set up raises.
bool VerifyRSA(const std::string& pem, const std::optional<std::string>& pemPassword, const BytesView& message,
               const BytesView& signature, HashFunctions hash, PKCSEncodings padding);

} // namespace Core::Crypto
