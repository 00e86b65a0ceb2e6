#include "Core/Crypto/AES.h"

#include "Core/Crypto/MbedTLSCompat.h"

#include <mbedtls/aes.h>

#include <stdexcept>
#include <string>

namespace Core::Crypto {

namespace {

void RunCBC(int mode, const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
            const BytesView& output) {
	if (key.size() != 16 && key.size() != 24 && key.size() != 32)
		throw std::runtime_error("Invalid AES key length");
	if (iv.size() < 16)
		throw std::runtime_error("Invalid AES initialization vector length");
	if (message.size() % 16 != 0)
		throw std::runtime_error("AES message length is not a multiple of 16");
	if (output.size() < message.size())
		throw std::runtime_error("AES output is shorter than the message");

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

void AESEncryptCBC(const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
                   const BytesView& encryptedMessage) {
	RunCBC(MBEDTLS_AES_ENCRYPT, key, iv, message, encryptedMessage);
}

void AESDecryptCBC(const std::vector<uint8_t>& key, std::vector<uint8_t>& iv, const BytesView& message,
                   const BytesView& decryptedMessage) {
	RunCBC(MBEDTLS_AES_DECRYPT, key, iv, message, decryptedMessage);
}

} // namespace Core::Crypto
