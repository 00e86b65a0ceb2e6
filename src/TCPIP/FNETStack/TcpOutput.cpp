// TCP data path: building and sending segments, the output decision (usable window, Nagle,
// sender and receiver silly-window avoidance, FIN), resets, acknowledgement and data processing
// (duplicate acknowledgements and fast retransmit, RFC 5681 congestion window with byte
// counting, RFC 6298 round-trip estimation in 500 ms ticks, reassembly, urgent data, FIN), and
// the two protocol timers: the fast one (200 ms) runs delayed acknowledgements, the slow one
// (500 ms) the abort, close, retransmission, keep-alive and persist timers of every connection.
//
// Error contract: nothing here fails a user call directly. A segment that cannot be built for
// want of memory is not sent (the retransmission timer recovers); the timers report their
// outcome as a pending error (-17 abort, -23 handshake or close) and free the connection.
//
// Choices of this implementation: in-order data that is not acknowledged at once (no PSH, no
// FIN, nothing sent in return) arms the delayed-ACK timer for one fast tick, so a peer always
// hears of its data within 200 ms; the keep-alive probe's one data byte is 0. Duplicate
// acknowledgements are counted only while the peer's window is open and unchanged, so the
// answers to zero-window probes never trigger a fast retransmission; while the window is zero
// the persist timer alone runs (the retransmission timer is stopped), as in RFC 1122 4.2.2.17.

#include "TCPIP/FNETStack/TcpInternal.h"

#include <cstdlib>

