// Helpers shared by the schema tests: hex dumps of wire forms and a gRPC server on loopback.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <memory>
#include <string>

namespace schema_test {

// Space-separated upper-case hex bytes, e.g. "0A 03 61 62 63".
inline std::string Hex(const std::string& bytes) {
	std::string out;
	char buf[4];
	for (unsigned char c : bytes) {
		std::snprintf(buf, sizeof buf, "%02X", c);
		if (!out.empty())
			out += ' ';
		out += buf;
	}
	return out;
}

inline std::string Hex(const google::protobuf::Message& m) {
	return Hex(m.SerializeAsString());
}

// Inverse of Hex().
inline std::string Bytes(const std::string& hex) {
	std::string out;
	for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
		out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
	return out;
}

// A server on 127.0.0.1 (ephemeral port) serving one service, and a channel to it.
class LoopbackServer {
public:
	explicit LoopbackServer(grpc::Service& service) {
		grpc::ServerBuilder builder;
		builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
		builder.RegisterService(&service);
		server_ = builder.BuildAndStart();
	}
	~LoopbackServer() {
		if (server_)
			server_->Shutdown();
	}
	bool Running() const { return server_ && port_ > 0; }
	std::shared_ptr<grpc::Channel> Channel() const {
		return grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
	}

private:
	int port_ = 0;
	std::unique_ptr<grpc::Server> server_;
};

} // namespace schema_test
