// TCP (RFC 793/9293 with RFC 1122 keep-alive, RFC 5681 congestion control, RFC 6298 timing and
// the RFC 7323 window-scale option; no timestamps, selective or fast-recovery acknowledgements):
// connections, the socket operations of stream sockets, segment arrival, ICMP errors and the
// protocol's life. Output, acknowledgement processing and the timers are in TcpOutput.cpp.
//
// States (socket state in brackets):
//   closed [0] --connect--> SYN-sent [2] --SYN-ACK--> established [3]
//   closed --listen--> listen [4]; a SYN makes a child in SYN-received [2] on the listener's
//   partial list; its ACK moves it to established on the completed list, where accept finds it.
//   established --close/shutdown--> FIN-wait-1 [3] --ACK--> FIN-wait-2 [3] --FIN--> time-wait [1]
//   established --FIN--> close-wait [1] --close--> last-ACK [1] --ACK--> freed
//   FIN-wait-1 --FIN--> closing [3] --ACK--> time-wait --120 s--> freed
// A connection whose user has not closed it keeps its socket record in state 0 once it ends;
// one the user has closed (no slot any more) is freed.
//
// Error contract: connect returns 0 once the SYN is out; the handshake's outcome comes later as
// the socket state or a pending error: -23 when it does not complete within 15 s, -18 on a reset,
// -17 when retransmission or keep-alive gives up, -24/-8/-9 from ICMP. A pending error is
// reported once by the next failing call. Receive after the peer's FIN with nothing queued gives
// -26. Close of a connection whose peer has already closed sends the queued data and a FIN and
// waits in last-ACK; only linger on with time 0 (or a connection not yet synchronised) resets.
// ICMP errors act only when the sequence number they quote lies in [snd_una, snd_max).
//
// Bounds on what a peer can make a connection hold: a listener keeps at most its backlog of
// children (further SYNs are dropped without reset); out-of-order data is held only within the
// receive window and in at most TcpReassemblyMaxSegments segments; the receive buffer never
// exceeds its limit. Malformed segments (short, bad offset, bad checksum) are dropped.

#include "TCPIP/FNETStack/TcpInternal.h"

#include <cstdlib>

