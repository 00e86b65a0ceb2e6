#pragma once

#include <grpcpp/security/auth_metadata_processor.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace RPC {

// Checks the shared secret that every call to a secure server must carry in its
// "x-morvadelle-tarqo-token" metadata, before the call reaches a service. The comparison takes
// the same time whatever the token sent, and only a digest of the expected token is kept.
class SecretTokenAuthProcessor : public grpc::AuthMetadataProcessor {
public:
	explicit SecretTokenAuthProcessor(std::string_view token);

	// The check is a digest and a comparison: it runs on the library's own thread instead of
	// being handed to a thread pool for every call.
	bool IsBlocking() const override { return false; }
	grpc::Status Process(const InputMetadata& metadata, grpc::AuthContext* context, OutputMetadata* consumed,
	                     OutputMetadata* response) override;

	static constexpr std::string_view TokenKey = "x-morvadelle-tarqo-token";

private:
	std::array<uint8_t, 32> expectedDigest;
};

} // namespace RPC
