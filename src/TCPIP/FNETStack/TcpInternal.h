#pragma once

// Helpers shared by the two TCP units (connections and output); not part of the interface.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP::FNETTcp {

using S = FNETStack;

constexpr uint32_t MaxWindow = 268369920;  // largest receive window limit (0xFFFF << 12)
constexpr uint32_t SynWindow = 0x3000;     // window in a SYN; the limit without window scaling
constexpr uint32_t MaxSegmentData = 10160; // the IPv4 payload limit minus the TCP header
constexpr uint64_t MaxSegmentTotal = 65535;
constexpr int32_t HandshakeTicks = 30, CloseTicks = 48, TimeWaitTicks = 240, AbortTicks = 48;
constexpr uint32_t MaxTimeout = 120;
constexpr uint32_t MaxUrgentOffset = 12287;
constexpr uint32_t CongestionWindowCeiling = 268369919;
// Action flags passed through segment processing.
constexpr uint32_t ActionSent = 1, ActionAckNow = 2, ActionQueued = 4, ActionFin = 8;

inline bool SeqBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
inline bool SeqAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
inline bool SeqAtOrAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }
inline uint32_t Read32(const uint8_t* p) {
	return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void Write32(uint8_t* p, uint32_t v) {
	FNETInternal::Write16(p, v >> 16);
	FNETInternal::Write16(p + 2, v);
}

// One segment: an arriving one (header fields, data without the header) or one to build.
struct Segment {
	S::SocketAddress local;
	S::SocketAddress foreign;
	uint32_t sequence;
	uint32_t acknowledgement;
	uint8_t flags;
	uint32_t window;
	uint16_t urgent;
	uint32_t length;    // data bytes
	S::NetBuffer* data; // null when none
	uint32_t previousWindow;
	const uint8_t* options;
	uint32_t optionLength;
};

enum class ProcessResult { Kept, Gone };

void InitControlBlock(S* context, S::Socket* s);
void InitControlBlockKeepReceive(S::TcpControlBlock* cb);
void DeriveOwnMss(S* context, S::Socket* s);
void FreeReassembly(S* context, S::TcpControlBlock* cb);
// Cuts `old` bytes (already received) off the front of a segment's data.
void CutOldPrefix(S* context, Segment& seg, uint32_t old);
void ProcessFin(S* context, S::Socket* s, uint32_t ack);
void EnterTimeWait(S::TcpControlBlock* cb);
void SegmentArrival(S* context, S::Interface* interface, S::Socket* s, Segment& seg, const uint8_t* header, uint32_t headerLength);
// Builds and sends a segment (socket: its IP parameters; null: defaults); consumes seg.data.
int BuildSegment(S* context, S::Socket* s, const Segment& seg);
// SYN or SYN-ACK with the SYN options (MSS, window scale).
int SendSynOptions(S* context, S::Socket* s, uint8_t flags);
ProcessResult ProcessAck(S* context, S::Socket* s, Segment& seg, uint32_t action);

} // namespace TCPIP::FNETTcp
