#pragma once
// The shared names of point attributes, also used as column and filter names of monitors and
// exporters. Tags compare by hash and text, so the copies of different units are interchangeable
// keys. Some texts have two constants: the SOME/IP header and the service-discovery entries, and
// the IPv4 and IPv6 endpoint options, each name their own fields.

#include "Core/Tag.h"

namespace Runtime::FieldNames {

// Whether a data-link PDU point is a transmit confirmation.
inline const Core::Tag Confirmation{"Confirmation"};
// The controller of a communication point.
inline const Core::Tag Controller{"Controller"};
// A point's debug information.
inline const Core::Tag DebugInfo{"DebugInfo"};
// The direction of a point.
inline const Core::Tag Direction{"Direction"};
// The header bytes of a frame or PDU.
inline const Core::Tag Header{"Header"};
// A point's length.
inline const Core::Tag Length{"Length"};
// The payload of a point.
inline const Core::Tag Payload{"Payload"};
// The short name of the point's traceable.
inline const Core::Tag ShortName{"ShortName"};
// The long name of the point's traceable.
inline const Core::Tag LongName{"LongName"};
// The description of the point's traceable.
inline const Core::Tag Description{"Description"};
// The point's timestamp.
inline const Core::Tag Timestamp{"Timestamp"};
// The unit of a signal value.
inline const Core::Tag Units{"Units"};
// Whether a signal value is valid.
inline const Core::Tag Valid{"Valid"};
// The network (bus) type of a data-link point.
inline const Core::Tag WireType{"WireType"};
// The name of the channel a point was seen on.
inline const Core::Tag ChannelName{"ChannelName"};
// CAN arbitration identifier.
inline const Core::Tag ArbID{"ArbID"};
// CAN FD bit-rate switch.
inline const Core::Tag BaudrateSwitch{"BaudrateSwitch"};
// CAN data length code.
inline const Core::Tag DLC{"DLC"};
// CAN FD frame format.
inline const Core::Tag IsCANFD{"IsCANFD"};
// 29-bit CAN identifier.
inline const Core::Tag IsExtended{"IsExtended"};
// CAN remote frame.
inline const Core::Tag IsRemote{"IsRemote"};
// CAN transmit error counter.
inline const Core::Tag TEC{"TEC"};
// CAN receive error counter.
inline const Core::Tag REC{"REC"};
// FlexRay cycle counter.
inline const Core::Tag Cycle{"Cycle"};
// FlexRay slot identifier.
inline const Core::Tag SlotID{"SlotID"};
// FlexRay transmission start sequence length.
inline const Core::Tag TSSLen{"TSSLen"};
// FlexRay frame length.
inline const Core::Tag FrameLen{"FrameLen"};
// FlexRay symbol.
inline const Core::Tag Symbol{"Symbol"};
// FlexRay header CRC status.
inline const Core::Tag HeaderCRCStatus{"HeaderCRCStatus"};
// FlexRay header CRC.
inline const Core::Tag HeaderCRC{"HeaderCRC"};
// FlexRay frame CRC status.
inline const Core::Tag CRCStatus{"CRCStatus"};
// FlexRay frame CRC.
inline const Core::Tag FrameCRC{"FrameCRC"};
// FlexRay channel.
inline const Core::Tag Channel{"Channel"};
// FlexRay null frame indicator.
inline const Core::Tag IsNullFrame{"IsNullFrame"};
// FlexRay reserved bit.
inline const Core::Tag ReservedBit{"ReservedBit"};
// FlexRay payload preamble indicator.
inline const Core::Tag PayloadPreamble{"PayloadPreamble"};
// FlexRay sync frame indicator.
inline const Core::Tag IsSyncFrame{"IsSyncFrame"};
// FlexRay startup frame indicator.
inline const Core::Tag IsStartupFrame{"IsStartupFrame"};
// Frame in the FlexRay dynamic segment.
inline const Core::Tag IsDynamicFrame{"IsDynamicFrame"};
// FlexRay base cycle of a slot.
inline const Core::Tag BaseCycle{"BaseCycle"};
// FlexRay cycle repetition.
inline const Core::Tag CycleRepetition{"CycleRepetition"};
// FlexRay transmit-buffer update mode.
inline const Core::Tag UpdateMode{"UpdateMode"};
// Network-management frame.
inline const Core::Tag IsNetworkManagement{"IsNetworkManagement"};
// FlexRay key slot.
inline const Core::Tag IsKeySlot{"IsKeySlot"};
// SOME/IP header service identifier.
inline const Core::Tag ServiceID{"ServiceID"};
// SOME/IP header method or event identifier.
inline const Core::Tag MethodID{"MethodID"};
// SOME/IP header client identifier.
inline const Core::Tag ClientID{"ClientID"};
// SOME/IP header session identifier.
inline const Core::Tag SessionID{"SessionID"};
// SOME/IP protocol version.
inline const Core::Tag ProtocolVer{"ProtocolVer"};
// SOME/IP interface version.
inline const Core::Tag InterfaceVer{"InterfaceVer"};
// SOME/IP message type.
inline const Core::Tag MessageType{"MessageType"};
// SOME/IP return code.
inline const Core::Tag ReturnCode{"ReturnCode"};
// Service-discovery header reboot flag.
inline const Core::Tag RebootFlag{"RebootFlag"};
// Service-discovery header unicast flag.
inline const Core::Tag UnicastFlag{"UnicastFlag"};
// Service-discovery header explicit-initial-data-control flag.
inline const Core::Tag ExplicitInitialDataControlFlag{"ExplicitInitialDataControlFlag"};
// Service-discovery entry type.
inline const Core::Tag Type{"Type"};
// Service-discovery entry service identifier.
inline const Core::Tag EntryServiceID{"ServiceID"};
// Service-discovery entry instance identifier.
inline const Core::Tag InstanceID{"InstanceID"};
// Service-discovery entry major version.
inline const Core::Tag MajorVer{"MajorVer"};
// Service-discovery entry time to live.
inline const Core::Tag TTL{"TTL"};
// Service-discovery service entry minor version.
inline const Core::Tag MinorVer{"MinorVer"};
// Eventgroup entry initial-data-requested flag.
inline const Core::Tag InitialDataRequestFlag{"InitialDataRequestFlag"};
// Eventgroup entry counter.
inline const Core::Tag Counter{"Counter"};
// Eventgroup identifier.
inline const Core::Tag EventgroupID{"EventgroupID"};
// IPv4 endpoint option address.
inline const Core::Tag IPv4Address{"Address"};
// IPv4 endpoint option port.
inline const Core::Tag IPv4Port{"Port"};
// IPv4 endpoint option transport protocol.
inline const Core::Tag IPv4Protocol{"Protocol"};
// IPv6 endpoint option address.
inline const Core::Tag IPv6Address{"Address"};
// IPv6 endpoint option port.
inline const Core::Tag IPv6Port{"Port"};
// IPv6 endpoint option transport protocol.
inline const Core::Tag IPv6Protocol{"Protocol"};

} // namespace Runtime::FieldNames
