#include "Core/Crypto/RSA.h"

#include "Core/Crypto/MbedTLSCompat.h"
#include "Core/Crypto/Random.h"

#include <mbedtls/md.h>

#include <stdexcept>
#include <vector>

namespace Core::Crypto {

namespace {

enum class KeyUse { Signing, Verification };

// The parsed key and the message digest of one signature call; released when the call ends.
struct RSAContext {
	mbedtls_pk_context key;
	mbedtls_x509_crt certificate; // holds the key when it came from a certificate
	mbedtls_pk_context* pk = &key;
	mbedtls_md_context_t md;
	mbedtls_md_type_t mdType = MBEDTLS_MD_NONE;
	std::vector<uint8_t> digest;

	RSAContext(const std::string& pem, const std::optional<std::string>& password, KeyUse use, const BytesView& message,
	           HashFunctions hash, PKCSEncodings padding) {
		mbedtls_pk_init(&key);
		mbedtls_x509_crt_init(&certificate);
		mbedtls_md_init(&md);
		try {
			Prepare(pem, password, use, message, hash, padding);
		} catch (...) {
			Release();
			throw;
		}
	}
	~RSAContext() { Release(); }
	RSAContext(const RSAContext&) = delete;
	RSAContext& operator=(const RSAContext&) = delete;

private:
	void Release() {
		mbedtls_md_free(&md);
		mbedtls_x509_crt_free(&certificate);
		mbedtls_pk_free(&key);
	}

	void ParseKey(const std::string& pem, const std::optional<std::string>& password, KeyUse use) {
		// PEM input is handed over with its terminating NUL counted, as Mbed TLS requires.
		const auto* text = reinterpret_cast<const unsigned char*>(pem.c_str());
		const size_t length = pem.size() + 1;
		if (use == KeyUse::Verification) {
			if (mbedtls_pk_parse_public_key(&key, text, length) == 0)
				return;
			mbedtls_pk_free(&key);
			mbedtls_pk_init(&key);
			if (mbedtls_x509_crt_parse(&certificate, text, length) == 0) {
				pk = &certificate.pk;
				return;
			}
		}
		const auto* pass = password ? reinterpret_cast<const unsigned char*>(password->data()) : nullptr;
		if (MbedTLS::ParseKey(&key, text, length, pass, password ? password->size() : 0, RandomSource, RandomSourceState()) != 0)
			throw std::runtime_error("Error processing PEM");
	}

	void Prepare(const std::string& pem, const std::optional<std::string>& password, KeyUse use, const BytesView& message,
	             HashFunctions hash, PKCSEncodings padding) {
		ParseKey(pem, password, use);
		if (!mbedtls_pk_can_do(pk, MBEDTLS_PK_RSA))
			throw std::runtime_error("Not an RSA key");

		if (hash == HashFunctions::MD5 || hash == HashFunctions::SHA1)
			throw std::runtime_error("MD5 and SHA-1 are not accepted for RSA signatures");
		mdType = hash == HashFunctions::SHA256 ? MBEDTLS_MD_SHA256 : MBEDTLS_MD_NONE;
		const mbedtls_md_info_t* info = mbedtls_md_info_from_type(mdType);

		if (padding == PKCSEncodings::PKCS1_V21 && MbedTLS::SetRSAPadding(mbedtls_pk_rsa(*pk), MBEDTLS_RSA_PKCS_V21, mdType) != 0)
			throw std::runtime_error("Error setting up message digest");

		if (!info || mbedtls_md_setup(&md, info, 0) != 0)
			throw std::runtime_error("Error setting up message digest");
		if (mbedtls_md_starts(&md) != 0)
			throw std::runtime_error("Error starting message digest");
		if (mbedtls_md_update(&md, message.data(), message.size()) != 0)
			throw std::runtime_error("Error updating message digest");
		digest.resize(mbedtls_md_get_size(info));
		if (mbedtls_md_finish(&md, digest.data()) != 0)
			throw std::runtime_error("Error calculating message digest");
	}

public:
	mbedtls_pk_context* Key() { return pk; }
};

} // namespace

BytesView SignRSA(const std::string& pem, const std::optional<std::string>& pemPassword, const BytesView& message,
                  HashFunctions hash, PKCSEncodings padding) {
	RSAContext context(pem, pemPassword, KeyUse::Signing, message, hash, padding);
	std::vector<uint8_t> signature(MBEDTLS_PK_SIGNATURE_MAX_SIZE);
	size_t length = 0;
	if (MbedTLS::Sign(context.Key(), context.mdType, context.digest.data(), context.digest.size(), signature.data(),
	                  signature.size(), &length, RandomSource, RandomSourceState()) != 0)
		throw std::runtime_error("Error calculating signature");
	signature.resize(length);
	return BytesView::Owning(std::move(signature));
}

bool VerifyRSA(const std::string& pem, const std::optional<std::string>& pemPassword, const BytesView& message,
               const BytesView& signature, HashFunctions hash, PKCSEncodings padding) {
	RSAContext context(pem, pemPassword, KeyUse::Verification, message, hash, padding);
	return mbedtls_pk_verify(context.Key(), context.mdType, context.digest.data(), context.digest.size(),
	                         signature.data(), signature.size()) == 0;
}

} // namespace Core::Crypto
