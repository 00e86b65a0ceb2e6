#pragma once

#include <cstddef>
#include <cstdint>

namespace TCPIP {

// What the traffic followers keep at most. Traffic decides how much state a follower holds
// (fragments waiting for their datagram, connections, queued segments, endpoints, discovered
// conversations), so each table has a bound; reaching it drops or evicts, and each follower
// writes one log line per limit the first time it is reached.
struct FollowerLimits {
	// IPv4 reassembly: datagrams waiting for fragments, fragments of one datagram, and how long
	// (in point time) a datagram may wait for its next fragment.
	static constexpr std::size_t PendingDatagrams = 256;
	static constexpr std::size_t FragmentsPerDatagram = 64;
	static constexpr int64_t ReassemblyTimeoutNanoseconds = 30'000'000'000;

	// TCP: connections followed at once (the longest idle is evicted), and what one direction
	// may queue ahead of its stream before the queue is flushed with a gap.
	static constexpr std::size_t Connections = 16384;
	static constexpr std::size_t QueuedBytesPerSide = 4u << 20;
	static constexpr std::size_t QueuedSegmentsPerSide = 4096;

	// UDP endpoints of the follower component (least recently used evicted).
	static constexpr std::size_t UDPEndpoints = 4096;

	// Conversations the IP discovery processor traces; later ones stay untraced.
	static constexpr std::size_t Conversations = 8192;
};

} // namespace TCPIP
