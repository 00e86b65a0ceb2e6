#include "Core/Crypto/x509Certificate.h"

#include "Core/Crypto/MbedTLSCompat.h"
#include "Core/Logger.h"

#include <mbedtls/asn1.h>
#include <mbedtls/oid.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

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

// One attribute value as a distinguished-name printer writes it (RFC 4514): a backslash before
// , = + < > ; " and \, before a leading # or blank and before a trailing blank; bytes outside
// printable ASCII as a backslash and two upper-case hexadecimal digits. A value of a string
// type other than UTF8String, PrintableString and IA5String is written as # and the hexadecimal
// form of its DER encoding. The text is cut at 255 characters, never inside an escape.
std::string DistinguishedNameValue(const mbedtls_x509_buf& value) {
	static constexpr char kHex[] = "0123456789ABCDEF";
	constexpr std::size_t kLimit = 255;
	std::string text;
	auto fits = [&](std::size_t more) { return text.size() + more <= kLimit; };
	auto hexByte = [&](uint8_t b) {
		text += kHex[b >> 4];
		text += kHex[b & 0x0F];
	};
	const uint8_t* p = value.p;
	const std::size_t n = value.len;
	if (value.tag != MBEDTLS_ASN1_UTF8_STRING && value.tag != MBEDTLS_ASN1_PRINTABLE_STRING &&
	    value.tag != MBEDTLS_ASN1_IA5_STRING) {
		std::vector<uint8_t> der{static_cast<uint8_t>(value.tag)};
		if (n < 0x80) {
			der.push_back(static_cast<uint8_t>(n));
		} else {
			std::vector<uint8_t> length;
			for (std::size_t rest = n; rest; rest >>= 8)
				length.insert(length.begin(), static_cast<uint8_t>(rest));
			der.push_back(static_cast<uint8_t>(0x80 | length.size()));
			der.insert(der.end(), length.begin(), length.end());
		}
		der.insert(der.end(), p, p + n);
		text += '#';
		for (uint8_t b : der) {
			if (!fits(2))
				break;
			hexByte(b);
		}
		return text;
	}
	for (std::size_t i = 0; i < n; ++i) {
		const auto c = static_cast<uint8_t>(p[i]);
		const bool special = std::strchr(",=+<>;\"\\", c) != nullptr && c != 0;
		const bool escape = special || (i == 0 && (c == '#' || c == ' ')) || (i == n - 1 && c == ' ');
		if (c < 32 || c >= 127) {
			if (!fits(3))
				break;
			text += '\\';
			hexByte(c);
		} else {
			if (!fits(escape ? 2 : 1))
				break;
			if (escape)
				text += '\\';
			text += static_cast<char>(c);
		}
	}
	return text;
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
			return DistinguishedNameValue(name->val);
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
