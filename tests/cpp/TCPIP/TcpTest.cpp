// TCP between two hosts on the in-memory wire with the virtual clock, and against crafted
// segments: handshake, data, windows, Nagle, retransmission, reassembly, urgent data, closing,
// timers and ICMP errors.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tcpiptest;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
	std::vector<uint8_t> v(n);
	uint32_t x = seed * 2654435761u + 1;
	for (auto& b : v) {
		x = x * 1103515245u + 12345u;
		b = static_cast<uint8_t>(x >> 16);
	}
	return v;
}

class Tcp : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1", "255.255.255.0", 1480);
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2", "255.255.255.0", 1480);
	Stack* ca = &a->context;
	Stack* cb = &b->context;
	uint32_t dropEvery = 0; // drop every n-th TCP segment carrying data (0: none)
	uint32_t dataSeen = 0;
	bool (*dropIf)(const TcpView&) = nullptr;
	bool silent = false; // drop every TCP segment (ARP and the rest still flow)

	static Stack::SocketHandle Open(Stack* c) { return Stack::SocketOpen(c, Stack::FamilyIPv4, 1, 0); }

	static void SetOption(Stack* c, Stack::SocketHandle s, uint32_t level, uint32_t option, uint32_t value) {
		ASSERT_EQ(Stack::SocketSetOption(c, s, level, option, &value, sizeof value), 0);
	}
	static uint32_t State(Stack* c, Stack::SocketHandle s) {
		uint32_t v = 0;
		uint64_t length = sizeof v;
		Stack::SocketGetOption(c, s, Stack::SocketLevel, 7, &v, &length);
		return v;
	}
	static Stack::TcpControlBlock* Block(Stack::SocketHandle s) { return Stack::TcpBlock(*s); }

	Stack::SocketHandle Listen(Stack* c, uint16_t port, uint64_t backlog = 5) {
		Stack::SocketHandle s = Open(c);
		Stack::SocketAddress local = SockAddr("0.0.0.0", port);
		EXPECT_EQ(Stack::SocketBind(c, s, &local, sizeof local), 0);
		EXPECT_EQ(Stack::SocketListen(c, s, backlog), 0);
		return s;
	}
	Stack::SocketHandle Connect(Stack* c, const char* ip, uint16_t port, Stack::SocketHandle s = nullptr) {
		if (s == nullptr)
			s = Open(c);
		Stack::SocketAddress to = SockAddr(ip, port);
		EXPECT_EQ(Stack::SocketConnect(c, s, &to, sizeof to), 0);
		return s;
	}

	// Delivers what is on the wire, dropping as configured.
	void Pump() {
		while (!wire.inFlight.empty()) {
			Frame f = std::move(wire.inFlight.front());
			wire.inFlight.pop_front();
			TcpView v(f.bytes);
			if (v.valid() && silent)
				continue;
			if (v.valid() && v.dataLength != 0) {
				++dataSeen;
				if (dropEvery != 0 && dataSeen % dropEvery == 0)
					continue;
				if (dropIf != nullptr && dropIf(v))
					continue;
			}
			for (HostState* h : wire.hosts)
				if (h != f.from)
					Wire::Input(h, f.bytes);
		}
	}
	void Advance(uint32_t milliseconds, uint32_t step = 100) {
		for (uint32_t done = 0; done < milliseconds; done += step) {
			wire.clock += step;
			for (HostState* h : wire.hosts)
				Stack::Poll(&h->context);
			Pump();
		}
	}

	// A connected pair: client on A, accepted server socket on B (port 80).
	std::pair<Stack::SocketHandle, Stack::SocketHandle> Pair(uint32_t bufferSize = 0) {
		Stack::SocketHandle listener = Listen(cb, 80);
		Stack::SocketHandle client = Open(ca);
		if (bufferSize != 0) {
			for (uint32_t option : {5u, 6u}) {
				SetOption(ca, client, Stack::SocketLevel, option, bufferSize);
				SetOption(cb, listener, Stack::SocketLevel, option, bufferSize);
			}
		}
		Connect(ca, "10.0.0.2", 80, client);
		Pump();
		Stack::SocketHandle server = Stack::SocketAccept(cb, listener, nullptr, nullptr);
		EXPECT_NE(server, nullptr);
		EXPECT_EQ(State(ca, client), 3u);
		return {client, server};
	}

	std::vector<Frame> TcpFrom(HostState* h) {
		std::vector<Frame> out;
		for (const Frame& f : wire.log)
			if (f.from == h && TcpView(f.bytes).valid())
				out.push_back(f);
		return out;
	}

	// Advances the clock in 100 ms steps until the socket leaves its connection (state 0);
	// answers the time that took, or UINT32_MAX when it did not happen within `limit`.
	uint32_t AdvanceUntilClosed(Stack* c, Stack::SocketHandle s, uint32_t limit) {
		const uint32_t start = wire.clock;
		while (State(c, s) != 0) {
			if (wire.clock - start >= limit)
				return UINT32_MAX;
			Advance(100);
		}
		return wire.clock - start;
	}

	// Moves `outA` from A to B and `outB` from B to A at once; answers false when it stalls.
	bool Exchange(Stack::SocketHandle sa, Stack::SocketHandle sb, const std::vector<uint8_t>& outA, const std::vector<uint8_t>& outB,
	              std::vector<uint8_t>& inA, std::vector<uint8_t>& inB, uint32_t idleLimitMs = 600000) {
		size_t sentA = 0, sentB = 0;
		std::vector<uint8_t> buffer(65536);
		uint32_t idle = 0;
		while (inB.size() < outA.size() || inA.size() < outB.size()) {
			bool moved = false;
			if (sentA < outA.size()) {
				const int n = Stack::SocketSend(ca, sa, outA.data() + sentA, outA.size() - sentA, 0);
				if (n < 0)
					return false;
				sentA += static_cast<size_t>(n);
				moved |= n > 0;
			}
			if (sentB < outB.size()) {
				const int n = Stack::SocketSend(cb, sb, outB.data() + sentB, outB.size() - sentB, 0);
				if (n < 0)
					return false;
				sentB += static_cast<size_t>(n);
				moved |= n > 0;
			}
			Pump();
			for (auto [c, s, in] : {std::tuple{ca, sa, &inA}, std::tuple{cb, sb, &inB}}) {
				for (;;) {
					const int n = Stack::SocketReceive(c, s, buffer.data(), buffer.size(), 0);
					if (n <= 0)
						break;
					in->insert(in->end(), buffer.begin(), buffer.begin() + n);
					moved = true;
				}
			}
			Pump();
			if (!moved) {
				Advance(100);
				idle += 100;
				if (idle > idleLimitMs)
					return false;
			} else {
				idle = 0;
			}
		}
		return true;
	}
};