namespace TCPIP {

using namespace FNETInternal;
using namespace FNETTcp;

namespace {

using S = FNETStack;

int Attach(S* context, S::Socket* s) {
	auto* cb = static_cast<S::TcpControlBlock*>(S::HeapAllocZeroed(context, sizeof(S::TcpControlBlock)));
	if (cb == nullptr) {
		context->lastError = S::NoMemory;
		return -1;
	}
	s->controlBlock = cb;
	s->send.limit = s->receive.limit = 2048;
	s->ttl = 64;
	s->tos = 0;
	s->multicastTtl = 0;
	s->hopLimit = s->multicastHopLimit = 0;
	s->keepAlive = 1;
	s->noDelay = 1;
	s->bsdUrgent = 1;
	s->tcpMss = 0;
	s->keepIdle = 14400;
	s->keepInterval = 150;
	s->keepProbes = 8;
	return 0;
}

int Connect(S* context, S::Socket* s, const S::SocketAddress* destination) {
	S::Interface* interface = S::InterfaceForAddress(context, destination);
	if (interface == nullptr) {
		context->lastError = S::NetworkUnreachable;
		return -1;
	}
	if (S::AddressIsMulticast(destination) ||
	    (destination->family == S::FamilyIPv4 && S::Ip4IsBroadcast(context, LoadAddress(destination->address), interface))) {
		context->lastError = S::AddressNotAvailable;
		return -1;
	}
	S::TcpControlBlock* cb = S::TcpBlock(s);
	InitControlBlock(context, s);
	s->foreign = *destination;
	DeriveOwnMss(context, s);
	const uint32_t iss = context->tcpSequenceBase;
	cb->sendNext = iss;
	cb->sendUnacknowledged = iss;
	cb->sendMaximum = iss + 1;
	cb->sendUrgent = iss - 1;
	const int result = SendSynOptions(context, s, S::TcpSyn);
	if (result != 0) {
		context->lastError = result;
		return -1;
	}
	cb->state = S::TcpSynSent;
	s->state = 2;
	context->tcpSequenceBase += static_cast<uint32_t>(std::rand() & 0xFF);
	cb->closeTimer = HandshakeTicks;
	cb->retransmitTimer = static_cast<int32_t>(cb->baseTimeout);
	return 0;
}

int Listen(S* context, S::Socket* s, uint64_t backlog) {
	if (s->state != 4) {
		InitControlBlock(context, s);
		S::TcpBlock(s)->state = S::TcpListen;
		s->backlog = backlog;
		s->foreign.port = 0;
		std::memset(s->foreign.address, 0, sizeof s->foreign.address);
		s->state = 4;
		return 0;
	}
	s->backlog = backlog;
	while (s->partialCount + s->completedCount > backlog && s->partial != nullptr)
		S::TcpAbort(context, s->partial);
	while (s->completedCount > backlog && s->completed != nullptr)
		S::TcpAbort(context, s->completed);
	return 0;
}

S::Socket* Accept(S*, S::Socket* s) {
	S::Socket* oldest = s->completed;
	if (oldest == nullptr)
		return nullptr;
	while (oldest->next != nullptr)
		oldest = oldest->next;
	S::SocketListRemove(&s->completed, oldest);
	--s->completedCount;
	oldest->parent = nullptr;
	return oldest;
}

int Send(S* context, S::Socket* s, const uint8_t* data, uint64_t length, uint32_t flags, const S::SocketAddress*) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	if (length > MaxWindow)
		return S::SocketSetError(context, s, S::InvalidArgument);
	if (s->state != 3 && !(s->state == 1 && cb->state == S::TcpCloseWait))
		return S::SocketSetError(context, s, S::NotConnected);
	if (length == 0)
		return 0;
	const uint64_t largest = S::HeapLargestBlock(context);
	if (largest < 2250)
		return 0;
	uint64_t accepted = std::min<uint64_t>(length, largest);
	const uint64_t room = s->send.limit > s->send.count ? s->send.limit - s->send.count : 0;
	accepted = std::min(accepted, room);
	if (accepted == 0)
		return 0;
	if ((flags & S::MessageOutOfBand) && accepted == length) {
		if (SeqBefore(cb->sendUrgent, cb->sendUnacknowledged)) {
			cb->sendUrgent = cb->sendUnacknowledged + static_cast<uint32_t>(s->send.count + accepted) - 1;
		} else if (accepted == 1) {
			return 0;
		} else {
			--accepted;
		}
	}
	const uint32_t savedDontRoute = s->dontRoute;
	if (flags & S::MessageDontRoute)
		s->dontRoute = 1;
	S::NetBuffer* chain = S::NetBufferFromData(context, data, accepted, true);
	if (chain == nullptr || S::SocketBufferAppend(context, &s->send, chain) != 0) {
		S::NetBufferFree(context, chain);
		s->dontRoute = savedDontRoute;
		return 0;
	}
	if (cb->sendWindow != 0) {
		cb->flags |= S::TcpUserSend;
		while (S::TcpOutput(context, s, true) == 1) {
			if (s->controlBlock == nullptr || (s->state != 3 && s->state != 1)) {
				S::SocketBufferFree(context, &s->send);
				break;
			}
		}
		if (s->controlBlock != nullptr)
			cb->flags &= ~S::TcpUserSend;
	} else if (cb->persistTimer < 0) {
		if (cb->persistTimeout == 0)
			cb->persistTimeout = cb->baseTimeout;
		cb->persistTimer = static_cast<int32_t>(cb->persistTimeout);
	}
	if (s->controlBlock != nullptr && SeqAfter(cb->sendUrgent, cb->sendUnacknowledged + static_cast<uint32_t>(s->send.count)))
		cb->sendUrgent = cb->sendUnacknowledged - 1;
	s->dontRoute = savedDontRoute;
	return static_cast<int>(accepted);
}

int Receive(S* context, S::Socket* s, uint8_t* buffer, uint64_t length, uint32_t flags, S::SocketAddress* source, S::SocketAddress* destination) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	const bool peek = (flags & S::MessagePeek) != 0;
	if (source != nullptr)
		std::memcpy(source, &s->foreign, s->foreign.family == S::FamilyIPv6 ? 24 : 12);
	if (destination != nullptr)
		std::memcpy(destination, &s->local, s->local.family == S::FamilyIPv6 ? 24 : 12);
	if (flags & S::MessageOutOfBand) {
		if (s->oobInline)
			return S::SocketSetError(context, s, S::InvalidArgument);
		if (cb->flags & S::TcpUrgentWaiting) {
			if (length == 0)
				return 0;
			buffer[0] = cb->urgentByte;
			if (!peek) {
				cb->flags &= ~S::TcpUrgentWaiting;
				cb->urgentMark = -1;
			}
			return 1;
		}
		return s->state == 3 ? 0 : S::SocketSetError(context, s, S::NotConnected);
	}
	uint64_t want = length;
	bool atMark = false;
	if (cb->urgentMark > 0 && static_cast<uint64_t>(cb->urgentMark) <= length) {
		want = static_cast<uint64_t>(cb->urgentMark);
		atMark = true;
	}
	const int64_t n = S::SocketBufferReadStream(context, &s->receive, buffer, want, peek);
	if (n > 0 && !peek) {
		if (cb->urgentMark >= 0) {
			cb->urgentMark = atMark ? -1 : cb->urgentMark - static_cast<int32_t>(n);
		}
		const uint32_t advertisedBefore = cb->advertisedWindow;
		cb->readSinceUpdate += static_cast<uint32_t>(n);
		if (cb->readSinceUpdate >= 2u * cb->ownMss || cb->readSinceUpdate >= cb->receiveLimit / 2 || advertisedBefore == 0) {
			if (s->state == 3 || s->state == 1 || s->state == 2) {
				if (cb->state != S::TcpClosed && cb->state != S::TcpTimeWait)
					S::TcpSendNow(context, s);
			} else {
				return static_cast<int>(n);
			}
		}
	}
	if (n > 0)
		return static_cast<int>(n);
	if (s->pendingError != 0)
		return S::SocketSetError(context, s, s->pendingError);
	if (cb->flags & S::TcpFinReceived)
		return S::SocketSetError(context, s, S::ClosedByPeer);
	if (s->state == 3)
		return 0;
	return S::SocketSetError(context, s, S::NotConnected);
}

