#include "RuntimeTestSupport.h"
#include "support/LogCapture.h"
#include "support/RPCTestSupport.h"

#include "RPC/Server.h"
#include "Runtime/Environment.h"
#include "Runtime/Scheduler.h"
#include "Runtime/SignalsService.h"

#include <grpcpp/client_context.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rpc = morvadelle::tarqo::rpc::Runtime;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using rpctest::Eventually;

namespace {

using ClientStream = grpc::ClientReaderWriter<rpc::SignalUpdateOptions, rpc::SignalUpdate>;

class SignalsServiceTest : public testing::Test {
protected:
	void SetUp() override {
		env->Initialize(app.get(), "Env");
		for (auto* name : {"SigA", "SigB", "SigC"}) {
			auto signal = TestSupport::TestSignal::New();
			signal->Initialize(app.get(), name);
			signals.push_back(signal);
		}
		env->StartComponent(scheduler.get(), nullptr);
		server.AddService(service);
		server.Start(rpctest::Loopback(port));
	}
	void TearDown() override { server.Stop(); }

	struct Call {
		grpc::ClientContext context;
		std::unique_ptr<ClientStream> stream;
	};

	std::unique_ptr<Call> Open() {
		auto call = std::make_unique<Call>();
		call->context.set_deadline(std::chrono::system_clock::now() + 10s);
		call->stream = stub->GetUpdates(&call->context);
		return call;
	}

	static rpc::SignalUpdateOptions Options(std::vector<std::string> refs, uint32_t fps = 0, uint32_t decimateUS = 0,
	                                        bool latestOnly = false, std::string environment = "Env") {
		rpc::SignalUpdateOptions options;
		options.mutable_environment()->set_ref(environment);
		for (auto& ref : refs)
			options.add_signals()->set_ref(ref);
		options.set_fps(fps);
		options.set_decimateus(decimateUS);
		options.set_latestonly(latestOnly);
		return options;
	}

	// The watchers the service has placed in the environment.
	std::size_t Watchers() { return env->Children().size(); }

	// Submits a point of the signal at the time (in microseconds) with the value.
	void Submit(std::size_t signal, int64_t micros, Runtime::Value value = Core::Numeric(int64_t(1))) {
		auto handle = TestSupport::TestSignalPoint::New(signals[signal], value,
		                                                Runtime::Timestamp(std::chrono::microseconds(micros)));
		env->SubmitPoint(handle.Point());
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<Runtime::Environment> env = Runtime::Environment::New();
	std::vector<std::shared_ptr<TestSupport::TestSignal>> signals;
	std::shared_ptr<Runtime::SignalsService> service = std::make_shared<Runtime::SignalsService>(app.get());
	RPC::Server server{"RPC"};
	int port = rpctest::FreePort();
	std::unique_ptr<rpc::Signals::Stub> stub = rpc::Signals::NewStub(rpctest::InsecureChannel(port));
};

std::vector<int64_t> Micros(const rpc::SignalValues& values) {
	std::vector<int64_t> out;
	for (const auto& v : values.values())
		out.push_back((v.timestamp().seconds() * 1000000000LL + v.timestamp().nanos() -
		               Runtime::Timestamp::EpochOffset.count()) /
		              1000);
	return out;
}

} // namespace

// Each update step reads a synchronously read signal once, so the reads show the pacing as the
// server keeps it.
TEST_F(SignalsServiceTest, UpdatesArePacedByTheRate) {
	std::mutex mutex;
	std::vector<Clock::time_point> reads;
	std::weak_ptr<TestSupport::TestSignal> weak;
	auto paced = TestSupport::TestSignal::New([&](Runtime::Scheduler* s, Runtime::Environment*) {
		{
			std::lock_guard lock(mutex);
			reads.push_back(Clock::now());
		}
		return TestSupport::TestSignalPoint::New(weak.lock(), Core::Numeric(int64_t(1)), s->Now());
	});
	weak = paced;
	paced->Initialize(app.get(), "Paced");

	auto call = Open();
	ASSERT_TRUE(call->stream->Write(Options({"Paced"}, 60, 0, true)));
	rpc::SignalUpdate update;
	for (int i = 0; i < 11; ++i) {
		ASSERT_TRUE(call->stream->Read(&update));
		ASSERT_EQ(update.values_size(), 1);
		EXPECT_EQ(update.values(0).signal().ref(), "Paced");
		EXPECT_FALSE(update.values(0).values(0).invalid());
		EXPECT_EQ(update.values(0).values(0).numeric().signedint(), 1);
	}
	call->context.TryCancel();
	std::lock_guard lock(mutex);
	ASSERT_GE(reads.size(), 11u);
	for (std::size_t i = 1; i < reads.size(); ++i)
		EXPECT_GE(reads[i] - reads[i - 1], 16ms);
}

TEST_F(SignalsServiceTest, DecimationKeepsValuesAtLeastTheIntervalApart) {
	testsupport::LogCapture log;
	auto call = Open();
	ASSERT_TRUE(call->stream->Write(Options({"SigA", "SigB", "SigA"}, 10, 1000)));
	ASSERT_TRUE(Eventually([&] { return Watchers() == 1; }));
	const int64_t t = 1000000;
	for (int64_t offset : {0, 400, 1000, 1500, 2100, 500})
		Submit(0, t + offset);
	Submit(1, t);
	std::map<std::string, std::vector<int64_t>> got;
	rpc::SignalUpdate update;
	while ((got["SigA"].size() < 4 || got["SigB"].empty()) && call->stream->Read(&update))
		for (const auto& values : update.values()) {
			auto micros = Micros(values);
			got[values.signal().ref()].insert(got[values.signal().ref()].end(), micros.begin(), micros.end());
		}
	// A point earlier than the last one sent always goes out.
	EXPECT_EQ(got["SigA"], (std::vector<int64_t>{t, t + 1000, t + 2100, t + 500}));
	EXPECT_EQ(got["SigB"], std::vector<int64_t>{t});
	std::vector<std::string> created;
	for (auto& line : log.Tagged("SignalsService"))
		if (line.message.starts_with("New SignalsService"))
			created.push_back(line.message);
	EXPECT_EQ(created, std::vector<std::string>{"New SignalsService instance (0) watching SigA SigB SigA "});
	EXPECT_EQ(std::static_pointer_cast<Core::ResolverObject>(env->Children()[0])->ID(), "SignalsService0");
	call->context.TryCancel();
}

TEST_F(SignalsServiceTest, NewestValueModeRepeatsTheLatestPoint) {
	env->SubmitPoint(TestSupport::TestSignalPoint::New(signals[0], TestSupport::Bytes({1, 2}), Runtime::Timestamp(42ns), false).Point());
	Submit(1, 42, Runtime::Value("text"));
	auto call = Open();
	ASSERT_TRUE(call->stream->Write(Options({"SigA", "SigB", "SigC"}, 100, 0, true)));
	rpc::SignalUpdate update;
	for (int i = 0; i < 3; ++i) {
		ASSERT_TRUE(call->stream->Read(&update));
		ASSERT_EQ(update.values_size(), 2); // SigC has no point, so no values
		const auto& bytes = update.values(0);
		EXPECT_EQ(bytes.signal().ref(), "SigA");
		ASSERT_EQ(bytes.values_size(), 1);
		EXPECT_TRUE(bytes.values(0).invalid());
		EXPECT_EQ(bytes.values(0).Data_case(), rpc::Value::DATA_NOT_SET);
		EXPECT_TRUE(bytes.values(0).has_timestamp());
		const auto& text = update.values(1);
		EXPECT_EQ(text.signal().ref(), "SigB");
		ASSERT_EQ(text.values_size(), 1);
		EXPECT_FALSE(text.values(0).invalid());
		EXPECT_EQ(text.values(0).string(), "text");
	}
	call->context.TryCancel();
}

TEST_F(SignalsServiceTest, ResolutionErrorsEndTheCall) {
	struct Case {
		rpc::SignalUpdateOptions options;
		std::string message;
	} cases[] = {
	    {Options({"SigA"}, 0, 0, false, "Nowhere"), "No objects were found which match Nowhere"},
	    {Options({"Missing"}), "No objects were found which match Missing"},
	};
	for (const auto& c : cases) {
		auto call = Open();
		ASSERT_TRUE(call->stream->Write(c.options));
		call->stream->WritesDone();
		rpc::SignalUpdate update;
		EXPECT_FALSE(call->stream->Read(&update));
		auto status = call->stream->Finish();
		EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL);
		EXPECT_EQ(status.error_message(), c.message);
	}
	EXPECT_EQ(Watchers(), 0u);
}