// ---------------------------------------------------------------- opening

TEST_F(Tcp, HandshakeCarriesTheSynOptionsAndCompletesForAccept) {
	Stack::SocketHandle listener = Listen(cb, 80);
	Stack::SocketHandle client = Connect(ca, "10.0.0.2", 80);
	EXPECT_EQ(State(ca, client), 2u);
	EXPECT_EQ(Stack::SocketAccept(cb, listener, nullptr, nullptr), nullptr);
	EXPECT_EQ(Stack::LastError(cb), Stack::NoConnection);
	Pump();
	const auto frames = TcpFrom(a);
	ASSERT_GE(frames.size(), 2u);
	TcpView syn(frames[0].bytes);
	EXPECT_EQ(syn.flags(), Stack::TcpSyn);
	EXPECT_EQ(syn.window(), 2048);
	ASSERT_EQ(syn.headerLength(), 28u);
	EXPECT_EQ(ToHex(std::vector<uint8_t>(syn.tcp + 20, syn.tcp + 28)), "020405a003030000");
	const auto answers = TcpFrom(b);
	TcpView synAck(answers[0].bytes);
	EXPECT_EQ(synAck.flags(), Stack::TcpSyn | Stack::TcpAck);
	EXPECT_EQ(synAck.ack(), syn.seq() + 1);
	EXPECT_EQ(State(ca, client), 3u);
	Stack::SocketAddress peer{};
	uint64_t length = sizeof peer;
	Stack::SocketHandle server = Stack::SocketAccept(cb, listener, &peer, &length);
	ASSERT_NE(server, nullptr);
	EXPECT_EQ(State(cb, server), 3u);
	EXPECT_EQ(std::memcmp(peer.address, SockAddr("10.0.0.1", 0).address, 4), 0);
	EXPECT_EQ(Stack::SocketAccept(cb, listener, nullptr, nullptr), nullptr);
}

TEST_F(Tcp, UnansweredSynIsRepeatedAt6sAndTheAttemptEndsAt15s) {
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
	Stack::Lock(ca);
	Stack::ArpAdd(ca, &a->interface, Addr("10.0.0.9"), mac);
	Stack::Unlock(ca);
	const uint32_t start = wire.clock;
	Stack::SocketHandle s = Connect(ca, "10.0.0.9", 80);
	Advance(16000);
	std::vector<uint32_t> times;
	for (const Frame& f : TcpFrom(a))
		times.push_back(f.time - start);
	ASSERT_EQ(times.size(), 2u);
	EXPECT_EQ(times[0], 0u);
	EXPECT_NEAR(times[1], 6000, 500);
	EXPECT_EQ(State(ca, s), 0u);
	uint8_t buffer[4];
	EXPECT_EQ(Stack::SocketReceive(ca, s, buffer, sizeof buffer, 0), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::ConnectTimedOut);
}

TEST_F(Tcp, SynAckWithoutWindowScaleLimitsTheReceiveWindow) {
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
	Stack::Lock(ca);
	Stack::ArpAdd(ca, &a->interface, Addr("10.0.0.9"), mac);
	Stack::Unlock(ca);
	Stack::SocketHandle s = Open(ca);
	SetOption(ca, s, Stack::SocketLevel, 6, 65536);
	Connect(ca, "10.0.0.9", 80, s);
	EXPECT_EQ(Block(s)->receiveShift, 3);
	const auto sent = TcpFrom(a);
	TcpView syn(sent[0].bytes);
	TcpSegment synAck;
	synAck.sourcePort = 80;
	synAck.destinationPort = syn.sourcePort();
	synAck.sequence = 5000;
	synAck.acknowledgement = syn.seq() + 1;
	synAck.flags = Stack::TcpSyn | Stack::TcpAck;
	synAck.options = {2, 4, 0x05, 0xB4};
	Wire::Input(a, Ip4Frame(mac, a->mac, Addr("10.0.0.9"), Addr("10.0.0.1"), 6, synAck.Bytes(Addr("10.0.0.9"), Addr("10.0.0.1"))));
	EXPECT_EQ(State(ca, s), 3u);
	EXPECT_LE(Block(s)->receiveLimit, 12288u);
	EXPECT_EQ(Block(s)->receiveShift, 0);
	EXPECT_EQ(Block(s)->sendMss, 1440);
}

// ---------------------------------------------------------------- data

