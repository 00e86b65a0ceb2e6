#include "TCPIP/UDPFollower.h"

#include "TCPIP/FrameAttributes.h"
#include "TCPIP/IPDatagramPoint.h"

namespace TCPIP {

namespace {

const Core::Tag Protocol{"ip.proto"};
constexpr std::size_t HeaderLength = 8;

class UDPFollowerImpl final : public UDPFollower {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(UDPFollower); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point || point->PointDirection() != Runtime::Point::Direction::Receive ||
		    point->Level().primary != Runtime::PointLevel::NetworkPDU)
			return false;
		auto* datagram = dynamic_cast<IPDatagramPoint*>(point.Point().get());
		if (!datagram || !datagram->IsRoutingLayer())
			return false;
		if (FrameAttributes::UInt16(*datagram, Protocol) != uint16_t{17})
			return false;
		const auto payload = datagram->GetPayload();
		if (payload.size() < HeaderLength)
			return false;
		auto udp = IPDatagramPoint::New(Runtime::Point::Direction::Receive, {point.Point()},
		                                payload.substr(0, HeaderLength), payload.substr(HeaderLength), false);
		OnPoint()(Consuming(std::move(udp)));
		return true;
	}
};

} // namespace

std::shared_ptr<UDPFollower> UDPFollower::New() {
	return std::make_shared<UDPFollowerImpl>();
}

} // namespace TCPIP
