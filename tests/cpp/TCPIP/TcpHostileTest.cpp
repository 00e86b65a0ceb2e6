// Hostile segments against a listening and a connected TCP socket: seeded mutations of every
// header field and of the options, a SYN flood from distinct ports. The stack must neither
// crash nor loop, keep its bounds, and still carry data afterwards (run it under the address
// sanitizer too).

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace tcpiptest;

namespace {

class TcpHostile : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");
	Stack* ca = &a->context;
	Stack* cb = &b->context;
	std::mt19937 random{20261218};

	void Pump() {
		wire.Pump(10000);
		if (!wire.inFlight.empty()) {
			for (size_t i = 0; i < 6 && i < wire.inFlight.size(); ++i) {
				TcpView v(wire.inFlight[i].bytes);
				if (v.valid())
					printf("%s seq=%u ack=%u fl=%02x win=%u len=%zu\n", wire.inFlight[i].from == a ? "A" : "B", v.seq(), v.ack(), v.flags(), v.window(), v.dataLength);
			}
			wire.inFlight.clear();
			FAIL() << "segments keep answering each other";
		}
	}
	// A listener on B (port 80, backlog 4), a client on A and the server socket it connected to.
	void Connected(Stack::SocketHandle& listener, Stack::SocketHandle& client, Stack::SocketHandle& server) {
		listener = Stack::SocketOpen(cb, Stack::FamilyIPv4, 1, 0);
		Stack::SocketAddress local = SockAddr("0.0.0.0", 80);
		Stack::SocketBind(cb, listener, &local, sizeof local);
		Stack::SocketListen(cb, listener, 4);
		client = Stack::SocketOpen(ca, Stack::FamilyIPv4, 1, 0);
		Stack::SocketAddress to = SockAddr("10.0.0.2", 80);
		Stack::SocketConnect(ca, client, &to, sizeof to);
		Pump();
		server = Stack::SocketAccept(cb, listener, nullptr, nullptr);
	}
	void Inject(const TcpSegment& seg, uint32_t from, bool breakChecksum = false) {
		auto bytes = seg.Bytes(from, Addr("10.0.0.2"));
		if (breakChecksum)
			bytes[16] ^= 0x5A;
		Wire::Input(b, Ip4Frame(a->mac, b->mac, from, Addr("10.0.0.2"), 6, bytes));
	}
	// A segment whose data offset, options and length are mutated at random.
	void InjectMangled(TcpSegment seg, uint32_t from) {
		auto bytes = seg.Bytes(from, Addr("10.0.0.2"));
		switch (random() % 4) {
		case 0: bytes[12] = static_cast<uint8_t>((random() % 16) << 4); break; // offset below 5 or beyond the segment
		case 1: bytes.resize(std::min<size_t>(bytes.size(), random() % 24)); break;
		default: break;
		}
		if (bytes.size() >= 20)
			TcpSegment::Checksum(bytes, from, Addr("10.0.0.2"));
		Wire::Input(b, Ip4Frame(a->mac, b->mac, from, Addr("10.0.0.2"), 6, bytes));
	}
	std::vector<uint8_t> RandomOptions() {
		static const std::vector<std::vector<uint8_t>> pieces = {
		    {2, 4, 0x05, 0xB4}, {2, 4, 0, 0}, {3, 3, 14}, {3, 3, 200}, {1}, {0}, {2, 0}, {3, 1}, {8, 10, 1, 2}, {5, 40}, {2}, {3, 255, 1}};
		std::vector<uint8_t> options;
		const int n = static_cast<int>(random() % 5);
		for (int i = 0; i < n; ++i) {
			const auto& p = pieces[random() % pieces.size()];
			options.insert(options.end(), p.begin(), p.end());
		}
		if (options.size() > 40)
			options.resize(40);
		return options;
	}
	std::vector<uint8_t> RandomData(size_t limit) {
		std::vector<uint8_t> data(random() % limit);
		for (auto& v : data)
			v = static_cast<uint8_t>(random());
		return data;
	}
};