TEST_F(SignalsServiceTest, ClientThatLeavesBeforeOptionsEndsTheCall) {
	testsupport::LogCapture log;
	auto call = Open();
	std::this_thread::sleep_for(100ms);
	auto cancelled = Clock::now();
	call->context.TryCancel();
	EXPECT_TRUE(Eventually(
	    [&] {
		    for (auto& line : log.Tagged("SignalsService"))
			    if (line.message.starts_with("BidirectionalStream finished"))
				    return true;
		    return false;
	    },
	    1s));
	EXPECT_LT(Clock::now() - cancelled, 1s);
}

TEST_F(SignalsServiceTest, ForgottenWatchersLeaveTheEnvironment) {
	std::atomic<bool> feeding{true};
	std::thread feeder([&] {
		for (int64_t t = 1; feeding; ++t) {
			Submit(0, t);
			std::this_thread::sleep_for(1ms);
		}
	});
	auto call = Open();
	for (int i = 0; i < 100; ++i)
		ASSERT_TRUE(call->stream->Write(Options({"SigA"}, 1000)));
	rpc::SignalUpdate update;
	EXPECT_TRUE(call->stream->Read(&update));
	EXPECT_LE(Watchers(), 1u);
	// Once the last options are in effect, one watcher remains.
	EXPECT_TRUE(Eventually([&] { return call->stream->Read(&update) && Watchers() == 1; }));
	call->context.TryCancel();
	EXPECT_TRUE(Eventually([&] { return Watchers() == 0; }));
	feeding = false;
	feeder.join();
}

// A client that stops reading blocks only its own stream.
TEST_F(SignalsServiceTest, SlowClientDoesNotStallOthers) {
	std::atomic<bool> feeding{true};
	const std::string big(100000, 'x');
	std::thread feeder([&] {
		for (int64_t t = 1; feeding; ++t) {
			Submit(0, t, Runtime::Value(big));
			Submit(1, t);
			std::this_thread::sleep_for(1ms);
		}
	});
	auto stalled = Open();
	ASSERT_TRUE(stalled->stream->Write(Options({"SigA"}, 1000)));
	// Long enough for the stalled stream's writes to block on flow control.
	std::this_thread::sleep_for(1s);
	auto reader = Open();
	ASSERT_TRUE(reader->stream->Write(Options({"SigB"}, 100)));
	rpc::SignalUpdate update;
	int received = 0;
	auto until = Clock::now() + 2s;
	while (received < 20 && Clock::now() < until && reader->stream->Read(&update))
		++received;
	EXPECT_EQ(received, 20);
	feeding = false;
	feeder.join();
	reader->context.TryCancel();
	stalled->context.TryCancel();
}
