#pragma once

#include "Core/BytesView.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Core::Crypto {

// The first limit of AES-CBC that a call with these sizes breaks, as a message naming it; an
// empty text when the call is within them.
std::string CBCLimitViolation(size_t keySize, size_t ivSize, size_t messageSize, size_t outputSize);

// Raw AES-CBC without padding over a message whose length is a multiple of 16, written to the
// start of the output view. The key is 16, 24 or 32 bytes; the first 16 bytes of iv are the
// initialisation vector and afterwards hold the chaining value, so a following call with the
// same vector continues the chain. Bad sizes and library failures throw std::runtime_error and
// write nothing.
void AESEncryptCBC(const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
                   const BytesView& encryptedMessage);
void AESDecryptCBC(const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
                   const BytesView& decryptedMessage);

} // namespace Core::Crypto
