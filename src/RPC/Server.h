#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace grpc {
class Server;
class ServerBuilder;
}

namespace RPC {

class Service;

// The one gRPC server of the process and the services it serves. Services may be added and
// removed at any time; a change takes effect at the next start. Start, stop and the changes of
// the service set are serialised by one lock.
class Server {
public:
	// Reads the whole file a path names (the key and certificate files of StartSecure).
	using FileReader = std::function<std::string(std::string_view path)>;

	// Log lines go out under the tag; without a reader StartSecure reads operating-system paths.
	explicit Server(std::string logTag, FileReader reader = {});
	// Stops a running server first.
	~Server();
	Server(const Server&) = delete;
	Server& operator=(const Server&) = delete;

	// Serves every service added so far on listenSpec ("iface:port"), without transport security.
	// Only a loopback address (or a unix socket) is accepted unless the environment sets
	// TARQO_RPC_ALLOW_INSECURE_REMOTE=1. A failing start throws and leaves the server stopped; a
	// start while running only logs.
	void Start(std::string_view listenSpec);
	// The same with TLS from the PEM files and a secret token that every call must carry as
	// "x-morvadelle-tarqo-token" metadata. An empty token is refused.
	void StartSecure(std::string_view listenSpec, std::string_view privateKeyPem, std::string_view fullCertChainPem,
	                 std::string_view secretToken);
	// Shuts every served service down, cancels the calls in progress and waits until the library
	// has finished with them.
	void Stop();
	bool Running() const;

	void AddService(const std::shared_ptr<Service>& service);
	void RemoveService(const std::shared_ptr<Service>& service);
	void ClearServices();

private:
	using ServiceSet = std::unordered_set<std::shared_ptr<Service>>;

	std::unique_lock<std::mutex> Lock() const;
	// True (after logging) when a server runs already.
	bool AlreadyStarted(std::string_view listenSpec) const;
	void BuildAndStart(grpc::ServerBuilder& builder, std::string_view listenSpec);

	std::string tag;
	FileReader reader;
	mutable std::mutex mutex;
	std::unique_ptr<grpc::Server> server;
	ServiceSet services;
	ServiceSet startedServices;
};

// Whether a listen specification names only the local host: a 127.0.0.0/8 or ::1 address,
// "localhost", or a unix socket.
bool IsLoopbackListenSpec(std::string_view listenSpec);

} // namespace RPC
