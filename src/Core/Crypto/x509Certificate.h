#pragma once

#include <chrono>
#include <string>
#include <string_view>

// X.509 certificate files (PEM or DER; the first certificate of a file is the one meant, the
// others form its chain). Failures raise std::runtime_error; a failed verification is false.
namespace Core::Crypto::x509Certificate {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The start and end of validity. Times beyond what a signed 64-bit count of nanoseconds since
// 1970 holds (before 1677-09-21, after 2262-04-11, such as 9999-12-31 for "no expiry") give the
// earliest or latest representable time.
TimePoint StartDate(std::string_view certificatePath);
TimePoint ExpirationDate(std::string_view certificatePath);
// The value of the subject's first common-name attribute, escaped as a distinguished-name
// printer writes it (RFC 4514: a comma comes back as backslash, comma); empty when the subject has none.
std::string CommonName(std::string_view certificatePath);
// Whether the certificate chains to the authorities of the CA file (signatures with SHA-256,
// SHA-384 or SHA-512, RSA keys of at least 2048 bits, within the validity period). On a
// failed verification verificationInfo receives the reasons, one line each.
bool IsValid(std::string_view clientCertificatePath, std::string_view caCertificatePath, std::string& verificationInfo);

} // namespace Core::Crypto::x509Certificate