TEST_F(Tcp, OneMegabyteEachWayArrivesExactlyAlsoWithLosses) {
	for (uint32_t drop : {0u, 20u}) {
		SCOPED_TRACE(drop);
		dropEvery = drop;
		auto [client, server] = Pair();
		const auto outA = Pattern(1 << 20, 1 + drop), outB = Pattern(1 << 20, 2 + drop);
		std::vector<uint8_t> inA, inB;
		ASSERT_TRUE(Exchange(client, server, outA, outB, inA, inB));
		EXPECT_TRUE(inB == outA);
		EXPECT_TRUE(inA == outB);
		Stack::SocketClose(ca, client);
		Stack::SocketClose(cb, server);
		Advance(1000);
		for (HostState* h : wire.hosts) {
			std::vector<Stack::SocketHandle> listeners;
			for (Stack::Socket* s = h->context.tcp.sockets; s != nullptr; s = s->next)
				if (s->slot != nullptr && s->state == 4)
					listeners.push_back(s->slot);
			for (Stack::SocketHandle l : listeners)
				Stack::SocketClose(&h->context, l);
		}
		Advance(130000, 500);
		EXPECT_EQ(ca->tcp.sockets, nullptr);
		EXPECT_EQ(cb->tcp.sockets, nullptr);
	}
}

TEST_F(Tcp, ThreeDuplicateAcksGiveOneFastRetransmission) {
	auto [client, server] = Pair(65536);
	// Open the congestion window first.
	std::vector<uint8_t> inA, inB;
	ASSERT_TRUE(Exchange(client, server, Pattern(200000, 3), {}, inA, inB));
	const uint32_t lost = Block(client)->sendNext;
	static uint32_t lostSequence;
	static int dropped;
	lostSequence = lost;
	dropped = 0;
	dropIf = [](const TcpView& v) { return v.seq() == lostSequence && dropped++ == 0; };
	wire.log.clear();
	const auto data = Pattern(8 * 1440, 4);
	ASSERT_EQ(Stack::SocketSend(ca, client, data.data(), data.size(), 0), static_cast<int>(data.size()));
	Pump(); // no clock movement: only duplicate acknowledgements can bring the segment again
	int retransmissions = 0, duplicates = 0;
	for (const Frame& f : wire.log) {
		TcpView v(f.bytes);
		if (!v.valid())
			continue;
		if (f.from == a && v.seq() == lost && v.dataLength != 0)
			++retransmissions;
		if (f.from == b && v.ack() == lost && v.dataLength == 0)
			++duplicates;
	}
	EXPECT_GE(duplicates, 4);
	EXPECT_EQ(retransmissions, 2); // the lost one and one fast retransmission
	std::vector<uint8_t> buffer(65536);
	std::vector<uint8_t> got;
	for (int n; (n = Stack::SocketReceive(cb, server, buffer.data(), buffer.size(), 0)) > 0;)
		got.insert(got.end(), buffer.begin(), buffer.begin() + n);
	EXPECT_TRUE(got == data);
}

TEST_F(Tcp, NagleHoldsASmallWriteOnlyWithNoDelayOff) {
	for (uint32_t noDelay : {1u, 0u}) {
		SCOPED_TRACE(noDelay);
		auto [client, server] = Pair();
		SetOption(ca, client, Stack::TcpLevel, 16, noDelay);
		wire.log.clear();
		const auto data = Pattern(110, 5);
		ASSERT_EQ(Stack::SocketSend(ca, client, data.data(), 100, 0), 100);
		ASSERT_EQ(Stack::SocketSend(ca, client, data.data() + 100, 10, 0), 10);
		size_t segments = 0;
		for (const Frame& f : TcpFrom(a))
			segments += TcpView(f.bytes).dataLength != 0;
		EXPECT_EQ(segments, noDelay ? 2u : 1u);
		Pump();
		segments = 0;
		for (const Frame& f : TcpFrom(a))
			segments += TcpView(f.bytes).dataLength != 0;
		EXPECT_EQ(segments, 2u);
		std::vector<uint8_t> got(200);
		EXPECT_EQ(Stack::SocketReceive(cb, server, got.data(), got.size(), 0), 110);
		Stack::SocketClose(ca, client);
		Stack::SocketClose(cb, server);
		Pump();
	}
}

TEST_F(Tcp, ZeroWindowBringsOneByteProbesAtGrowingIntervals) {
	auto [client, server] = Pair();
	const auto data = Pattern(6000, 6);
	size_t sent = 0;
	for (int i = 0; i < 10; ++i) {
		const int n = Stack::SocketSend(ca, client, data.data() + sent, data.size() - sent, 0);
		sent += static_cast<size_t>(std::max(n, 0));
		Advance(300);
	}
	EXPECT_EQ(Block(client)->sendWindow, 0u);
	wire.log.clear();
	const uint32_t start = wire.clock;
	Advance(300000, 500);
	std::vector<uint32_t> probes;
	for (const Frame& f : TcpFrom(a))
		if (TcpView(f.bytes).dataLength == 1)
			probes.push_back(f.time - start);
	ASSERT_GE(probes.size(), 6u);
	std::vector<uint32_t> gaps;
	for (size_t i = 1; i < probes.size(); ++i)
		gaps.push_back(probes[i] - probes[i - 1]);
	for (size_t i = 1; i < gaps.size(); ++i)
		EXPECT_GE(gaps[i], gaps[i - 1]);
	EXPECT_EQ(gaps.back(), 60000u);
	EXPECT_EQ(State(ca, client), 3u); // answered probes keep the connection
	// Reading opens the window and the rest flows.
	std::vector<uint8_t> got, buffer(4096);
	for (int round = 0; round < 200 && got.size() < sent; ++round) {
		for (int n; (n = Stack::SocketReceive(cb, server, buffer.data(), buffer.size(), 0)) > 0;)
			got.insert(got.end(), buffer.begin(), buffer.begin() + n);
		Advance(500);
	}
	EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()) && got.size() == sent);
}

