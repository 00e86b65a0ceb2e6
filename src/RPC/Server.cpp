#include "RPC/Server.h"

#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"
#include "RPC/SecretTokenAuthProcessor.h"
#include "RPC/Service.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace RPC {

namespace {

bool InsecureRemoteAllowed() {
	const char* value = std::getenv("TARQO_RPC_ALLOW_INSECURE_REMOTE");
	return value && std::string_view(value) == "1";
}

std::string ReadOSFile(std::string_view path) {
	std::ifstream in{std::string(path), std::ios::binary};
	if (!in)
		throw std::runtime_error("Unable to open " + std::string(path));
	std::ostringstream text;
	text << in.rdbuf();
	if (in.bad())
		throw std::runtime_error("Unable to read " + std::string(path));
	return text.str();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Threads of the synchronous server kept polling after a burst of calls.
constexpr int kMaximumIdleThreads = 1024;

} // namespace

bool IsLoopbackListenSpec(std::string_view spec) {
	if (StartsWith(spec, "unix:") || StartsWith(spec, "unix-abstract:"))
		return true;
	for (std::string_view scheme : {"ipv4:", "ipv6:"})
		if (StartsWith(spec, scheme))
			spec.remove_prefix(scheme.size());
	std::string_view host;
	if (StartsWith(spec, "[")) {
		auto close = spec.find(']');
		if (close == std::string_view::npos)
			return false;
		host = spec.substr(1, close - 1);
	} else {
		auto colon = spec.rfind(':');
		host = spec.substr(0, colon);
		if (host.find(':') != std::string_view::npos)
			return false;
	}
	if (host == "localhost")
		return true;
	std::string text(host);
	in_addr v4{};
	if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
		return (ntohl(v4.s_addr) >> 24) == 127;
	in6_addr v6{};
	if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
		if (IN6_IS_ADDR_LOOPBACK(&v6))
			return true;
		return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
	}
	return false;
}

Server::Server(std::string logTag, FileReader fileReader) : tag(std::move(logTag)), reader(std::move(fileReader)) {
	if (!reader)
		reader = ReadOSFile;
}

Server::~Server() {
	// The library's own teardown of a running server waits for streaming calls without asking
	// them to end; stopping first ends them.
	try {
		Stop();
	} catch (const std::exception& e) {
		Core::Log(tag).e() << "Error stopping RPC server: " << e.what();
	}
}

std::unique_lock<std::mutex> Server::Lock() const {
	std::unique_lock lock(mutex, std::try_to_lock);
	if (!lock.owns_lock()) {
		// A start or stop is in progress and may wait for calls that need the interpreter.
		Core::BlockingSection blocking;
		lock.lock();
	}
	return lock;
}

bool Server::AlreadyStarted(std::string_view listenSpec) const {
	if (!server)
		return false;
	Core::Log(tag).d() << "RPC start requested on " << listenSpec << ", but server already started";
	return true;
}

void Server::Start(std::string_view listenSpec) {
	auto lock = Lock();
	if (AlreadyStarted(listenSpec))
		return;
	if (!IsLoopbackListenSpec(listenSpec)) {
		if (!InsecureRemoteAllowed())
			throw std::runtime_error("Refusing to start the insecure RPC server on " + std::string(listenSpec) +
			                         ": without transport security only loopback addresses are served "
			                         "(TARQO_RPC_ALLOW_INSECURE_REMOTE=1 allows others)");
		Core::Log(tag).w() << "RPC (insecure) server on the non-loopback address " << listenSpec
		                   << ": every peer that reaches it can use all services";
	}
	grpc::ServerBuilder builder;
	builder.AddListeningPort(std::string(listenSpec), grpc::InsecureServerCredentials());
	BuildAndStart(builder, listenSpec);
	Core::Log(tag).o() << "RPC (insecure) started on " << listenSpec;
}

void Server::StartSecure(std::string_view listenSpec, std::string_view privateKeyPem, std::string_view fullCertChainPem,
                         std::string_view secretToken) {
	auto lock = Lock();
	if (AlreadyStarted(listenSpec))
		return;
	if (secretToken.empty())
		throw std::invalid_argument("The secret token of a secure RPC server must not be empty");
	grpc::SslServerCredentialsOptions options(GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE);
	options.pem_key_cert_pairs.push_back({reader(privateKeyPem), reader(fullCertChainPem)});
	auto credentials = grpc::SslServerCredentials(options);
	credentials->SetAuthMetadataProcessor(std::make_shared<SecretTokenAuthProcessor>(secretToken));
	grpc::ServerBuilder builder;
	builder.AddListeningPort(std::string(listenSpec), credentials);
	BuildAndStart(builder, listenSpec);
	Core::Log(tag).o() << "RPC (secure) started on " << listenSpec;
}

void Server::BuildAndStart(grpc::ServerBuilder& builder, std::string_view listenSpec) {
	// A port that another server shares through SO_REUSEPORT would split the calls between the
	// two; a port in use must make the start fail instead.
	builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
	// The synchronous server starts a thread whenever a polling thread takes a call and fewer
	// than MIN_POLLERS are left polling, and ends a thread that finishes a call while MAX_POLLERS
	// others poll. With the library's 1 and 2, a loaded server starts and ends a thread for
	// nearly every call (a thread's stack mapped and unmapped each time). A poller per core, and
	// keeping the threads the busiest moment needed (never more than there were calls at once),
	// makes a loaded server reuse its threads.
	const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
	builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MIN_POLLERS, cores);
	builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, kMaximumIdleThreads);
	startedServices = services;
	for (const auto& service : startedServices) {
		service->Restart();
		builder.RegisterService(service->GetGRPCService());
	}
	server = builder.BuildAndStart();
	if (!server) {
		startedServices.clear();
		throw std::runtime_error("Unable to start RPC server on " + std::string(listenSpec));
	}
}

void Server::Stop() {
	auto lock = Lock();
	if (!server)
		return;
	for (const auto& service : startedServices) {
		try {
			service->Shutdown();
		} catch (const std::exception& e) {
			Core::Log(tag).e() << "Error shutting down an RPC service: " << e.what();
		}
	}
	Core::BlockingSection blocking;
	server->Shutdown(std::chrono::system_clock::now());
	server.reset();
	startedServices.clear();
}

bool Server::Running() const {
	auto lock = Lock();
	return server != nullptr;
}

void Server::AddService(const std::shared_ptr<Service>& service) {
	if (!service)
		throw std::invalid_argument("No service to add");
	auto lock = Lock();
	if (server)
		Core::Log(tag).e() << "Service added when already running, will not be visible until RPC restarted";
	services.insert(service);
}

void Server::RemoveService(const std::shared_ptr<Service>& service) {
	auto lock = Lock();
	services.erase(service);
}

void Server::ClearServices() {
	auto lock = Lock();
	services.clear();
}

} // namespace RPC
