#include "Frames/breltoIdentifiers.h"

#include "Frames/breltoFrames.h"

namespace Frames {

bool breltoSourceIdentifier::Equals(const Identifier& rhs) const {
	auto* other = dynamic_cast<const breltoSourceIdentifier*>(&rhs);
	return other && other->text == text;
}

bool breltoDriverIdentifier::Equals(const Identifier& rhs) const {
	auto* other = dynamic_cast<const breltoDriverIdentifier*>(&rhs);
	return other && other->text == text && other->network.netid == network.netid;
}

std::string breltoDriverIdentifier::Description() const {
	return brelto::Network::GetNameOfNetID(network.netid, true);
}

std::string breltoNetworkIdentifier::ToString() const {
	// A source is always given; without one the text is the description alone.
	std::string text = source ? source->ToString() + " " : std::string();
	return text + Description();
}

bool breltoNetworkIdentifier::Equals(const Identifier& rhs) const {
	auto* other = dynamic_cast<const breltoNetworkIdentifier*>(&rhs);
	return other && other->network.netid == network.netid && other->source == source;
}

FrameType breltoNetworkIdentifier::Type() const {
	return FrameTypeFromNetworkType(network.type);
}

std::string breltoNetworkIdentifier::Description() const {
	std::string description = brelto::Network::GetNameOfNetID(network.netid, true);
	switch (network.virtualNetwork) {
	case 0:
		return description;
	case 1:
		return description + " (VAZE A)";
	case 2:
		return description + " (VAZE B)";
	default:
		return description + " (Invalid VAZE ID)";
	}
}

} // namespace Frames
