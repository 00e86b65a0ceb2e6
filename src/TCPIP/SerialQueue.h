#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace TCPIP {

// Runs the work of one stateful follower on one thread at a time without holding a lock while
// it runs. A thread that finds no one inside enters and runs its work, then everything queued
// meanwhile; a submission made while another thread is inside (or from a handler on the thread
// that is inside) is queued and returns at once. The state the work touches is thereby only ever
// touched by the thread inside, and handlers raised from the work may submit again.
template <typename Work>
class SerialQueue {
public:
	// True when the caller has entered and must run `work` and then Leave; false when the work
	// was queued for the thread inside.
	bool EnterOrQueue(Work& work) {
		std::lock_guard lock(mutex);
		if (inside) {
			queue.push_back(std::move(work));
			return false;
		}
		inside = true;
		return true;
	}
	// The next queued work for the thread inside; empty once the queue is drained, and the
	// caller has then left.
	std::optional<Work> Next() {
		std::lock_guard lock(mutex);
		if (queue.empty()) {
			inside = false;
			return std::nullopt;
		}
		std::optional<Work> next(std::move(queue.front()));
		queue.pop_front();
		return next;
	}

private:
	std::mutex mutex;
	std::deque<Work> queue;
	bool inside = false;
};

} // namespace TCPIP