namespace TCPIP {

using namespace FNETInternal;
using namespace FNETTcp;

namespace {

// Receive window to advertise, with receiver silly-window avoidance (RFC 1122 4.2.3.3).
uint32_t WindowToAdvertise(S::Socket* s, S::TcpControlBlock* cb) {
	const int64_t free = static_cast<int64_t>(cb->receiveLimit) - static_cast<int64_t>(s->receive.count);
	if (free <= 0) {
		cb->advertisedWindow = 0;
		return 0;
	}
	uint32_t value = static_cast<uint32_t>(free);
	if (cb->advertisedWindow != 0 && cb->advertisedWindow < value) {
		const uint32_t increase = value - cb->advertisedWindow;
		if (increase < cb->ownMss && increase < cb->receiveLimit / 2)
			value = cb->advertisedWindow;
	}
	cb->advertisedWindow = value;
	return value;
}

uint16_t WireWindow(const S::TcpControlBlock* cb, uint32_t window, bool syn) {
	if (syn)
		return static_cast<uint16_t>(std::min(window, SynWindow));
	return static_cast<uint16_t>(std::min<uint32_t>(window >> cb->receiveShift, 0xFFFF));
}

Segment FromSocket(S::Socket* s) {
	Segment seg{};
	seg.local = s->local;
	seg.foreign = s->foreign;
	return seg;
}

void AfterSend(S::TcpControlBlock* cb) {
	cb->delayedAckTimer = -1;
	cb->readSinceUpdate = 0;
	if (SeqAfter(cb->sendNext, cb->sendMaximum))
		cb->sendMaximum = cb->sendNext;
}

bool MaySendFin(const S::TcpControlBlock* cb) {
	switch (cb->state) {
	case S::TcpEstablished:
	case S::TcpCloseWait:
	case S::TcpFinWait1:
	case S::TcpClosing:
	case S::TcpLastAck: return true;
	default: return false;
	}
}

void FinStateChange(S::Socket*, S::TcpControlBlock* cb) {
	if (cb->state == S::TcpEstablished)
		cb->state = S::TcpFinWait1;
	else if (cb->state == S::TcpCloseWait)
		cb->state = S::TcpLastAck;
	cb->flags |= S::TcpFinSent;
}

// A control segment with the current window.
int SendControl(S* context, S::Socket* s, uint8_t flags, const uint8_t* options, uint32_t optionLength) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	Segment seg = FromSocket(s);
	const uint32_t window = WindowToAdvertise(s, cb);
	seg.window = WireWindow(cb, window, (flags & S::TcpSyn) != 0);
	seg.sequence = cb->sendNext;
	seg.flags = flags;
	seg.options = options;
	seg.optionLength = optionLength;
	uint32_t next = cb->sendNext;
	if (flags & S::TcpSyn)
		++next;
	if (flags & S::TcpFin) {
		FinStateChange(s, cb);
		++next;
	}
	if (flags & S::TcpUrg) {
		uint32_t offset = cb->sendUrgent - cb->sendNext + (s->bsdUrgent ? 1 : 0);
		seg.urgent = static_cast<uint16_t>(offset > MaxUrgentOffset ? 0 : offset);
	}
	seg.acknowledgement = (flags & S::TcpAck) ? cb->receiveNext : 0;
	const int result = BuildSegment(context, s, seg);
	cb->sendNext = next;
	AfterSend(cb);
	return result;
}

// One data segment of at most `n` bytes from send next.
int SendData(S* context, S::Socket* s, uint32_t n) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	const int64_t unsent = static_cast<int64_t>(static_cast<int32_t>(cb->sendUnacknowledged + static_cast<uint32_t>(s->send.count) - cb->sendNext));
	if (unsent <= 0)
		return 0;
	n = static_cast<uint32_t>(std::min<int64_t>({static_cast<int64_t>(n), unsent, int64_t{MaxSegmentData}}));
	Segment seg = FromSocket(s);
	seg.flags = S::TcpAck | (n == unsent ? S::TcpPsh : 0);
	if (!SeqBefore(cb->sendUrgent, cb->sendNext) && cb->sendUrgent - cb->sendNext < 65535) {
		seg.flags |= S::TcpUrg;
		seg.urgent = static_cast<uint16_t>(cb->sendUrgent - cb->sendNext + (s->bsdUrgent ? 1 : 0));
	} else if (SeqBefore(cb->sendUrgent, cb->sendNext)) {
		cb->sendUrgent = cb->sendUnacknowledged - 1;
	}
	seg.sequence = cb->sendNext;
	uint32_t next = cb->sendNext + n;
	if (s->send.shut && n == unsent && MaySendFin(cb)) {
		seg.flags |= S::TcpFin;
		FinStateChange(s, cb);
		++next;
	}
	seg.window = WireWindow(cb, WindowToAdvertise(s, cb), false);
	seg.acknowledgement = cb->receiveNext;
	seg.data = S::NetBufferCopy(context, s->send.chain, cb->sendNext - cb->sendUnacknowledged, n, true);
	seg.length = n;
	if (seg.data != nullptr)
		BuildSegment(context, s, seg); // a failed copy: sent as if (retransmission recovers)
	cb->sendNext = next;
	AfterSend(cb);
	return 1;
}

void StartMeasuring(S::TcpControlBlock* cb) {
	if (cb->rttState == 0 || (cb->rttState == 2 && SeqAfter(cb->sendNext, cb->timedSequence))) {
		cb->timedSequence = cb->sendNext;
		cb->rttCounter = 0;
		cb->rttState = 1;
	}
}

// Slow-start threshold after a loss (RFC 5681 equation 4, on the window in use).
void LowerThreshold(S::TcpControlBlock* cb) {
	cb->slowStartThreshold = std::max(std::min(cb->sendWindow, cb->congestionWindow) / 2, 2u * cb->sendMss);
}