TEST_F(Tcp, OutOfOrderSegmentIsAcknowledgedAtOnceAndDeliveredWhenTheGapFills) {
	auto [client, server] = Pair(8192);
	std::vector<uint8_t> inA, inB;
	ASSERT_TRUE(Exchange(client, server, Pattern(20000, 1), {}, inA, inB)); // opens the congestion window
	wire.log.clear();
	static int seen;
	seen = 0;
	dropIf = [](const TcpView&) { return seen++ == 0; };
	const auto data = Pattern(2048, 7);
	ASSERT_EQ(Stack::SocketSend(ca, client, data.data(), data.size(), 0), 2048);
	Pump();
	const auto acks = TcpFrom(b);
	ASSERT_EQ(acks.size(), 1u);
	EXPECT_EQ(TcpView(acks[0].bytes).ack(), Block(client)->sendUnacknowledged);
	EXPECT_EQ(Block(server)->reassemblyBytes, 2048u - 1440u);
	std::vector<uint8_t> got(4096);
	EXPECT_EQ(Stack::SocketReceive(cb, server, got.data(), got.size(), 0), 0);
	Advance(7000);
	ASSERT_EQ(Stack::SocketReceive(cb, server, got.data(), got.size(), 0), 2048);
	got.resize(2048);
	EXPECT_TRUE(got == data);
	EXPECT_EQ(Block(server)->reassemblyBytes, 0u);
}

TEST_F(Tcp, OutOfBandByteIsReadOnceAndStaysOutOfTheStream) {
	auto [client, server] = Pair();
	ASSERT_EQ(Stack::SocketSend(ca, client, "abc", 3, 0), 3);
	ASSERT_EQ(Stack::SocketSend(ca, client, "X", 1, Stack::MessageOutOfBand), 1);
	ASSERT_EQ(Stack::SocketSend(ca, client, "de", 2, 0), 2);
	Pump();
	char byte = 0;
	uint32_t waiting = 0;
	uint64_t length = 4;
	ASSERT_EQ(Stack::SocketGetOption(cb, server, Stack::TcpLevel, 18, &waiting, &length), 0);
	EXPECT_EQ(waiting, 1u);
	char text[16] = {};
	EXPECT_EQ(Stack::SocketReceive(cb, server, text, sizeof text, 0), 3); // stops at the mark
	EXPECT_EQ(Stack::SocketReceive(cb, server, &byte, 1, Stack::MessageOutOfBand), 1);
	EXPECT_EQ(byte, 'X');
	EXPECT_EQ(Stack::SocketReceive(cb, server, &byte, 1, Stack::MessageOutOfBand), 0);
	EXPECT_EQ(Stack::SocketReceive(cb, server, text + 3, sizeof text - 3, 0), 2);
	EXPECT_STREQ(text, "abcde");
}

TEST_F(Tcp, UrgentOffsetBeyondTheLimitGoesOutAsZeroInAControlSegment) {
	auto [client, server] = Pair();
	wire.log.clear();
	Stack::Lock(ca);
	Block(client)->sendUrgent = Block(client)->sendNext + 20000;
	Stack::TcpSendNow(ca, *client);
	Block(client)->sendUrgent = Block(client)->sendNext + 100;
	Stack::TcpSendNow(ca, *client);
	Block(client)->sendUrgent = Block(client)->sendUnacknowledged - 1;
	Stack::Unlock(ca);
	const auto frames = TcpFrom(a);
	ASSERT_EQ(frames.size(), 2u);
	EXPECT_EQ(TcpView(frames[0].bytes).flags(), Stack::TcpAck | Stack::TcpUrg);
	EXPECT_EQ(TcpView(frames[0].bytes).urgent(), 0);
	EXPECT_EQ(TcpView(frames[1].bytes).urgent(), 101);
}

// ---------------------------------------------------------------- closing

TEST_F(Tcp, FinFollowsTheQueuedDataAndReceiveAfterPeerFinGives26) {
	auto [client, server] = Pair();
	wire.log.clear();
	const auto data = Pattern(1000, 8);
	ASSERT_EQ(Stack::SocketSend(ca, client, data.data(), data.size(), 0), 1000);
	ASSERT_EQ(Stack::SocketShutdown(ca, client, 2), 0);
	Pump();
	const auto frames = TcpFrom(a);
	ASSERT_FALSE(frames.empty());
	TcpView first(frames[0].bytes);
	EXPECT_EQ(first.dataLength, 1000u);
	bool finAfterData = false;
	for (const Frame& f : frames) {
		TcpView v(f.bytes);
		if (v.flags() & Stack::TcpFin)
			finAfterData = v.seq() + v.dataLength == first.seq() + 1000;
	}
	EXPECT_TRUE(finAfterData);
	std::vector<uint8_t> got(2000);
	EXPECT_EQ(Stack::SocketReceive(cb, server, got.data(), got.size(), 0), 1000);
	EXPECT_EQ(Stack::SocketReceive(cb, server, got.data(), got.size(), 0), -1);
	EXPECT_EQ(Stack::LastError(cb), Stack::ClosedByPeer);
	EXPECT_EQ(State(cb, server), 1u);
}

