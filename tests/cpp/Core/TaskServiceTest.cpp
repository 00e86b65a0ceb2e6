#include "Core/TaskService.h"

#include "Core/ScheduledTask.h"
#include "Core/Task.h"
#include "Core/Tasks.h"
#include "RPC/Server.h"
#include "support/LogCapture.h"
#include "support/RPCTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>

using namespace rpctest;
namespace rpc = morvadelle::tarqo::rpc::Core;

namespace {

class TaskServiceTest : public testing::Test {
protected:
	void SetUp() override {
		server.AddService(service);
		server.Start(Loopback(port));
		Listen();
	}
	void TearDown() override {
		context->TryCancel();
		reader->Finish();
	}

	// Opens a call. It hears only of changes after it began: short tasks run until one is heard of.
	void Listen() {
		context = std::make_unique<grpc::ClientContext>();
		context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
		reader = stub->GetTasks(context.get(), google::protobuf::Empty());
		std::atomic<bool> heard{false};
		std::thread probe([&] {
			while (!heard)
				Start([](Core::TaskInterface* i) { i->SetStatus("probe"); })->Join();
		});
		rpc::Tasks list;
		reader->Read(&list);
		heard = true;
		probe.join();
	}

	// The next list that satisfies the condition, counting the lists read on the way.
	rpc::Tasks ReadUntil(const std::function<bool(const rpc::Tasks&)>& condition, int* read = nullptr) {
		rpc::Tasks list;
		while (reader->Read(&list)) {
			if (read)
				++*read;
			if (condition(list))
				return list;
		}
		ADD_FAILURE() << "stream ended";
		return list;
	}

	// A registered task running the body.
	std::shared_ptr<Core::ScheduledTask<void>> Start(std::function<void(Core::TaskInterface*)> body) {
		return Core::ScheduledTask<void>::New(tasks.get(), std::make_shared<Core::Task<void>>(std::move(body)));
	}

	testsupport::LogCapture capture;
	std::shared_ptr<Core::Tasks> tasks = std::make_shared<Core::Tasks>();
	std::shared_ptr<Core::TaskService> service = Core::TaskService::New(tasks);
	RPC::Server server{"RPC"};
	int port = FreePort();
	std::unique_ptr<rpc::TaskMonitor::Stub> stub = rpc::TaskMonitor::NewStub(InsecureChannel(port));
	std::unique_ptr<grpc::ClientContext> context;
	std::unique_ptr<grpc::ClientReader<rpc::Tasks>> reader;
};

TEST_F(TaskServiceTest, SendsTheActiveListAfterEveryChangeAndForgetsFinishedTasks) {
	std::latch named(1), progressed(1), release(1);
	auto task = Start([&](Core::TaskInterface* i) {
		i->SetStatus("Loading");
		named.wait();
		// Progress alone is throttled; a status text always goes out.
		for (int p = 1; p <= 200; ++p)
			i->SetProgress(p / 400.0f);
		i->SetStatus("Half");
		progressed.wait();
		release.wait();
	});
	auto list = ReadUntil([](const rpc::Tasks& l) { return l.tasks_size() == 1 && l.tasks(0).name() == "Loading"; });
	EXPECT_FALSE(list.tasks(0).hidden());
	EXPECT_FALSE(list.tasks(0).successful());
	EXPECT_EQ(service->TrackedTasks(), 1u);

	int read = 0;
	named.count_down();
	list = ReadUntil([](const rpc::Tasks& l) { return l.tasks_size() == 1 && l.tasks(0).name() == "Half"; }, &read);
	EXPECT_FLOAT_EQ(list.tasks(0).progress(), 0.5f);
	EXPECT_LE(read, 5);

	progressed.count_down();
	release.count_down();
	task->Join();
	ReadUntil([](const rpc::Tasks& l) { return l.tasks_size() == 0; });
	EXPECT_TRUE(Eventually([&] { return service->TrackedTasks() == 0; }));
}

TEST_F(TaskServiceTest, StopEndsTheCallsAndANewStartServesAgain) {
	std::latch release(1);
	auto task = Start([&](Core::TaskInterface* i) {
		i->SetStatus("Working");
		release.wait();
	});
	ReadUntil([](const rpc::Tasks& l) { return l.tasks_size() == 1 && l.tasks(0).name() == "Working"; });
	auto start = std::chrono::steady_clock::now();
	server.Stop();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
	rpc::Tasks list;
	while (reader->Read(&list)) {
	}
	reader->Finish();

	server.Start(Loopback(port));
	Listen();
	release.count_down();
	task->Join();
	ReadUntil([](const rpc::Tasks& l) { return l.tasks_size() == 0; });
}

} // namespace