// Urgent data of an in-order segment whose data starts at receive next. Takes the out-of-band
// byte out of the stream unless it is to stay inline.
void UrgentInput(S* context, S::Socket* s, S::TcpControlBlock* cb, Segment& seg, uint32_t& action) {
	if (!(seg.flags & S::TcpUrg))
		return;
	uint32_t u = seg.urgent;
	if (s->bsdUrgent) {
		if (u == 0)
			return;
		--u;
	}
	if (!SeqAfter(seg.sequence + u, cb->receiveUrgent))
		return;
	if (u >= seg.length)
		return;
	cb->receiveUrgent = seg.sequence + u;
	cb->urgentMark = static_cast<int32_t>(u + s->receive.count);
	if (s->oobInline)
		return;
	uint8_t byte = 0;
	S::NetBufferCopyOut(seg.data, u, 1, &byte);
	if (u == 0) {
		S::NetBufferTrim(context, &seg.data, 1);
	} else {
		S::NetBuffer* cut = S::NetBufferCut(context, &seg.data, u, 1);
		if (cut == nullptr)
			return; // no memory: the byte stays in the stream
		seg.data = cut;
	}
	cb->urgentByte = byte;
	cb->flags |= S::TcpUrgentWaiting;
	--seg.length;
	++cb->receiveNext; // the byte's sequence number
	action |= ActionAckNow;
}

// Appends an in-order segment (its data starting at receive next) to the receive buffer.
// False when it does not fit (dropped: the peer retransmits).
bool Deliver(S* context, S::Socket* s, S::TcpControlBlock* cb, Segment& seg, uint32_t& action) {
	if (seg.length != 0 && !s->receive.shut && s->receive.count + seg.length > s->receive.limit)
		return false;
	UrgentInput(context, s, cb, seg, action);
	if (seg.length != 0) {
		if (s->receive.shut || S::SocketBufferAppend(context, &s->receive, seg.data) != 0)
			S::NetBufferFree(context, seg.data);
		seg.data = nullptr;
		cb->receiveNext += seg.length;
		action |= ActionQueued;
	}
	if (seg.flags & S::TcpFin) {
		++cb->receiveNext;
		action |= ActionFin;
		ProcessFin(context, s, seg.acknowledgement);
	}
	return true;
}

// Queued out-of-order segment: a 20-byte header (sequence, flags, urgent) then its data.
S::NetBuffer* MakeHeld(S* context, Segment& seg) {
	S::NetBuffer* head = S::NetBufferAlloc(context, 20, true);
	if (head == nullptr)
		return nullptr;
	std::memset(head->data, 0, 20);
	Write32(head->data + 4, seg.sequence);
	Write32(head->data + 8, seg.acknowledgement);
	head->data[12] = 0x50;
	head->data[13] = seg.flags;
	Write16(head->data + 18, seg.urgent);
	head = S::NetBufferConcat(head, seg.data);
	seg.data = nullptr;
	return head;
}

Segment FromHeld(S* context, S::NetBuffer* held) {
	Segment seg{};
	uint8_t h[20];
	S::NetBufferCopyOut(held, 0, 20, h);
	seg.sequence = Read32(h + 4);
	seg.acknowledgement = Read32(h + 8);
	seg.flags = h[13];
	seg.urgent = Read16(h + 18);
	seg.length = static_cast<uint32_t>(held->total - 20);
	held->nextChain = nullptr;
	if (seg.length == 0) {
		S::NetBufferFree(context, held);
	} else {
		S::NetBufferTrim(context, &held, 20);
		seg.data = held;
	}
	return seg;
}

uint32_t HeldCount(const S::NetBuffer* queue) {
	uint32_t n = 0;
	for (; queue != nullptr; queue = queue->nextChain)
		++n;
	return n;
}

// Inserts a segment into the reassembly queue in sequence order.
void Hold(S* context, S::TcpControlBlock* cb, Segment& seg) {
	S::NetBuffer* held = MakeHeld(context, seg);
	if (held == nullptr)
		return;
	S::NetBuffer** at = &cb->reassembly;
	while (*at != nullptr) {
		uint8_t h[8];
		S::NetBufferCopyOut(*at, 0, 8, h);
		if (SeqAfter(Read32(h + 4), Read32(held->data + 4)))
			break;
		at = &(*at)->nextChain;
	}
	held->nextChain = *at;
	*at = held;
	cb->reassemblyBytes += static_cast<uint32_t>(held->total - 20);
}

