// Certificates and keys made by the openssl command in a temporary directory.
#include "Core/Crypto/RSA.h"
#include "Core/Crypto/x509Certificate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
namespace x509 = Core::Crypto::x509Certificate;
using Core::BytesView;
using Core::Crypto::HashFunctions;
using Core::Crypto::PKCSEncodings;
using Core::Crypto::SignRSA;
using Core::Crypto::VerifyRSA;

namespace {

class Pki : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		dir = fs::temp_directory_path() / ("tarqo_pki_" + std::to_string(::getpid()));
		fs::remove_all(dir);
		fs::create_directories(dir / "issued");
		std::ofstream(dir / "index.txt");
		std::ofstream(dir / "serial") << "1000\n";
		std::ofstream(dir / "ca.cnf") << "[ ca ]\ndefault_ca = test\n"
		                                 "[ test ]\ndir = " << dir.string()
		                              << "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/issued\nserial = $dir/serial\n"
		                                 "default_md = sha256\npolicy = anything\nunique_subject = no\n"
		                                 "[ anything ]\ncountryName = optional\norganizationName = optional\n"
		                                 "commonName = optional\n";
		OpenSSL("genrsa -out ca.key 2048");
		OpenSSL("genrsa -out other.key 2048");
		OpenSSL("genrsa -out leaf.key 2048");
		OpenSSL("req -x509 -new -key ca.key -subj /CN=TestCA -days 3650 -sha256 -out ca.crt"
		        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
		OpenSSL("req -x509 -new -key other.key -subj /CN=OtherCA -days 3650 -sha256 -out other.crt"
		        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
		Issue("good", "/C=US/O=Org/CN=host", "-days 365");
		Issue("from2024", "/CN=host/O=Org", "-startdate 20240101000000Z -enddate 20340101000000Z");
		Issue("expired", "/O=Org", "-startdate 20200101000000Z -enddate 20210101000000Z");
		Issue("sha1", "/CN=legacy", "-days 365 -md sha1");
		Issue("sha224", "/CN=short", "-days 365 -md sha224");
		Issue("forever", "/CN=forever", "-startdate 20240101000000Z -enddate 99991231235959Z");
		Issue("escaped", "'/CN=#Doe, John<x>;'", "-days 365");
		OpenSSL("x509 -in good.crt -outform DER -out good.der");
		OpenSSL("pkey -in leaf.key -pubout -out leaf.pub");
		OpenSSL("rsa -in leaf.key -traditional -aes128 -passout pass:secret -out leaf-encrypted.key");
		OpenSSL("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key");
		OpenSSL("pkey -in ec.key -pubout -out ec.pub");
	}
	static void TearDownTestSuite() { fs::remove_all(dir); }

	static void OpenSSL(const std::string& arguments) {
		std::string command = "cd '" + dir.string() + "' && openssl " + arguments + " >openssl.log 2>&1";
		ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << Read("openssl.log");
	}
	// A certificate for leaf.key with the subject, signed by the test CA.
	static void Issue(const std::string& name, const std::string& subject, const std::string& validity) {
		OpenSSL("req -new -key leaf.key -subj " + subject + " -out " + name + ".csr");
		OpenSSL("ca -batch -config ca.cnf -cert ca.crt -keyfile ca.key -preserveDN -notext -in " + name + ".csr -out " +
		        name + ".crt " + validity);
	}
	static std::string Path(const std::string& name) { return (dir / name).string(); }
	static std::string Read(const std::string& name) {
		std::ifstream in(dir / name);
		std::stringstream ss;
		ss << in.rdbuf();
		return ss.str();
	}

	static fs::path dir;
};
fs::path Pki::dir;

template <class F>
std::string RuntimeError(F&& f) {
	try {
		f();
	} catch (const std::runtime_error& e) {
		return e.what();
	}
	return "(nothing raised)";
}

TEST_F(Pki, ValidityTimes) {
	EXPECT_EQ(x509::StartDate(Path("from2024.crt")).time_since_epoch().count(), 1704067200000000000);
	EXPECT_EQ(x509::ExpirationDate(Path("from2024.crt")).time_since_epoch().count(), 2019686400000000000);
	EXPECT_EQ(x509::StartDate(Path("forever.crt")).time_since_epoch().count(), 1704067200000000000);
	EXPECT_EQ(x509::ExpirationDate(Path("forever.crt")), x509::TimePoint::max());
	EXPECT_EQ(x509::StartDate(Path("good.der")), x509::StartDate(Path("good.crt")));
	auto now = std::chrono::system_clock::now();
	EXPECT_LT(x509::StartDate(Path("good.crt")), now);
	EXPECT_GT(x509::ExpirationDate(Path("good.crt")), now);
}

TEST_F(Pki, CommonName) {
	EXPECT_EQ(x509::CommonName(Path("good.crt")), "host");
	EXPECT_EQ(x509::CommonName(Path("from2024.crt")), "host"); // CN first, O after it
	EXPECT_EQ(x509::CommonName(Path("expired.crt")), "");      // no CN at all
	EXPECT_EQ(x509::CommonName(Path("ca.crt")), "TestCA");
	EXPECT_EQ(x509::CommonName(Path("escaped.crt")), "\\#Doe\\, John\\<x\\>\\;"); // RFC 4514
}

TEST_F(Pki, Verification) {
	std::string info = "untouched";
	EXPECT_TRUE(x509::IsValid(Path("good.crt"), Path("ca.crt"), info));
	EXPECT_EQ(info, "untouched");
	EXPECT_FALSE(x509::IsValid(Path("expired.crt"), Path("ca.crt"), info));
	EXPECT_EQ(info, "The certificate validity has expired\n");
	EXPECT_FALSE(x509::IsValid(Path("sha1.crt"), Path("ca.crt"), info));
	EXPECT_EQ(info, "The certificate is signed with an unacceptable hash.\n");
	info.clear();
	EXPECT_FALSE(x509::IsValid(Path("sha224.crt"), Path("ca.crt"), info));
	EXPECT_EQ(info, "The certificate is signed with an unacceptable hash.\n");
	EXPECT_FALSE(x509::IsValid(Path("good.crt"), Path("other.crt"), info));
	EXPECT_EQ(info, "The certificate is not correctly signed by the trusted CA\n");
}

TEST_F(Pki, CertificateErrors) {
	const std::string empty = "Failed to get expiration date of certificate - certificate given is empty";
	std::string info;
	EXPECT_EQ(RuntimeError([] { x509::StartDate(""); }), empty);
	EXPECT_EQ(RuntimeError([] { x509::CommonName(""); }), empty);
	EXPECT_EQ(RuntimeError([&] { x509::IsValid("", Path("ca.crt"), info); }), empty);
	EXPECT_EQ(RuntimeError([&] { x509::IsValid(Path("good.crt"), "", info); }),
	          "Failed to check validity of certificate - CA certificate given is empty");
	// A missing certificate fails before the CA path is looked at.
	std::string missing = RuntimeError([&] { x509::IsValid(Path("missing.crt"), "", info); });
	EXPECT_EQ(missing.rfind("Failed to load certificate - ", 0), 0u) << missing;
	EXPECT_GT(missing.size(), std::string("Failed to load certificate - ").size());
	EXPECT_EQ(RuntimeError([] { x509::ExpirationDate(Path("leaf.key")); }).rfind("Failed to load certificate - ", 0), 0u);
	EXPECT_EQ(RuntimeError([&] { x509::IsValid(Path("good.crt"), Path("leaf.key"), info); }).rfind("Failed to load CA certificate - ", 0),
	          0u);
}

TEST_F(Pki, SignaturesRoundTrip) {
	const std::string key = Read("leaf.key");
	const std::string message = "The quick brown fox";
	const BytesView view(message.data(), message.size());
	for (auto padding : {PKCSEncodings::PKCS1_V15, PKCSEncodings::PKCS1_V21}) {
		BytesView signature = SignRSA(key, std::nullopt, view, HashFunctions::SHA256, padding);
		ASSERT_EQ(signature.size(), 256u);
		// Verifiers need only the public part: a public key or a certificate will do.
		for (const std::string& verifier : {key, Read("leaf.pub"), Read("good.crt")})
			EXPECT_TRUE(VerifyRSA(verifier, std::nullopt, view, signature, HashFunctions::SHA256, padding));
		std::string changed = message;
		changed[3] ^= 1;
		EXPECT_FALSE(VerifyRSA(Read("leaf.pub"), std::nullopt, BytesView(changed.data(), changed.size()), signature,
		                       HashFunctions::SHA256, padding));
		auto other = padding == PKCSEncodings::PKCS1_V15 ? PKCSEncodings::PKCS1_V21 : PKCSEncodings::PKCS1_V15;
		EXPECT_FALSE(VerifyRSA(Read("leaf.pub"), std::nullopt, view, signature, HashFunctions::SHA256, other));
		EXPECT_FALSE(VerifyRSA(Read("leaf.pub"), std::nullopt, view, signature.substr(1), HashFunctions::SHA256, padding));
		EXPECT_FALSE(VerifyRSA(Read("other.crt"), std::nullopt, view, signature, HashFunctions::SHA256, padding));
	}
	auto v15a = SignRSA(key, std::nullopt, view, HashFunctions::SHA256, PKCSEncodings::PKCS1_V15);
	auto v15b = SignRSA(key, std::nullopt, view, HashFunctions::SHA256, PKCSEncodings::PKCS1_V15);
	EXPECT_EQ(v15a.ToVector(), v15b.ToVector());
	auto pssA = SignRSA(key, std::nullopt, view, HashFunctions::SHA256, PKCSEncodings::PKCS1_V21);
	auto pssB = SignRSA(key, std::nullopt, view, HashFunctions::SHA256, PKCSEncodings::PKCS1_V21);
	EXPECT_NE(pssA.ToVector(), pssB.ToVector());

	auto encrypted = SignRSA(Read("leaf-encrypted.key"), std::string("secret"), view, HashFunctions::SHA256,
	                         PKCSEncodings::PKCS1_V15);
	EXPECT_EQ(encrypted.ToVector(), v15a.ToVector());
}

TEST_F(Pki, SignatureErrors) {
	const std::string key = Read("leaf.key");
	const BytesView message("abc", 3);
	auto sign = [&](const std::string& pem, std::optional<std::string> password, HashFunctions hash) {
		return RuntimeError([&] { SignRSA(pem, password, message, hash, PKCSEncodings::PKCS1_V15); });
	};
	EXPECT_EQ(sign(Read("leaf.pub"), std::nullopt, HashFunctions::SHA256), "Error processing PEM");
	EXPECT_EQ(sign("not a key", std::nullopt, HashFunctions::SHA256), "Error processing PEM");
	EXPECT_EQ(sign(Read("leaf-encrypted.key"), std::nullopt, HashFunctions::SHA256), "Error processing PEM");
	EXPECT_EQ(sign(Read("leaf-encrypted.key"), std::string("wrong"), HashFunctions::SHA256), "Error processing PEM");
	EXPECT_EQ(sign(Read("ec.key"), std::nullopt, HashFunctions::SHA256), "Not an RSA key");
	EXPECT_EQ(sign(key, std::nullopt, static_cast<HashFunctions>(3)), "Error setting up message digest");
	// Weak digests are not accepted for signatures, in either direction.
	EXPECT_EQ(sign(key, std::nullopt, HashFunctions::MD5), "MD5 and SHA-1 are not accepted for RSA signatures");
	EXPECT_EQ(sign(key, std::nullopt, HashFunctions::SHA1), "MD5 and SHA-1 are not accepted for RSA signatures");
	BytesView signature = SignRSA(key, std::nullopt, message, HashFunctions::SHA256, PKCSEncodings::PKCS1_V15);
	EXPECT_EQ(RuntimeError([&] {
		          VerifyRSA(Read("leaf.pub"), std::nullopt, message, signature, HashFunctions::SHA1, PKCSEncodings::PKCS1_V15);
	          }),
	          "MD5 and SHA-1 are not accepted for RSA signatures");
	EXPECT_EQ(RuntimeError([&] {
		          VerifyRSA(Read("ec.pub"), std::nullopt, message, signature, HashFunctions::SHA256, PKCSEncodings::PKCS1_V15);
	          }),
	          "Not an RSA key");
	EXPECT_EQ(RuntimeError([&] {
		          VerifyRSA("garbage", std::nullopt, message, signature, HashFunctions::SHA256, PKCSEncodings::PKCS1_V15);
	          }),
	          "Error processing PEM");
}

} // namespace
