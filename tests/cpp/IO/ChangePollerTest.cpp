#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Core/Function.h"
#include "IO/ChangePoller.h"
#include "IO/Filesystem.h"
#include "IO/StdFilesystem.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;
using IOTest::TempDir;

class ChangeWatch : public ::testing::Test {
protected:
	void SetUp() override {
		IO::ChangePoller::SetPollInterval(10ms);
		path = dir / "watched.bin";
		IOTest::WriteFile(path, std::string(100, 'a'));
		stream = fs.OpenFileForRead(path);
	}
	void TearDown() override { IO::ChangePoller::SetPollInterval(600000ms); }

	void Poke(size_t offset, char value) {
		std::string bytes = IOTest::ReadFile(path);
		bytes[offset] = value;
		IOTest::WriteFile(path, bytes);
	}

	// Waits until the condition holds, at most a few seconds.
	template <typename Condition>
	static bool Eventually(Condition condition) {
		for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms))
			if (condition())
				return true;
		return false;
	}

	TempDir dir;
	std::string path;
	IO::OSFilesystem fs;
	std::shared_ptr<IO::FileInputStream> stream;
};

TEST_F(ChangeWatch, ChangeInRangeReachesTheHandlerOnce) {
	std::atomic<int> calls{0};
	auto handle = stream->AddOnChangeHandler(10, 10, IO::OnChangeHandler([&](IO::OnChangeParameters*) -> IO::OnChangeReturn* {
		                                         ++calls;
		                                         return nullptr;
	                                         }));
	Poke(50, 'b');
	std::this_thread::sleep_for(60ms);
	EXPECT_EQ(calls, 0);
	Poke(15, 'c');
	EXPECT_TRUE(Eventually([&] { return calls == 1; }));
	Poke(16, 'd');
	std::this_thread::sleep_for(60ms);
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(stream->Position(), 0u);
}

TEST_F(ChangeWatch, FailingHandlerIsLoggedAndLaterChangesAreReportedAgain) {
	IOTest::LogCapture log("SeekableInputStream");
	std::atomic<int> calls{0};
	auto handle = stream->AddOnChangeHandler(0, 4, IO::OnChangeHandler([&](IO::OnChangeParameters*) -> IO::OnChangeReturn* {
		                                         if (++calls == 1)
			                                         throw std::runtime_error("boom");
		                                         return nullptr;
	                                         }));
	Poke(0, 'x');
	EXPECT_TRUE(Eventually([&] { return calls == 1; }));
	Poke(1, 'y');
	EXPECT_TRUE(Eventually([&] { return calls == 2; }));
	handle.reset();
	bool logged = false;
	for (auto& [level, line] : log.Lines())
		logged |= level == Core::Logger::Level::Error && line == "Change polling failed: boom";
	EXPECT_TRUE(logged);
}

TEST_F(ChangeWatch, ReleasingStopsTheWatchAlsoFromInsideTheHandler) {
	std::atomic<int> calls{0};
	auto handle = stream->AddOnChangeHandler(0, 100, IO::OnChangeHandler([&](IO::OnChangeParameters*) -> IO::OnChangeReturn* {
		                                         ++calls;
		                                         return nullptr;
	                                         }));
	handle.reset();
	Poke(0, 'z');
	std::this_thread::sleep_for(60ms);
	EXPECT_EQ(calls, 0);

	std::mutex mutex;
	std::unique_ptr<IO::OnChangeHandle> self;
	std::atomic<bool> released{false};
	std::unique_lock hold(mutex);
	self = stream->AddOnChangeHandler(0, 100, IO::OnChangeHandler([&](IO::OnChangeParameters*) -> IO::OnChangeReturn* {
		std::lock_guard lock(mutex);
		self.reset();
		released = true;
		return nullptr;
	}));
	Poke(1, 'z');
	hold.unlock();
	EXPECT_TRUE(Eventually([&] { return released.load(); }));
}

TEST_F(ChangeWatch, RegistrationNeedsTheWholeRange) {
	IO::OnChangeHandler handler([](IO::OnChangeParameters*) -> IO::OnChangeReturn* { return nullptr; });
	EXPECT_THROW(stream->AddOnChangeHandler(90, 20, handler), IO::Filesystem::Error);
	EXPECT_TRUE(stream->AddOnChangeHandler(0, 0, handler));
	IO::ChangePoller::SetPollInterval(600000ms);
	auto idle = stream->AddOnChangeHandler(0, 10, handler);
	idle.reset(); // returns at once although the poller sleeps for ten minutes
}

} // namespace
