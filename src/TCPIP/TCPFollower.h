#pragma once

#include "Communication/PointProcessor.h"
#include "Core/BytesView.h"
#include "Core/Callback.h"
#include "Core/IPAddress.h"
#include "TCPIP/Follower.h"

#include <memory>
#include <vector>

namespace TCPIP {

struct TCPUDPEndpoint;

// Represents TCP packet reconstruction handling and connection state management: a point
// processor that takes routing-layer IPDatagramPoints carrying TCP ("ip.proto" 6) and raw IP
// datagrams (ProcessIPDatagram), recognises each connection by its two endpoints, and delivers
// each direction's bytes once and in sequence order (RFC 9293 sequence arithmetic, modulo 2^32).
//
// Per segment it produces, in this order, a point to OnPoint and then the tracked and the plain
// callback: stream data (a transport-layer IPDatagramPoint with an empty header; the gap is the
// number of bytes skipped right before these because they never arrived), a connection first
// seen (OpenedOrDetected, with a SocketStateChangePoint) or closed by FIN or RST from both sides
// (Closed, after what still waits is released), and, for a pure acknowledgement, a TCPACKPoint
// without callback. Segments that arrive ahead of the stream wait; bytes already delivered are
// cut off; when the other direction sends, or the connection closes, what waits is released with
// its holes reported as gaps. A segment whose data offset is below 5, an IPv4 fragment and an
// IPv6 datagram with an extension header before TCP are not followed. A SimResetEventPoint
// forgets every connection without a report.
//
// Bounds (FollowerLimits): 16,384 connections (the longest idle is dropped, what it queued
// released first) and 4 MiB or 4,096 queued segments per direction (reaching either releases the
// queue with its gaps); each with one Warning under "TCP Follower" the first time.
//
// Any thread may submit: the work of one follower runs on one thread at a time. A submission
// made while another thread, or a handler on this thread, is inside the follower is queued and
// run by that thread before it leaves; its SubmitPoint answers true once the segment has been
// checked. Points and callbacks are raised with no lock held, so a handler may feed the same
// follower again.
class TCPFollower : public Communication::PointProcessor {
public:
	using Consumings = std::vector<Consuming>;
	using DataCallback =
	    Core::Callback<void(const std::shared_ptr<TCPUDPEndpoint>&, const Core::BytesView&, unsigned long)>;
	using TrackedDataCallback = Core::Callback<void(const std::shared_ptr<TCPUDPEndpoint>&, const Core::BytesView&,
	                                                unsigned long, const Consumings&)>;
	using StateCallback =
	    Core::Callback<void(const std::shared_ptr<TCPUDPEndpoint>&, Follower::ConnectionStateChange)>;
	using TrackedStateCallback = Core::Callback<void(const std::shared_ptr<TCPUDPEndpoint>&,
	                                                 Follower::ConnectionStateChange, const Consumings&)>;

	static std::shared_ptr<TCPFollower> New();

	// Follows the TCP segment of one whole IP datagram (header included), with no origin point.
	// Other versions and datagrams whose lengths disagree with the bytes are ignored. Bytes
	// without an owner are copied, since the work may run after the call returns.
	virtual void ProcessIPDatagram(Core::IPVersion ipVersion, const Core::BytesView& data) = 0;

	DataCallback OnData;
	TrackedDataCallback OnTrackedData;
	StateCallback OnConnectionStateChanged;
	TrackedStateCallback OnConnectionStateChangedTracked;
};

} // namespace TCPIP