// Delivers held segments that receive next has reached.
void DrainHeld(S* context, S::Socket* s, S::TcpControlBlock* cb, uint32_t& action) {
	while (cb->reassembly != nullptr && !(cb->flags & S::TcpFinReceived)) {
		uint8_t h[8];
		S::NetBufferCopyOut(cb->reassembly, 0, 8, h);
		if (SeqAfter(Read32(h + 4), cb->receiveNext))
			break;
		S::NetBuffer* held = cb->reassembly;
		cb->reassembly = held->nextChain;
		cb->reassemblyBytes -= std::min<uint32_t>(cb->reassemblyBytes, static_cast<uint32_t>(held->total - 20));
		Segment seg = FromHeld(context, held);
		const uint32_t old = cb->receiveNext - seg.sequence;
		if (old > seg.length || (old == seg.length && !(seg.flags & S::TcpFin))) {
			S::NetBufferFree(context, seg.data);
			continue;
		}
		CutOldPrefix(context, seg, old);
		if (!Deliver(context, s, cb, seg, action)) {
			S::NetBufferFree(context, seg.data);
			break;
		}
	}
}

void SendKeepAlive(S* context, S::Socket* s, S::TcpControlBlock* cb) {
	Segment seg = FromSocket(s);
	seg.flags = S::TcpAck;
	seg.sequence = cb->sendUnacknowledged - 1;
	seg.acknowledgement = cb->receiveNext;
	seg.window = WireWindow(cb, WindowToAdvertise(s, cb), false);
	const uint8_t probe = 0;
	seg.data = S::NetBufferFromData(context, &probe, 1, true);
	seg.length = 1;
	if (seg.data != nullptr)
		BuildSegment(context, s, seg);
}

// Counts a running timer down; true when it runs out now (it is then stopped).
bool Expired(int32_t& timer) {
	if (timer < 0)
		return false;
	if (timer > 0)
		--timer;
	if (timer != 0)
		return false;
	timer = -1;
	return true;
}

void ConnectionTick(S* context, S::Socket* s) {
	if (s->state == 0 || s->controlBlock == nullptr)
		return;
	S::TcpControlBlock* cb = S::TcpBlock(s);
	if (Expired(cb->abortTimer)) {
		if (s->pendingError != S::HostUnreachable)
			s->pendingError = S::TimedOut;
		S::TcpFreeConnection(context, s);
		return;
	}
	if (Expired(cb->closeTimer)) {
		if (cb->flags & S::TcpClosedByUser) {
			if (cb->state != S::TcpTimeWait)
				S::TcpAbort(context, s);
			else
				S::TcpFreeConnection(context, s);
			return;
		}
		if (cb->state != S::TcpTimeWait && s->pendingError != S::HostUnreachable && s->pendingError != S::UnknownOption)
			s->pendingError = S::ConnectTimedOut;
		S::TcpFreeConnection(context, s);
		return;
	}
	if (Expired(cb->retransmitTimer)) {
		if (cb->state == S::TcpSynSent || cb->state == S::TcpSynReceived) {
			cb->sendNext = cb->sendUnacknowledged;
			SendSynOptions(context, s, cb->state == S::TcpSynSent ? S::TcpSyn : (S::TcpSyn | S::TcpAck));
		} else {
			if (cb->abortTimer < 0)
				cb->abortTimer = AbortTicks;
			cb->rttState = 2;
			cb->rttCounter = -1;
			cb->sendNext = cb->sendUnacknowledged;
			LowerThreshold(cb);
			cb->congestionWindow = cb->sendMss;
			cb->flags &= ~S::TcpFinSent;
			cb->flags |= S::TcpForcedOutput;
			S::TcpOutput(context, s, false);
			cb->flags &= ~S::TcpForcedOutput;
		}
		if (cb->sendUnacknowledged != cb->backoffSequence) {
			cb->currentTimeout = cb->baseTimeout;
			cb->backoffSequence = cb->sendUnacknowledged;
		}
		cb->currentTimeout = std::min(cb->currentTimeout * 2, MaxTimeout);
		cb->retransmitTimer = static_cast<int32_t>(cb->currentTimeout);
	}
	if (Expired(cb->keepAliveTimer) && s->keepAlive && cb->state >= S::TcpEstablished && cb->state != S::TcpTimeWait) {
		SendKeepAlive(context, s, cb);
		cb->keepAliveTimer = static_cast<int32_t>(s->keepInterval);
		const int32_t limit = static_cast<int32_t>(std::min<uint64_t>(uint64_t{s->keepInterval} * s->keepProbes, INT32_MAX));
		if (cb->abortTimer < 0 || cb->abortTimer > limit)
			cb->abortTimer = limit;
	}
	if (Expired(cb->persistTimer)) {
		if (cb->sendWindow != 0) {
			cb->flags |= S::TcpForcedOutput;
			S::TcpOutput(context, s, false);
			cb->flags &= ~S::TcpForcedOutput;
		} else if (s->send.count != 0) {
			cb->sendNext = cb->sendUnacknowledged;
			SendData(context, s, 1);
			cb->sendNext = cb->sendUnacknowledged;
			cb->retransmitTimer = -1;
			cb->persistTimeout = std::min(std::max(cb->persistTimeout, 1u) * 2, MaxTimeout);
			cb->persistTimer = static_cast<int32_t>(cb->persistTimeout);
			if (cb->abortTimer < 0)
				cb->abortTimer = AbortTicks;
		}
	}
	if (cb->rttState == 1 && cb->rttCounter >= 0)
		++cb->rttCounter;
}

} // namespace

