// Socket layer and UDP between two hosts on the in-memory wire.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

using namespace tcpiptest;

namespace {

class Sockets : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");
	Stack* ca = &a->context;
	Stack* cb = &b->context;

	static uint16_t Port(Stack* c, Stack::SocketHandle s) {
		Stack::SocketAddress name{};
		uint64_t length = sizeof name;
		if (Stack::SocketGetName(c, s, &name, &length) != 0)
			return 0;
		return static_cast<uint16_t>(Stack::HostToNet16(name.port));
	}
};

TEST_F(Sockets, DescriptorSlotsAndProtocolLookup) {
	std::vector<Stack::SocketHandle> handles;
	for (int i = 0; i < Stack::SocketSlots; ++i) {
		handles.push_back(Stack::SocketOpen(ca, Stack::FamilyIPv4, 0, 17));
		ASSERT_NE(handles.back(), nullptr) << i;
	}
	EXPECT_EQ(Stack::SocketOpen(ca, Stack::FamilyIPv4, 0, 17), nullptr);
	EXPECT_EQ(Stack::LastError(ca), Stack::NoFreeSocket);
	ASSERT_EQ(Stack::SocketClose(ca, handles[500]), 0);
	ASSERT_EQ(Stack::SocketClose(ca, handles[7]), 0);
	EXPECT_EQ(Stack::SocketOpen(ca, Stack::FamilyIPv4, 0, 17), handles[7]);
	EXPECT_EQ(Stack::SocketOpen(ca, Stack::FamilyIPv4, 0, 17), handles[500]);
	for (Stack::SocketHandle h : handles)
		Stack::SocketClose(ca, h);
	EXPECT_EQ(Stack::SocketClose(ca, handles[0]), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::BadHandle);

	EXPECT_EQ(Stack::ProtocolFind(ca, Stack::FamilyIPv4, 0, 17), &ca->udp);
	EXPECT_EQ(Stack::ProtocolFind(ca, 3, 1, 0), &ca->tcp);
	EXPECT_EQ(Stack::ProtocolFind(ca, Stack::FamilyIPv4, 0, 6), &ca->tcp);
	EXPECT_EQ(Stack::ProtocolFind(ca, Stack::FamilyIPv4, 3, 1), &ca->raw);
	EXPECT_EQ(Stack::ProtocolFind(ca, Stack::FamilyIPv6, 3, 58), &ca->raw);
	EXPECT_EQ(Stack::SocketOpen(ca, 1, 0, 1), nullptr); // ICMP: no socket operations
	EXPECT_EQ(Stack::LastError(ca), Stack::NoProtocol);
}

TEST_F(Sockets, EphemeralPortsCountFromStartUpWrapAndGiveUpAfterOneRound) {
	Stack::SocketHandle first = UdpSocket(a, 0);
	EXPECT_EQ(Port(ca, first), 49153);
	ca->lastEphemeralPort = 65534;
	EXPECT_EQ(Port(ca, UdpSocket(a, 0)), 49152);

	Stack::SocketHandle bound = Stack::SocketOpen(ca, Stack::FamilyIPv4, 2, 0);
	Stack::SocketAddress address = SockAddr("0.0.0.0", 0);
	ASSERT_EQ(Stack::SocketBind(ca, bound, &address, sizeof address), 0);
	EXPECT_EQ(Stack::SocketBind(ca, bound, &address, sizeof address), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::InvalidArgument);

	// Every port of the range held (more sockets than the slot table has: records linked into
	// the protocol's list directly).
	std::vector<Stack::Socket> holders(65535 - 49152);
	Stack::Socket* saved = ca->udp.sockets;
	for (uint32_t port = 49152; port <= 65534; ++port) {
		Stack::Socket& holder = holders[port - 49152];
		holder.local.family = Stack::FamilyIPv4;
		holder.local.port = static_cast<uint16_t>(Stack::HostToNet16(port));
		holder.protocol = 17;
		holder.next = port == 65534 ? saved : &holders[port - 49152 + 1];
	}
	ca->udp.sockets = &holders[0];
	Stack::SocketHandle last = Stack::SocketOpen(ca, Stack::FamilyIPv4, 2, 0);
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(Stack::SocketBind(ca, last, &address, sizeof address), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::AddressNotAvailable);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 9);
	EXPECT_EQ(Stack::SocketSendTo(ca, last, "x", 1, 0, &to, sizeof to), -1);
	const int32_t sendError = Stack::LastError(ca);
	// Unlink the holders again (the new socket sits at the head, in front of them).
	(*last)->next = saved;
	if (saved != nullptr)
		saved->prev = *last;
	ca->udp.sockets = *last;
	EXPECT_EQ(sendError, Stack::AddressNotAvailable);
}

