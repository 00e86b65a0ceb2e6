#pragma once

#include "Communication/Connector.h"
#include "Core/Callback.h"
#include "Core/ObjectLevels.h"
#include "Frames/NetworkEvent.h"
#include "Runtime/Component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Runtime {
class Signal;
}

namespace Communication {

class Cluster;
class Controller;
class FrameTriggering;
class PDUTriggering;
class Triggering;

// A channel of a cluster: the transmission medium that stamps, counts and offers every
// submitted event to its connectors and sums their votes. The bus template (ChannelBase)
// implements every operation.
class Channel : public Runtime::Component {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationChannel; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationChannel || Runtime::Component::IsObjectLevel(level);
	}

	using Event = std::shared_ptr<Frames::NetworkEvent>;
	// The votes of the connectors on one submission: five unsigned 16-bit fields
	// that wrap at 65536, all 0 when default-constructed. AssignedArbitrary is no vote: it
	// carries the value the channel assigned to the submission (and wrote into the frame's
	// Arbitrary); neither AddResult nor VotedResult touches it.
	struct SubmissionResult {
		uint16_t Acked = 0;
		uint16_t Ignored = 0;
		uint16_t Forwarded = 0;
		uint16_t Rejected = 0;
		uint16_t AssignedArbitrary = 0;

		// Adds one vote to its counter: Received to Acked, Ignored to Ignored, Forwarded to
		// Forwarded, Rejected to Rejected; any other value changes nothing.
		constexpr void AddResult(Connector::IngressActions action) noexcept {
			switch (action) {
			case Connector::IngressActions::Received:
				++Acked;
				break;
			case Connector::IngressActions::Ignored:
				++Ignored;
				break;
			case Connector::IngressActions::Forwarded:
				++Forwarded;
				break;
			case Connector::IngressActions::Rejected:
				++Rejected;
				break;
			}
		}
		// The opinion of the Channel about this SubmissionResult: Rejected when any connector
		// rejected, else Forwarded when any forwarded, else Received when any acked, else Ignored.
		constexpr Connector::IngressActions VotedResult() const noexcept {
			if (Rejected != 0)
				return Connector::IngressActions::Rejected;
			if (Forwarded != 0)
				return Connector::IngressActions::Forwarded;
			if (Acked != 0)
				return Connector::IngressActions::Received;
			return Connector::IngressActions::Ignored;
		}
		// {0, 0, 0, 1, 0}: what a submission that does not take place returns.
		static constexpr SubmissionResult Reject() noexcept {
			SubmissionResult result;
			result.Rejected = 1;
			return result;
		}

		friend constexpr bool operator==(const SubmissionResult&, const SubmissionResult&) = default;
	};

	// The entry for traffic: submitted at once (direct mode) or queued for the channel's drain
	// thread (queued mode). The connector is the source; empty for events from the physical side.
	virtual void EnqueueEvent(const Event& event, const std::shared_ptr<Connector>& connector) = 0;
	// Submits at once on the calling thread and returns the votes.
	virtual SubmissionResult SubmitTraffic(const Event& event, const std::shared_ptr<Connector>& connector) = 0;
	// The channel's cluster; empty for a channel that belongs to none.
	virtual std::shared_ptr<Communication::Cluster> Cluster() = 0;
	// The attached connectors, in the order they were added.
	virtual std::vector<std::shared_ptr<Connector>> Connectors() const = 0;
	virtual bool EnableComStack() const = 0;
	virtual void SetEnableComStack(bool enable) = 0;
	virtual bool OffloadProcessing() const = 0;
	virtual void SetOffloadProcessing(bool offload) = 0;
	virtual std::vector<std::string> RecommendedMappings() const = 0;
	virtual void AddFrameTriggering(const std::shared_ptr<FrameTriggering>& triggering, bool permanent) = 0;
	virtual std::vector<std::shared_ptr<FrameTriggering>> FrameTriggerings() const = 0;
	virtual void AddPDUTriggering(const std::shared_ptr<PDUTriggering>& triggering, bool permanent) = 0;
	virtual std::vector<std::shared_ptr<PDUTriggering>> PDUTriggerings() const = 0;
	// All active triggerings of the channel.
	virtual std::vector<std::shared_ptr<Triggering>> Triggerings() const = 0;
	// The utilisation statistic's percentage signal.
	virtual std::shared_ptr<Runtime::Signal> UtilizationPercent() const = 0;
	// The share of one second that the event occupies on the channel's bus.
	virtual float MeasurePercentOfSecond(const Event& event) const = 0;
	// The event of the last submission; empty before the first one after a start.
	virtual Event LastEvent() const = 0;
	virtual uint64_t TotalTraffic() const = 0;
	// A new controller of the channel's bus type attached through a new connector; the caller
	// takes ownership. A listen-only controller does not influence the channel.
	virtual std::pair<std::shared_ptr<Controller>, std::shared_ptr<Connector>> NewAttachedController(
	    const std::string& namePrefix, bool listenOnly) = 0;
	// A new connector of the channel's bus type, not yet attached or initialised.
	virtual std::shared_ptr<Connector> NewConnector() = 0;
	virtual void ConnectAutoAttachConnectors(bool failSilently) = 0;
	virtual bool IsDiscovery() const = 0;
	// Told by a connector that attaches to or leaves the channel.
	virtual void NotifyOfConnectorAddition(const std::shared_ptr<Connector>& connector) = 0;
	virtual void NotifyOfConnectorRemoval(const std::shared_ptr<Connector>& connector) = 0;

	Core::Callback<void(const std::shared_ptr<FrameTriggering>&, bool)> OnFrameTriggeringsChanged;
	// Called whenever the Active Triggerings are changed.
	Core::Callback<void()> OnTriggeringsChanged;
};

} // namespace Communication
