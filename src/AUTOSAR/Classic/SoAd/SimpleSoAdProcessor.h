#pragma once
// Cuts socket-adaptor PDUs (32-bit header id, 32-bit length, both big-endian, then the payload)
// out of observed or received TCP and UDP traffic and raises OnPDU once per complete PDU, with the
// endpoint (direction) the bytes came from. Its source is either one TCPIP::Follower, whose
// callbacks it reads, or a list of TCPIP::Sockets, each read by a receive thread of its own that
// the scheduler runs ("SimpleSoAdProcessor Rx " and the socket's name, as far as the platform's
// 15 characters go); attaching one kind forgets the other. It uses nothing of the socket adaptor
// module but the header format, reads no configuration and sends nothing.
//
// Datagrams are framed on their own: PDUs back to back, an incomplete tail dropped. TCP data is
// framed per endpoint (the two directions of a connection apart), across segments; a gap the
// follower reports (a non-zero skip count) starts the endpoint's stream afresh at the new data.
// Each endpoint buffers at most MaxBufferedBytes: a header announcing a larger PDU drops the
// endpoint's buffered bytes and the announced PDU's bytes as they arrive, with one Warning. At
// most MaxEndpoints endpoints are buffered at once (one Warning when reached); a Closed or Error
// state change forgets the endpoint, OpenedOrDetected empties its bytes.
//
// Threads: the follower may call on any threads. TCP PDUs are cut under the processor's stream
// lock and raised after it is released, in stream order per endpoint (a handler may call Attach
// and Detach); datagram PDUs are raised on the calling thread without any lock. Every payload view
// owns its bytes, so a handler may keep it.
//
// Attaching only records the source; the processor subscribes to the follower or starts the
// sockets' receive threads at ComponentStart (or at once when already subscribed) and lets go at
// ComponentStop or Detach(). A socket attached twice is read by one thread. A receive thread
// ends at its next wait (every 3 ms at most) once its socket is detached, the processor is
// detached, stopped, given a follower or destroyed; it ends quietly when its socket fails.

#include "Core/BytesView.h"
#include "Core/Callback.h"
#include "Runtime/Component.h"

#include <cstddef>
#include <memory>

namespace TCPIP {
class Follower;
class Socket;
struct TCPUDPEndpoint;
} // namespace TCPIP

namespace AUTOSAR::Classic {

class SimpleSoAdProcessor : public Runtime::Component {
public:
	using PDUCallback =
	    Core::Callback<void(const std::shared_ptr<const TCPIP::TCPUDPEndpoint>&, unsigned int, const Core::BytesView&)>;

	// Bytes one endpoint may buffer: far above any PDU the system sends.
	static constexpr std::size_t MaxBufferedBytes = std::size_t(1) << 20;
	// Endpoints buffered at once (both directions of the connections a follower follows).
	static constexpr std::size_t MaxEndpoints = 32768;

	// Not yet initialised as a resolver object.
	static std::shared_ptr<SimpleSoAdProcessor> New();

	// Raised with the endpoint, the header id and the payload of each complete PDU.
	PDUCallback OnPDU;

	// The follower becomes the source (weakly held) in place of any sockets; subscribes at once
	// while subscribed.
	virtual void Attach(const std::shared_ptr<TCPIP::Follower>& follower) = 0;
	// Appends the socket (weakly held) to the sources in place of a follower; while subscribed its
	// receive thread starts at once, unless one reads it already.
	virtual void Attach(const std::shared_ptr<TCPIP::Socket>& socket) = 0;
	// Lets go of the follower's callbacks and ends the receive threads; the sources and the
	// buffered bytes stay.
	virtual void Detach() = 0;
	// Removes every entry of the socket and ends its receive thread; an empty socket removes the
	// entries whose sockets are gone.
	virtual void Detach(const std::shared_ptr<TCPIP::Socket>& socket) = 0;
};

} // namespace AUTOSAR::Classic
