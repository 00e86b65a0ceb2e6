// Unary Resolve calls from client threads on loopback against the resolver service, without
// transport security and with TLS and the token check. Reports calls per second (items_per_second)
// and the median and 99th-percentile latency of a call (mean over the client threads).

#include "Core/Logger.h"
#include "Core/ObjectModelSupport.h"
#include "Core/ResolverService.h"
#include "RPC/Server.h"
#include "support/RPCTestSupport.h"

#include <benchmark/benchmark.h>
#include <grpcpp/support/channel_arguments.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

namespace rpc = morvadelle::tarqo::rpc::Core;
constexpr int kObjects = 1000;
constexpr const char* kToken = "bench-token";

// One application of kObjects objects below "Bench", served insecure and secure.
struct Served {
	Served() {
		Core::Logger::Instance().SetOutputToNone();
		parent = TestSupport::Make(*app, "Bench", app->Root());
		for (int i = 0; i < kObjects; ++i)
			objects.push_back(TestSupport::Make(*app, "Object" + std::to_string(i), parent));
		insecure.AddService(service);
		secure.AddService(service);
		insecure.Start(rpctest::Loopback(insecurePort));
		secure.StartSecure(rpctest::Loopback(securePort), certificate.key, certificate.cert, kToken);
		std::ifstream in(certificate.cert);
		rootCertificate.assign(std::istreambuf_iterator<char>(in), {});
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestObject> parent;
	std::vector<std::shared_ptr<TestSupport::TestObject>> objects;
	std::shared_ptr<Core::ResolverService> service = std::make_shared<Core::ResolverService>(app.get());
	rpctest::Certificate certificate;
	std::string rootCertificate;
	RPC::Server insecure{"RPC"}, secure{"RPC"};
	int insecurePort = rpctest::FreePort(), securePort = rpctest::FreePort();
};

// Left to the end of the process: objects of the model must not die in static destructors.
Served& Server() {
	static Served* served = new Served;
	return *served;
}

void Resolve(benchmark::State& state, bool secure) {
	auto& served = Server();
	// A connection of its own per client thread.
	grpc::ChannelArguments arguments;
	arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
	std::shared_ptr<grpc::Channel> channel;
	if (secure) {
		grpc::SslCredentialsOptions options;
		options.pem_root_certs = served.rootCertificate;
		channel = grpc::CreateCustomChannel(rpctest::Loopback(served.securePort), grpc::SslCredentials(options), arguments);
	} else {
		channel = grpc::CreateCustomChannel(rpctest::Loopback(served.insecurePort), grpc::InsecureChannelCredentials(), arguments);
	}
	auto stub = rpc::Resolver::NewStub(channel);
	rpc::ObjectQuery query;
	query.set_uri("Bench/Object" + std::to_string((state.thread_index() * 37) % kObjects));
	std::vector<double> latencies;
	latencies.reserve(1 << 20);
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		grpc::ClientContext context;
		if (secure)
			context.AddMetadata("x-morvadelle-tarqo-token", kToken);
		rpc::ObjectInfo info;
		auto status = stub->Resolve(&context, query, &info);
		if (!status.ok()) {
			state.SkipWithError(status.error_message().c_str());
			break;
		}
		latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
	}
	state.SetItemsProcessed(state.iterations());
	if (!latencies.empty()) {
		std::sort(latencies.begin(), latencies.end());
		auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))]; };
		state.counters["p50_us"] = benchmark::Counter(at(0.5), benchmark::Counter::kAvgThreads);
		state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
	}
}

BENCHMARK_CAPTURE(Resolve, insecure, false)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(Resolve, secure, true)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(2.0);

} // namespace
