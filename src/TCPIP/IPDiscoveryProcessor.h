#pragma once

#include "Communication/PointProcessor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace TCPIP {

// A processor that gives every IP conversation one traceable: each IPDatagramPoint without a live
// traceable gets the GenericTraceable of its conversation, named after its two sides:
// "192.0.2.10 (ephemeral) => 192.0.2.20:80 (TCP)", "192.0.2.10 => 192.0.2.20 (Routing Layer)".
// A conversation is directional and has no protocol of its own (TCP and UDP between the same
// address-and-port pairs share one). When exactly one of the two ports lies in the ephemeral
// range ([32768, 65535] unless set; None switches coalescing off) that port is left out, so all
// connections from changing client ports to one service share one traceable.
//
// It is a Tagger: it sees a point before the processors of the default group. Addresses,
// protocol and ports are read from the point's attributes ("ip.src", "ip.dst", "ip.proto",
// "ip.srcport", "ip.dstport"). A transport point without protocol or ports is left alone with a
// Debug line under "IPDiscoveryProcessor". Every environment initialisation (scheduler start)
// forgets the conversations. At most 8,192 conversations are traced per run; later ones stay
// untraced, with one Warning.
//
// Any thread may submit points while others change the range: a known conversation is looked
// up under a shared lock; traceables are made outside any lock.
class IPDiscoveryProcessor : public Communication::PointProcessor {
public:
	using PortRange = std::optional<std::pair<uint16_t, uint16_t>>;

	static std::shared_ptr<IPDiscoveryProcessor> New();

	virtual PortRange GetEphemeralPortRange() const = 0;
	// Empty switches coalescing off; max below min throws "Invalid ephemeral port range" and
	// keeps the range. Conversations already known keep their traceables.
	virtual void SetEphemeralPortRange(const PortRange& range) = 0;
};

} // namespace TCPIP
