#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "IO/Stream.h"

namespace IO {

// Watches a byte range of a stream by reading it from a clone of the stream, on a thread of its
// own, every poll interval (ten minutes), and calls the handler once when the bytes differ from
// what was seen before. Errors while watching are logged and watching goes on.
class ChangePoller {
public:
	// Reads the range once; fails with "Unable to read data for the OnChangeHandler" when it
	// cannot be read in full. Nothing is left running after a failure.
	ChangePoller(std::unique_ptr<SeekableInputStream> stream, uint64_t offset, uint64_t numBytes, const OnChangeHandler& handler);
	ChangePoller(const ChangePoller&) = delete;
	ChangePoller& operator=(const ChangePoller&) = delete;
	// Stops the watcher and waits for it, unless called on the watcher's own thread (from inside
	// the handler), which then ends on its own.
	~ChangePoller();

	// The time between two polls, for every poller started afterwards (tests shorten it).
	static void SetPollInterval(std::chrono::milliseconds interval);
	static std::chrono::milliseconds PollInterval();

private:
	struct State;
	static void Run(std::shared_ptr<State> state);

	std::shared_ptr<State> state;
	std::thread worker;
};

} // namespace IO
