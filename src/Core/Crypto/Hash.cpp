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

namespace Detail {

struct StreamDigest::Context {
	mbedtls_md_context_t md;
	const mbedtls_md_info_t* info;
};

StreamDigest::StreamDigest(HashFunctions hash) {
	const auto* info = InfoOf(hash);
	if (!info)
		throw std::runtime_error("Unknown hash function");
	context = std::make_unique<Context>();
	context->info = info;
	mbedtls_md_init(&context->md);
	if (mbedtls_md_setup(&context->md, info, 0) != 0) {
		mbedtls_md_free(&context->md);
		context.reset();
		throw std::runtime_error("Error setting up hash");
	}
	if (mbedtls_md_starts(&context->md) != 0) {
		mbedtls_md_free(&context->md);
		context.reset();
		throw std::runtime_error("Error starting hash");
	}
}

StreamDigest::~StreamDigest() {
	if (context)
		mbedtls_md_free(&context->md);
}

void StreamDigest::Update(const uint8_t* data, size_t length) {
	if (mbedtls_md_update(&context->md, data, length) != 0)
		throw std::runtime_error("Error updating hash");
}

BytesView StreamDigest::Finish() {
	std::vector<uint8_t> out(mbedtls_md_get_size(context->info));
	if (mbedtls_md_finish(&context->md, out.data()) != 0)
		throw std::runtime_error("Error finishing hash");
	return BytesView::Owning(std::move(out));
}

} // namespace Detail

std::array<uint8_t, 20> HashSHA1(const BytesView& input) { return FixedDigest<20>(MBEDTLS_MD_SHA1, input); }
std::array<uint8_t, 32> HashSHA256(const BytesView& input) { return FixedDigest<32>(MBEDTLS_MD_SHA256, input); }

} // namespace Core::Crypto