int Shutdown(S* context, S::Socket* s, uint32_t how) {
	if (s->state == 0)
		return S::SocketSetError(context, s, S::NotConnected);
	if ((how & 2) && !s->send.shut) {
		s->send.shut = 1;
		if (s->state != 4 && S::TcpBlock(s)->state != S::TcpSynSent && S::TcpBlock(s)->state != S::TcpSynReceived)
			S::TcpOutput(context, s, false);
	}
	if ((how & 1) && !s->receive.shut) {
		S::SocketBufferFree(context, &s->receive);
		s->receive.shut = 1;
	}
	return 0;
}

int Detach(S* context, S::Socket* s) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	if (s->state == 0) {
		cb->flags |= S::TcpClosedByUser;
		S::TcpFreeConnection(context, s);
		return 0;
	}
	// A connection whose peer has closed (close-wait) still delivers its queued data and a FIN;
	// one that never synchronised, a listener, time-wait and linger 0 end at once.
	const bool graceful = cb->state >= S::TcpEstablished && cb->state != S::TcpTimeWait;
	if ((s->lingerOn && s->lingerTime == 0) || !graceful) {
		cb->flags |= S::TcpClosedByUser;
		S::TcpAbort(context, s);
		return 0;
	}
	s->send.shut = 1;
	S::TcpOutput(context, s, false);
	if (s->controlBlock == nullptr) // freed on the way (the output found the connection gone)
		return 0;
	cb->flags |= S::TcpClosedByUser;
	s->slot = nullptr;
	if (cb->state != S::TcpTimeWait) {
		cb->closeTimer = (s->lingerOn && s->lingerTime != 0) ? static_cast<int32_t>(std::max<uint32_t>(1, s->lingerTime / 500)) : CloseTicks;
		S::SocketBufferFree(context, &s->receive);
		s->receive.shut = 1;
	}
	return 0;
}

int SetOption(S* context, S::Socket* s, uint32_t level, uint32_t option, const void* value, uint64_t length) {
	if (level != S::TcpLevel)
		return S::SocketSetIPOption(context, s, level, option, value, length);
	if (option <= 13 || option == 17 || option == 18 || option > 21)
		return S::SocketSetError(context, s, S::UnknownOption);
	if (value == nullptr || length != 4)
		return S::SocketSetError(context, s, S::InvalidArgument);
	uint32_t v;
	std::memcpy(&v, value, 4);
	switch (option) {
	case 15: s->bsdUrgent = v != 0; return 0;
	case 16: s->noDelay = v != 0; return 0;
	default: break;
	}
	if (v == 0)
		return S::SocketSetError(context, s, S::InvalidArgument);
	switch (option) {
	case 14: s->tcpMss = v; break;
	case 19: s->keepIdle = v * 2; break;
	case 20: s->keepInterval = v * 2; break;
	case 21: s->keepProbes = v; break;
	}
	return 0;
}

int GetOption(S* context, S::Socket* s, uint32_t level, uint32_t option, void* value, uint64_t* length) {
	if (level != S::TcpLevel)
		return S::SocketGetIPOption(context, s, level, option, value, length);
	const S::TcpControlBlock* cb = S::TcpBlock(s);
	uint32_t v;
	switch (option) {
	case 14: v = s->tcpMss; break;
	case 15: v = s->bsdUrgent; break;
	case 16: v = s->noDelay; break;
	case 17: v = (cb->flags & S::TcpFinReceived) != 0; break;
	case 18: v = (cb->flags & S::TcpUrgentWaiting) != 0; break;
	case 19: v = s->keepIdle / 2; break;
	case 20: v = s->keepInterval / 2; break;
	case 21: v = s->keepProbes; break;
	default: return S::SocketSetError(context, s, S::UnknownOption);
	}
	if (value == nullptr || length == nullptr || *length < 4)
		return S::SocketSetError(context, s, S::InvalidArgument);
	std::memcpy(value, &v, 4);
	*length = 4;
	return 0;
}

int ProtocolInit(S* context) {
	context->tcpTimers[0] = S::TimerAdd(context, 200, S::TcpFastTimer, nullptr);
	context->tcpTimers[1] = S::TimerAdd(context, 500, S::TcpSlowTimer, nullptr);
	if (context->tcpTimers[0] == nullptr || context->tcpTimers[1] == nullptr)
		return -1;
	context->tcpSequenceBase += static_cast<uint32_t>(std::rand() & 0xFF);
	return 0;
}

void ProtocolRelease(S* context) {
	while (context->tcp.sockets != nullptr) {
		S::Socket* s = context->tcp.sockets;
		S::TcpBlock(s)->flags |= S::TcpClosedByUser;
		S::TcpAbort(context, s);
	}
	for (S::Timer*& timer : context->tcpTimers) {
		if (timer != nullptr)
			S::TimerRemove(context, timer);
		timer = nullptr;
	}
}

void ProtocolDrain(S* context) {
	for (S::Socket* s = context->tcp.sockets; s != nullptr;) {
		S::Socket* next = s->next;
		S::TcpControlBlock* cb = S::TcpBlock(s);
		if (cb->flags & S::TcpClosedByUser) {
			S::TcpFreeConnection(context, s);
		} else if (cb->state == S::TcpListen) {
			while (s->partial != nullptr)
				S::TcpAbort(context, s->partial);
		} else {
			FreeReassembly(context, cb);
		}
		s = next;
	}
}

