#include "RPC/SecretTokenAuthProcessor.h"
#include "RPC/Server.h"

#include "Core/LogService.h"
#include "Core/ResolverService.h"
#include "Core/ObjectModelSupport.h"
#include "RPC/TestService.h"
#include "support/LogCapture.h"
#include "support/RPCTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace rpctest;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using Line = testsupport::LogCapture::Line;
using Level = Core::Logger::Level;

bool Reachable(int port) { return Echo(InsecureChannel(port), "x").ok(); }

// A plain socket listening on a port, as another program would hold it.
struct HeldPort {
	int fd = ::socket(AF_INET, SOCK_STREAM, 0);
	int port = 0;
	HeldPort() {
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
		::listen(fd, 1);
		::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
		port = ntohs(address.sin_port);
	}
	~HeldPort() { ::close(fd); }
};

TEST(RPCServer, ServesTheServicesOfTheLastStartAndServesAgainAfterRestart) {
	testsupport::LogCapture log;
	auto echo = std::make_shared<EchoService>();
	auto logService = Core::LogService::New();
	RPC::Server server("RPC");
	server.AddService(echo);
	server.AddService(echo);
	int port = FreePort();
	server.Start(Loopback(port));
	std::string echoed;
	EXPECT_TRUE(Echo(InsecureChannel(port), "hello", &echoed).ok());
	EXPECT_EQ(echoed, "hello");

	// Changes of the service set wait for the next start.
	server.AddService(logService);
	server.RemoveService(echo);
	EXPECT_TRUE(Echo(InsecureChannel(port), "still").ok());
	server.Stop();
	EXPECT_FALSE(server.Running());
	EXPECT_EQ(Echo(InsecureChannel(port), "gone").error_code(), grpc::StatusCode::UNAVAILABLE);

	server.Start(Loopback(port));
	EXPECT_EQ(Echo(InsecureChannel(port), "removed").error_code(), grpc::StatusCode::UNIMPLEMENTED);
	server.ClearServices();
	server.AddService(echo);
	server.Stop();
	server.Start(Loopback(port));
	EXPECT_TRUE(Echo(InsecureChannel(port), "back").ok());
	server.Stop();

	auto lines = log.Tagged("RPC");
	std::string spec = Loopback(port);
	EXPECT_THAT(lines, ElementsAre(Line{Level::Output, "RPC", "RPC (insecure) started on " + spec},
	                               Line{Level::Error, "RPC", "Service added when already running, will not be visible until RPC restarted"},
	                               Line{Level::Output, "RPC", "RPC (insecure) started on " + spec},
	                               Line{Level::Error, "RPC", "Service added when already running, will not be visible until RPC restarted"},
	                               Line{Level::Output, "RPC", "RPC (insecure) started on " + spec}));
}

TEST(RPCServer, StartWhileRunningOnlyLogsAndStopWhileStoppedDoesNothing) {
	testsupport::LogCapture log;
	RPC::Server server("RPC");
	server.AddService(std::make_shared<EchoService>());
	server.Stop();
	EXPECT_TRUE(log.Tagged("RPC").empty());

	int first = FreePort(), second = FreePort();
	server.Start(Loopback(first));
	server.Start(Loopback(second));
	EXPECT_TRUE(Reachable(first));
	EXPECT_FALSE(Reachable(second));
	EXPECT_EQ(log.Tagged("RPC").back(),
	          (Line{Level::Debug, "RPC", "RPC start requested on " + Loopback(second) + ", but server already started"}));
}

TEST(RPCServer, PortInUseFailsTheStartAndLeavesTheServerStopped) {
	testsupport::LogCapture log;
	HeldPort held;
	RPC::Server server("RPC");
	server.AddService(std::make_shared<EchoService>());
	EXPECT_THROW(
	    try { server.Start(Loopback(held.port)); } catch (const std::runtime_error& e) {
		    EXPECT_EQ(std::string(e.what()), "Unable to start RPC server on " + Loopback(held.port));
		    throw;
	    },
	    std::runtime_error);
	EXPECT_FALSE(server.Running());
	EXPECT_TRUE(log.Tagged("RPC").empty());

	// Nor can a second server share the port of a running one.
	int port = FreePort();
	server.Start(Loopback(port));
	RPC::Server other("RPC");
	other.AddService(std::make_shared<EchoService>());
	EXPECT_THROW(other.Start(Loopback(port)), std::runtime_error);
	EXPECT_FALSE(other.Running());
	EXPECT_TRUE(Reachable(port));
}

