#pragma once

#include "Communication/Connector.h"
#include "Core/ObjectLevels.h"
#include "Runtime/Component.h"

#include <cstdint>

namespace Communication {

// A channel of a cluster: the medium that offers every submitted event to its connectors and
// sums their votes.
class Channel : public Runtime::Component {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationChannel; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationChannel || Runtime::Component::IsObjectLevel(level);
	}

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
};

} // namespace Communication