int FNETTcp::BuildSegment(S* context, S::Socket* s, const Segment& seg) {
	const uint32_t optionRoom = (seg.optionLength + 3) & ~3u;
	const uint32_t headerLength = 20 + std::min(optionRoom, 40u);
	S::NetBuffer* header = S::NetBufferAlloc(context, headerLength, true);
	if (header == nullptr) {
		S::NetBufferFree(context, seg.data);
		return S::NoMemory;
	}
	uint8_t* h = header->data;
	std::memset(h, 0, headerLength);
	std::memcpy(h, &seg.local.port, 2);
	std::memcpy(h + 2, &seg.foreign.port, 2);
	Write32(h + 4, seg.sequence);
	Write32(h + 8, seg.acknowledgement);
	h[12] = static_cast<uint8_t>((headerLength / 4) << 4);
	h[13] = seg.flags;
	Write16(h + 14, seg.window);
	Write16(h + 18, seg.urgent);
	if (seg.optionLength != 0)
		std::memcpy(h + 20, seg.options, std::min(seg.optionLength, 40u));
	S::NetBuffer* chain = seg.data != nullptr ? S::NetBufferConcat(header, seg.data) : header;
	const uint16_t partial = S::ChecksumPartial(chain, 6, chain->total);
	std::memcpy(h + 16, &partial, 2);
	S::Interface* interface = S::InterfaceByScopeId(context, seg.foreign.scopeId);
	if (seg.foreign.family == S::FamilyIPv6)
		return S::Ip6Output(context, interface, seg.local.address, seg.foreign.address, 6, s != nullptr ? s->hopLimit : 0, chain, h + 16);
	if (seg.foreign.family != S::FamilyIPv4) {
		S::NetBufferFree(context, chain);
		return S::NetworkUnreachable;
	}
	const uint8_t ttl = s != nullptr ? s->ttl : 64;
	const uint8_t tos = s != nullptr ? s->tos : 0;
	const bool dontRoute = s != nullptr && s->dontRoute;
	return S::Ip4Output(context, interface, LoadAddress(seg.local.address), LoadAddress(seg.foreign.address), 6, tos, ttl, chain,
	                    false, dontRoute, h + 16);
}

int FNETTcp::SendSynOptions(S* context, S::Socket* s, uint8_t flags) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	DeriveOwnMss(context, s);
	const uint8_t options[8] = {2, 4, static_cast<uint8_t>(cb->ownMss >> 8), static_cast<uint8_t>(cb->ownMss), 3, 3, cb->receiveShift, 0};
	return SendControl(context, s, flags, options, sizeof options);
}

