#include "RPC/StreamHandler.h"

#include "RPC/Server.h"
#include "RPC/TestService.h"
#include "support/RPCTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

using namespace rpctest;
using testing::ElementsAre;

namespace {

using Clock = std::chrono::steady_clock;
using Stream = grpc::ClientReaderWriter<mv::UpdateOptions, mv::Update>;

class BidirectionalStream : public testing::Test {
protected:
	void SetUp() override {
		server.AddService(echo);
		server.Start(Loopback(port));
	}

	struct Call {
		grpc::ClientContext context;
		std::unique_ptr<Stream> stream;
	};

	std::unique_ptr<Call> Open() {
		auto call = std::make_unique<Call>();
		call->stream = stub->GetUpdates(&call->context);
		return call;
	}

	static mv::UpdateOptions Options(const std::string& instance) {
		mv::UpdateOptions options;
		options.set_instance(instance);
		return options;
	}

	bool FinishedCount(std::size_t n) {
		return Eventually([&] { return echo->Finished().size() == n; }, std::chrono::milliseconds(2000));
	}

	// What the process function was called with.
	struct Seen {
		std::string instance;
		bool changed;
		bool operator==(const Seen&) const = default;
	};
	std::vector<Seen> Calls() {
		std::lock_guard lock(mutex);
		return calls;
	}
	void Record(const mv::UpdateOptions& options, bool changed) {
		std::lock_guard lock(mutex);
		calls.push_back({options.instance(), changed});
	}

	std::shared_ptr<EchoService> echo = std::make_shared<EchoService>();
	RPC::Server server{"RPC"};
	int port = FreePort();
	std::unique_ptr<mv::MonitorView::Stub> stub = mv::MonitorView::NewStub(InsecureChannel(port));
	std::mutex mutex;
	std::vector<Seen> calls;
};

TEST_F(BidirectionalStream, ProcessesTheNewestOptionsUntilTheClientCancels) {
	echo->process = [this](UpdateHandler::Stream* stream, const mv::UpdateOptions& options, bool changed) {
		Record(options, changed);
		mv::Update update;
		update.set_instance(options.instance());
		stream->Write(update);
		return uint64_t(0);
	};
	auto call = Open();
	// Nothing is processed before the first options.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_TRUE(Calls().empty());
	mv::Update update;
	ASSERT_TRUE(call->stream->Write(Options("a")));
	ASSERT_TRUE(call->stream->Read(&update));
	EXPECT_EQ(update.instance(), "a");
	ASSERT_TRUE(call->stream->Write(Options("b")));
	ASSERT_TRUE(call->stream->Read(&update));
	EXPECT_EQ(update.instance(), "b");
	EXPECT_EQ(Calls(), (std::vector<Seen>{{"a", true}, {"b", true}}));

	auto cancelled = Clock::now();
	call->context.TryCancel();
	EXPECT_EQ(call->stream->Finish().error_code(), grpc::StatusCode::CANCELLED);
	ASSERT_TRUE(FinishedCount(1));
	EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(1));
	EXPECT_THAT(echo->Finished(), ElementsAre(grpc::StatusCode::CANCELLED));
}

TEST_F(BidirectionalStream, CancelBeforeAnyOptionsEndsTheCall) {
	echo->process = [this](UpdateHandler::Stream*, const mv::UpdateOptions& options, bool changed) {
		Record(options, changed);
		return uint64_t(0);
	};
	auto call = Open();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	call->context.TryCancel();
	call->stream->Finish();
	ASSERT_TRUE(FinishedCount(1));
	EXPECT_THAT(echo->Finished(), ElementsAre(grpc::StatusCode::CANCELLED));
	EXPECT_TRUE(Calls().empty());
}

TEST_F(BidirectionalStream, AProcessErrorEndsTheCallWithoutWaitingForTheClient) {
	echo->process = [](UpdateHandler::Stream*, const mv::UpdateOptions& options, bool) -> uint64_t {
		if (options.instance() == "bad")
			throw grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad instance");
		throw std::runtime_error("broken");
	};
	// A client that closed its sending side receives the error status itself.
	auto closed = Open();
	closed->stream->Write(Options("bad"));
	closed->stream->WritesDone();
	auto status = closed->stream->Finish();
	EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
	EXPECT_EQ(status.error_message(), "bad instance");

	// A client that still may send is not left waiting: the call is cancelled.
	auto open = Open();
	open->stream->Write(Options("other"));
	auto start = Clock::now();
	mv::Update update;
	EXPECT_FALSE(open->stream->Read(&update));
	open->stream->Finish();
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
	ASSERT_TRUE(FinishedCount(2));
	EXPECT_THAT(echo->Finished(), ElementsAre(grpc::StatusCode::INVALID_ARGUMENT, grpc::StatusCode::INTERNAL));
}

TEST_F(BidirectionalStream, AClientThatClosesItsSendingSideStillReceivesUpdates) {
	// The external client sends one options message from a request iterator, which then ends.
	auto lines = RunClient({Loopback(port), "updates", "view1", "3"});
	EXPECT_THAT(lines, ElementsAre("update view1", "update view1", "update view1", "done"));
	ASSERT_TRUE(FinishedCount(1));
	EXPECT_THAT(echo->Finished(), ElementsAre(grpc::StatusCode::CANCELLED));
}

TEST_F(BidirectionalStream, StopEndsOpenCallsPromptly) {
	std::vector<std::unique_ptr<Call>> calls;
	for (int i = 0; i < 3; ++i) {
		calls.push_back(Open());
		calls.back()->stream->Write(Options("s" + std::to_string(i)));
		mv::Update update;
		ASSERT_TRUE(calls.back()->stream->Read(&update));
	}
	auto start = Clock::now();
	server.Stop();
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
	// Every service method has returned by the time Stop does.
	EXPECT_EQ(echo->Finished().size(), 3u);
	for (auto& call : calls) {
		mv::Update update;
		while (call->stream->Read(&update)) {
		}
		EXPECT_NE(call->stream->Finish().error_code(), grpc::StatusCode::OK);
	}
	// The service serves again after a new start.
	server.Start(Loopback(port));
	auto call = Open();
	call->stream->Write(Options("again"));
	mv::Update update;
	ASSERT_TRUE(call->stream->Read(&update));
	EXPECT_EQ(update.instance(), "again");
	call->context.TryCancel();
	call->stream->Finish();
}

} // namespace