constexpr S::SocketOperations Operations{1, Attach, Detach, Connect, Accept, Receive, Send, Shutdown, SetOption, GetOption, Listen};

} // namespace

void FNETStack::TcpDescriptor(ProtocolDescriptor* d) {
	*d = ProtocolDescriptor{nullptr, FamilyAny, 1, 6, ProtocolInit, ProtocolRelease, TcpInput, TcpControlInput, ProtocolDrain, &Operations};
}

// ---------------------------------------------------------------- connection services

void FNETTcp::InitControlBlock(S* context, S::Socket* s) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	FreeReassembly(context, cb);
	*cb = S::TcpControlBlock{};
	cb->sendMss = 536;
	cb->ownMss = static_cast<uint16_t>(std::min<uint32_t>(s->tcpMss, 65535));
	cb->receiveLimit = static_cast<uint32_t>(std::min<uint64_t>(s->receive.limit, MaxWindow));
	if (cb->ownMss > cb->receiveLimit)
		cb->ownMss = static_cast<uint16_t>(cb->receiveLimit);
	uint8_t shift = 0;
	while (shift < 14 && (uint64_t{SynWindow} << shift) < cb->receiveLimit)
		++shift;
	cb->receiveShift = shift;
	cb->persistTimer = -1;
	cb->rttCounter = -1;
	cb->baseTimeout = cb->currentTimeout = 12;
	cb->urgentMark = -1;
	cb->slowStartThreshold = MaxWindow;
	cb->abortTimer = cb->keepAliveTimer = cb->closeTimer = cb->retransmitTimer = -1;
	cb->delayedAckTimer = -1;
	S::SocketBufferFree(context, &s->receive);
}

void FNETTcp::DeriveOwnMss(S* context, S::Socket* s) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	if (s->tcpMss != 0) {
		cb->ownMss = static_cast<uint16_t>(std::min<uint32_t>({s->tcpMss, 65535u, cb->receiveLimit}));
		return;
	}
	uint64_t mss = 536;
	if (s->foreign.family == S::FamilyIPv4) {
		S::Interface* interface = S::Ip4Route(context, LoadAddress(s->foreign.address));
		if (interface != nullptr && interface->mtu > 40)
			mss = interface->mtu - 40;
	} else if (s->foreign.family == S::FamilyIPv6) {
		// IPv6 header 40 and TCP header 20 bytes below the path MTU (RFC 8200 minimum 1280).
		S::Interface* interface = S::InterfaceByIPv6Address(context, s->local.address);
		if (interface == nullptr)
			interface = S::Ip6InterfaceFor(context, nullptr, s->foreign.address);
		mss = (interface != nullptr ? S::Ip6Mtu(interface) : 1280) - 60;
	}
	mss = std::min<uint64_t>(mss, MaxSegmentData);
	cb->ownMss = static_cast<uint16_t>(mss);
	if (cb->ownMss > cb->receiveLimit && cb->receiveLimit != 0)
		cb->ownMss = static_cast<uint16_t>(cb->receiveLimit);
}

void FNETTcp::CutOldPrefix(S* context, Segment& seg, uint32_t old) {
	if (old == 0)
		return;
	S::NetBufferTrim(context, &seg.data, static_cast<int64_t>(old));
	seg.sequence += old;
	seg.length -= old;
	if (seg.urgent > old) {
		seg.urgent = static_cast<uint16_t>(seg.urgent - old);
	} else {
		seg.urgent = 0;
		seg.flags &= ~S::TcpUrg;
	}
}

void FNETTcp::FreeReassembly(S* context, S::TcpControlBlock* cb) {
	while (cb->reassembly != nullptr)
		S::NetBufferQueueRemove(context, &cb->reassembly, cb->reassembly);
	cb->reassemblyBytes = 0;
}

void FNETStack::TcpFreeConnection(FNETStack* context, Socket* s) {
	TcpControlBlock* cb = TcpBlock(s);
	if (cb == nullptr)
		return;
	FreeReassembly(context, cb);
	if (Socket* parent = s->parent) {
		if (cb->state == TcpSynReceived) {
			SocketListRemove(&parent->partial, s);
			--parent->partialCount;
		} else {
			SocketListRemove(&parent->completed, s);
			--parent->completedCount;
		}
		s->parent = nullptr;
		HeapFree(context, cb);
		s->controlBlock = nullptr;
		SocketBufferFree(context, &s->receive);
		SocketBufferFree(context, &s->send);
		HeapFree(context, s);
		return;
	}
	if (!(cb->flags & TcpClosedByUser)) {
		SocketBufferFree(context, &s->send);
		const uint32_t flags = cb->flags & (TcpFinReceived | TcpUrgentWaiting);
		const uint8_t urgentByte = cb->urgentByte;
		const int32_t mark = cb->urgentMark;
		InitControlBlockKeepReceive(cb);
		cb->flags = flags;
		cb->urgentByte = urgentByte;
		cb->urgentMark = mark;
		s->state = 0;
		std::memset(s->foreign.address, 0, sizeof s->foreign.address);
		s->foreign.port = 0;
		SignalSocketActivity(context);
		return;
	}
	// Children still waiting for accept go with their listener.
	while (s->partial != nullptr)
		TcpAbort(context, s->partial);
	while (s->completed != nullptr)
		TcpAbort(context, s->completed);
	HeapFree(context, cb);
	s->controlBlock = nullptr;
	SocketFree(context, &s->descriptor->sockets, s);
}