TEST_F(TcpHostile, MutatedSegmentsLeaveBoundsAndTheConnectionIntact) {
	Stack::SocketHandle listener, client, server;
	Connected(listener, client, server);
	ASSERT_NE(server, nullptr);
	Stack::SocketAddress name{};
	uint64_t length = sizeof name;
	ASSERT_EQ(Stack::SocketGetName(ca, client, &name, &length), 0);
	const uint16_t clientPort = static_cast<uint16_t>(Stack::HostToNet16(name.port));
	Stack::TcpControlBlock* scb = Stack::TcpBlock(*server);
	static const uint8_t flagChoices[] = {
	    Stack::TcpAck, Stack::TcpAck | Stack::TcpPsh, Stack::TcpAck | Stack::TcpUrg, Stack::TcpAck | Stack::TcpFin,
	    Stack::TcpSyn | Stack::TcpFin, Stack::TcpSyn | Stack::TcpRst, Stack::TcpRst, Stack::TcpFin, 0,
	    Stack::TcpSyn, Stack::TcpSyn | Stack::TcpAck, Stack::TcpRst | Stack::TcpAck, 0x3F};

	for (int round = 0; round < 20000; ++round) {
		TcpSegment seg;
		seg.destinationPort = 80;
		seg.flags = flagChoices[random() % std::size(flagChoices)];
		seg.window = static_cast<uint16_t>(random() % 3 == 0 ? 0 : random());
		seg.urgent = static_cast<uint16_t>(random());
		seg.options = RandomOptions();
		const bool toConnection = random() % 2 == 0;
		if (toConnection) {
			seg.sourcePort = clientPort;
			const bool harmless = (seg.flags & (Stack::TcpSyn | Stack::TcpRst)) == 0;
			// In-window data ahead of receive next (held out of order), or sequence numbers far
			// outside the window and around the 2^32 wrap, where even SYN and RST must not act.
			switch (harmless ? random() % 3 : 1 + random() % 2) {
			case 0: seg.sequence = scb->receiveNext + 200 + random() % 2048; break;
			case 1: seg.sequence = scb->receiveNext - 3001 - random() % 100000; break;
			default: seg.sequence = scb->receiveNext + 0x80000000u + random() % 0x10000; break;
			}
			seg.acknowledgement = random() % 2 ? scb->sendUnacknowledged : static_cast<uint32_t>(random());
			seg.data = RandomData(3000);
		} else {
			seg.sourcePort = static_cast<uint16_t>(1024 + random() % 60000);
			seg.sequence = random() % 2 ? static_cast<uint32_t>(random()) : 0xFFFFFFFFu - random() % 16;
			seg.acknowledgement = static_cast<uint32_t>(random());
			seg.data = RandomData(600);
		}
		switch (random() % 10) {
		case 0: InjectMangled(seg, Addr("10.0.0.1")); break;
		case 1: Inject(seg, Addr("10.0.0.1"), true); break;
		default: Inject(seg, Addr("10.0.0.1")); break;
		}
		Pump();
		ASSERT_LE((*listener)->partialCount + (*listener)->completedCount, 4u);
		ASSERT_LE(scb->reassemblyBytes, scb->receiveLimit - (*server)->receive.count);
		ASSERT_EQ(Stack::TcpBlock(*client)->state, Stack::TcpEstablished) << round;
		ASSERT_EQ(scb->state, Stack::TcpEstablished) << round;
		if (round % 500 == 0)
			wire.Advance(300);
		wire.log.clear();
	}
	// The pair still talks: fresh data arrives intact (it lies before every held fake byte).
	const char text[] = "still connected";
	ASSERT_EQ(Stack::SocketSend(ca, client, text, sizeof text, 0), static_cast<int>(sizeof text));
	Pump();
	char got[64] = {};
	EXPECT_EQ(Stack::SocketReceive(cb, server, got, sizeof got, 0), static_cast<int>(sizeof text));
	EXPECT_STREQ(got, text);
	ASSERT_EQ(Stack::SocketSend(cb, server, text, sizeof text, 0), static_cast<int>(sizeof text));
	wire.Advance(1000);
	std::memset(got, 0, sizeof got);
	EXPECT_EQ(Stack::SocketReceive(ca, client, got, sizeof got, 0), static_cast<int>(sizeof text));
	EXPECT_STREQ(got, text);
}

