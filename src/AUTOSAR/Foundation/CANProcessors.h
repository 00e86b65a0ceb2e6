#pragma once
// The CAN members of the cluster, channel, frame and frame triggering processors: the CAN FD
// data-phase baud rate of a CAN-CLUSTER, and the identifier, addressing mode, CAN FD behaviour,
// masks, identifier range and J1939 flag of a CAN-FRAME-TRIGGERING.

#include "AUTOSAR/Foundation/BusProcessors.h"
#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"

namespace AUTOSAR::Foundation {

// Reads a CAN-FRAME-TRIGGERING. A triggering without CAN-ADDRESSING-MODE (optional in the
// schema) is a standard one; an unknown enumeration text is logged and changes nothing. The
// identifier is kept as written, whatever its addressing mode.
class CANFrameTriggeringProcessor final
    : public FrameTriggeringProcessor<morvadelle::tarqo::rpc::Communication::CANFrameTriggering,
                                      Communication::CANFrameTriggering> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANFrameTriggering;

	CANFrameTriggeringProcessor(ARXMLImpl* document, Configuration* message);

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	void Unknown(std::string_view what, std::string_view text) const;
};

class CANChannelProcessor final
    : public ChannelProcessor<morvadelle::tarqo::rpc::Communication::CANChannel, Communication::CANChannel,
                              CANFrameTriggeringProcessor> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANChannel;

	CANChannelProcessor(ARXMLImpl* document, Configuration* message)
	    : ChannelProcessor(document, "CAN", message, message->mutable_channelbase()) {}
};

// Reads a CAN-CLUSTER, with CAN-FD-BAUDRATE.
class CANClusterProcessor final
    : public ClusterProcessor<morvadelle::tarqo::rpc::Communication::CANCluster, Communication::CANCluster,
                              CANChannelProcessor> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANCluster;

	CANClusterProcessor(ARXMLImpl* document, Configuration* message)
	    : ClusterProcessor(document, "CAN", message, message->mutable_clusterbase()) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
};

class CANFrameProcessor final
    : public FrameProcessor<morvadelle::tarqo::rpc::Communication::CANFrame, Communication::CANFrame> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANFrame;

	CANFrameProcessor(ARXMLImpl* document, Configuration* message)
	    : FrameProcessor(document, "CAN", message, message->mutable_framebase()) {}
};

} // namespace AUTOSAR::Foundation
