#include "TCPIP/IPDatagramPoint.h"

#include "Runtime/FieldNames.h"

#include <cstring>

namespace TCPIP {

namespace {

const Core::Tag EthPayload{"eth.payload"};
const Core::Tag IsRoutingLayerTag{"IsRoutingLayer"};

} // namespace

Runtime::Consuming<IPDatagramPoint> IPDatagramPoint::New(Direction direction,
                                                         const std::vector<std::shared_ptr<Runtime::Point>>& upstreams,
                                                         Core::BytesView header, Core::BytesView payload,
                                                         bool isRoutingLayer) {
	return Communication::Detail::NewLinkedPoint<IPDatagramPoint, IPDatagramPoint>(
	    upstreams, direction, std::move(header), std::move(payload), isRoutingLayer);
}

void IPDatagramPoint::GetAvailableAttributes(AttributeMap& out) const {
	DatagramPoint::GetAvailableAttributes(out);
	out[EthPayload] = AttributeRecord::MakeBuiltIn(true);
	out[IsRoutingLayerTag] = AttributeRecord::MakeBuiltIn(true);
}

Runtime::Value IPDatagramPoint::GetAttribute(const Core::Tag& type) const {
	if (type == EthPayload) {
		const auto head = GetHeader();
		const auto body = GetPayload();
		// Back to back in one buffer (an empty part counts as adjacent): one view, no copy.
		if (head.empty())
			return Runtime::Value(body);
		if (body.empty())
			return Runtime::Value(head);
		if (head.Owner() == body.Owner() && head.data() + head.size() == body.data())
			return Runtime::Value(Core::BytesView(head.Owner(), head.data(), head.size() + body.size()));
		std::vector<uint8_t> joined(head.size() + body.size());
		std::memcpy(joined.data(), head.data(), head.size());
		std::memcpy(joined.data() + head.size(), body.data(), body.size());
		return Runtime::Value(Core::BytesView::Owning(std::move(joined)));
	}
	if (type == IsRoutingLayerTag)
		return Runtime::Value(Core::Numeric(int32_t{routingLayer ? 1 : 0}));
	return DatagramPoint::GetAttribute(type);
}

} // namespace TCPIP
