#include "Communication/ChannelSupport.h"

#include "Core/Event.h"
#include "Core/Logger.h"
#include "Core/Util/Thread.h"
#include "Runtime/Scheduler.h"

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace Communication::ChannelDetail {

namespace {

using Pair = std::pair<std::shared_ptr<Frames::NetworkEvent>, std::shared_ptr<Connector>>;

// 128 blocks of 128 pairs made at construction; one implicit producer per producing thread
// whose block index covers the whole queue, so it never needs to grow.
struct QueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
	static const std::size_t BLOCK_SIZE = 128;
	static const std::size_t IMPLICIT_INITIAL_INDEX_SIZE = 128;
	static const std::size_t INITIAL_IMPLICIT_PRODUCER_HASH_SIZE = 32;
};

class SubmissionQueueImpl final : public SubmissionQueue, public std::enable_shared_from_this<SubmissionQueueImpl> {
public:
	bool TryEnqueue(const std::shared_ptr<Frames::NetworkEvent>& event,
	                const std::shared_ptr<Connector>& connector) noexcept override {
		if (closed.load(std::memory_order_relaxed))
			return false;
		try {
			if (!queue.try_enqueue(Pair(event, connector)))
				return false;
		} catch (...) {
			return false;
		}
		wake.Set();
		return true;
	}

	std::size_t ApproxSize() const noexcept override { return queue.size_approx(); }

	void EnsureDrainer(Runtime::Scheduler& scheduler, std::weak_ptr<Channel> channel, std::string threadName) override {
		std::lock_guard lock(ticketMutex);
		if (auto held = ticket.lock(); held && *held == &scheduler)
			return;
		// The ticket lives as long as the thread function: while it does, no second drainer.
		auto fresh = std::make_shared<Runtime::Scheduler*>(&scheduler);
		ticket = fresh;
		scheduler.NewThread(Core::Function<void(Runtime::Scheduler*)>(
		    [self = shared_from_this(), channel = std::move(channel), name = std::move(threadName),
		     fresh](Runtime::Scheduler* running) { self->Drain(*running, channel, name); }));
	}

	void Close() noexcept override {
		closed.store(true);
		wake.Set();
	}

private:
	void Drain(Runtime::Scheduler& scheduler, const std::weak_ptr<Channel>& weak, const std::string& name) {
		Core::Util::Thread::SetCurrentThreadName(name);
		std::vector<Pair> buffer(Batch);
		for (;;) {
			scheduler.Wait(wake); // StoppedException ends the thread
			for (;;) {
				if (closed.load())
					return;
				const auto taken = queue.try_dequeue_bulk(buffer.begin(), Batch);
				if (taken == 0)
					break;
				auto channel = weak.lock();
				if (!channel) {
					for (std::size_t i = 0; i < taken; ++i)
						buffer[i] = Pair();
					return;
				}
				bool running = true;
				for (std::size_t i = 0; i < taken; ++i) {
					Pair pair = std::move(buffer[i]);
					running = running && scheduler.IsRunning();
					if (!running)
						continue;
					try {
						channel->SubmitTraffic(pair.first, pair.second);
					} catch (const std::exception& e) {
						Core::Log("Channel").e() << "Failed to submit traffic to channel, " << e.what();
					}
				}
				channel.reset();
				if (!running)
					break;
			}
		}
	}

	moodycamel::ConcurrentQueue<Pair, QueueTraits> queue{Capacity};
	Core::Event wake; // auto-reset
	std::atomic<bool> closed{false};
	std::mutex ticketMutex;
	std::weak_ptr<Runtime::Scheduler*> ticket;
};

struct Deferred {
	std::shared_ptr<Channel> channel;
	std::shared_ptr<Frames::NetworkEvent> event;
	std::shared_ptr<Connector> connector;
};

// The calling thread's submissions: nesting of submissions and offers, and the deferred ones
// (a vector used as a queue from `head`, so steady traffic allocates nothing).
struct ThreadSubmissions {
	unsigned scopes = 0;
	unsigned offers = 0;
	std::vector<Deferred> deferred;
	std::size_t head = 0;
	bool dropReported = false;

	void Drain() noexcept {
		while (head < deferred.size()) {
			Deferred next = std::move(deferred[head++]);
			try {
				next.channel->SubmitTraffic(next.event, next.connector);
			} catch (const std::exception& e) {
				Core::Log("Channel").e() << "Failed to submit traffic to channel, " << e.what();
			} catch (...) {
				Core::Log("Channel").e() << "Failed to submit traffic to channel, unknown exception";
			}
		}
		deferred.clear();
		head = 0;
		dropReported = false;
	}
};

thread_local ThreadSubmissions submissions;

} // namespace

std::shared_ptr<SubmissionQueue> SubmissionQueue::New() {
	return std::make_shared<SubmissionQueueImpl>();
}

DirectSubmission::Scope::Scope() noexcept {
	++submissions.scopes;
}

DirectSubmission::Scope::~Scope() {
	if (submissions.scopes == 1)
		submissions.Drain();
	--submissions.scopes;
}

DirectSubmission::OfferScope::OfferScope() noexcept {
	++submissions.offers;
}

DirectSubmission::OfferScope::~OfferScope() {
	--submissions.offers;
}

bool DirectSubmission::DeferIfOffering(Channel& channel,
                                       const std::shared_ptr<Frames::NetworkEvent>& event,
                                       const std::shared_ptr<Connector>& connector) {
	auto& s = submissions;
	if (s.offers == 0 || s.scopes == 0)
		return false;
	if (s.deferred.size() - s.head >= MaxDeferred) {
		if (!s.dropReported) {
			s.dropReported = true;
			Core::Log("Channel").w() << "Dropped frames replied from inside an offer on " << channel.ID() << " ("
			                         << MaxDeferred << " pending)";
		}
		return true;
	}
	s.deferred.push_back({std::static_pointer_cast<Channel>(channel.shared_from_this()), event, connector});
	return true;
}

std::optional<uint64_t> RateLimit::Occurred(std::chrono::steady_clock::time_point now) noexcept {
	++count;
	if (written && now - last < LogPeriod)
		return std::nullopt;
	const auto reported = count;
	count = 0;
	last = now;
	written = true;
	return reported;
}

} // namespace Communication::ChannelDetail