TEST_F(Sockets, UdpEchoBetweenTwoHostsWithAddresses) {
	Stack::SocketHandle server = UdpSocket(b, 7);
	Stack::SocketHandle client = UdpSocket(a, 0);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 7);
	const std::string message = "hello over the wire";
	ASSERT_EQ(Stack::SocketSendTo(ca, client, message.data(), message.size(), 0, &to, sizeof to), static_cast<int>(message.size()));
	wire.Pump();
	char buffer[64];
	Stack::SocketAddress from{}, at{};
	uint64_t fromLength = sizeof from, atLength = sizeof at;
	const int n = Stack::SocketReceiveFrom(cb, server, buffer, sizeof buffer, 0, &from, &fromLength, &at, &atLength);
	ASSERT_EQ(n, static_cast<int>(message.size()));
	EXPECT_EQ(std::string(buffer, n), message);
	EXPECT_EQ(from.port, Stack::HostToNet16(Port(ca, client)));
	EXPECT_TRUE(Stack::AddressEqual(&from, std::vector<Stack::SocketAddress>{SockAddr("10.0.0.1", 0)}.data()));
	EXPECT_EQ(Be16(reinterpret_cast<uint8_t*>(&at.port)), 7);
	ASSERT_EQ(Stack::SocketSendTo(cb, server, buffer, n, 0, &from, sizeof from), n);
	wire.Pump();
	char back[64];
	EXPECT_EQ(Stack::SocketReceive(ca, client, back, sizeof back, 0), n);
	EXPECT_EQ(std::string(back, n), message);
	EXPECT_EQ(Stack::SocketReceive(ca, client, back, sizeof back, 0), 0);

	std::vector<uint8_t> big(2049);
	EXPECT_EQ(Stack::SocketSendTo(ca, client, big.data(), big.size(), 0, &to, sizeof to), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::MessageTooLong);
	Stack::SocketHandle unconnected = UdpSocket(a, 0);
	EXPECT_EQ(Stack::SocketSend(ca, unconnected, "x", 1, 0), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::NotConnected);
	Stack::SocketShutdown(ca, client, 2);
	EXPECT_EQ(Stack::SocketSendTo(ca, client, "x", 1, 0, &to, sizeof to), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::ShutDown);

	// The wire holds valid UDP checksums.
	for (const Frame& f : wire.FramesFrom(a, 0x0800)) {
		const uint8_t* ip = f.bytes.data() + 14;
		if (ip[9] != 17)
			continue;
		Stack::NetBuffer* udp = Stack::NetBufferFromData(ca, ip + 20, Be16(ip + 2) - 20u, false);
		EXPECT_EQ(Stack::ChecksumPseudo(udp, udp->total, 17, ip + 12, ip + 16, 4), 0);
		Stack::NetBufferFree(ca, udp);
	}
}

TEST_F(Sockets, ClosedPortBringsPortUnreachableAndTheConnectedSenderFailsOnce) {
	Stack::SocketHandle client = UdpSocket(a, 0);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 9999);
	ASSERT_EQ(Stack::SocketConnect(ca, client, &to, sizeof to), 0);
	ASSERT_EQ(Stack::SocketSend(ca, client, "ping", 4, 0), 4);
	wire.log.clear();
	wire.Pump();
	const auto errors = wire.FramesFrom(b, 0x0800);
	ASSERT_EQ(errors.size(), 1u);
	const uint8_t* icmp = errors[0].bytes.data() + 34;
	EXPECT_EQ(icmp[0], 3);
	EXPECT_EQ(icmp[1], 3);
	char buffer[16];
	EXPECT_EQ(Stack::SocketReceive(ca, client, buffer, sizeof buffer, 0), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::ConnectionRefused);
	EXPECT_EQ(Stack::SocketReceive(ca, client, buffer, sizeof buffer, 0), 0);
	uint32_t error = 1;
	uint64_t length = 4;
	ASSERT_EQ(Stack::SocketGetOption(ca, client, Stack::SocketLevel, 8, &error, &length), 0);
	EXPECT_EQ(static_cast<int32_t>(error), Stack::ConnectionRefused);
	ASSERT_EQ(Stack::SocketGetOption(ca, client, Stack::SocketLevel, 8, &error, &length), 0);
	EXPECT_EQ(error, 0u);

	// A broadcast to a closed port brings nothing.
	wire.log.clear();
	Stack::SocketAddress broadcast = SockAddr("10.0.0.255", 9999);
	ASSERT_EQ(Stack::SocketSendTo(ca, UdpSocket(a, 0), "x", 1, 0, &broadcast, sizeof broadcast), 1);
	wire.Pump();
	EXPECT_TRUE(wire.FramesFrom(b, 0x0800).empty());
}