TEST(RPCServer, InsecureStartServesOnlyLoopbackAddresses) {
	struct Case {
		const char* spec;
		bool loopback;
	};
	for (auto [spec, loopback] : {Case{"127.0.0.1:19870", true}, Case{"127.1.2.3:1", true}, Case{"localhost:19870", true},
	                              Case{"[::1]:19870", true}, Case{"ipv4:127.0.0.1:5", true}, Case{"ipv6:[::1]:5", true},
	                              Case{"unix:/tmp/socket", true}, Case{"0.0.0.0:19870", false}, Case{":19870", false},
	                              Case{"[::]:19870", false}, Case{"192.168.1.2:19870", false}, Case{"example.com:1", false},
	                              Case{"[::ffff:127.0.0.1]:1", true}, Case{"[::ffff:10.0.0.1]:1", false}, Case{"[::1", false}})
		EXPECT_EQ(RPC::IsLoopbackListenSpec(spec), loopback) << spec;

	unsetenv("TARQO_RPC_ALLOW_INSECURE_REMOTE");
	RPC::Server server("RPC");
	EXPECT_THROW(server.Start("0.0.0.0:" + std::to_string(FreePort())), std::runtime_error);
	EXPECT_FALSE(server.Running());
}

TEST(RPCServer, StartAndStopFromManyThreads) {
	RPC::Server server("RPC");
	auto echo = std::make_shared<EchoService>();
	server.AddService(echo);
	int port = FreePort();
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&, t] {
			for (int i = 0; i < 10; ++i) {
				if ((i + t) % 2)
					server.Start(Loopback(port));
				else
					server.Stop();
				server.AddService(echo);
			}
		});
	for (auto& thread : threads)
		thread.join();
	server.Stop();
	server.Start(Loopback(port));
	EXPECT_TRUE(Reachable(port));
}

TEST(RPCTokenProcessor, AcceptsOnlyTheExactToken) {
	using Metadata = grpc::AuthMetadataProcessor::InputMetadata;
	RPC::SecretTokenAuthProcessor processor("s3cret");
	struct Case {
		std::vector<std::pair<std::string, std::string>> metadata;
		grpc::StatusCode code;
		std::string message;
	};
	const std::string key = "x-morvadelle-tarqo-token";
	std::vector<Case> cases = {
	    {{{key, "s3cret"}}, grpc::StatusCode::INTERNAL, "Internal Error"},
	    {{{":path", "/a/b"}}, grpc::StatusCode::UNAUTHENTICATED, "Missing Token"},
	    {{{":path", "/a/b"}, {"x-morvadelle-tarqo-tokens", "s3cret"}}, grpc::StatusCode::UNAUTHENTICATED, "Missing Token"},
	    {{{":path", "/a/b"}, {key, "s3cret"}}, grpc::StatusCode::OK, ""},
	    {{{":path", "/a/b"}, {key, "s3cret!"}}, grpc::StatusCode::UNAUTHENTICATED, "Invalid Token"},
	    {{{":path", "/a/b"}, {key, "s3cre"}}, grpc::StatusCode::UNAUTHENTICATED, "Invalid Token"},
	    {{{":path", "/a/b"}, {key, "S3CRET"}}, grpc::StatusCode::UNAUTHENTICATED, "Invalid Token"},
	    {{{":path", "/a/b"}, {key, ""}}, grpc::StatusCode::UNAUTHENTICATED, "Invalid Token"},
	};
	for (const auto& c : cases) {
		Metadata metadata;
		for (const auto& [k, v] : c.metadata)
			metadata.emplace(grpc::string_ref(k), grpc::string_ref(v));
		grpc::AuthMetadataProcessor::OutputMetadata consumed, response;
		auto status = processor.Process(metadata, nullptr, &consumed, &response);
		EXPECT_EQ(status.error_code(), c.code) << c.metadata.back().second;
		EXPECT_EQ(status.error_message(), c.message);
		EXPECT_TRUE(status.error_details().empty());
		EXPECT_TRUE(response.empty());
		if (status.ok())
			EXPECT_THAT(consumed, ElementsAre(std::pair<const std::string, std::string>(key, "s3cret")));
		else
			EXPECT_TRUE(consumed.empty());
	}
}

