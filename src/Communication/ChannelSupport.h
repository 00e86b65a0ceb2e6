#pragma once
// The parts of the channel template that do not depend on the bus: the submission queue with
// its drain thread, the per-thread deferral of submissions made from inside an offer, and the
// rate limit of repeated log lines. Kept out of ChannelBase.h so that the queue's header is
// compiled once.

#include "Communication/Channel.h"
#include "Communication/Connector.h"
#include "Frames/NetworkEvent.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Runtime {
class Scheduler;
}

namespace Communication::ChannelDetail {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
// Lines about the same thing are written at most once per this period.
inline constexpr std::chrono::nanoseconds LogPeriod{5'000'000'000};

// A lock-free queue of (event, source connector) pairs with room for exactly Capacity pairs,
// all of it made at construction: pairs are only added with the non-allocating try-enqueue, so
// a full queue refuses instead of growing. One drain thread per queue and scheduler takes the
// pairs out in batches and submits them to the channel, which it holds weakly; it ends when
// the scheduler stops, when the queue is closed or when the channel is gone. Any thread may
// enqueue; the queue lives as long as its channel or its drain thread.
class SubmissionQueue {
public:
	static constexpr std::size_t Capacity = 16384;
	static constexpr std::size_t Batch = 128;

	static std::shared_ptr<SubmissionQueue> New();
	virtual ~SubmissionQueue() = default;

	// False when the pair cannot be queued without allocating (queue full). Never throws or
	// blocks; sets the queue's event on success.
	virtual bool TryEnqueue(const std::shared_ptr<Frames::NetworkEvent>& event,
	                        const std::shared_ptr<Connector>& connector) noexcept = 0;
	// The approximate number of queued pairs.
	virtual std::size_t ApproxSize() const noexcept = 0;
	// Registers the drain thread with the scheduler (Scheduler::NewThread) unless one for that
	// scheduler is registered or running already. The thread is named threadName.
	virtual void EnsureDrainer(Runtime::Scheduler& scheduler, std::weak_ptr<Channel> channel,
	                           std::string threadName) = 0;
	// Ends the drain thread at its next wake-up; the queue takes no more pairs.
	virtual void Close() noexcept = 0;
};

// Direct-mode submissions on one thread. Every SubmitTraffic holds a Scope; an offer holds an
// OfferScope while it calls out. A submission that a connector makes while it is being offered
// an event (a reply, from inside its Ingress) is deferred: it is submitted when the outermost
// Scope of the thread ends, in the order deferred, so two nodes that answer each other at once
// do not grow the stack. Failures of deferred submissions are logged under "Channel".
class DirectSubmission {
public:
	class Scope {
	public:
		Scope() noexcept;
		~Scope();
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;
	};
	class OfferScope {
	public:
		OfferScope() noexcept;
		~OfferScope();
		OfferScope(const OfferScope&) = delete;
		OfferScope& operator=(const OfferScope&) = delete;
	};

	// True when the calling thread is inside an offer: the submission is then deferred (or, past
	// the bound of pending submissions, dropped with a Warning).
	static bool DeferIfOffering(Channel& channel,
	                            const std::shared_ptr<Frames::NetworkEvent>& event,
	                            const std::shared_ptr<Connector>& connector);
	// Submissions deferred on one thread and not yet made are bounded by this.
	static constexpr std::size_t MaxDeferred = 65536;
};

// A value (typically a shared pointer to an immutable snapshot) that any thread may read or
// replace: readers get a copy, a replaced value is released after the lock. Used for the
// copy-on-write lists that traffic is offered to.
template <typename T>
class Guarded {
public:
	explicit Guarded(T initial = T()) : value(std::move(initial)) {}
	T Load() const {
		std::lock_guard lock(mutex);
		return value;
	}
	void Store(T replacement) {
		{
			std::lock_guard lock(mutex);
			std::swap(value, replacement);
		}
		// the old value goes here, unlocked
	}

private:
	mutable std::mutex mutex;
	T value;
};

// Counts repeated occurrences and tells when the next line is due: the first occurrence at
// once, later ones when at least LogPeriod has passed since the last line. Not synchronised.
class RateLimit {
public:
	// The number of occurrences to report (this one included) when a line is due, else none.
	std::optional<uint64_t> Occurred(std::chrono::steady_clock::time_point now) noexcept;
	void Reset() noexcept { *this = RateLimit(); }

private:
	uint64_t count = 0;
	std::chrono::steady_clock::time_point last{};
	bool written = false;
};

} // namespace Communication::ChannelDetail