TEST_F(Tcp, CloseInCloseWaitSendsTheRestThenFinAndNoReset) {
	auto [client, server] = Pair();
	ASSERT_EQ(Stack::SocketShutdown(ca, client, 2), 0); // the client has sent all it will
	Pump();
	EXPECT_EQ(Block(server)->state, Stack::TcpCloseWait);
	wire.log.clear();
	const auto data = Pattern(1800, 9);
	ASSERT_EQ(Stack::SocketSend(cb, server, data.data(), data.size(), 0), 1800);
	ASSERT_EQ(Stack::SocketClose(cb, server), 0);
	Advance(1000);
	bool reset = false, fin = false;
	for (const Frame& f : TcpFrom(b)) {
		reset |= (TcpView(f.bytes).flags() & Stack::TcpRst) != 0;
		fin |= (TcpView(f.bytes).flags() & Stack::TcpFin) != 0;
	}
	EXPECT_FALSE(reset);
	EXPECT_TRUE(fin);
	std::vector<uint8_t> got(4096);
	ASSERT_EQ(Stack::SocketReceive(ca, client, got.data(), got.size(), 0), 1800);
	got.resize(1800);
	EXPECT_TRUE(got == data);
	// The server's connection ended with the last ACK: only the listener is left.
	ASSERT_NE(cb->tcp.sockets, nullptr);
	EXPECT_EQ(cb->tcp.sockets->next, nullptr);
	EXPECT_EQ(Stack::TcpBlock(cb->tcp.sockets)->state, Stack::TcpListen);
}

TEST_F(Tcp, LingerZeroResetsAtOnce) {
	auto [client, server] = Pair();
	const uint32_t linger[2] = {1, 0};
	ASSERT_EQ(Stack::SocketSetOption(ca, client, Stack::SocketLevel, 3, linger, 8), 0);
	wire.log.clear();
	ASSERT_EQ(Stack::SocketClose(ca, client), 0);
	const auto frames = TcpFrom(a);
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(TcpView(frames[0].bytes).flags(), Stack::TcpRst);
	Pump();
	EXPECT_EQ(State(cb, server), 0u);
	char c;
	EXPECT_EQ(Stack::SocketReceive(cb, server, &c, 1, 0), -1);
	EXPECT_EQ(Stack::LastError(cb), Stack::ConnectionRefused);
}

TEST_F(Tcp, SegmentsToAClosedPortOrTheBroadcastAddressAreAnsweredWithReset) {
	for (const char* to : {"10.0.0.1", "10.0.0.255"}) {
		SCOPED_TRACE(to);
		wire.log.clear();
		TcpSegment syn;
		syn.sourcePort = 4000;
		syn.destinationPort = 81;
		syn.sequence = 77;
		syn.flags = Stack::TcpSyn;
		Wire::Input(a, Ip4Frame(b->mac, a->mac, Addr("10.0.0.2"), Addr(to), 6, syn.Bytes(Addr("10.0.0.2"), Addr(to))));
		const auto frames = TcpFrom(a);
		ASSERT_EQ(frames.size(), 1u);
		TcpView reset(frames[0].bytes);
		EXPECT_EQ(reset.flags(), Stack::TcpRst | Stack::TcpAck);
		EXPECT_EQ(reset.ack(), 78u);
		EXPECT_EQ(reset.seq(), 0u);
	}
}

TEST_F(Tcp, ListenerWithFullBacklogDropsFurtherSynsWithoutReset) {
	Stack::SocketHandle listener = Listen(cb, 80, 1);
	Stack::SocketHandle first = Connect(ca, "10.0.0.2", 80);
	Pump();
	EXPECT_EQ(State(ca, first), 3u);
	wire.log.clear();
	Stack::SocketHandle second = Connect(ca, "10.0.0.2", 80);
	Pump();
	EXPECT_TRUE(TcpFrom(b).empty());
	EXPECT_EQ(State(ca, second), 2u);
	EXPECT_EQ((*listener)->completedCount + (*listener)->partialCount, 1u);
	ASSERT_NE(Stack::SocketAccept(cb, listener, nullptr, nullptr), nullptr);
	Advance(6500); // the repeated SYN finds room now
	EXPECT_EQ(State(ca, second), 3u);
}

// ---------------------------------------------------------------- timers

TEST_F(Tcp, SilentPeerGetsBackedOffRetransmissionsAndTheConnectionFails) {
	auto [client, server] = Pair();
	silent = true;
	wire.log.clear();
	const uint32_t start = wire.clock;
	ASSERT_EQ(Stack::SocketSend(ca, client, "hello", 5, 0), 5);
	const uint32_t failedAfter = AdvanceUntilClosed(ca, client, 60000);
	std::vector<uint32_t> times;
	for (const Frame& f : TcpFrom(a))
		if (TcpView(f.bytes).dataLength == 5)
			times.push_back(f.time - start);
	ASSERT_EQ(times.size(), 3u); // sent, then 6 s and 12 s apart
	EXPECT_NEAR(times[1] - times[0], 6000, 500);
	EXPECT_NEAR(times[2] - times[1], 12000, 500);
	EXPECT_NEAR(failedAfter - times[1], 24000, 500);
	char c;
	EXPECT_EQ(Stack::SocketReceive(ca, client, &c, 1, 0), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::TimedOut);
	(void)server;
}

TEST_F(Tcp, KeepAliveProbesAfterTwoHoursAndGivesUpAfterTenMinutes) {
	auto [client, server] = Pair();
	silent = true;
	wire.log.clear();
	const uint32_t start = wire.clock;
	Advance(2 * 3600 * 1000 - 1000, 500);
	EXPECT_TRUE(TcpFrom(a).empty());
	const uint32_t failedAfter = (wire.clock - start) + AdvanceUntilClosed(ca, client, 700000);
	std::vector<uint32_t> probes;
	for (const Frame& f : TcpFrom(a))
		if (TcpView(f.bytes).dataLength == 1)
			probes.push_back(f.time - start);
	ASSERT_EQ(probes.size(), 8u); // every 75 s
	EXPECT_NEAR(probes[0], 7200000, 1000);
	EXPECT_NEAR(probes[1] - probes[0], 75000, 500);
	EXPECT_NEAR(failedAfter - probes[0], 600000, 1000);
	char c;
	EXPECT_EQ(Stack::SocketReceive(ca, client, &c, 1, 0), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::TimedOut);
	(void)server;
}

