#include "TCPIP/IPv6Follower.h"

#include "Core/Logger.h"
#include "TCPIP/FrameAttributes.h"
#include "TCPIP/IPDatagramPoint.h"

namespace TCPIP {

namespace {

constexpr uint16_t EtherTypeIPv6 = 0x86DD;
constexpr std::size_t HeaderLength = 40;
const Core::Tag PayloadLength{"ipv6.len"};

class IPv6FollowerImpl final : public IPv6Follower {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(IPv6Follower); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point)
			return false;
		auto packet = FrameAttributes::EthernetPacket(*point, EtherTypeIPv6);
		if (!packet)
			return false;
		if (packet->size() < HeaderLength) {
			Core::Log("IPv6 Follower").w("Packet was too small, dropped");
			return false;
		}
		const auto length = point->GetAttribute(PayloadLength);
		if (const auto* number = length.GetNumeric()) {
			const auto payloadLength = number->To<uint64_t>();
			if (payloadLength <= packet->size() - HeaderLength)
				*packet = packet->substr(0, HeaderLength + payloadLength);
		} else {
			Core::Log("IPv6 Follower").w("Packet had no ipv6.len and may be oversized");
		}
		auto datagram = IPDatagramPoint::New(Runtime::Point::Direction::Receive, {point.Point()},
		                                     packet->substr(0, HeaderLength), packet->substr(HeaderLength), true);
		OnPoint()(Consuming(std::move(datagram)));
		return true;
	}
};

} // namespace

std::shared_ptr<IPv6Follower> IPv6Follower::New() {
	return std::make_shared<IPv6FollowerImpl>();
}

} // namespace TCPIP