class SecureServer : public testing::Test {
protected:
	void SetUp() override {
		app = TestSupport::TestApplication::New();
		engine = TestSupport::Make(*app, "Engine", app->Root());
		server.AddService(echo);
		server.AddService(std::make_shared<Core::ResolverService>(app.get()));
	}

	std::shared_ptr<grpc::Channel> Channel() {
		std::ifstream in(certificate.cert);
		grpc::SslCredentialsOptions options;
		options.pem_root_certs.assign(std::istreambuf_iterator<char>(in), {});
		return grpc::CreateChannel(Loopback(port), grpc::SslCredentials(options));
	}

	std::vector<std::string> Resolve(std::optional<std::string> token) {
		std::vector<std::string> args = {Loopback(port), "--cert", certificate.cert};
		if (token) {
			args.push_back("--token");
			args.push_back(*token);
		}
		args.push_back("resolve");
		args.push_back("Engine");
		return RunClient(args);
	}

	Certificate certificate;
	std::shared_ptr<TestSupport::TestApplication> app;
	std::shared_ptr<TestSupport::TestObject> engine;
	std::shared_ptr<EchoService> echo = std::make_shared<EchoService>();
	RPC::Server server{"RPC"};
	int port = FreePort();
};

TEST_F(SecureServer, EveryCallMustCarryTheToken) {
	testsupport::LogCapture log;
	server.StartSecure(Loopback(port), certificate.key, certificate.cert, "Tok3n");
	EXPECT_THAT(Resolve("tok3n"), ElementsAre("code=UNAUTHENTICATED details=Invalid Token"));
	EXPECT_THAT(Resolve(std::nullopt), ElementsAre("code=UNAUTHENTICATED details=Missing Token"));
	EXPECT_THAT(Resolve("Tok3n"), ElementsAre("code=OK", "id=Engine uri=Engine"));

	// The service never sees the token.
	EXPECT_TRUE(Echo(Channel(), "x", nullptr, "Tok3n").ok());
	EXPECT_FALSE(echo->sawToken);
	EXPECT_EQ(Echo(Channel(), "x", nullptr, "Tok3n ").error_message(), "Invalid Token");
	// Nor does the log.
	server.Stop();
	for (const auto& line : log.Lines())
		EXPECT_THAT(line.message, testing::Not(HasSubstr("Tok3n")));
	EXPECT_EQ(log.Tagged("RPC"), (std::vector<Line>{{Level::Output, "RPC", "RPC (secure) started on " + Loopback(port)}}));
}

TEST_F(SecureServer, RefusesAnEmptyTokenAndReportsUnreadableFiles) {
	testsupport::LogCapture log;
	EXPECT_THROW(server.StartSecure(Loopback(port), certificate.key, certificate.cert, ""), std::invalid_argument);
	EXPECT_FALSE(server.Running());
	EXPECT_THROW(server.StartSecure(Loopback(port), certificate.key + ".missing", certificate.cert, "t"), std::runtime_error);
	EXPECT_FALSE(server.Running());
	// Key material that is no key: the library refuses to build the server.
	EXPECT_THROW(server.StartSecure(Loopback(port), certificate.cert, certificate.cert, "t"), std::runtime_error);
	EXPECT_FALSE(server.Running());
	EXPECT_TRUE(log.Tagged("RPC").empty());
	server.Start(Loopback(port));
	EXPECT_TRUE(Reachable(port));
}

TEST_F(SecureServer, FilesAreReadThroughTheGivenReader) {
	std::vector<std::string> asked;
	RPC::Server viaReader("RPC", [&](std::string_view path) {
		asked.emplace_back(path);
		std::ifstream in(path == "user:/key.pem" ? certificate.key : certificate.cert);
		return std::string(std::istreambuf_iterator<char>(in), {});
	});
	viaReader.AddService(echo);
	viaReader.StartSecure(Loopback(port), "user:/key.pem", "user:/chain.pem", "t");
	EXPECT_THAT(asked, ElementsAre("user:/key.pem", "user:/chain.pem"));
	EXPECT_TRUE(Echo(Channel(), "x", nullptr, "t").ok());
}

} // namespace
