#include "Frames/EthernetFrame.h"

#include "Frames/Identifier.h"

namespace Frames {

std::shared_ptr<EthernetFrame> EthernetFrame::New(Core::BytesView data, Runtime::Timestamp timestamp,
                                                  std::shared_ptr<SourceIdentifier> source,
                                                  std::shared_ptr<NetworkIdentifier> network, uint16_t arbitrary) {
	return std::make_shared<BasicEthernetFrame>(std::move(data), timestamp, std::move(source), std::move(network),
	                                            arbitrary);
}

std::shared_ptr<NetworkEvent> BasicEthernetFrame::Clone() const {
	return std::make_shared<BasicEthernetFrame>(data, timestamp.Load(), source, network, arbitrary.Load());
}

} // namespace Frames