int FNETStack::TcpOutput(FNETStack* context, Socket* s, bool forceAll) {
	TcpControlBlock* cb = TcpBlock(s);
	if (!MaySendFin(cb))
		return 0;
	const uint32_t mss = std::max<uint32_t>(cb->sendMss, 1);
	const int64_t usable = static_cast<int32_t>(cb->sendUnacknowledged + cb->sendWindow - cb->sendNext);
	auto unsentNow = [&] { return static_cast<int64_t>(static_cast<int32_t>(cb->sendUnacknowledged + static_cast<uint32_t>(s->send.count) - cb->sendNext)); };
	cb->flags &= ~TcpSmallHeld;
	bool sent = false;
	if (usable < 0) {
		cb->rttState = 2;
		cb->sendNext = cb->sendUnacknowledged + cb->sendWindow;
	} else {
		const int64_t outstanding = static_cast<int64_t>(cb->sendNext - cb->sendUnacknowledged);
		const int64_t congestion = std::max<int64_t>(0, static_cast<int64_t>(cb->congestionWindow / mss) * mss - outstanding);
		int64_t allowed = std::min({usable, unsentNow(), congestion});
		if (allowed > 0) {
			while (allowed >= mss) {
				SendData(context, s, mss);
				allowed -= mss;
				sent = true;
				if (forceAll)
					break;
			}
			const int64_t r = allowed;
			if (r > 0 && !(forceAll && sent)) {
				const int64_t unsent = unsentNow();
				const bool idle = cb->sendNext == cb->sendUnacknowledged;
				if (r > cb->largestSendWindow / 2 || (cb->flags & TcpForcedOutput) || SeqAfter(cb->sendUrgent, cb->sendNext) ||
				    ((idle || s->noDelay) && r == unsent)) {
					SendData(context, s, static_cast<uint32_t>(r));
					sent = true;
				} else if ((idle || s->noDelay) && r < unsent) {
					if (cb->persistTimer < 0 || cb->persistTimer > static_cast<int32_t>(cb->baseTimeout)) {
						cb->persistTimer = static_cast<int32_t>(cb->baseTimeout);
						cb->persistTimeout = cb->baseTimeout;
					}
					cb->flags |= TcpSmallHeld;
				}
			}
		}
	}
	if (sent) {
		StartMeasuring(cb);
		if (!(cb->flags & TcpSmallHeld))
			cb->persistTimer = -1;
		if (cb->retransmitTimer < 0)
			cb->retransmitTimer = static_cast<int32_t>(cb->baseTimeout);
		return 1;
	}
	if (s->send.shut && unsentNow() <= 0 && !(cb->flags & TcpFinSent)) {
		SendControl(context, s, TcpFin | TcpAck, nullptr, 0);
		if (cb->retransmitTimer < 0)
			cb->retransmitTimer = static_cast<int32_t>(cb->baseTimeout);
		return 1;
	}
	return 0;
}

void FNETStack::TcpSendNow(FNETStack* context, Socket* s) {
	TcpControlBlock* cb = TcpBlock(s);
	// After our FIN the acknowledgement goes out alone, at send next: the FIN itself is repeated
	// by the retransmission timer only. Repeating it with every acknowledgement would never end
	// against a peer that answers each repeated FIN with an acknowledgement (simultaneous close).
	if (cb->state == TcpSynReceived) {
		cb->sendNext = cb->sendUnacknowledged;
		SendSynOptions(context, s, TcpSyn | TcpAck);
	} else {
		SendControl(context, s, SeqAfter(cb->sendUrgent, cb->sendNext) ? (TcpAck | TcpUrg) : TcpAck, nullptr, 0);
	}
	cb->delayedAckTimer = -1;
}