void FNETTcp::InitControlBlockKeepReceive(S::TcpControlBlock* cb) {
	const uint32_t limit = cb->receiveLimit;
	*cb = S::TcpControlBlock{};
	cb->receiveLimit = limit;
	cb->state = S::TcpClosed;
	cb->abortTimer = cb->keepAliveTimer = cb->closeTimer = cb->retransmitTimer = cb->persistTimer = -1;
	cb->delayedAckTimer = cb->rttCounter = -1;
	cb->urgentMark = -1;
	cb->sendMss = 536;
	cb->baseTimeout = cb->currentTimeout = 12;
}

void FNETStack::TcpAbort(FNETStack* context, Socket* s) {
	TcpControlBlock* cb = TcpBlock(s);
	if (cb == nullptr)
		return;
	if (cb->state == TcpListen) {
		for (Socket** list : {&s->partial, &s->completed}) {
			while (*list != nullptr) {
				Socket* child = *list;
				if (TcpBlock(child)->state >= TcpEstablished)
					TcpSendReset(context, child);
				TcpFreeConnection(context, child);
			}
		}
	} else {
		TcpSendReset(context, s);
	}
	TcpFreeConnection(context, s);
}

void FNETTcp::ProcessFin(S* context, S::Socket* s, uint32_t ack) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	switch (cb->state) {
	case S::TcpEstablished:
		cb->state = S::TcpCloseWait;
		s->state = 1;
		break;
	case S::TcpFinWait1:
		if (!(SeqAtOrAfter(ack, cb->sendMaximum) && (cb->flags & S::TcpFinSent))) {
			cb->state = S::TcpClosing;
			break;
		}
		[[fallthrough]];
	case S::TcpFinWait2:
		EnterTimeWait(cb);
		s->state = 1;
		break;
	default: break;
	}
	cb->flags |= S::TcpFinReceived;
	S::SignalSocketActivity(context);
}

void FNETTcp::EnterTimeWait(S::TcpControlBlock* cb) {
	cb->state = S::TcpTimeWait;
	cb->retransmitTimer = cb->keepAliveTimer = cb->persistTimer = -1;
	cb->abortTimer = -1;
	cb->closeTimer = TimeWaitTicks; // 2 MSL, whatever close timer ran before
}

// ---------------------------------------------------------------- segment arrival

namespace {

// A connection for a segment (local = its destination, foreign = its source).
S::Socket* FindConnection(S* context, const S::SocketAddress* local, const S::SocketAddress* foreign) {
	S::Socket* listener = nullptr;
	for (S::Socket* s = context->tcp.sockets; s != nullptr; s = s->next) {
		if (s->local.port != local->port)
			continue;
		S::TcpControlBlock* cb = S::TcpBlock(s);
		if (cb->state == S::TcpListen) {
			if (listener == nullptr && (S::AddressIsUnspecified(&s->local) || S::AddressEqual(&s->local, local)))
				listener = s;
			continue;
		}
		if (cb->state == S::TcpClosed || s->state == 0)
			continue;
		if (S::AddressEqual(&s->local, local) && S::AddressEqual(&s->foreign, foreign) && s->foreign.port == foreign->port)
			return s;
	}
	if (listener == nullptr)
		return nullptr;
	for (S::Socket* list : {listener->partial, listener->completed})
		for (S::Socket* child = list; child != nullptr; child = child->next)
			if (S::AddressEqual(&child->foreign, foreign) && child->foreign.port == foreign->port &&
			    S::AddressEqual(&child->local, local))
				return child;
	return listener;
}

// The window-scale option's outcome once the peer's SYN has been seen.
void SettleWindowScale(S::TcpControlBlock* cb) {
	if (!(cb->flags & S::TcpPeerScales)) {
		cb->receiveShift = 0;
		cb->sendShift = 0;
		cb->receiveLimit = std::min<uint32_t>(cb->receiveLimit, SynWindow);
	}
	cb->congestionWindow = cb->sendMss;
}

void ParseOptions(S::TcpControlBlock* cb, const uint8_t* header, uint32_t headerLength) {
	uint32_t i = 20;
	while (i < headerLength) {
		const uint8_t kind = header[i];
		if (kind == 0)
			break;
		if (kind == 1) {
			++i;
			continue;
		}
		if (i + 1 >= headerLength)
			break;
		const uint8_t length = header[i + 1];
		if (length < 2 || i + length > headerLength)
			break;
		if (kind == 2 && length == 4) {
			uint32_t mss = Read16(header + i + 2);
			if (cb->ownMss != 0)
				mss = std::min<uint32_t>(mss, cb->ownMss);
			cb->sendMss = static_cast<uint16_t>(mss);
		} else if (kind == 3 && length == 3) {
			cb->flags |= S::TcpPeerScales;
			cb->sendShift = std::min<uint8_t>(header[i + 2], 12);
		}
		i += length;
	}
}

// Answers a segment that belongs to no connection (RFC 793 section 3.4). The reply leaves from
// the receiving interface's own address when the segment was sent to a broadcast address.
void ReplyReset(S* context, S::Interface* interface, const uint8_t* header, uint32_t dataLength, const S::SocketAddress* local, const S::SocketAddress* foreign) {
	const uint8_t flags = header[13];
	if (flags & S::TcpRst)
		return;
	Segment reply{};
	reply.local = *local;
	reply.foreign = *foreign;
	if (reply.local.family == S::FamilyIPv4) {
		const uint32_t to = LoadAddress(local->address);
		if (S::Ip4IsBroadcast(context, to, interface) || Ip4IsMulticast(to))
			StoreAddress(reply.local.address, interface->ip4Address);
	}
	if (flags & S::TcpAck) {
		reply.sequence = Read32(header + 8);
		reply.flags = S::TcpRst;
	} else {
		reply.sequence = 0;
		reply.acknowledgement = Read32(header + 4) + dataLength + ((flags & S::TcpSyn) ? 1 : 0) + ((flags & S::TcpFin) ? 1 : 0);
		reply.flags = S::TcpRst | S::TcpAck;
	}
	BuildSegment(context, nullptr, reply);
}

// Makes a child of `listener` for a SYN; null when the backlog is full or memory is short.
S::Socket* Spawn(S* context, S::Socket* listener, const S::SocketAddress* local, const S::SocketAddress* foreign) {
	if (listener->partialCount + listener->completedCount >= listener->backlog)
		return nullptr;
	S::Socket* child = S::SocketClone(context, listener);
	if (child == nullptr)
		return nullptr;
	child->controlBlock = S::HeapAllocZeroed(context, sizeof(S::TcpControlBlock));
	if (child->controlBlock == nullptr) {
		S::HeapFree(context, child);
		return nullptr;
	}
	child->local = *local;
	child->foreign = *foreign;
	InitControlBlock(context, child);
	child->parent = listener;
	S::SocketListInsert(&listener->partial, child);
	++listener->partialCount;
	return child;
}

// Acknowledges an unacceptable segment, at most once per 500 ms: two ends that disagree on the
// sequence space (after a blind injection, say) would otherwise answer each other for ever
// (RFC 5961 section 7).
void AnswerUnacceptable(S* context, S::Socket* s) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	const uint32_t now = S::Now(context);
	if (cb->lastInvalidAck != 0 && now - cb->lastInvalidAck < 500)
		return;
	cb->lastInvalidAck = now != 0 ? now : 1;
	S::TcpSendNow(context, s);
}

