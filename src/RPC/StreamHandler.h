#pragma once

#include "Core/Event.h"
#include "Core/Logger.h"
#include "Core/Util/Thread.h"
#include "RPC/Service.h"

#include <grpcpp/server_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace RPC {

// Serves one streaming call.
class StreamHandler {
public:
	virtual ~StreamHandler() = default;
	// Serves the call to its end and returns its final status.
	virtual grpc::Status Run() = 0;
	// Asks the handler to end the call; returns at once.
	virtual void Stop() = 0;
};

// A service whose streaming calls are served by stream handlers; Shutdown stops them all.
class StreamHandlerService : public Service {
public:
	void Shutdown() override;

protected:
	// Runs the handler, listed among the calls in progress while it runs.
	grpc::Status Serve(StreamHandler& handler);

private:
	std::mutex handlerMutex;
	std::list<StreamHandler*> handlers;
};

namespace Detail {
// Longest wait before a handler thread looks whether the client cancelled the call.
inline constexpr uint64_t CancelPollMilliseconds = 500;
// How long a call that ends on the server's side waits for the client's last read to fail by
// itself before the call is cancelled.
inline constexpr uint64_t ReaderGraceMilliseconds = 200;
} // namespace Detail

// Serves a bidirectional streaming call with two threads: the read thread takes option messages
// from the client, and the process thread calls the process function, which writes updates, as
// often as it asks and whenever new options arrive. Nothing is processed before the first
// options message. When the client stops sending, the updates go on for the options it sent last;
// the call ends when the client cancels it, the process function fails, or Stop is called.
template <typename Update, typename Options>
class BidirectionalStreamHandler : public StreamHandler {
public:
	using Stream = grpc::ServerReaderWriter<Update, Options>;
	// Writes the updates for the options (changed: new options since the previous call, true on the
	// first) and returns the milliseconds after which it wants to be called again, 0 for "only when
	// the options change". Throwing a grpc::Status ends the call with it; any other exception ends
	// it with INTERNAL.
	using ProcessFunction = std::function<uint64_t(Stream* stream, const Options& options, bool changed)>;

	BidirectionalStreamHandler(Stream* stream, grpc::ServerContext* context, ProcessFunction process, std::string tag)
	    : stream(stream), context(context), startedEvent(false, false), optionsEvent(false, false), stopEvent(true, false),
	      process(std::move(process)), tag(std::move(tag)) {}

	~BidirectionalStreamHandler() override {
		if (readThread.joinable() || processThread.joinable()) {
			Stop();
			context->TryCancel();
			if (readThread.joinable())
				readThread.join();
			if (processThread.joinable())
				processThread.join();
		}
	}

	BidirectionalStreamHandler(const BidirectionalStreamHandler&) = delete;
	BidirectionalStreamHandler& operator=(const BidirectionalStreamHandler&) = delete;

	grpc::Status Run() override {
		Core::Log(tag).d() << "BidirectionalStream started";
		processThread = std::thread([this] { ProcessLoop(); });
		startedEvent.Wait();
		readThread = std::thread([this] { ReadLoop(); });
		startedEvent.Wait();
		stopEvent.Wait();
		// A read still waiting for the client ends only when the call is cancelled; a client that has
		// closed its sending side is given a moment, so that it receives the call's own status.
		if (!readerDone.WaitFor(Detail::ReaderGraceMilliseconds))
			context->TryCancel();
		readThread.join();
		processThread.join();
		grpc::Status result = FinalStatus();
		Core::Log(tag).d() << "BidirectionalStream finished with status " << static_cast<int>(result.error_code());
		return result;
	}

	void Stop() override { stopEvent.Set(); }

private:
	void ReadLoop() {
		Core::Util::Thread::SetCurrentThreadName(tag + " gRPC read thread");
		startedEvent.Set();
		while (!stopEvent.IsSet()) {
			std::size_t slot = 1 - latest;
			if (stream->Read(&slots[slot])) {
				{
					std::lock_guard lock(exchangeMutex);
					newOptions = true;
					latest = slot;
				}
				optionsEvent.Set();
				continue;
			}
			// No more messages: either the call was cancelled, or the client closed its sending side
			// and still reads the updates.
			if (context->IsCancelled())
				EndCancelled();
			break;
		}
		readerDone.Set();
	}

	void ProcessLoop() {
		Core::Util::Thread::SetCurrentThreadName(tag + " gRPC process thread");
		startedEvent.Set();
		Options current;
		WaitForOptionsOrStop(0);
		try {
			while (!stopEvent.IsSet()) {
				bool changed;
				{
					std::lock_guard lock(exchangeMutex);
					changed = newOptions;
					if (changed)
						current = slots[latest];
					newOptions = false;
				}
				uint64_t next = process(stream, current, changed);
				WaitForOptionsOrStop(next);
			}
		} catch (const grpc::Status& status) {
			SetStatus(status);
		} catch (const std::exception& e) {
			SetStatus(grpc::Status(grpc::StatusCode::INTERNAL, e.what()));
		} catch (...) {
			SetStatus(grpc::Status(grpc::StatusCode::UNKNOWN, "Unknown error"));
		}
		stopEvent.Set();
	}

	// Waits until new options arrive, the call stops or the milliseconds pass (0: no limit), looking
	// at least every CancelPollMilliseconds whether the client cancelled the call.
	void WaitForOptionsOrStop(uint64_t milliseconds) {
		using Clock = std::chrono::steady_clock;
		const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
		Core::Event* events[] = {&stopEvent, &optionsEvent};
		for (;;) {
			uint64_t slice = Detail::CancelPollMilliseconds;
			if (milliseconds) {
				// Rounded up: the wait never ends before the deadline.
				auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
				if (left <= 0)
					return;
				slice = std::min<uint64_t>(slice, static_cast<uint64_t>(left));
			}
			if (Core::Event::WaitForMultiple(events, 2, slice) >= 0)
				return;
			if (context->IsCancelled()) {
				EndCancelled();
				return;
			}
		}
	}

	// The call was cancelled by the client; a stop asked for before keeps the status it has.
	void EndCancelled() {
		if (!stopEvent.IsSet())
			SetStatus(grpc::Status(grpc::StatusCode::CANCELLED, ""));
		stopEvent.Set();
	}

	// The first status recorded is the call's.
	void SetStatus(const grpc::Status& status) {
		std::lock_guard lock(exchangeMutex);
		if (statusSet)
			return;
		statusSet = true;
		statusCode = static_cast<int32_t>(status.error_code());
		statusMessage = status.error_message();
		statusDetails = status.error_details();
	}

	grpc::Status FinalStatus() {
		std::lock_guard lock(exchangeMutex);
		return grpc::Status(static_cast<grpc::StatusCode>(statusCode), statusMessage, statusDetails);
	}

	Stream* stream;
	grpc::ServerContext* context;
	Core::Event startedEvent;
	Core::Event optionsEvent;
	Core::Event stopEvent;
	Options slots[2];
	// Written by the read thread only, under the exchange mutex.
	std::size_t latest = 0;
	bool newOptions = false;
	// Guards latest, newOptions, the taking of a message and the status.
	std::mutex exchangeMutex;
	bool statusSet = false;
	int32_t statusCode = 0;
	std::string statusMessage;
	std::string statusDetails;
	Core::Event readerDone{true, false};
	ProcessFunction process;
	std::thread processThread;
	std::thread readThread;
	std::string tag;
};

} // namespace RPC