TEST_F(Sockets, BroadcastReachesEverySocketOfThePortUnicastTheNewest) {
	Stack::SocketHandle older = UdpSocket(b, 500);
	Stack::SocketHandle newer = UdpSocket(b, 500);
	Stack::SocketHandle sender = UdpSocket(a, 0);
	Stack::SocketAddress broadcast = SockAddr("255.255.255.255", 500);
	Stack::SocketAddress unicast = SockAddr("10.0.0.2", 500);
	ASSERT_EQ(Stack::SocketSendTo(ca, sender, "all", 3, 0, &broadcast, sizeof broadcast), 3);
	ASSERT_EQ(Stack::SocketSendTo(ca, sender, "one", 3, 0, &unicast, sizeof unicast), 3);
	wire.Pump();
	char buffer[8];
	ASSERT_EQ(Stack::SocketReceive(cb, older, buffer, sizeof buffer, 0), 3);
	EXPECT_EQ(std::string(buffer, 3), "all");
	EXPECT_EQ(Stack::SocketReceive(cb, older, buffer, sizeof buffer, 0), 0);
	ASSERT_EQ(Stack::SocketReceive(cb, newer, buffer, sizeof buffer, 0), 3);
	EXPECT_EQ(std::string(buffer, 3), "all");
	ASSERT_EQ(Stack::SocketReceive(cb, newer, buffer, sizeof buffer, 0), 3);
	EXPECT_EQ(std::string(buffer, 3), "one");
}

TEST_F(Sockets, EventHandlerRunsAfterTheInputWithTheDatagramQueued) {
	static uint64_t queuedWhenCalled = 0;
	static int calls = 0;
	static Stack::SocketHandle server = nullptr;
	calls = 0;
	server = UdpSocket(b, 7);
	Stack::SetSocketEventHandler(cb, [](Stack* c) {
		++calls;
		uint64_t length = 8;
		Stack::SocketGetOption(c, server, Stack::SocketLevel, 10, &queuedWhenCalled, &length);
	});
	Stack::SocketHandle client = UdpSocket(a, 0);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 7);
	ASSERT_EQ(Stack::SocketSendTo(ca, client, "12345", 5, 0, &to, sizeof to), 5);
	wire.Pump();
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(queuedWhenCalled, 5u);
}

TEST_F(Sockets, ShortReceiveBufferCopiesWhatFitsPeekKeepsTheDatagram) {
	Stack::SocketHandle server = UdpSocket(b, 7);
	Stack::SocketHandle client = UdpSocket(a, 0);
	Stack::SocketAddress to = SockAddr("10.0.0.2", 7);
	ASSERT_EQ(Stack::SocketSendTo(ca, client, "abcdefgh", 8, 0, &to, sizeof to), 8);
	wire.Pump();
	char buffer[8] = {};
	EXPECT_EQ(Stack::SocketReceive(cb, server, buffer, 3, Stack::MessagePeek), -1);
	EXPECT_EQ(Stack::LastError(cb), Stack::MessageTooLong);
	EXPECT_EQ(std::string(buffer, 3), "abc");
	EXPECT_EQ(Stack::SocketReceive(cb, server, buffer, 4, 0), -1);
	EXPECT_EQ(std::string(buffer, 4), "abcd");
	EXPECT_EQ(Stack::SocketReceive(cb, server, buffer, 8, 0), 0); // dropped

	Stack::PollEntry entries[2] = {{server, 0, 77}, {client, Stack::PollWritable | Stack::PollReadable, 0}};
	EXPECT_EQ(Stack::SocketPoll(cb, entries, 1), 0);
	EXPECT_EQ(entries[0].returned, 77u);
	EXPECT_EQ(Stack::SocketPoll(ca, entries + 1, 1), 1);
	EXPECT_EQ(entries[1].returned, Stack::PollWritable);
}

TEST_F(Sockets, ConnectAndOptionErrors) {
	Stack::SocketHandle s = UdpSocket(a, 0);
	Stack::SocketAddress zero = SockAddr("0.0.0.0", 9);
	EXPECT_EQ(Stack::SocketConnect(ca, s, &zero, sizeof zero), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::DestinationUnspecified);
	Stack::SocketAddress noPort = SockAddr("10.0.0.2", 0);
	EXPECT_EQ(Stack::SocketConnect(ca, s, &noPort, sizeof noPort), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::AddressNotAvailable);
	Stack::SocketAddress elsewhere = SockAddr("10.9.9.9", 1);
	EXPECT_EQ(Stack::SocketBind(ca, UdpSocket(a, 0), &elsewhere, sizeof elsewhere), -1);

	uint32_t value = 0;
	uint64_t length = 4;
	EXPECT_EQ(Stack::SocketGetOption(ca, s, Stack::SocketLevel, 99, &value, &length), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::UnknownOption);
	EXPECT_EQ(Stack::SocketGetOption(ca, s, Stack::IPv4Level, 99, &value, &length), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::UnknownOption);
	ASSERT_EQ(Stack::SocketGetOption(ca, s, Stack::IPv4Level, 23, &value, &length), 0);
	EXPECT_EQ(value, 64u);
	uint64_t wide = 0;
	length = 4;
	EXPECT_EQ(Stack::SocketGetOption(ca, s, Stack::SocketLevel, 6, &wide, &length), -1);
	EXPECT_EQ(Stack::LastError(ca), Stack::InvalidArgument);
	length = 8;
	ASSERT_EQ(Stack::SocketGetOption(ca, s, Stack::SocketLevel, 6, &wide, &length), 0);
	EXPECT_EQ(wide, 2048u);
}

} // namespace