void FNETStack::TcpSendReset(FNETStack* context, Socket* s) {
	TcpControlBlock* cb = TcpBlock(s);
	if (cb->state == TcpSynSent || cb->state == TcpTimeWait || cb->state == TcpListen || cb->state == TcpClosed)
		return;
	Segment seg = FromSocket(s);
	if (cb->state == TcpSynReceived) {
		seg.flags = TcpRst | TcpAck;
		seg.sequence = 0;
		seg.acknowledgement = cb->receiveNext;
	} else {
		seg.flags = TcpRst;
		seg.sequence = cb->sendUnacknowledged;
	}
	BuildSegment(context, s, seg);
}

ProcessResult FNETTcp::ProcessAck(S* context, S::Socket* s, Segment& seg, uint32_t action) {
	S::TcpControlBlock* cb = S::TcpBlock(s);
	cb->keepAliveTimer = s->keepAlive ? static_cast<int32_t>(s->keepIdle) : -1;
	cb->abortTimer = -1;
	const uint32_t ack = seg.acknowledgement;
	bool newAck = false;
	if (ack == cb->sendUnacknowledged) {
		const bool duplicate = cb->sendMaximum != cb->sendUnacknowledged && s->send.count != 0 && seg.length == 0 &&
		                       !(seg.flags & (S::TcpSyn | S::TcpFin)) && cb->sendWindow != 0 && seg.previousWindow == cb->sendWindow;
		if (duplicate) {
			if (cb->duplicateAcks == 2) {
				// Fast retransmit (RFC 5681 section 3.2, without fast recovery).
				LowerThreshold(cb);
				cb->congestionWindow = cb->slowStartThreshold;
				const uint32_t saved = cb->sendNext;
				cb->sendNext = cb->sendUnacknowledged;
				SendData(context, s, cb->sendMss);
				if (SeqAfter(saved, cb->sendNext))
					cb->sendNext = saved;
				cb->rttState = 2;
				cb->rttCounter = -1;
				cb->duplicateAcks = 4;
			} else if (cb->duplicateAcks < 4) {
				++cb->duplicateAcks;
			}
		}
	} else if (SeqAfter(ack, cb->sendUnacknowledged)) {
		cb->duplicateAcks = 0;
		newAck = true;
		const uint32_t acked = static_cast<uint32_t>(std::min<uint64_t>(ack - cb->sendUnacknowledged, s->send.count));
		if (cb->congestionWindow <= CongestionWindowCeiling) {
			if (cb->slowStartThreshold < cb->congestionWindow) {
				cb->ackedBytes += acked;
			} else {
				cb->congestionWindow += acked;
				if (cb->congestionWindow > cb->slowStartThreshold) {
					cb->ackedBytes += cb->congestionWindow - cb->slowStartThreshold;
					cb->congestionWindow = cb->slowStartThreshold;
				}
			}
			while (cb->congestionWindow != 0 && cb->ackedBytes >= cb->congestionWindow) {
				cb->ackedBytes -= cb->congestionWindow;
				cb->congestionWindow += cb->sendMss;
			}
		}
		if (acked != 0) {
			if (acked >= s->send.count) {
				S::SocketBufferFree(context, &s->send);
			} else {
				S::NetBufferTrim(context, &s->send.chain, acked);
				s->send.count -= acked;
			}
		}
		cb->sendUnacknowledged = ack;
		if (SeqAfter(ack, cb->sendNext))
			cb->sendNext = ack;
		if (cb->rttState == 1 && SeqAtOrAfter(ack, cb->timedSequence)) {
			// RFC 6298 section 2 in ticks, gains 1/8 and 1/4 (smoothed x8, variance x4).
			const int32_t c = std::max(cb->rttCounter, 0);
			if (cb->smoothedRtt == 0) {
				cb->smoothedRtt = 8u * static_cast<uint32_t>(c + 1);
				cb->rttVariance = 2u * static_cast<uint32_t>(c + 1);
			} else {
				const int32_t d = c - static_cast<int32_t>(cb->smoothedRtt / 8);
				cb->smoothedRtt = static_cast<uint32_t>(std::max<int32_t>(1, static_cast<int32_t>(cb->smoothedRtt) + d));
				const int32_t variance = static_cast<int32_t>(cb->rttVariance) + std::abs(d) - static_cast<int32_t>(cb->rttVariance / 4);
				cb->rttVariance = static_cast<uint32_t>(std::max(1, variance));
			}
			cb->baseTimeout = std::min(cb->smoothedRtt / 8 + cb->rttVariance, MaxTimeout);
			cb->rttState = 0;
			cb->rttCounter = -1;
		}
		S::SignalSocketActivity(context);
	}

	if (seg.length != 0 || (seg.flags & (S::TcpFin | S::TcpUrg))) {
		if (cb->flags & S::TcpFinReceived) {
			if (seg.length != 0)
				action |= ActionAckNow;
		} else if (seg.sequence != cb->receiveNext || cb->reassembly != nullptr) {
			const uint64_t window = cb->receiveLimit > s->receive.count ? cb->receiveLimit - s->receive.count : 0;
			if (seg.sequence != cb->receiveNext &&
			    (cb->reassemblyBytes + uint64_t{seg.length} > window || HeldCount(cb->reassembly) >= S::TcpReassemblyMaxSegments)) {
				action |= ActionAckNow; // beyond what this connection holds: dropped
			} else {
				Hold(context, cb, seg);
				action |= ActionAckNow;
			}
			DrainHeld(context, s, cb, action);
		} else if (!Deliver(context, s, cb, seg, action)) {
			action |= ActionAckNow;
		}
	}
	if (s->controlBlock == nullptr)
		return ProcessResult::Gone;
	if ((action & ActionFin) || (seg.flags & S::TcpPsh))
		action |= ActionAckNow;
	if (S::TcpOutput(context, s, (cb->flags & S::TcpUserSend) != 0) == 1)
		action |= ActionSent;
	if (cb->sendWindow == 0 && s->send.count != 0) {
		if (cb->persistTimer < 0) {
			if (cb->persistTimeout == 0)
				cb->persistTimeout = cb->baseTimeout;
			cb->persistTimer = static_cast<int32_t>(cb->persistTimeout);
		}
		cb->retransmitTimer = -1;
	} else {
		if (!(cb->flags & S::TcpSmallHeld))
			cb->persistTimer = -1;
		cb->persistTimeout = 0;
		if (cb->sendUnacknowledged == cb->sendMaximum)
			cb->retransmitTimer = -1;
		else if (newAck || cb->retransmitTimer < 0)
			cb->retransmitTimer = static_cast<int32_t>(cb->baseTimeout);
	}
	if (!(action & ActionSent)) {
		if (action & ActionAckNow)
			S::TcpSendNow(context, s);
		else if ((action & ActionQueued) && cb->delayedAckTimer < 0)
			cb->delayedAckTimer = 1;
	}
	return ProcessResult::Kept;
}

