#include "Core/Crypto/AES.h"

#include "Core/Crypto/MbedTLSCompat.h"

#include <mbedtls/aes.h>

#include <stdexcept>
#include <string>

namespace Core::Crypto {

namespace {

void RunCBC(int mode, const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
            const BytesView& output) {
	if (auto violation = CBCLimitViolation(key.size(), iv.size(), message.size(), output.size()); !violation.empty())
		throw std::runtime_error(violation);

	mbedtls_aes_context context;
	mbedtls_aes_init(&context);
	auto bits = static_cast<unsigned int>(key.size() * 8);
	int rc = mode == MBEDTLS_AES_ENCRYPT ? mbedtls_aes_setkey_enc(&context, key.data(), bits)
	                                     : mbedtls_aes_setkey_dec(&context, key.data(), bits);
	if (rc == 0 && !message.empty()) {
		// The output view is the caller's buffer, handed over for writing.
		auto* out = const_cast<uint8_t*>(output.data());
		rc = mbedtls_aes_crypt_cbc(&context, mode, message.size(), iv.data(), message.data(), out);
	}
	mbedtls_aes_free(&context);
	if (rc != 0)
		throw std::runtime_error("AES error - " + MbedTLS::ErrorText(rc));
}

} // namespace

std::string CBCLimitViolation(size_t keySize, size_t ivSize, size_t messageSize, size_t outputSize) {
	if (keySize != 16 && keySize != 24 && keySize != 32)
		return "The AES key must be 16, 24 or 32 bytes long";
	if (ivSize < 16)
		return "The AES initialization vector must be at least 16 bytes long";
	if (messageSize % 16 != 0)
		return "The AES message length must be a multiple of 16";
	if (outputSize < messageSize)
		return "The AES output view must be at least as long as the message";
	return {};
}

void AESEncryptCBC(const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
                   const BytesView& encryptedMessage) {
	RunCBC(MBEDTLS_AES_ENCRYPT, key, iv, message, encryptedMessage);
}

void AESDecryptCBC(const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
                   const BytesView& decryptedMessage) {
	RunCBC(MBEDTLS_AES_DECRYPT, key, iv, message, decryptedMessage);
}

} // namespace Core::Crypto