// Sequence checks of a synchronised connection: trims the segment to the window. False when
// the segment is to be dropped (an ACK was asked for where the rules call for one).
bool TrimToWindow(S* context, S::TcpControlBlock* cb, Segment& seg, uint32_t& action) {
	if (SeqBefore(seg.sequence, cb->receiveNext)) {
		uint32_t old = cb->receiveNext - seg.sequence;
		if (seg.flags & S::TcpSyn) {
			seg.flags &= ~S::TcpSyn;
			++seg.sequence;
			--old;
			if (seg.urgent > 0)
				--seg.urgent;
			else
				seg.flags &= ~S::TcpUrg;
		}
		if (old > seg.length || (old == seg.length && old != 0 && !(seg.flags & S::TcpFin)) ||
		    (old != 0 && seg.length == 0)) {
			action |= ActionAckNow; // entirely old: a retransmission or a keep-alive probe
			return false;
		}
		CutOldPrefix(context, seg, old);
	}
	const uint32_t right = cb->receiveNext + cb->advertisedWindow;
	if (seg.length != 0 && SeqAtOrAfter(seg.sequence, right)) {
		action |= ActionAckNow; // beyond the window (a window probe when it is 0)
		return false;
	}
	if (seg.length != 0 && SeqAfter(seg.sequence + seg.length, right)) {
		const uint32_t excess = seg.sequence + seg.length - right;
		S::NetBufferTrim(context, &seg.data, -static_cast<int64_t>(excess));
		seg.length -= excess;
		seg.flags &= ~(S::TcpFin | S::TcpPsh);
	}
	return true;
}

} // namespace

void FNETStack::TcpInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* chain, NetBuffer* ipPacket) {
	FNET_ASSERT_LOCKED(context);
	NetBufferFree(context, ipPacket);
	if (chain == nullptr || chain->total < 20 || NetBufferPullup(context, &chain, 20) != 0) {
		NetBufferFree(context, chain);
		return;
	}
	const uint32_t headerLength = (chain->data[12] >> 4) * 4u;
	const uint64_t total = chain->total;
	if (headerLength < 20 || headerLength > total || total > MaxSegmentTotal || NetBufferPullup(context, &chain, headerLength) != 0) {
		NetBufferFree(context, chain);
		return;
	}
	const uint32_t addressLength = source->family == FamilyIPv6 ? 16 : 4;
	if (ChecksumPseudo(chain, total, 6, source->address, destination->address, addressLength) != 0 ||
	    AddressIsMulticast(source) ||
	    (source->family == FamilyIPv4 && Ip4IsBroadcast(context, LoadAddress(source->address), interface))) {
		NetBufferFree(context, chain);
		return;
	}
	uint8_t header[60];
	std::memcpy(header, chain->data, headerLength);
	std::memcpy(&source->port, header, 2);
	std::memcpy(&destination->port, header + 2, 2);
	const uint32_t dataLength = static_cast<uint32_t>(total - headerLength);

	if (AddressIsMulticast(destination) ||
	    (destination->family == FamilyIPv4 && Ip4IsBroadcast(context, LoadAddress(destination->address), interface)) ||
	    (chain->flags & (LinkBroadcast | LinkMulticast))) {
		ReplyReset(context, interface, header, dataLength, destination, source);
		NetBufferFree(context, chain);
		return;
	}
	Socket* s = FindConnection(context, destination, source);
	if (s == nullptr) {
		ReplyReset(context, interface, header, dataLength, destination, source);
		NetBufferFree(context, chain);
		return;
	}
	NetBufferTrim(context, &chain, static_cast<int64_t>(headerLength));
	Segment seg{};
	seg.local = *destination;
	seg.foreign = *source;
	seg.sequence = Read32(header + 4);
	seg.acknowledgement = Read32(header + 8);
	seg.flags = header[13] & 0x3F;
	seg.window = Read16(header + 14);
	seg.urgent = Read16(header + 18);
	seg.length = dataLength;
	seg.data = chain; // null when the segment has no data
	SegmentArrival(context, interface, s, seg, header, headerLength);
	NetBufferFree(context, seg.data);
	SignalSocketActivity(context);
}