// ---------------------------------------------------------------- timers

void FNETStack::TcpFastTimer(FNETStack* context, void*) {
	SectionEnter(context);
	auto tick = [context](Socket* s) {
		TcpControlBlock* cb = TcpBlock(s);
		if (cb != nullptr && Expired(cb->delayedAckTimer) && cb->state >= TcpEstablished && cb->state != TcpTimeWait)
			TcpSendNow(context, s);
	};
	for (Socket* s = context->tcp.sockets; s != nullptr; s = s->next) {
		if (s->state == 0)
			continue;
		tick(s);
		for (Socket* child = s->completed; child != nullptr; child = child->next)
			tick(child);
	}
	SectionLeave(context);
}

void FNETStack::TcpSlowTimer(FNETStack* context, void*) {
	SectionEnter(context);
	for (Socket* s = context->tcp.sockets; s != nullptr;) {
		Socket* next = s->next;
		for (Socket* list : {s->partial, s->completed})
			for (Socket* child = list; child != nullptr;) {
				Socket* following = child->next;
				ConnectionTick(context, child);
				child = following;
			}
		ConnectionTick(context, s);
		s = next;
	}
	context->tcpSequenceBase += static_cast<uint32_t>(std::rand() & 0xFF);
	SectionLeave(context);
}

} // namespace TCPIP
