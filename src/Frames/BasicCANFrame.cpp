#include "Frames/BasicCANFrame.h"

namespace Frames {

std::shared_ptr<NetworkEvent> BasicCANFrame::Clone() const {
	const uint8_t cloned = static_cast<uint8_t>((BaudrateSwitch() ? BaudrateSwitchFlag : 0) | (IsCANFD() ? CANFD : 0) |
	                                            (IsExtended() ? Extended : 0) | (IsRemote() ? Remote : 0));
	return std::make_shared<BasicCANFrame>(data, Timestamp(), source, network, arbID, Arbitrary(), dlc, cloned);
}

} // namespace Frames
