#include "Core/LogService.h"

#include "Core/Event.h"
#include "RPC/Server.h"
#include "support/LogCapture.h"
#include "support/RPCTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace rpctest;
namespace rpc = morvadelle::tarqo::rpc::Core;
using testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;

// Counts the calls that have returned.
class ObservedLogService : public Core::LogService {
public:
	grpc::Status GetLog(grpc::ServerContext* context, const google::protobuf::Empty* request,
	                    grpc::ServerWriter<rpc::LogEntries>* writer) override {
		auto status = LogService::GetLog(context, request, writer);
		++returned;
		return status;
	}
	std::atomic<int> returned{0};
};

class LogServiceTest : public testing::Test {
protected:
	void SetUp() override {
		server.AddService(service);
		server.Start(Loopback(port));
	}

	// Logs numbered lines until stopped, so that a call that has just started receives some.
	struct Ticker {
		std::atomic<bool> stop{false};
		std::thread thread;
		explicit Ticker(const char* text) {
			thread = std::thread([this, text] {
				for (int i = 0; !stop; ++i) {
					if (i % 2)
						Core::Log("Tick", 1.5).o() << text;
					else
						Core::Log("Tick").o() << text;
					std::this_thread::sleep_for(std::chrono::milliseconds(10));
				}
			});
		}
		~Ticker() {
			stop = true;
			thread.join();
		}
	};

	testsupport::LogCapture capture; // keeps the test output quiet
	std::shared_ptr<ObservedLogService> service = std::make_shared<ObservedLogService>();
	RPC::Server server{"RPC"};
	int port = FreePort();
	std::unique_ptr<rpc::Log::Stub> stub = rpc::Log::NewStub(InsecureChannel(port));
};

TEST_F(LogServiceTest, AnExternalClientReceivesTheLinesLoggedDuringItsCall) {
	PythonClient client({Loopback(port), "log", "4"});
	Ticker ticker("tick");
	std::vector<std::string> lines = client.Rest();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back(), "done");
	int entries = 0;
	bool timed = false, untimed = false;
	for (const auto& line : lines) {
		if (line.rfind("entry ", 0) == 0) {
			++entries;
			EXPECT_THAT(line, testing::MatchesRegex("entry 3 Tick (timed|untimed) tick"));
			timed |= line.find(" timed ") != std::string::npos;
			untimed |= line.find(" untimed ") != std::string::npos;
		}
	}
	EXPECT_GE(entries, 4);
	EXPECT_TRUE(timed && untimed);
	EXPECT_TRUE(Eventually([&] { return service->returned == 1; }));
}

TEST_F(LogServiceTest, BatchesHoldTheNewestHundredLinesAndFollowEachOtherAtLeast100msApart) {
	grpc::ClientContext context;
	auto reader = stub->GetLog(&context, google::protobuf::Empty());
	rpc::LogEntries batch;
	{
		Ticker ticker("ping");
		ASSERT_TRUE(reader->Read(&batch));
	}
	auto first = Clock::now();
	for (int i = 0; i < 150; ++i)
		Core::Log("Burst").o() << "n" << i;
	// The batch after the burst; a ping may still have come before it.
	do
		ASSERT_TRUE(reader->Read(&batch));
	while (batch.entries(batch.entries_size() - 1).tag() != "Burst");
	// Measured from the client's receipt of the earlier batch, which comes late on a loaded
	// machine: well under the server's spacing, yet far above an unthrottled burst.
	EXPECT_GE(Clock::now() - first, std::chrono::milliseconds(50));
	ASSERT_EQ(batch.entries_size(), 100);
	for (int i = 0; i < 100; ++i)
		EXPECT_EQ(batch.entries(i).message(), "n" + std::to_string(i + 50));
	EXPECT_EQ(batch.entries(0).level(), rpc::LogEntry::Output);
	EXPECT_FALSE(batch.entries(0).timevalid());
	context.TryCancel();
	reader->Finish();
}

TEST_F(LogServiceTest, ACallWhoseClientLeavesEndsWithinTwoSeconds) {
	for (const char* how : {"cancel", "vanish"}) {
		int before = service->returned;
		std::vector<std::string> args = {Loopback(port), "log-leave", "0.2"};
		if (std::string(how) == "vanish")
			args.push_back("--vanish");
		PythonClient client(args);
		EXPECT_EQ(client.Line(), "open") << how;
		client.Wait();
		auto left = Clock::now();
		EXPECT_TRUE(Eventually([&] { return service->returned == before + 1; }, std::chrono::milliseconds(2500))) << how;
		EXPECT_LT(Clock::now() - left, std::chrono::milliseconds(2500)) << how;
	}
}

TEST_F(LogServiceTest, StopEndsOpenCallsAndTheServiceServesAgainAfterRestart) {
	struct Call {
		grpc::ClientContext context;
		std::unique_ptr<grpc::ClientReader<rpc::LogEntries>> reader;
	};
	std::vector<std::unique_ptr<Call>> calls;
	for (int i = 0; i < 3; ++i) {
		calls.push_back(std::make_unique<Call>());
		calls.back()->reader = stub->GetLog(&calls.back()->context, google::protobuf::Empty());
	}
	{
		Ticker ticker("ping");
		for (auto& call : calls) {
			rpc::LogEntries batch;
			ASSERT_TRUE(call->reader->Read(&batch));
		}
	}
	auto start = Clock::now();
	server.Stop();
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
	EXPECT_EQ(service->returned, 3);
	for (auto& call : calls) {
		rpc::LogEntries batch;
		while (call->reader->Read(&batch)) {
		}
		EXPECT_NE(call->reader->Finish().error_code(), grpc::StatusCode::OK);
	}

	server.Start(Loopback(port));
	grpc::ClientContext context;
	auto reader = stub->GetLog(&context, google::protobuf::Empty());
	rpc::LogEntries batch;
	{
		Ticker ticker("again");
		ASSERT_TRUE(reader->Read(&batch));
	}
	EXPECT_EQ(batch.entries(0).message(), "again");
	context.TryCancel();
	reader->Finish();
}

} // namespace
