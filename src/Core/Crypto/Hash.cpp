#include "Core/Crypto/Hash.h"

#include <mbedtls/md.h>

#include <stdexcept>

namespace Core::Crypto {

namespace {

const mbedtls_md_info_t* InfoOf(HashFunctions hash) {
	switch (hash) {
	case HashFunctions::SHA1:
		return mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
	case HashFunctions::SHA256:
		return mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
	case HashFunctions::MD5:
		return mbedtls_md_info_from_type(MBEDTLS_MD_MD5);
	}
	return nullptr;
}

template <size_t N>
std::array<uint8_t, N> FixedDigest(mbedtls_md_type_t type, const BytesView& input) {
	std::array<uint8_t, N> out{};
	const auto* info = mbedtls_md_info_from_type(type);
	if (!info || mbedtls_md_get_size(info) != N || mbedtls_md(info, input.data(), input.size(), out.data()) != 0)
		throw std::runtime_error("Hash error");
	return out;
}

} // namespace

BytesView Hash(const BytesView& input, HashFunctions hash) {
	const auto* info = InfoOf(hash);
	if (!info)
		throw std::runtime_error("Unknown hash function");
	std::vector<uint8_t> out(mbedtls_md_get_size(info));
	if (mbedtls_md(info, input.data(), input.size(), out.data()) != 0)
		throw std::runtime_error("Hash error");
	return BytesView::Owning(std::move(out));
}

BytesView HMAC(const BytesView& secretKey, const BytesView& input, HashFunctions hash) {
	const auto* info = InfoOf(hash);
	if (!info)
		throw std::runtime_error("HMAC error");
	std::vector<uint8_t> out(mbedtls_md_get_size(info));
	if (mbedtls_md_hmac(info, secretKey.data(), secretKey.size(), input.data(), input.size(), out.data()) != 0)
		throw std::runtime_error("HMAC error");
	return BytesView::Owning(std::move(out));
}

std::array<uint8_t, 20> HashSHA1(const BytesView& input) { return FixedDigest<20>(MBEDTLS_MD_SHA1, input); }
std::array<uint8_t, 32> HashSHA256(const BytesView& input) { return FixedDigest<32>(MBEDTLS_MD_SHA256, input); }

} // namespace Core::Crypto