// ---------------------------------------------------------------- ICMP errors

TEST_F(Tcp, PortUnreachableActsOnlyWhenItQuotesDataInFlight) {
	auto [client, server] = Pair();
	Stack::SocketHandle listener = Listen(ca, 90);
	auto icmp = [&](uint16_t sourcePort, uint16_t destinationPort, uint32_t sequence) {
		TcpSegment quoted;
		quoted.sourcePort = sourcePort;
		quoted.destinationPort = destinationPort;
		quoted.sequence = sequence;
		auto bytes = quoted.Bytes(Addr("10.0.0.1"), Addr("10.0.0.2"));
		auto inner = Ip4Frame(a->mac, b->mac, Addr("10.0.0.1"), Addr("10.0.0.2"), 6, bytes);
		std::vector<uint8_t> message = {3, 3, 0, 0, 0, 0, 0, 0};
		message.insert(message.end(), inner.begin() + 14, inner.begin() + 14 + 28);
		const uint16_t sum = Stack::Checksum(message.data(), message.size());
		std::memcpy(&message[2], &sum, 2);
		Wire::Input(a, Ip4Frame(b->mac, a->mac, Addr("10.0.0.2"), Addr("10.0.0.1"), 1, message));
	};
	const uint16_t port = TcpView(TcpFrom(a)[0].bytes).sourcePort();
	wire.deliver = false;
	ASSERT_EQ(Stack::SocketSend(ca, client, "data", 4, 0), 4);
	const uint32_t una = Block(client)->sendUnacknowledged;
	icmp(port, 80, una - 1000);
	icmp(port, 80, una + 4);
	icmp(90, 4000, 1);
	EXPECT_EQ(State(ca, client), 3u);
	EXPECT_EQ(State(ca, listener), 4u);
	wire.deliver = true;
	Advance(7000);
	char got[8];
	EXPECT_EQ(Stack::SocketReceive(cb, server, got, sizeof got, 0), 4);
	EXPECT_EQ(Stack::SocketSend(ca, client, "more", 4, 0), 4);
	wire.deliver = false;
	icmp(port, 80, Block(client)->sendUnacknowledged + 1);
	EXPECT_EQ(State(ca, client), 0u);
	EXPECT_EQ(Stack::SocketReceive(ca, client, got, sizeof got, 0), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::ConnectionRefused);
}

} // namespace

namespace {

TEST_F(Tcp, CaptureOfAConnectionReadsCleanInTshark) {
	if (!HaveTshark())
		GTEST_SKIP() << "tshark is not installed";
	auto [client, server] = Pair(16384);
	std::vector<uint8_t> inA, inB;
	ASSERT_TRUE(Exchange(client, server, Pattern(50000, 11), Pattern(30000, 12), inA, inB));
	Stack::SocketClose(ca, client);
	Stack::SocketClose(cb, server);
	Advance(2000);
	char path[] = "/tmp/tarqo-tcp-wire-XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	wire.WritePcap(path);
	std::string bad, syn, fin;
	RunCommand(std::string("tshark -r ") + path + " --disable-protocol http -o tcp.check_checksum:TRUE -Y 'tcp.checksum.status==\"Bad\"||_ws.malformed' 2>/dev/null", &bad);
	RunCommand(std::string("tshark -r ") + path + " -T fields -e tcp.flags.str -Y 'tcp.flags.syn==1' 2>/dev/null", &syn);
	RunCommand(std::string("tshark -r ") + path + " -Y 'tcp.flags.fin==1' 2>/dev/null | wc -l", &fin);
	unlink(path);
	EXPECT_EQ(bad, "");
	EXPECT_NE(syn.find("S"), std::string::npos);
	EXPECT_EQ(std::count(syn.begin(), syn.end(), '\n'), 2); // SYN and SYN-ACK
	EXPECT_GE(std::atoi(fin.c_str()), 2);
}

} // namespace

namespace {

TEST_F(Tcp, ActiveCloserWaitsInTimeWaitFor120Seconds) {
	auto [client, server] = Pair();
	ASSERT_EQ(Stack::SocketClose(ca, client), 0);
	Pump();
	ASSERT_EQ(Stack::SocketClose(cb, server), 0);
	Pump();
	ASSERT_NE(ca->tcp.sockets, nullptr);
	EXPECT_EQ(Stack::TcpBlock(ca->tcp.sockets)->state, Stack::TcpTimeWait);
	Advance(119000, 500);
	EXPECT_NE(ca->tcp.sockets, nullptr);
	Advance(2000, 500);
	EXPECT_EQ(ca->tcp.sockets, nullptr);
}

TEST_F(Tcp, OptionsOfLevel6) {
	Stack::SocketHandle s = Open(ca);
	struct Case {
		uint32_t option, value;
		int result;
		uint32_t read;
	};
	for (const Case& c : {Case{14, 1000, 0, 1000}, Case{14, 0, -1, 1000}, Case{15, 0, 0, 0}, Case{16, 5, 0, 1},
	                      Case{19, 60, 0, 60}, Case{20, 0, -1, 75}, Case{21, 3, 0, 3}, Case{17, 1, -1, 0}, Case{13, 1, -1, 0}}) {
		SCOPED_TRACE(c.option);
		EXPECT_EQ(Stack::SocketSetOption(ca, s, Stack::TcpLevel, c.option, &c.value, 4), c.result);
		uint32_t v = 99;
		uint64_t length = 4;
		if (c.option != 13) {
			ASSERT_EQ(Stack::SocketGetOption(ca, s, Stack::TcpLevel, c.option, &v, &length), 0);
			EXPECT_EQ(v, c.read);
		}
	}
	EXPECT_EQ((*s)->keepIdle, 120u); // seconds x 2: half-second ticks
	const uint32_t value = 1;
	EXPECT_EQ(Stack::SocketSetOption(ca, s, Stack::TcpLevel, 16, &value, 2), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::InvalidArgument);
	uint32_t v;
	uint64_t length = 4;
	EXPECT_EQ(Stack::SocketGetOption(ca, s, Stack::TcpLevel, 22, &v, &length), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::UnknownOption);
	char c;
	EXPECT_EQ(Stack::SocketShutdown(ca, s, 2), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::NotConnected);
	EXPECT_EQ(Stack::SocketSend(ca, s, &c, 1, 0), -1);
}

TEST_F(Tcp, LoweredBacklogAbortsWaitingChildren) {
	Stack::SocketHandle listener = Listen(cb, 80, 3);
	Stack::SocketHandle clients[3];
	for (auto& client : clients) {
		client = Connect(ca, "10.0.0.2", 80);
		Pump();
	}
	EXPECT_EQ((*listener)->completedCount, 3u);
	ASSERT_EQ(Stack::SocketListen(cb, listener, 1), 0);
	EXPECT_EQ((*listener)->completedCount, 1u);
	Pump();
	int reset = 0;
	for (auto& client : clients)
		reset += State(ca, client) == 0;
	EXPECT_EQ(reset, 2);
	ASSERT_EQ(Stack::SocketClose(cb, listener), 0); // the last child goes with it
	Pump();
	EXPECT_EQ(cb->tcp.sockets, nullptr);
	for (auto& client : clients)
		EXPECT_EQ(State(ca, client), 0u);
}

} // namespace