void FNETTcp::SegmentArrival(S* context, S::Interface* interface, S::Socket* s, Segment& seg, const uint8_t* header, uint32_t headerLength) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	uint32_t action = 0;
	const uint32_t state = cb->state;

	if (state != S::TcpSynSent && state != S::TcpListen) {
		if (state == S::TcpSynReceived && cb->stateBeforeSynReceived == S::TcpSynSent && (seg.flags & S::TcpSyn) &&
		    seg.sequence + 1 == cb->receiveNext) {
			if (!(seg.flags & (S::TcpRst | S::TcpAck))) {
				S::TcpSendNow(context, s);
				return;
			}
			seg.flags &= ~S::TcpSyn;
			++seg.sequence;
		} else if (!TrimToWindow(context, cb, seg, action)) {
			if (!(seg.flags & S::TcpRst) && (action & ActionAckNow))
				AnswerUnacceptable(context, s);
			return;
		}
	}
	// Resets.
	if (seg.flags & S::TcpRst) {
		if (state == S::TcpListen)
			return;
		if (state == S::TcpSynSent && (!(seg.flags & S::TcpAck) || seg.acknowledgement != cb->sendNext))
			return;
		s->pendingError = S::ConnectionRefused;
		S::TcpFreeConnection(context, s);
		return;
	}
	// SYNs.
	if (seg.flags & S::TcpSyn) {
		if (state == S::TcpListen && (seg.flags & S::TcpAck)) {
			ReplyReset(context, interface, header, seg.length, &seg.local, &seg.foreign);
			return;
		}
		if (state != S::TcpListen && state != S::TcpSynSent) {
			ReplyReset(context, interface, header, seg.length, &seg.local, &seg.foreign);
			S::TcpFreeConnection(context, s);
			return;
		}
	}
	if (!(seg.flags & S::TcpAck)) {
		if (state == S::TcpSynReceived) {
			S::TcpSendNow(context, s);
			return;
		}
		if ((state != S::TcpSynSent && state != S::TcpListen) || !(seg.flags & S::TcpSyn))
			return;
	} else if (state == S::TcpSynSent || state == S::TcpSynReceived) {
		if (seg.acknowledgement != cb->sendNext) {
			ReplyReset(context, interface, header, seg.length, &seg.local, &seg.foreign);
			return;
		}
	} else if (state == S::TcpListen) {
		ReplyReset(context, interface, header, seg.length, &seg.local, &seg.foreign);
		return;
	} else if (SeqAfter(seg.acknowledgement, cb->sendMaximum)) {
		AnswerUnacceptable(context, s);
		return;
	} else if (SeqBefore(seg.acknowledgement, cb->sendUnacknowledged)) {
		return;
	}
	const uint32_t previousWindow = cb->sendWindow;
	seg.previousWindow = previousWindow;
	if (state != S::TcpListen) {
		cb->sendWindow = (seg.flags & S::TcpSyn) ? seg.window : (seg.window << cb->sendShift);
		cb->largestSendWindow = std::max(cb->largestSendWindow, cb->sendWindow);
	}

	switch (state) {
	case S::TcpSynSent: {
		cb->receiveNext = seg.sequence + 1;
		cb->receiveUrgent = seg.sequence;
		ParseOptions(cb, header, headerLength);
		if (cb->sendMss == 0) {
			ReplyReset(context, interface, header, seg.length, &seg.local, &seg.foreign);
			S::TcpFreeConnection(context, s);
			return;
		}
		SettleWindowScale(cb);
		if (seg.flags & S::TcpAck) {
			cb->sendUnacknowledged = seg.acknowledgement;
			cb->sendNext = std::max(cb->sendNext, seg.acknowledgement);
			cb->retransmitTimer = cb->closeTimer = -1;
			cb->rttState = 0;
			cb->state = S::TcpEstablished;
			s->state = 3;
			cb->keepAliveTimer = s->keepAlive ? static_cast<int32_t>(s->keepIdle) : -1;
			S::TcpSendNow(context, s);
			if (s->send.count != 0 || s->send.shut)
				S::TcpOutput(context, s, false);
		} else {
			cb->retransmitTimer = static_cast<int32_t>(cb->baseTimeout);
			cb->stateBeforeSynReceived = S::TcpSynSent;
			cb->state = S::TcpSynReceived;
			cb->sendNext = cb->sendUnacknowledged;
			SendSynOptions(context, s, S::TcpSyn | S::TcpAck);
		}
		return;
	}
	case S::TcpListen: {
		if (!(seg.flags & S::TcpSyn))
			return;
		S::Socket* child = Spawn(context, s, &seg.local, &seg.foreign);
		if (child == nullptr)
			return; // backlog full: dropped without a reset
		S::TcpControlBlock* ccb = S::TcpBlock(child);
		ccb->sendWindow = seg.window;
		ccb->largestSendWindow = seg.window;
		const uint32_t iss = context->tcpSequenceBase;
		ccb->sendUnacknowledged = iss;
		ccb->sendUrgent = iss;
		ccb->sendMaximum = iss + 1;
		ccb->sendNext = iss;
		ccb->receiveNext = seg.sequence + 1;
		ccb->receiveUrgent = seg.sequence;
		ccb->state = S::TcpSynReceived;
		ccb->stateBeforeSynReceived = S::TcpListen;
		child->state = 2;
		ParseOptions(ccb, header, headerLength);
		if (ccb->sendMss == 0) {
			ReplyReset(context, interface, header, seg.length, &seg.local, &seg.foreign);
			S::TcpFreeConnection(context, child);
			return;
		}
		SettleWindowScale(ccb);
		SendSynOptions(context, child, S::TcpSyn | S::TcpAck);
		context->tcpSequenceBase += static_cast<uint32_t>(std::rand() & 0xFF);
		ccb->closeTimer = HandshakeTicks;
		ccb->retransmitTimer = static_cast<int32_t>(ccb->baseTimeout);
		return;
	}
	case S::TcpSynReceived: {
		cb->state = S::TcpEstablished;
		s->state = 3;
		cb->closeTimer = cb->retransmitTimer = -1;
		cb->sendUnacknowledged = seg.acknowledgement;
		if (S::Socket* parent = s->parent) {
			S::SocketListRemove(&parent->partial, s);
			--parent->partialCount;
			S::SocketListInsert(&parent->completed, s);
			++parent->completedCount;
		}
		S::SignalSocketActivity(context);
		seg.previousWindow = previousWindow;
		if (ProcessAck(context, s, seg, action) == ProcessResult::Gone)
			return;
		return;
	}
	case S::TcpFinWait1:
		seg.previousWindow = previousWindow;
		if (ProcessAck(context, s, seg, action) == ProcessResult::Gone)
			return;
		if (cb->state == S::TcpFinWait1 && (cb->flags & S::TcpFinSent) && cb->sendUnacknowledged == cb->sendMaximum)
			cb->state = S::TcpFinWait2;
		return;
	case S::TcpClosing:
		seg.previousWindow = previousWindow;
		if (ProcessAck(context, s, seg, action) == ProcessResult::Gone)
			return;
		if (cb->state == S::TcpClosing && seg.acknowledgement == cb->sendMaximum)
			EnterTimeWait(cb);
		return;
	case S::TcpLastAck:
		if (seg.acknowledgement == cb->sendMaximum && (cb->flags & S::TcpFinSent)) {
			S::TcpFreeConnection(context, s);
			return;
		}
		seg.previousWindow = previousWindow;
		ProcessAck(context, s, seg, action);
		return;
	case S::TcpTimeWait:
		// A retransmitted FIN is acknowledged again and time-wait restarts (RFC 793); new data is
		// answered with a reset, a bare acknowledgement is ignored.
		if (seg.flags & S::TcpFin) {
			cb->closeTimer = TimeWaitTicks;
			S::TcpSendNow(context, s);
		} else if (seg.length != 0) {
			ReplyReset(context, interface, header, seg.length, &seg.local, &seg.foreign);
		}
		return;
	case S::TcpEstablished:
	case S::TcpFinWait2:
	case S::TcpCloseWait:
		seg.previousWindow = previousWindow;
		ProcessAck(context, s, seg, action);
		return;
	default: return;
	}
}

