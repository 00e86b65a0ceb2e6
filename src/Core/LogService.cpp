#include "Core/LogService.h"

#include "Core/Event.h"
#include "Core/Logger.h"
#include "Core/RingBuffer.h"
#include "Core/Util/Thread.h"
#include "RPC/ClientWait.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace Core {

namespace {

namespace rpc = morvadelle::tarqo::rpc::Core;

constexpr std::size_t kBatchCapacity = 100;
constexpr auto kBatchInterval = std::chrono::milliseconds(100);

// What one call shares with its log listener.
struct CallState {
	std::mutex mutex;
	RingBuffer<rpc::LogEntry> ring{kBatchCapacity};
	Event wake{false, false};
};

} // namespace

std::shared_ptr<LogService> LogService::New() { return std::make_shared<LogService>(); }

grpc::Service* LogService::GetGRPCService() { return static_cast<rpc::Log::Service*>(this); }

void LogService::Shutdown() {
	stopping.store(true);
	onStop();
}

void LogService::Restart() { stopping.store(false); }

grpc::Status LogService::GetLog(grpc::ServerContext* context, const google::protobuf::Empty*,
                                grpc::ServerWriter<rpc::LogEntries>* writer) {
	Util::Thread::SetCurrentThreadName("GetLog");
	auto state = std::make_shared<CallState>();
	auto lastSend = std::chrono::steady_clock::now();
	CallbackHandle stopHandler = onStop.Add([state] { state->wake.Set(); });

	auto& logger = Logger::Instance();
	// Runs on the logging thread under the logger's lock: a copy into the ring and a wake-up.
	auto listener = logger.AddListener([state](Logger::Level level, std::string_view tag, std::string_view message,
	                                           std::optional<double> time) {
		rpc::LogEntry entry;
		entry.set_level(static_cast<rpc::LogEntry::LevelTypes>(level));
		entry.set_tag(std::string(tag));
		entry.set_message(std::string(message));
		if (time) {
			entry.set_time(*time);
			entry.set_timevalid(true);
		}
		{
			std::lock_guard lock(state->mutex);
			state->ring.Push(std::move(entry));
		}
		state->wake.Set();
	});
	struct Unlisten {
		Logger& logger;
		Logger::ListenerHandle handle;
		~Unlisten() { logger.RemoveListener(handle); }
	} unlisten{logger, listener};

	RingBuffer<rpc::LogEntry> taken(kBatchCapacity);
	while (!stopping.load()) {
		// A client that went away while nothing is logged is noticed here, not only at the next write.
		if (!RPC::WaitWhileClientStays(state->wake, *context))
			break;
		if (stopping.load())
			return grpc::Status(grpc::StatusCode::UNAVAILABLE, "Shutting down");
		std::this_thread::sleep_until(lastSend + kBatchInterval);
		{
			std::lock_guard lock(state->mutex);
			std::swap(state->ring, taken);
		}
		if (!taken.Empty()) {
			rpc::LogEntries batch;
			for (const auto& entry : taken)
				*batch.add_entries() = entry;
			taken.Clear();
			if (!writer->Write(batch))
				break;
		}
		lastSend = std::chrono::steady_clock::now();
	}
	// However the loop noticed the stop, the client learns the stream ended because of it.
	if (stopping.load())
		return grpc::Status(grpc::StatusCode::UNAVAILABLE, "Shutting down");
	return grpc::Status::OK;
}

} // namespace Core