// ---------------------------------------------------------------- over IPv6

namespace {

class Tcp6 : public Tcp {
protected:
	Stack::SocketAddress local6{Stack::FamilyIPv6, 0, 0, {}};

	void SetUp() override {
		const uint8_t zero[16] = {};
		for (HostState* h : wire.hosts) {
			h->interface.mtu = h->interface.pathMtu = 1500;
			ASSERT_EQ(Stack::InterfaceAddIPv6Address(&h->context, &h->interface, zero, 1), 0);
		}
		Advance(1100);
	}
	static Stack::SocketAddress To(const char* text, uint16_t port) {
		Stack::SocketAddress a{Stack::FamilyIPv6, static_cast<uint16_t>(Stack::HostToNet16(port)), 0, {}};
		EXPECT_EQ(Stack::Ip6FromText(text, a.address), 0);
		return a;
	}
};

TEST_F(Tcp6, SynCarriesTheIPv6MssAndOneMegabyteEachWayArrives) {
	Stack::SocketHandle listener = Stack::SocketOpen(cb, Stack::FamilyIPv6, 1, 0);
	local6.port = static_cast<uint16_t>(Stack::HostToNet16(80));
	ASSERT_EQ(Stack::SocketBind(cb, listener, &local6, sizeof local6), 0);
	ASSERT_EQ(Stack::SocketListen(cb, listener, 5), 0);
	Stack::SocketHandle client = Stack::SocketOpen(ca, Stack::FamilyIPv6, 1, 0);
	const Stack::SocketAddress to = To("fe80::ff:fe00:2", 80);
	ASSERT_EQ(Stack::SocketConnect(ca, client, &to, sizeof to), 0);
	Pump();
	Stack::SocketHandle server = Stack::SocketAccept(cb, listener, nullptr, nullptr);
	ASSERT_NE(server, nullptr);
	// The SYN: IPv6 header 40 and TCP header 20 below the MTU of 1500.
	bool sawSyn = false;
	for (const Frame& f : wire.FramesFrom(a, 0x86DD)) {
		if (f.bytes[14 + 6] != 6)
			continue;
		const uint8_t* t = f.bytes.data() + 54;
		if ((t[13] & Stack::TcpSyn) != 0 && t[20] == 2) {
			EXPECT_EQ(Be16(t + 22), 1440);
			sawSyn = true;
		}
	}
	EXPECT_TRUE(sawSyn);
	const auto outA = Pattern(1 << 20, 5), outB = Pattern(1 << 20, 6);
	std::vector<uint8_t> inA, inB;
	ASSERT_TRUE(Exchange(client, server, outA, outB, inA, inB));
	EXPECT_TRUE(inB == outA);
	EXPECT_TRUE(inA == outB);
}

TEST_F(Tcp6, UdpDatagramsCrossAndAClosedPortIsReported) {
	Stack::SocketHandle receiver = Stack::SocketOpen(cb, Stack::FamilyIPv6, 2, 0);
	local6.port = static_cast<uint16_t>(Stack::HostToNet16(5000));
	ASSERT_EQ(Stack::SocketBind(cb, receiver, &local6, sizeof local6), 0);
	Stack::SocketHandle sender = Stack::SocketOpen(ca, Stack::FamilyIPv6, 2, 0);
	const Stack::SocketAddress to = To("fe80::ff:fe00:2", 5000);
	std::vector<uint8_t> in;
	std::vector<uint8_t> buffer(70000);
	const auto out = Pattern(1 << 20, 7);
	for (size_t at = 0; at < out.size(); at += 2000) {
		const size_t n = std::min<size_t>(2000, out.size() - at);
		ASSERT_EQ(Stack::SocketSendTo(ca, sender, out.data() + at, n, 0, &to, sizeof to), static_cast<int>(n)) << Stack::LastError(ca);
		Pump();
		Stack::SocketAddress from{};
		uint64_t fromLength = sizeof from;
		const int got = Stack::SocketReceiveFrom(cb, receiver, buffer.data(), buffer.size(), 0, &from, &fromLength, nullptr, nullptr);
		ASSERT_EQ(got, static_cast<int>(n));
		EXPECT_EQ(from.family, Stack::FamilyIPv6);
		in.insert(in.end(), buffer.begin(), buffer.begin() + got);
	}
	EXPECT_TRUE(in == out);
	// A datagram to a closed port: B answers destination unreachable code 4.
	wire.log.clear();
	const Stack::SocketAddress closed = To("fe80::ff:fe00:2", 5001);
	ASSERT_EQ(Stack::SocketSendTo(ca, sender, "x", 1, 0, &closed, sizeof closed), 1);
	Pump();
	bool unreachable = false;
	for (const Frame& f : wire.FramesFrom(b, 0x86DD))
		unreachable |= f.bytes[14 + 6] == 58 && f.bytes[54] == 1 && f.bytes[55] == 4;
	EXPECT_TRUE(unreachable);
}

TEST_F(Tcp6, GroupMembershipOptions) {
	Stack::SocketHandle receiver = Stack::SocketOpen(cb, Stack::FamilyIPv6, 2, 0);
	local6.port = static_cast<uint16_t>(Stack::HostToNet16(5000));
	ASSERT_EQ(Stack::SocketBind(cb, receiver, &local6, sizeof local6), 0);
	uint8_t request[20] = {};
	ASSERT_EQ(Stack::Ip6FromText("ff02::1:2", request), 0);
	EXPECT_EQ(Stack::SocketSetOption(cb, receiver, Stack::IPv6Level, 29, request, 16), -1);
	EXPECT_EQ(Stack::LastError(cb), Stack::InvalidArgument);
	ASSERT_EQ(Stack::SocketSetOption(cb, receiver, Stack::IPv6Level, 29, request, 20), 0);
	EXPECT_EQ(Stack::SocketSetOption(cb, receiver, Stack::IPv6Level, 29, request, 20), -1); // one membership per socket
	Stack::SocketHandle sender = Stack::SocketOpen(ca, Stack::FamilyIPv6, 2, 0);
	const Stack::SocketAddress group = To("ff02::1:2", 5000);
	ASSERT_EQ(Stack::SocketSendTo(ca, sender, "hi", 2, 0, &group, sizeof group), 2);
	Pump();
	char buffer[8];
	EXPECT_EQ(Stack::SocketReceive(cb, receiver, buffer, sizeof buffer, 0), 2);
	const auto frames = wire.FramesFrom(a, 0x86DD);
	EXPECT_EQ(frames.back().bytes[14 + 7], 1); // multicast hop limit
	ASSERT_EQ(Stack::SocketSetOption(cb, receiver, Stack::IPv6Level, 30, request, 20), 0);
	ASSERT_EQ(Stack::SocketSendTo(ca, sender, "hi", 2, 0, &group, sizeof group), 2);
	Pump();
	EXPECT_EQ(Stack::SocketReceive(cb, receiver, buffer, sizeof buffer, 0), 0); // nothing arrived
	// ff02::1 is the stack's own group: a socket's join shares it, its leave keeps it.
	ASSERT_EQ(Stack::Ip6FromText("ff02::1", request), 0);
	ASSERT_EQ(Stack::SocketSetOption(cb, receiver, Stack::IPv6Level, 29, request, 20), 0);
	EXPECT_EQ(Stack::Ip6MulticastFind(cb, &b->interface, request)->useCount, 2);
	ASSERT_EQ(Stack::SocketSetOption(cb, receiver, Stack::IPv6Level, 30, request, 20), 0);
	EXPECT_EQ(Stack::Ip6MulticastFind(cb, &b->interface, request)->useCount, 1);
	uint32_t hops = 9;
	ASSERT_EQ(Stack::SocketSetOption(ca, sender, Stack::IPv6Level, 27, &hops, 4), 0);
	uint64_t length = 4;
	hops = 0;
	ASSERT_EQ(Stack::SocketGetOption(ca, sender, Stack::IPv6Level, 27, &hops, &length), 0);
	EXPECT_EQ(hops, 9u);
}

TEST_F(Tcp6, TsharkFindsNoBadChecksumInNeighbourDiscoveryFragmentsAndErrors) {
	if (!HaveTshark())
		GTEST_SKIP() << "tshark is not installed";
	Stack::SocketHandle sender = Stack::SocketOpen(ca, Stack::FamilyIPv6, 2, 0);
	const Stack::SocketAddress to = To("fe80::ff:fe00:2", 5001);
	const auto out = Pattern(2000, 8);
	ASSERT_EQ(Stack::SocketSendTo(ca, sender, out.data(), out.size(), 0, &to, sizeof to), 2000);
	Pump();
	char path[] = "/tmp/tarqo-ip6-XXXXXX";
	const int fd = mkstemp(path);
	close(fd);
	wire.WritePcap(path);
	std::string bad, count, kinds;
	RunCommand(std::string("tshark -r ") + path +
	               " -o udp.check_checksum:TRUE -o icmpv6.check_checksum:TRUE -Y "
	               "'udp.checksum.status==\"Bad\"||icmpv6.checksum.status==\"Bad\"||_ws.malformed||_ws.expert.severity>=error' 2>/dev/null",
	           &bad);
	RunCommand(std::string("tshark -r ") + path + " -Y 'icmpv6.type==135||icmpv6.type==136||icmpv6.type==1' 2>/dev/null | wc -l", &kinds);
	RunCommand(std::string("tshark -r ") + path + " 2>/dev/null | wc -l", &count);
	std::remove(path);
	EXPECT_EQ(bad, "");
	// DAD solicitations, resolution, the reassembled datagram's port unreachable.
	EXPECT_GE(std::atoi(kinds.c_str()), 4);
	EXPECT_GT(std::atoi(count.c_str()), 4);
}

} // namespace
