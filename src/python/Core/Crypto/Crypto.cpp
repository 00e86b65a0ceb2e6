#include "python/Casters.h"

#include "Core/Crypto/AES.h"
#include "Core/Crypto/Hash.h"
#include "Core/Crypto/RSA.h"
#include "Core/Crypto/Random.h"
#include "IO/Stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace tq {

namespace {

using Core::BytesView;
namespace C = Core::Crypto;

// AES-CBC writes its result through the output view. The limits are checked here, before the
// native call, and the view must lie in a buffer of its own (a BytesView made from a Python
// buffer, or a byte result): views over mapped files or borrowed memory are never written.
void CheckCBC(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv, const BytesView& message,
              const BytesView& output) {
	if (auto violation = C::CBCLimitViolation(key.size(), iv.size(), message.size(), output.size()); !violation.empty())
		throw py::value_error(violation);
	if (!output.InPrivateBuffer())
		throw py::value_error("The AES output view must own its bytes (a BytesView made from a buffer)");
}

template <auto Cipher>
void CBC(const std::vector<uint8_t>& key, std::vector<uint8_t> iv, const BytesView& message, const BytesView& output) {
	CheckCBC(key, iv, message, output);
	Cipher(key, iv, message, output);
}

} // namespace

void register_Core_Crypto_HashFunctions(const NamespaceLookup& lookup) {
	auto& crypto = lookup("Core::Crypto");
	py::enum_<C::HashFunctions>(crypto, "HashFunctions", "")
	    .value("SHA1", C::HashFunctions::SHA1)
	    .value("SHA256", C::HashFunctions::SHA256)
	    .value("MD5", C::HashFunctions::MD5);
	crypto.def(
	    "Hash", [](const BytesView& input, C::HashFunctions hash) { return C::Hash(input, hash); }, py::arg("input"),
	    py::arg("hash"), "");
	// None reaches here in the converting pass as an empty handle, which is never read through.
	crypto.def(
	    "Hash",
	    [](const std::shared_ptr<IO::InputStream>& input, unsigned long size, C::HashFunctions hash) {
		    if (!input)
			    throw py::type_error("Hash needs an input stream, not None");
		    return C::Hash(input, size, hash);
	    },
	    py::arg("input"), py::arg("size"), py::arg("hash"), "");
	crypto.def("HMAC", &C::HMAC, py::arg("secretKey"), py::arg("input"), py::arg("hash"), "");
	py::enum_<C::PKCSEncodings>(crypto, "PKCSEncodings", "")
	    .value("PKCS1_V15", C::PKCSEncodings::PKCS1_V15)
	    .value("PKCS1_V21", C::PKCSEncodings::PKCS1_V21);
	crypto.def(
	    "SignRSA",
	    [](const std::string& pem, std::optional<std::string> pemPassword, const BytesView& message, C::HashFunctions hash,
	       C::PKCSEncodings padding) { return C::SignRSA(pem, pemPassword, message, hash, padding); },
	    py::arg("pem"), py::arg("pemPassword"), py::arg("message"), py::arg("hash"), py::arg("padding"), "");
	crypto.def(
	    "VerifyRSA",
	    [](const std::string& pem, std::optional<std::string> pemPassword, const BytesView& message,
	       const BytesView& signature, C::HashFunctions hash, C::PKCSEncodings padding) {
		    return C::VerifyRSA(pem, pemPassword, message, signature, hash, padding);
	    },
	    py::arg("pem"), py::arg("pemPassword"), py::arg("message"), py::arg("signature"), py::arg("hash"),
	    py::arg("padding"), "");
	// The IV is the caller's copy: the chaining value the native call leaves in it stays here.
	crypto.def("AESEncryptCBC", &CBC<C::AESEncryptCBC>, py::arg("key"), py::arg("iv"), py::arg("message"),
	           py::arg("encryptedMessage"), "");
	crypto.def("AESDecryptCBC", &CBC<C::AESDecryptCBC>, py::arg("key"), py::arg("iv"), py::arg("message"),
	           py::arg("decryptedMessage"), "");
	crypto.def(
	    "RandomBytes", [](unsigned long count) { return C::RandomBytes(count); }, py::arg("count"), "");
}

} // namespace tq
