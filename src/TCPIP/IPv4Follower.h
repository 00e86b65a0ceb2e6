#pragma once

#include "Communication/PointProcessor.h"
#include "Core/BytesView.h"
#include "Core/Callback.h"

#include <memory>

namespace TCPIP {

// Represents raw IP data handling and processing: a point processor that takes every received
// Ethernet frame point carrying IPv4 (as the stack's dissector describes it in "eth.type" and
// "eth.payload"), checks the header (RFC 791), reassembles fragmented datagrams, raises
// OnRawDatagram with each complete datagram and hands it back to the stack as a routing-layer
// IPDatagramPoint linked below its frame points (lowest fragment offset first).
//
// Drops: a packet shorter than 20 bytes or than its header or Total Length, of another version,
// with IHL below 5, or (while verifying) a wrong header checksum, silently; a non-fragment whose
// Total Length is below its header length with "Non fragment was too small, dropped." (Warning,
// "IPv4 Follower"). Reassembly is bounded (FollowerLimits): datagrams waiting longer than 30 s
// of point time, the oldest beyond 256 waiting, those with more than 64 fragments and fragment
// sets ending beyond 65535 bytes are dropped, each kind with one Warning the first time.
//
// Any thread may submit points and call ProcessDatagram at once: a mutex guards the waiting
// fragments only, and both callbacks run with no lock held.
class IPv4Follower : public Communication::PointProcessor {
public:
	using RawDatagramCallback = Core::Callback<void(const Core::BytesView&)>;

	static std::shared_ptr<IPv4Follower> New();

	// Follows one IPv4 packet given as bytes (copied), with no upstream point.
	virtual void ProcessDatagram(const Core::BytesView& data) = 0;
	virtual bool GetVerifyChecksums() const = 0;
	// Applies to packets parsed afterwards; also makes reassembled headers carry a fresh checksum.
	virtual void SetVerifyChecksums(bool verify) = 0;

	RawDatagramCallback OnRawDatagram;
};

} // namespace TCPIP