// ---------------------------------------------------------------- ICMP errors

void FNETStack::TcpControlInput(FNETStack* context, uint32_t kind, SocketAddress* source, SocketAddress* destination, NetBuffer* offending) {
	// The offending segment went from `source` (this host) to `destination`; its first 8 bytes
	// hold the ports and the sequence number.
	if (offending == nullptr || offending->total < 8 || NetBufferPullup(context, &offending, 8) != 0) {
		NetBufferFree(context, offending);
		return;
	}
	const uint32_t sequence = Read32(offending->data + 4);
	NetBufferFree(context, offending);
	Socket* s = FindConnection(context, source, destination);
	if (s == nullptr)
		return;
	TcpControlBlock* cb = TcpBlock(s);
	if (cb->state == TcpListen)
		return;
	// Only errors about data in flight count: a forged error cannot guess it (RFC 5927).
	if (SeqBefore(sequence, cb->sendUnacknowledged) || !SeqBefore(sequence, cb->sendMaximum))
		return;
	switch (kind) {
	case 0: cb->congestionWindow = cb->sendMss; break;
	case 1: s->pendingError = MessageTooLong; break;
	case 2:
	case 5:
	case 6: s->pendingError = HostUnreachable; break;
	case 3:
	case 4:
		s->pendingError = ConnectionRefused;
		TcpFreeConnection(context, s);
		break;
	case 9: s->pendingError = UnknownOption; break;
	default: break;
	}
	SignalSocketActivity(context);
}

} // namespace TCPIP
