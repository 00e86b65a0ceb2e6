#pragma once

#include "Communication/SharedSlot.h"
#include "Communication/Stack.h"
#include "Core/Event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Frames {
class Confirmation;
class Frame;
} // namespace Frames

namespace Communication {

class DataLinkPDUPoint;

// The stack. Its processors are an immutable snapshot replaced on every change (under
// configMutex, which only writers take); each snapshot carries its own cache of the processors
// per controller. Transmit data-link points wait for their confirmations in a table keyed by
// their frame's address that holds them weakly and never more than its bound: dead entries are
// swept, and past the bound the oldest entry is dropped (one Warning per stack).
class StackImpl final : public Stack {
public:
	static constexpr std::size_t DefaultConfirmationBound = 65536;

	StackImpl();
	~StackImpl() override;

	SerializeResult Serialize() const override { return {}; }

	void AddPointProcessor(const std::shared_ptr<PointProcessor>& processor) override;
	bool RemovePointProcessor(const std::shared_ptr<PointProcessor>& processor) override;
	bool ReleasePointProcessor(const std::shared_ptr<PointProcessor>& processor) override;
	std::shared_ptr<PointProcessor> GetPointProcessorByID(const std::string& id) const override;
	OnPointCallback& OnPoint() override { return onPoint; }
	IngressActions SubmitPoint(const Consuming& point) override;
	std::shared_ptr<Runtime::Point> SubmitPointAndGetResponse(const Consuming& point, int64_t timeout) override;
	IngressActions SubmitNetworkEvent(const std::shared_ptr<Frames::NetworkEvent>& event,
	                                  const std::shared_ptr<Controller>& controller) override;
	void SuppressConfigurationUpdates() override;
	void UnsuppressConfigurationUpdates() override;

	// Transmit points awaiting their confirmation (dead ones included until swept).
	std::size_t PendingConfirmations() const;
	void SetConfirmationBound(std::size_t bound);

	// Raises OnPoint with the point; a std::exception is logged, anything else passes (the
	// points queued on the thread then wait for its next dispatch).
	void RaisePoint(const std::shared_ptr<Runtime::Point>& point);

private:
	struct ProcessorSet;
	struct Subscription {
		const PointProcessor* processor;
		Core::CallbackHandle handle;
	};

	std::shared_ptr<const ProcessorSet> AwaitProcessors() const;
	IngressActions SubmitToPointProcessors(const ProcessorSet& set, const Consuming& point) const;
	void StampTimestamp(Runtime::Point& point) const;
	void OnProcessorPoint(const Consuming& point);
	void DispatchPoint(const std::shared_ptr<Runtime::Point>& point);
	void RecordForConfirmation(const std::shared_ptr<Runtime::Point>& point);
	bool MatchConfirmation(const std::shared_ptr<Frames::Confirmation>& confirmation);
	// Removes the processor under configMutex; the handle to drop and the replaced snapshot go
	// to the caller, who drops them after unlocking.
	bool RemoveLocked(const std::shared_ptr<PointProcessor>& processor, Core::CallbackHandle& handle,
	                  std::shared_ptr<const ProcessorSet>& replaced);

	OnPointCallback onPoint;

	// Writers only: the processor list, the subscriptions and the suppression.
	mutable std::mutex configMutex;
	SharedSlot<const ProcessorSet> processors;
	std::vector<Subscription> subscriptions;
	std::atomic<bool> suppressed{false};
	mutable Core::Event resumed{true, false};

	struct AwaitingConfirmation {
		std::weak_ptr<DataLinkPDUPoint> point;
		uint64_t sequence;
	};
	mutable std::mutex confirmationMutex;
	std::unordered_map<const Frames::Frame*, AwaitingConfirmation> awaiting;
	std::deque<std::pair<const Frames::Frame*, uint64_t>> awaitingOrder;
	uint64_t confirmationSequence = 0;
	uint64_t nextSweep = 0;
	std::size_t confirmationBound = DefaultConfirmationBound;
	bool boundWarned = false;
};

} // namespace Communication
