#pragma once
// Loopback gRPC servers, certificates and the external client process of the RPC tests.

#include <grpcpp/channel.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rpctest {

// A port on 127.0.0.1 that nothing listens on right now.
inline int FreePort() {
	int fd = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
	    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
		throw std::runtime_error("no free port");
	::close(fd);
	return ntohs(address.sin_port);
}

inline std::string Loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

inline std::shared_ptr<grpc::Channel> InsecureChannel(int port) {
	return grpc::CreateChannel(Loopback(port), grpc::InsecureChannelCredentials());
}

// Waits until the condition holds or the time is up; returns the condition.
template <typename F>
bool Eventually(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
	auto end = std::chrono::steady_clock::now() + limit;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > end)
			return condition();
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

// A directory removed with the object.
class TempDir {
public:
	TempDir() {
		std::string pattern = (std::filesystem::temp_directory_path() / "tarqo-rpc-XXXXXX").string();
		if (!::mkdtemp(pattern.data()))
			throw std::runtime_error("mkdtemp failed");
		path = pattern;
	}
	~TempDir() {
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	std::filesystem::path path;
};

// A self-signed certificate for 127.0.0.1 and its key, made by the openssl tool.
struct Certificate {
	TempDir dir;
	std::string key = (dir.path / "key.pem").string();
	std::string cert = (dir.path / "cert.pem").string();

	Certificate() {
		std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
		                      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
		                      key + " -out " + cert + " >/dev/null 2>&1";
		if (std::system(command.c_str()) != 0)
			throw std::runtime_error("openssl req failed");
	}
};

// The client script run by the system Python with its gRPC package, in a process of its own. Its
// output is read line by line while it runs.
class PythonClient {
public:
	explicit PythonClient(const std::vector<std::string>& args) {
		const char* source = std::getenv("TARQO_SOURCE_DIR");
		const char* build = std::getenv("TARQO_BUILD_DIR");
		if (!source || !build)
			throw std::runtime_error("TARQO_SOURCE_DIR and TARQO_BUILD_DIR must be set (ctest sets them)");
		std::string command = std::string("PYTHONPATH=") + build + "/python /usr/bin/python3 -u " + source +
		                      "/tests/cpp/support/rpc_client.py";
		for (const auto& arg : args)
			command += " '" + arg + "'";
		command += " 2>&1";
		pipe = ::popen(command.c_str(), "r");
		if (!pipe)
			throw std::runtime_error("popen failed");
	}
	~PythonClient() { Wait(); }

	// The next line of output without its newline; empty at the end of the output or when nothing
	// came within the time.
	std::string Line(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
		auto end = std::chrono::steady_clock::now() + limit;
		for (;;) {
			if (auto newline = buffered.find('\n'); newline != std::string::npos) {
				std::string line = buffered.substr(0, newline);
				buffered.erase(0, newline + 1);
				return line;
			}
			if (!pipe)
				return {};
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
			pollfd fd{::fileno(pipe), POLLIN, 0};
			if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
				return {};
			char chunk[4096];
			ssize_t n = ::read(fd.fd, chunk, sizeof(chunk));
			if (n <= 0)
				return std::exchange(buffered, {});
			buffered.append(chunk, static_cast<std::size_t>(n));
		}
	}
	// Every remaining line; waits for the end of the process.
	std::vector<std::string> Rest() {
		std::vector<std::string> lines;
		for (std::string line; !(line = Line()).empty();)
			lines.push_back(line);
		Wait();
		return lines;
	}
	int Wait() {
		if (pipe) {
			int status = ::pclose(pipe);
			pipe = nullptr;
			exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		}
		return exitCode;
	}

private:
	FILE* pipe = nullptr;
	std::string buffered;
	int exitCode = -1;
};

// Runs the client to its end and returns its lines.
inline std::vector<std::string> RunClient(const std::vector<std::string>& args) { return PythonClient(args).Rest(); }

} // namespace rpctest
