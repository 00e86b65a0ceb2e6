#pragma once
// The reference Ethernet frame of the builder checks and the build benchmark:
// Ether(ff:ff:ff:ff:ff:ff <- 02:00:00:00:00:01) / IPv4(192.168.0.1 -> .2, id 1, TTL 64, header
// checksum) / UDP(1234 -> 5678, checksum) / payload ("hello" gives 47 bytes).

#include "Frames/EthernetFrameBuilder/Builders.h"

#include <memory>

namespace FramesTest {

inline std::shared_ptr<Frames::EthernetFrameBuilder::Base> BuildHelloFrame(const Core::BytesView& payload) {
	auto udp = Frames::EthernetFrameBuilder::FrameBuilder()
	               .DestinationMACAddress("ff:ff:ff:ff:ff:ff")
	               .SourceMACAddress("02:00:00:00:00:01")
	               .IPv4()
	               .TotalLength(static_cast<uint16_t>(28 + payload.size()))
	               .Identification(1)
	               .TimeToLive(64)
	               .SourceIPAddress("192.168.0.1")
	               .DestinationIPAddress("192.168.0.2")
	               .UpdateChecksum()
	               .UDP();
	udp.SourcePort(1234).DestinationPort(5678).Length(static_cast<uint16_t>(8 + payload.size())).AppendPayload(payload).UpdateChecksum();
	return udp.BuildFrame();
}

} // namespace FramesTest
