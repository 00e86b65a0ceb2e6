#include "IO/ChangePoller.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Core/EnvironmentProvider.h"
#include "Core/Event.h"
#include "Core/Function.h"
#include "Core/Util/Thread.h"

namespace IO {

namespace {

std::atomic<int64_t> pollIntervalMilliseconds{600000};

void ReadRange(SeekableInputStream& stream, uint64_t offset, std::vector<uint8_t>& into) {
	stream.Seek(static_cast<int64_t>(offset), SEEK_SET);
	if (stream.Read(into.data(), static_cast<uint32_t>(into.size())) != into.size())
		throw std::runtime_error("Unable to read data for the OnChangeHandler");
}

} // namespace

// What the watcher thread works on; shared with it so that a poller released from inside its
// own handler leaves the thread something valid to finish with.
struct ChangePoller::State {
	std::unique_ptr<SeekableInputStream> stream;
	uint64_t offset;
	OnChangeHandler handler;
	std::vector<uint8_t> snapshot;
	Core::Event stop{false, false};
	std::chrono::milliseconds interval;
	std::atomic<std::thread::id> worker; // set by the watcher thread itself

	State(std::unique_ptr<SeekableInputStream> stream_, uint64_t offset_, const OnChangeHandler& handler_)
	    : stream(std::move(stream_)), offset(offset_), handler(handler_), interval(PollInterval()) {}
};

void ChangePoller::SetPollInterval(std::chrono::milliseconds interval) {
	pollIntervalMilliseconds = interval.count();
}

std::chrono::milliseconds ChangePoller::PollInterval() {
	return std::chrono::milliseconds(pollIntervalMilliseconds.load());
}

ChangePoller::ChangePoller(std::unique_ptr<SeekableInputStream> stream, uint64_t offset, uint64_t numBytes, const OnChangeHandler& handler) {
	if (numBytes > UINT32_MAX)
		throw std::runtime_error("Unable to read data for the OnChangeHandler");
	state = std::make_shared<State>(std::move(stream), offset, handler);
	state->snapshot.resize(static_cast<size_t>(numBytes));
	ReadRange(*state->stream, offset, state->snapshot);
	worker = std::thread(&ChangePoller::Run, state);
}

ChangePoller::~ChangePoller() {
	state->stop.Set();
	if (state->worker.load() == std::this_thread::get_id()) {
		worker.detach();
	} else {
		// A handler in progress may need the interpreter this thread holds.
		Core::BlockingSection blocking;
		worker.join();
	}
}

void ChangePoller::Run(std::shared_ptr<State> state) {
	state->worker = std::this_thread::get_id();
	Core::Util::Thread::SetCurrentThreadName("ChangePoller");
	std::vector<uint8_t> current(state->snapshot.size());
	for (;;) {
		if (state->stop.WaitFor(static_cast<uint32_t>(state->interval.count())))
			return;
		try {
			ReadRange(*state->stream, state->offset, current);
			if (current == state->snapshot)
				continue;
			state->snapshot.swap(current);
			OnChangeParameters parameters;
			state->handler(&parameters);
			return;
		} catch (const std::exception& e) {
			Core::Log("SeekableInputStream").e() << "Change polling failed: " << e.what();
		} catch (...) {
			Core::Log("SeekableInputStream").e() << "Change polling failed with an unknown error";
		}
	}
}

std::unique_ptr<OnChangeHandle> SeekableInputStream::AddOnChangeHandler(uint64_t offset, uint64_t numBytes, OnChangeHandler handler) {
	Core::Log("SeekableInputStream").d() << "Falling back to polling to watch changes over " << numBytes << " bytes";
	std::unique_ptr<Stream> cloned = Clone();
	auto* seekable = dynamic_cast<SeekableInputStream*>(cloned.get());
	if (!seekable)
		throw std::runtime_error("Failed to clone stream");
	cloned.release();
	auto poller = std::make_shared<ChangePoller>(std::unique_ptr<SeekableInputStream>(seekable), offset, numBytes, handler);
	return std::make_unique<OnChangeHandle>(std::move(poller));
}

} // namespace IO
