#pragma once

// The one place that knows which Mbed TLS generation is installed (2.28 or 3.x). Code that
// calls a function whose signature differs between them goes through the wrappers below;
// everything else calls Mbed TLS directly.

#include <mbedtls/version.h>

#include <mbedtls/error.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509_crt.h>

#include <string>

#if MBEDTLS_VERSION_MAJOR >= 3
#define TARQO_MBEDTLS_3 1
#else
#define TARQO_MBEDTLS_3 0
#endif

// Struct fields that 3.x marks private; 2.28 has no such marking.
#ifndef MBEDTLS_PRIVATE
#define MBEDTLS_PRIVATE(member) member
#endif

namespace Core::Crypto::MbedTLS {

using RandomFunction = int (*)(void*, unsigned char*, size_t);

// Mbed TLS's description of an error code.
inline std::string ErrorText(int code) {
	char text[256] = {};
	mbedtls_strerror(code, text, sizeof(text));
	return text;
}

// 2.28 takes no random source for key parsing; 3.x uses it to blind private-key checks.
inline int ParseKey(mbedtls_pk_context* ctx, const unsigned char* key, size_t keyLength, const unsigned char* password,
                    size_t passwordLength, [[maybe_unused]] RandomFunction random, [[maybe_unused]] void* randomState) {
#if TARQO_MBEDTLS_3
	return mbedtls_pk_parse_key(ctx, key, keyLength, password, passwordLength, random, randomState);
#else
	return mbedtls_pk_parse_key(ctx, key, keyLength, password, passwordLength);
#endif
}

// 2.28 has no size argument: the signature buffer must hold MBEDTLS_PK_SIGNATURE_MAX_SIZE bytes.
inline int Sign(mbedtls_pk_context* ctx, mbedtls_md_type_t md, const unsigned char* hash, size_t hashLength,
                unsigned char* signature, [[maybe_unused]] size_t signatureSize, size_t* signatureLength,
                RandomFunction random, void* randomState) {
#if TARQO_MBEDTLS_3
	return mbedtls_pk_sign(ctx, md, hash, hashLength, signature, signatureSize, signatureLength, random, randomState);
#else
	if (signatureSize < MBEDTLS_PK_SIGNATURE_MAX_SIZE)
		return MBEDTLS_ERR_PK_BAD_INPUT_DATA;
	return mbedtls_pk_sign(ctx, md, hash, hashLength, signature, signatureLength, random, randomState);
#endif
}

// Returns void in 2.28 and an error code in 3.x; here always an error code.
inline int SetRSAPadding(mbedtls_rsa_context* rsa, int padding, mbedtls_md_type_t md) {
#if TARQO_MBEDTLS_3
	return mbedtls_rsa_set_padding(rsa, padding, md);
#else
	mbedtls_rsa_set_padding(rsa, padding, static_cast<int>(md));
	return 0;
#endif
}

// Certificate fields, read through one place in case a generation hides them.
inline const mbedtls_x509_time& ValidFrom(const mbedtls_x509_crt& crt) { return crt.valid_from; }
inline const mbedtls_x509_time& ValidTo(const mbedtls_x509_crt& crt) { return crt.valid_to; }
inline const mbedtls_x509_name& Subject(const mbedtls_x509_crt& crt) { return crt.subject; }

} // namespace Core::Crypto::MbedTLS
