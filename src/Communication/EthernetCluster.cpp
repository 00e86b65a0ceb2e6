#include "Communication/EthernetCluster.h"

#include "Communication/ClusterBase.h"
#include "Communication/EthernetChannel.h"
#include "Frames/EthernetFrame.h"

#include <optional>

namespace Communication {

namespace {

class EthernetClusterImpl final : public ClusterBase<EthernetCluster, EthernetChannel> {
public:
	EthernetClusterImpl() = default;
	explicit EthernetClusterImpl(const Configuration& config) : ClusterBase(config) {}

	void EnqueueToChannels(const Event& event) override {
		const auto* frame = Frames::InterfaceCast<Frames::EthernetFrame>(event.get());
		if (!frame) {
			ClusterBase::EnqueueToChannels(event);
			return;
		}
		// Only a 0x8100 tag with its whole tag control word counts for routing.
		std::optional<uint16_t> vlan;
		const auto bytes = frame->PeekData();
		if (bytes.size() >= 16 && bytes[12] == 0x81 && bytes[13] == 0x00)
			vlan = static_cast<uint16_t>((bytes[14] << 8 | bytes[15]) & 0x0FFF);
		const auto list = ChannelSnapshot();
		bool claimed = false;
		if (vlan)
			for (const auto& channel : *list)
				if (auto tag = channel->GetVLANIdentifier(); tag && std::get<0>(*tag) == *vlan) {
					claimed = true;
					break;
				}
		EnqueueToChannelsWhere(event, *list, [&](const EthernetChannel& channel) {
			const auto tag = channel.GetVLANIdentifier();
			if (tag)
				return vlan && std::get<0>(*tag) == *vlan;
			return !claimed;
		});
	}
};

} // namespace

std::shared_ptr<EthernetCluster> EthernetCluster::New(const Configuration& config) {
	return std::make_shared<EthernetClusterImpl>(config);
}

} // namespace Communication
