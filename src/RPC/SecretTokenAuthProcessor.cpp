#include "RPC/SecretTokenAuthProcessor.h"

#include "Core/BytesView.h"
#include "Core/Crypto/Hash.h"

#include <openssl/crypto.h>

namespace RPC {

namespace {

std::array<uint8_t, 32> Digest(std::string_view text) {
	return Core::Crypto::HashSHA256(Core::BytesView(text.data(), text.size()));
}

} // namespace

SecretTokenAuthProcessor::SecretTokenAuthProcessor(std::string_view token) : expectedDigest(Digest(token)) {}

grpc::Status SecretTokenAuthProcessor::Process(const InputMetadata& metadata, grpc::AuthContext*, OutputMetadata* consumed,
                                               OutputMetadata*) {
	if (metadata.find(":path") == metadata.end())
		return grpc::Status(grpc::StatusCode::INTERNAL, "Internal Error");
	auto entry = metadata.lower_bound(grpc::string_ref(TokenKey.data(), TokenKey.size()));
	if (entry == metadata.end() || entry->first != grpc::string_ref(TokenKey.data(), TokenKey.size()))
		return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "Missing Token");
	// Digests of equal length compared in constant time: neither the content nor the length of the
	// expected token shows in the time taken.
	auto sent = Digest(std::string_view(entry->second.data(), entry->second.size()));
	if (CRYPTO_memcmp(sent.data(), expectedDigest.data(), sent.size()) != 0)
		return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "Invalid Token");
	consumed->emplace(std::string(entry->first.data(), entry->first.size()),
	                  std::string(entry->second.data(), entry->second.size()));
	return grpc::Status::OK;
}

} // namespace RPC