TEST_F(TcpHostile, BlindInjectionDoesNotStartAnEndlessAcknowledgementExchange) {
	Stack::SocketHandle listener, client, server;
	Connected(listener, client, server);
	ASSERT_NE(server, nullptr);
	// Data the client never sent, at exactly the right sequence number: the two ends now
	// disagree, and every answer of one is unacceptable to the other.
	TcpSegment fake;
	fake.sourcePort = static_cast<uint16_t>(Stack::HostToNet16((*client)->local.port));
	fake.destinationPort = 80;
	fake.sequence = Stack::TcpBlock(*server)->receiveNext;
	fake.acknowledgement = Stack::TcpBlock(*server)->sendNext;
	fake.flags = Stack::TcpAck | Stack::TcpPsh;
	fake.data = std::vector<uint8_t>(100, 'x');
	Inject(fake, Addr("10.0.0.1"));
	Pump();
	for (int i = 0; i < 20; ++i)
		wire.Advance(100);
	EXPECT_LT(wire.log.size(), 100u);
}

TEST_F(TcpHostile, SynFloodFromDistinctPortsHoldsAtMostTheBacklog) {
	Stack::SocketHandle listener = Stack::SocketOpen(cb, Stack::FamilyIPv4, 1, 0);
	Stack::SocketAddress local = SockAddr("0.0.0.0", 80);
	ASSERT_EQ(Stack::SocketBind(cb, listener, &local, sizeof local), 0);
	ASSERT_EQ(Stack::SocketListen(cb, listener, 8), 0);
	// The flood comes from an address whose answers go nowhere.
	const uint8_t nowhere[6] = {2, 0, 0, 0, 0, 0x77};
	Stack::Lock(cb);
	Stack::ArpAdd(cb, &b->interface, Addr("10.0.0.7"), nowhere);
	Stack::Unlock(cb);
	const uint64_t heapBefore = cb->heapUsed;
	for (uint32_t i = 0; i < 100000; ++i) {
		TcpSegment syn;
		syn.sourcePort = static_cast<uint16_t>(1024 + i % 64000);
		syn.destinationPort = 80;
		syn.sequence = i * 7919u;
		syn.flags = Stack::TcpSyn;
		syn.options = {2, 4, 0x05, 0xB4, 3, 3, 7, 0};
		Inject(syn, Addr("10.0.0.7"));
		ASSERT_LE((*listener)->partialCount + (*listener)->completedCount, 8u);
		if (i % 1000 == 0) {
			wire.Advance(500, 500);
			wire.log.clear();
		}
	}
	wire.Pump();
	wire.log.clear();
	EXPECT_EQ((*listener)->partialCount, 8u);
	EXPECT_LT(cb->heapUsed - heapBefore, 64u * 1024);
	// The half-open children time out; then a real client gets through.
	wire.Advance(16000, 500);
	EXPECT_EQ((*listener)->partialCount, 0u);
	Stack::SocketHandle client = Stack::SocketOpen(ca, Stack::FamilyIPv4, 1, 0);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 80);
	ASSERT_EQ(Stack::SocketConnect(ca, client, &to, sizeof to), 0);
	wire.Pump();
	EXPECT_NE(Stack::SocketAccept(cb, listener, nullptr, nullptr), nullptr);
}

} // namespace
