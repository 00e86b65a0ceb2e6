#include "Core/Crypto/x509Certificate.h"

#include "Core/Crypto/MbedTLSCompat.h"
#include "Core/Logger.h"

#include <mbedtls/oid.h>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Core::Crypto::x509Certificate {

namespace {

// Mbed TLS's text for an error code, as far as it fits 99 characters.
std::string ErrorText(int code) {
	return MbedTLS::ErrorText(code).substr(0, 99);
}

struct Chain {
	mbedtls_x509_crt crt;
	Chain() { mbedtls_x509_crt_init(&crt); }
	~Chain() { mbedtls_x509_crt_free(&crt); }
	Chain(const Chain&) = delete;
	Chain& operator=(const Chain&) = delete;

	// 0 on success, else an Mbed TLS error code. A file in which any certificate fails to
	// parse counts as failed.
	int Load(std::string_view path) {
		if (path.find('\0') != std::string_view::npos)
			return MBEDTLS_ERR_X509_FILE_IO_ERROR;
		int result = mbedtls_x509_crt_parse_file(&crt, std::string(path).c_str());
		return result > 0 ? MBEDTLS_ERR_X509_INVALID_FORMAT : result;
	}
};

// The certificates one call works on; released when the call ends.
struct LoadedCertificates {
	Chain certificate;
	Chain authorities;

	explicit LoadedCertificates(std::string_view certificatePath) {
		if (certificatePath.empty())
			throw std::runtime_error("Failed to get expiration date of certificate - certificate given is empty");
		if (int result = certificate.Load(certificatePath))
			throw std::runtime_error("Failed to load certificate - " + ErrorText(result));
	}
};

TimePoint ToTimePoint(const mbedtls_x509_time& t) {
	using namespace std::chrono;
	const sys_days date = year{t.year} / month{static_cast<unsigned>(t.mon)} / day{static_cast<unsigned>(t.day)};
	const int64_t secondsSinceEpoch =
	    (date.time_since_epoch() + hours{t.hour} + minutes{t.min} + seconds{t.sec}).count();
	constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1'000'000'000;
	if (secondsSinceEpoch > limit)
		return TimePoint::max();
	if (secondsSinceEpoch < -limit)
		return TimePoint::min();
	return TimePoint(nanoseconds(secondsSinceEpoch * 1'000'000'000));
}

// Signatures with SHA-256, SHA-384 or SHA-512 and RSA keys of at least 2048 bits; SHA-1 (and
// SHA-224, which Mbed TLS 2.28's default profile would take) are not accepted.
const mbedtls_x509_crt_profile kProfile = {
    MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA256) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA384) |
        MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA512),
    0xFFFFFFF, // any public-key algorithm
    0xFFFFFFF, // any curve
    2048,
};

} // namespace

TimePoint StartDate(std::string_view certificatePath) {
	LoadedCertificates loaded(certificatePath);
	return ToTimePoint(MbedTLS::ValidFrom(loaded.certificate.crt));
}

TimePoint ExpirationDate(std::string_view certificatePath) {
	LoadedCertificates loaded(certificatePath);
	return ToTimePoint(MbedTLS::ValidTo(loaded.certificate.crt));
}

std::string CommonName(std::string_view certificatePath) {
	LoadedCertificates loaded(certificatePath);
	for (const mbedtls_x509_name* name = &MbedTLS::Subject(loaded.certificate.crt); name; name = name->next) {
		if (name->oid.p && MBEDTLS_OID_CMP(MBEDTLS_OID_AT_CN, &name->oid) == 0)
			return std::string(reinterpret_cast<const char*>(name->val.p), name->val.len);
	}
	return {};
}

bool IsValid(std::string_view clientCertificatePath, std::string_view caCertificatePath, std::string& verificationInfo) {
	LoadedCertificates loaded(clientCertificatePath);
	if (caCertificatePath.empty())
		throw std::runtime_error("Failed to check validity of certificate - CA certificate given is empty");
	if (int result = loaded.authorities.Load(caCertificatePath))
		throw std::runtime_error("Failed to load CA certificate - " + ErrorText(result));

	uint32_t flags = 0;
	int result = mbedtls_x509_crt_verify_with_profile(&loaded.certificate.crt, &loaded.authorities.crt, nullptr, &kProfile,
	                                                  nullptr, &flags, nullptr, nullptr);
	if (result == 0)
		return true;
	if (result != MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
		throw std::runtime_error("Certificate verification failed - " + ErrorText(result));
	char info[512] = {};
	if (mbedtls_x509_crt_verify_info(info, sizeof(info), "", flags) < 0)
		Log("CertificateVerification").w() << "Failed to retrieve certification verification failure information";
	verificationInfo = info;
	return false;
}

} // namespace Core::Crypto::x509Certificate
