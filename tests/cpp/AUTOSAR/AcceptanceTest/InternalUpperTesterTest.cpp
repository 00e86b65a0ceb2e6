// The upper tester: protocol state and group checks, UDP and echo requests
// between two simulated hosts checked in tshark, interface and ARP primitives,
// and socket paths over a recording socket where the embedded stack cannot show
// them (out-of-band flag, short sends, release order).

#include "AUTOSAR/AcceptanceTest/InternalUpperTester.h"

#include "Core/Version.h"
#include "TCPIP/HostKit.h"
#include "support/LogCapture.h"

#include <unistd.h>

#include <cstdlib>
#include <random>

namespace {

using UT = AUTOSAR::AcceptanceTest::UpperTester;
using G = UT::GIDs;
using R = UT::Results;

// A socket that records what is asked of it; sends report at most sendLimit
// bytes.
class RecordingSocket final : public TCPIP::Socket {
public:
	struct Sent {
		std::vector<uint8_t> data;
		std::string address;
		std::optional<uint16_t> port;
		bool outOfBand;
	};
	// What all sockets of one network record.
	struct Shared {
		std::vector<int> released;
		std::vector<Sent> sent;
		std::optional<int32_t> bindError;
		std::optional<uint64_t> sendLimit;
	};

	RecordingSocket(std::shared_ptr<Shared> shared, int serial) : shared(std::move(shared)), serial(serial) {}
	~RecordingSocket() override { shared->released.push_back(serial); }

	void Bind(const std::string& address, std::optional<uint16_t> port,
	          const std::shared_ptr<TCPIP::Interface>&) override {
		if (shared->bindError)
			throw Exception(*shared->bindError);
		bound = {address, port};
	}
	uint64_t SendTo(const Core::BytesView& data, const std::string& address, std::optional<uint16_t> port, bool oob,
	                const std::shared_ptr<TCPIP::Interface>&) override {
		shared->sent.push_back({std::vector<uint8_t>(data.data(), data.data() + data.size()), address, port, oob});
		return std::min<uint64_t>(data.size(), shared->sendLimit.value_or(data.size()));
	}
	void Shutdown(bool r, bool w) override { shutdowns.emplace_back(r, w); }
	void Close() override { closed = true; }
	bool IsClosed() const override { return closed; }
	bool GetLinger() override { return linger; }
	void SetLinger(bool l) override { linger = l; }
	std::chrono::seconds GetLingerTime() override { return lingerTime; }
	void SetLingerTime(std::chrono::seconds t) override { lingerTime = t; }

	[[noreturn]] static void Unused() { throw std::logic_error("not used by the upper tester"); }
	void Listen(int) override { Unused(); }
	std::optional<Accepted> Accept() override { Unused(); }
	void Connect(const std::string&, uint16_t, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	std::optional<Core::BytesView> Receive(uint64_t) override { Unused(); }
	std::optional<Core::BytesView> Receive(uint8_t*, uint64_t, std::shared_ptr<const void>) override { Unused(); }
	std::optional<ReceivedFrom> ReceiveFrom(uint64_t) override { Unused(); }
	std::optional<ReceivedFrom> ReceiveFrom(uint8_t*, uint64_t, std::shared_ptr<const void>) override { Unused(); }
	uint64_t Send(const Core::BytesView&, bool) override { Unused(); }
	std::string GetName() override { Unused(); }
	std::string GetPeerName() override { Unused(); }
	void AddMulticastMembership(const std::string&, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	void DropMulticastMembership(const std::string&, const std::shared_ptr<TCPIP::Interface>&) override { Unused(); }
	std::chrono::milliseconds GetReceiveTimeout() override { Unused(); }
	void SetReceiveTimeout(std::chrono::milliseconds) override { Unused(); }
	std::chrono::milliseconds GetSendTimeout() override { Unused(); }
	void SetSendTimeout(std::chrono::milliseconds) override { Unused(); }
	void GetKeepAlive(int&, int&, int&, int&) override { Unused(); }
	void SetKeepAlive(bool, int, int, int) override { Unused(); }
	bool GetNoDelay() override { Unused(); }
	void SetNoDelay(bool) override { Unused(); }
	Core::Event& GetActivityEvent() override { Unused(); }
	Core::IPVersion GetIPVersion() const override { Unused(); }
	TCPIP::IPProtocol GetIPProtocol() const override { Unused(); }
	State GetState() override { Unused(); }

	std::shared_ptr<Shared> shared;
	int serial;
	std::optional<std::pair<std::string, std::optional<uint16_t>>> bound;
	std::vector<std::pair<bool, bool>> shutdowns;
	bool closed = false;
	bool linger = false;
	std::chrono::seconds lingerTime{0};
};

// A network whose sockets are recording sockets (or a stack failure, when set).
class RecordingNetwork final : public TCPIP::NetworkImpl {
public:
	std::shared_ptr<TCPIP::Socket> NewSocket(TCPIP::AddressFamily af, TCPIP::SocketType type,
	                                         uint16_t protocol) override {
		if (newSocketError)
			throw TCPIP::Socket::Exception(*newSocketError);
		made.emplace_back(af, type, protocol);
		auto socket = std::make_shared<RecordingSocket>(shared, static_cast<int>(made.size() - 1));
		last = socket;
		return socket;
	}

	std::shared_ptr<RecordingSocket::Shared> shared = std::make_shared<RecordingSocket::Shared>();
	std::vector<std::tuple<TCPIP::AddressFamily, TCPIP::SocketType, uint16_t>> made;
	std::weak_ptr<RecordingSocket> last;
	std::optional<int32_t> newSocketError;
};

UT::CreateAndBindRequest Bind(std::string addr, uint16_t port = 0xFFFF, bool doBind = true) {
	return {doBind, port, std::move(addr)};
}

// ---- over recording sockets
// -------------------------------------------------------------------

class RecordedUpperTester : public ::testing::Test {
protected:
	void SetUp() override {
		network->Initialize(app.get(), "Host");
		iface->Initialize(app.get(), "Host.eth");
		network->AddInterface(iface);
		ut = UT::NewInternal(iface);
	}
	RecordingSocket& Last() { return *network->last.lock(); }

	testsupport::LogCapture log;
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<RecordingNetwork> network = std::make_shared<RecordingNetwork>();
	std::shared_ptr<TCPIP::Interface> iface = TCPIP::Interface::New();
	std::shared_ptr<UT> ut;
};

TEST_F(RecordedUpperTester, ProtocolStateAndGroupChecks) {
	const auto version = Core::Version::ThisBuild();
	for (G gid : {G::GENERAL, G::UDP, G::PHY, static_cast<G>(77)}) {
		const auto v = ut->GetVersion(gid);
		EXPECT_EQ(v.result, R::E_OK);
		EXPECT_EQ(v.majorVer, static_cast<uint16_t>(version.Major));
		EXPECT_EQ(v.minorVer, static_cast<uint16_t>(version.Minor));
		EXPECT_EQ(v.patchVer, static_cast<uint16_t>(version.Release));
	}
	EXPECT_EQ(typeid(*ut), typeid(AUTOSAR::AcceptanceTest::InternalUpperTester));
	EXPECT_EQ(ut->GetTypeInfo(), typeid(UT));
	EXPECT_EQ(ut->GetMostDerived(), ut.get());

	// Without a test.
	EXPECT_EQ(ut->EndTest(G::GENERAL, {}).result, R::E_NOK);
	EXPECT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1")).result, R::E_NOK);
	EXPECT_EQ(ut->SendData(G::UDP, {0, 0, 1, "192.0.2.2", 0, {}}).result, R::E_NOK);
	EXPECT_EQ(ut->CloseSocket(G::UDP, {0, false}).result, R::E_NOK);
	EXPECT_EQ(ut->Shutdown(G::TCP, {0, 2}).result, R::E_NOK);
	EXPECT_EQ(ut->EchoRequest(G::ICMP, {std::nullopt, "192.0.2.2", {}}).result, R::E_NOK);
	EXPECT_TRUE(network->made.empty());

	EXPECT_EQ(ut->StartTest(G::UDP).result, R::E_INV);
	EXPECT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	EXPECT_EQ(ut->StartTest(G::GENERAL).result, R::E_NOK);
	EXPECT_EQ(ut->EndTest(G::UDP, {}).result, R::E_INV);

	struct Case {
		const char* what;
		R got;
		R expected;
	};
	const Case cases[] = {
	    {"CloseSocket GENERAL", ut->CloseSocket(G::GENERAL, {0, false}).result, R::E_NOK},
	    {"CreateAndBind GENERAL", ut->CreateAndBind(G::GENERAL, Bind("192.0.2.1")).result, R::E_INV},
	    {"SendData ICMP", ut->SendData(G::ICMP, {0, 0, 1, "192.0.2.2", 0, {}}).result, R::E_INV},
	    {"Shutdown IP", ut->Shutdown(G::IP, {0, 2}).result, R::E_INV},
	    {"EchoRequest UDP", ut->EchoRequest(G::UDP, {std::nullopt, "192.0.2.2", {}}).result, R::E_INV},
	    {"CloseSocket id 0 of 0", ut->CloseSocket(G::UDP, {0, false}).result, R::E_ISD},
	    {"CreateAndBind empty address", ut->CreateAndBind(G::UDP, Bind("")).result, R::E_NOK},
	    {"CreateAndBind host name", ut->CreateAndBind(G::TCP, Bind("localhost")).result, R::E_NOK},
	    {"CreateAndBind NUL inside", ut->CreateAndBind(G::UDP, Bind(std::string("192.0.2.1\0x", 11))).result, R::E_NOK},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.got, c.expected) << c.what;
	EXPECT_TRUE(network->made.empty());

	const auto made = ut->CreateAndBind(G::TCP, Bind("2001:db8::1", 80));
	EXPECT_EQ(made.result, R::E_OK);
	EXPECT_EQ(made.socketId, 0);
	EXPECT_EQ(ut->SendData(G::TCP, {1, 0, 1, "2001:db8::2", 0, {}}).result, R::E_ISD);
	ASSERT_EQ(network->made.size(), 1u);
	EXPECT_EQ(network->made[0], std::make_tuple(TCPIP::AddressFamily::IPv6, TCPIP::SocketType::Stream, uint16_t{6}));
	EXPECT_EQ(Last().bound,
	          std::make_optional(std::make_pair(std::string("2001:db8::1"), std::optional<uint16_t>(80))));
	EXPECT_TRUE(log.Tagged("InternalUpperTester").empty());
}

TEST_F(RecordedUpperTester, SocketPrimitives) {
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	ASSERT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1", 0xFFFF)).socketId, 0);
	auto& udp = Last();
	EXPECT_EQ(udp.bound, std::make_optional(std::make_pair(std::string("192.0.2.1"), std::optional<uint16_t>())));
	ASSERT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1", 7, false)).socketId, 1);
	EXPECT_FALSE(Last().bound);

	// Sends: the first totalLen bytes, the port always given, out-of-band by bit
	// 5 only.
	EXPECT_EQ(ut->SendData(G::UDP, {0, 3, 5000, "192.0.2.2", 0xDF, {1, 2, 3, 4}}).result, R::E_OK);
	EXPECT_EQ(ut->SendData(G::UDP, {0, 4, 0, "192.0.2.2", 0x20, {1, 2, 3, 4}}).result, R::E_OK);
	const auto& sent = network->shared->sent;
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{1, 2, 3}));
	EXPECT_EQ(sent[0].address, "192.0.2.2");
	EXPECT_EQ(sent[0].port, std::optional<uint16_t>(5000));
	EXPECT_FALSE(sent[0].outOfBand);
	EXPECT_EQ(sent[1].port, std::optional<uint16_t>(0));
	EXPECT_TRUE(sent[1].outOfBand);
	// More than the data holds: refused, nothing sent.
	EXPECT_EQ(ut->SendData(G::UDP, {0, 10, 5000, "192.0.2.2", 0, {1, 2, 3, 4}}).result, R::E_INV);
	EXPECT_EQ(sent.size(), 2u);
	network->shared->sendLimit = 2;
	EXPECT_EQ(ut->SendData(G::UDP, {0, 4, 5000, "192.0.2.2", 0, {1, 2, 3, 4}}).result, R::E_ISB);
	network->shared->sendLimit.reset();

	struct ShutdownCase {
		uint8_t typeId;
		std::vector<std::pair<bool, bool>> calls;
	};
	for (const auto& c : {ShutdownCase{0, {{true, false}}}, ShutdownCase{1, {{false, true}}},
	                      ShutdownCase{2, {{true, true}}}, ShutdownCase{3, {}}, ShutdownCase{255, {}}}) {
		udp.shutdowns.clear();
		EXPECT_EQ(ut->Shutdown(G::UDP, {0, c.typeId}).result, R::E_OK);
		EXPECT_EQ(udp.shutdowns, c.calls) << int(c.typeId);
	}

	// Closing keeps the entry: later calls reach the same closed socket.
	EXPECT_EQ(ut->CloseSocket(G::UDP, {0, false}).result, R::E_OK);
	EXPECT_TRUE(udp.closed);
	EXPECT_TRUE(udp.linger);
	EXPECT_EQ(udp.lingerTime, std::chrono::seconds(3));
	auto& other = *std::dynamic_pointer_cast<RecordingSocket>(network->last.lock());
	other.linger = true;
	other.lingerTime = std::chrono::seconds(9);
	EXPECT_EQ(ut->CloseSocket(G::TCP, {1, true}).result, R::E_OK);
	EXPECT_FALSE(other.linger);
	EXPECT_EQ(other.lingerTime, std::chrono::seconds(9));
	EXPECT_EQ(ut->CloseSocket(G::UDP, {2, true}).result, R::E_ISD);

	// Stack failures: logged once each and mapped.
	struct FailureCase {
		int32_t code;
		R expected;
	};
	for (const auto& c : {FailureCase{2, R::E_UCS}, FailureCase{14, R::E_UBS}, FailureCase{5, R::E_NOK}}) {
		log.Clear();
		network->shared->bindError = c.code;
		const auto made = ut->CreateAndBind(G::UDP, Bind("192.0.2.1", 5000));
		EXPECT_EQ(made.result, c.expected) << c.code;
		EXPECT_EQ(made.socketId, 0);
		const auto lines = log.Tagged("InternalUpperTester");
		ASSERT_EQ(lines.size(), 1u) << c.code;
		EXPECT_EQ(lines[0].level, Core::Logger::Level::Error);
		EXPECT_EQ(lines[0].message, TCPIP::Socket::Exception::MessageOf(c.code));
	}
	network->shared->bindError.reset();
	network->newSocketError = 2;
	EXPECT_EQ(ut->CreateAndBind(G::TCP, Bind("192.0.2.1")).result, R::E_UCS);
	network->newSocketError.reset();
	// The failed binds left no entry: the next socket is id 2.
	EXPECT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1")).socketId, 2);
}

TEST_F(RecordedUpperTester, SocketTableIsBoundedAndCountedAfreshPerTest) {
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	for (size_t i = 0; i < AUTOSAR::AcceptanceTest::InternalUpperTester::MaxSockets; ++i) {
		const auto made = ut->CreateAndBind(G::UDP, Bind("192.0.2.1", 0, false));
		ASSERT_EQ(made.result, R::E_OK);
		ASSERT_EQ(made.socketId, i);
	}
	const auto full = ut->CreateAndBind(G::UDP, Bind("192.0.2.1", 0, false));
	EXPECT_EQ(full.result, R::E_NOK);
	EXPECT_EQ(full.socketId, 0);
	EXPECT_EQ(ut->Shutdown(G::UDP, {65534, 2}).result, R::E_OK);

	ASSERT_EQ(ut->EndTest(G::GENERAL, {7, "suite"}).result, R::E_OK);
	ASSERT_EQ(network->shared->released.size(), AUTOSAR::AcceptanceTest::InternalUpperTester::MaxSockets);
	EXPECT_TRUE(std::is_sorted(network->shared->released.begin(), network->shared->released.end()));
	EXPECT_EQ(ut->Shutdown(G::UDP, {0, 2}).result, R::E_NOK);

	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	EXPECT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1")).socketId, 0);
}

TEST_F(RecordedUpperTester, EchoRequestPacketAndSequence) {
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	EXPECT_EQ(ut->EchoRequest(G::ICMP, {std::nullopt, "192.0.2.2", {'a', 'b', 'c', 'd'}}).result, R::E_OK);
	ASSERT_EQ(network->made.size(), 1u);
	EXPECT_EQ(network->made[0], std::make_tuple(TCPIP::AddressFamily::IPv4, TCPIP::SocketType::Raw, uint16_t{1}));
	// The raw socket is released when the primitive ends.
	EXPECT_EQ(network->shared->released, std::vector<int>{0});
	network->shared->sendLimit = 3;
	EXPECT_EQ(ut->EchoRequest(G::ICMP, {std::string("ignored"), "192.0.2.2", {}}).result, R::E_ISB);
	network->shared->sendLimit.reset();
	EXPECT_EQ(ut->EchoRequest(G::ICMP, {std::nullopt, "192.0.2.9", {'x', 'y', 'z'}}).result, R::E_OK);

	// Checksums worked out by hand (RFC 1071); the failed send still used
	// sequence 1.
	const auto& sent = network->shared->sent;
	ASSERT_EQ(sent.size(), 3u);
	EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{8, 0, 0x33, 0x38, 0, 1, 0, 0, 'a', 'b', 'c', 'd'}));
	EXPECT_EQ(sent[0].address, "192.0.2.2");
	EXPECT_EQ(sent[0].port, std::nullopt);
	EXPECT_FALSE(sent[0].outOfBand);
	EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{8, 0, 0xF7, 0xFD, 0, 1, 0, 1}));
	EXPECT_EQ(sent[2].data, (std::vector<uint8_t>{8, 0, 0x05, 0x83, 0, 1, 0, 2, 'x', 'y', 'z'}));
}

TEST_F(RecordedUpperTester, UnimplementedPrimitivesAnswerNotOkAndNeverCallTheirHandlers) {
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	int calls = 0;
	UT::ReceiveAndForwardHandler forward([&](const UT::ReceiveAndForwardEvent&) { ++calls; });
	UT::ListenAndAcceptHandler accept([&](const UT::ListenAndAcceptEvent&) { ++calls; });
	for (G gid : {G::GENERAL, G::UDP, G::TCP, G::PHY, G::DHCP}) {
		const auto rf = ut->ReceiveAndForward(gid, {0, 10, 100}, forward);
		EXPECT_EQ(rf.result, R::E_NOK);
		EXPECT_EQ(rf.dropCnt, 0);
		EXPECT_EQ(ut->ListenAndAccept(gid, {0, 1}, accept).result, R::E_NOK);
		EXPECT_EQ(ut->Connect(gid, {0, 80, "192.0.2.2"}).result, R::E_NOK);
		EXPECT_EQ(ut->ConfigureSocket(gid, {0, 1, {1}}).result, R::E_NOK);
		const auto sq = ut->ReadSignalQuality(gid, {"Host.eth"});
		EXPECT_EQ(sq.result, R::E_NOK);
		EXPECT_EQ(sq.sigQuality, 0);
		const auto dr = ut->ReadDiagResult(gid, {"Host.eth"});
		EXPECT_EQ(dr.result, R::E_NOK);
		EXPECT_EQ(dr.diagResult, 0);
		EXPECT_EQ(ut->ActivateTestMode(gid, {"Host.eth", 1}).result, R::E_NOK);
		EXPECT_EQ(ut->SetPhyTxMode(gid, {"Host.eth", 1}).result, R::E_NOK);
		EXPECT_EQ(ut->StaticRoute(gid, {"Host.eth", "10.0.0.0", 8, "192.0.2.254"}).result, R::E_NOK);
		EXPECT_EQ(ut->InitDHCPClient(gid, {"Host.eth"}).result, R::E_NOK);
		EXPECT_EQ(ut->StopDHCPClient(gid, {"Host.eth"}).result, R::E_NOK);
		EXPECT_EQ(ut->SetDHCPOption(gid, {"Host.eth", 12, {'x'}}).result, R::E_NOK);
	}
	EXPECT_EQ(calls, 0);
	EXPECT_TRUE(network->made.empty());
}

// Random groups, socket ids, lengths, flags and address texts: every call answers a result code.
void SendHostileRequests(UT& ut, uint32_t seed) {
	std::mt19937 rng(seed);
	auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
	const std::string texts[] = {"192.0.2.1",
	                             "",
	                             "not-an-ip",
	                             "::1",
	                             "999.1.1.1",
	                             "Host.eth",
	                             "A.eth",
	                             "HOST.ETH",
	                             std::string(300, 'a'),
	                             std::string("1.2.3.4\0", 8),
	                             "fe80::1%eth0"};
	auto text = [&] { return texts[pick(std::size(texts))]; };
	auto bytes = [&] { return std::vector<uint8_t>(pick(40), 0xA5); };
	for (int i = 0; i < 4000; ++i) {
		const auto gid = static_cast<G>(static_cast<int>(pick(20)) - 3);
		const auto id = static_cast<uint16_t>(pick(3) == 0 ? rng() : pick(8));
		UT::Results result = R::E_OK;
		switch (pick(12)) {
		case 0: result = ut.StartTest(gid).result; break;
		case 1: result = pick(10) == 0 ? ut.EndTest(gid, {}).result : R::E_OK; break;
		case 2: result = ut.CreateAndBind(gid, {pick(2) == 0, static_cast<uint16_t>(rng()), text()}).result; break;
		case 3:
			result = ut.SendData(gid, {id, static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()), text(),
			                            static_cast<uint8_t>(rng()), bytes()})
			             .result;
			break;
		case 4: result = ut.CloseSocket(gid, {id, pick(2) == 0}).result; break;
		case 5: result = ut.Shutdown(gid, {id, static_cast<uint8_t>(rng())}).result; break;
		case 6: result = ut.EchoRequest(gid, {std::nullopt, text(), bytes()}).result; break;
		case 7: result = ut.StaticAddress(gid, {text(), text(), static_cast<uint8_t>(rng())}).result; break;
		case 8: result = ut.ARPOperation(gid, {text(), static_cast<uint8_t>(rng()), text(), text()}).result; break;
		case 9: result = ut.InterfaceUp(gid, {text()}).result; break;
		case 10: result = ut.InterfaceDown(gid, {text()}).result; break;
		default: result = ut.GetVersion(gid).result; break;
		}
		const auto code = static_cast<int>(result);
		EXPECT_TRUE(code == 0 || code == 1 || code >= 226) << i << ": " << code;
	}
}

TEST_F(RecordedUpperTester, HostileRequestsAlwaysAnswerAndDestructionReleasesInOrder) {
	SendHostileRequests(*ut, 20261218);
	// A running test with sockets: destroying the upper tester releases them in
	// table order.
	ut->EndTest(G::GENERAL, {});
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	network->shared->released.clear();
	const auto before = network->made.size();
	for (int i = 0; i < 5; ++i)
		ASSERT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1", 0, false)).result, R::E_OK);
	ut.reset();
	std::vector<int> order;
	for (int i = 0; i < 5; ++i)
		order.push_back(static_cast<int>(before) + i);
	EXPECT_EQ(network->shared->released, order);
}

TEST(UpperTesterCreation, EmptyInterfaceIsRefused) { EXPECT_THROW(UT::NewInternal(nullptr), std::invalid_argument); }

TEST(UpperTesterCreation, InterfaceWithoutNetworkRefusesSocketsAndEchoes) {
	auto app = TestSupport::TestApplication::New();
	auto iface = TCPIP::Interface::New();
	iface->Initialize(app.get(), "Lone.eth");
	auto ut = UT::NewInternal(iface);
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	EXPECT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1")).result, R::E_NOK);
	EXPECT_EQ(ut->EchoRequest(G::ICMP, {std::nullopt, "192.0.2.2", {}}).result, R::E_NOK);
}

// ---- on two simulated hosts
// ---------------------------------------------------------------------

class UpperTesterOnHosts : public hostkit::HostFixture {
protected:
	void SetUp() override {
		a = Host("A", "192.0.2.1");
		b = Host("B", "192.0.2.2");
		ut = UT::NewInternal(First(a));
		// Every frame on the channel, in the order the channel carries them.
		tap->Initialize(app.get(), "Tap");
		tap->Ingress =
		    Communication::Connector::IngressFunction([this](const std::shared_ptr<Frames::NetworkEvent>& event) {
			    if (auto frame = Frames::InterfaceCast<Frames::Frame>(event))
				    wire.Add(frame);
			    return Communication::Connector::IngressActions::Ignored;
		    });
		tap->AttachToChannel(Channel(), false);
	}
	void TearDown() override {
		ut.reset();
		tap->AttachToChannel(nullptr, false);
		HostFixture::TearDown();
	}
	void Pump(int passes = 20) {
		for (int i = 0; i < passes; ++i) {
			scheduler->Advance(std::chrono::milliseconds(1));
			scheduler->Pass();
		}
	}
	// The fields tshark gives for the frames on the wire that pass the filter,
	// one line each.
	std::string Tshark(const std::string& filter, const std::string& fields) {
		char path[] = "/tmp/tarqo-uppertester-XXXXXX";
		const int fd = mkstemp(path);
		EXPECT_GE(fd, 0);
		close(fd);
		hostkit::WritePcap(path, wire.Frames());
		std::string out;
		tcpiptest::RunCommand(std::string("tshark -r ") + path +
		                          " -d udp.port==5000,data -o ip.check_checksum:TRUE -o "
		                          "udp.check_checksum:TRUE -Y '" +
		                          filter + "' -T fields -E separator=, " + fields + " 2>/dev/null",
		                      &out);
		unlink(path);
		return out;
	}

	std::shared_ptr<TCPIP::NetworkImpl> a, b;
	std::shared_ptr<UT> ut;
	std::shared_ptr<Communication::EthernetConnector> tap = Communication::EthernetConnector::New();
	hostkit::Recorder wire;
	testsupport::LogCapture log;
};

TEST_F(UpperTesterOnHosts, UdpDatagramReachesTheWire) {
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	const auto made = ut->CreateAndBind(G::UDP, Bind("192.0.2.1"));
	ASSERT_EQ(made.result, R::E_OK);
	EXPECT_EQ(made.socketId, 0);
	EXPECT_EQ(ut->SendData(G::UDP, {0, 4, 5000, "192.0.2.2", 0, {1, 2, 3, 4}}).result, R::E_OK);
	Pump();
	ASSERT_GT(wire.Count(), 0u);
	if (!tcpiptest::HaveTshark())
		GTEST_SKIP() << "tshark is not installed: the capture check is skipped";
	const auto out = Tshark("udp && !icmp", "-e ip.src -e ip.dst -e udp.dstport -e data -e udp.checksum.status");
	EXPECT_EQ(out, "192.0.2.1,192.0.2.2,5000,01020304,1\n") << out;
	// Bound without a port: the stack chose an ephemeral one.
	EXPECT_GE(std::atoi(Tshark("udp && !icmp", "-e udp.srcport").c_str()), 49152);
}

TEST_F(UpperTesterOnHosts, EchoRequestsCarrySequenceAndValidChecksum) {
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	EXPECT_EQ(ut->EchoRequest(G::ICMP, {std::nullopt, "192.0.2.2", {'a', 'b', 'c', 'd'}}).result, R::E_OK);
	Pump();
	EXPECT_EQ(ut->EchoRequest(G::ICMP, {std::nullopt, "192.0.2.2", {'a', 'b', 'c', 'd'}}).result, R::E_OK);
	Pump();
	if (!tcpiptest::HaveTshark())
		GTEST_SKIP() << "tshark is not installed: the capture check is skipped";
	const auto out = Tshark("icmp.type==8", "-e icmp.ident -e icmp.seq -e icmp.checksum.status -e data");
	EXPECT_EQ(out, "1,0,1,61626364\n1,1,1,61626364\n") << out;
	// Host B answered both.
	EXPECT_EQ(Tshark("icmp.type==0", "-e icmp.seq"), "0\n1\n");
}

// The netmask the interface's configuration holds.
std::string Netmask(const std::shared_ptr<TCPIP::InterfaceImpl>& iface) {
	return iface->ReadConfiguration([](const auto& config) { return config.ipv4().netmask(); });
}

TEST_F(UpperTesterOnHosts, InterfaceAddressAndArpPrimitives) {
	auto iface = First(a);
	struct MaskCase {
		uint8_t prefix;
		const char* mask;
	};
	for (const auto& c : {MaskCase{31, "255.255.255.254"}, MaskCase{0, "0.0.0.0"}, MaskCase{24, "255.255.255.0"},
	                      MaskCase{1, "128.0.0.0"}}) {
		EXPECT_EQ(ut->StaticAddress(G::IP, {"A.eth", "192.0.2.77", c.prefix}).result, R::E_OK) << int(c.prefix);
		EXPECT_EQ(Netmask(iface), c.mask);
		EXPECT_EQ(iface->GetIPv4Address().ToString(), "192.0.2.77");
		// The running stack reads a zero mask as "keep the current one".
		if (c.prefix != 0) {
			EXPECT_EQ(iface->GetIPv4Netmask().ToString(), c.mask);
		}
	}
	struct Refusal {
		UT::StaticAddressRequest request;
		G gid;
		R expected;
	};
	for (const auto& c :
	     {Refusal{{"A.eth", "192.0.2.5", 32}, G::IP, R::E_INV}, Refusal{{"a.eth", "192.0.2.5", 24}, G::IP, R::E_IIF},
	      Refusal{{"A.eth ", "192.0.2.5", 24}, G::IP, R::E_IIF}, Refusal{{"A.eth", "not-an-ip", 24}, G::IP, R::E_INV},
	      Refusal{{"A.eth", "2001:db8::1", 24}, G::IP, R::E_INV},
	      Refusal{{"A.eth", "192.0.2.5", 24}, G::IPv6, R::E_INV}}) {
		EXPECT_EQ(ut->StaticAddress(c.gid, c.request).result, c.expected) << c.request.ifName << " " << c.request.addr;
		EXPECT_EQ(iface->GetIPv4Address().ToString(), "192.0.2.77");
		EXPECT_EQ(Netmask(iface), "128.0.0.0");
	}

	EXPECT_EQ(ut->ARPOperation(G::ARP, {"A.eth", 1, "192.0.2.50", "02:00:00:00:00:50"}).result, R::E_OK);
	EXPECT_EQ(iface->GetARPTableEntry("192.0.2.50"), "02:00:00:00:00:50");
	EXPECT_EQ(ut->ARPOperation(G::ARP, {"A.eth", 3, "192.0.2.50", ""}).result, R::E_INV);
	EXPECT_EQ(ut->ARPOperation(G::ETH, {"A.eth", 0, "", ""}).result, R::E_INV);
	EXPECT_EQ(ut->ARPOperation(G::ARP, {"B.eth", 0, "", ""}).result, R::E_IIF);
	EXPECT_EQ(iface->GetARPTableEntry("192.0.2.50"), "02:00:00:00:00:50");
	EXPECT_EQ(ut->ARPOperation(G::ARP, {"A.eth", 2, "192.0.2.50", ""}).result, R::E_OK);
	EXPECT_THROW(iface->GetARPTableEntry("192.0.2.50"), std::exception);
	EXPECT_EQ(ut->ARPOperation(G::ARP, {"A.eth", 1, "192.0.2.51", "02:00:00:00:00:51"}).result, R::E_OK);
	EXPECT_EQ(ut->ARPOperation(G::ARP, {"A.eth", 0, "", ""}).result, R::E_OK);
	EXPECT_THROW(iface->GetARPTableEntry("192.0.2.51"), std::exception);
	// A malformed entry is answered, not thrown.
	EXPECT_EQ(ut->ARPOperation(G::ARP, {"A.eth", 1, "not-an-ip", "zz"}).result, R::E_NOK);

	ASSERT_TRUE(iface->GetUp());
	EXPECT_EQ(ut->InterfaceDown(G::ETH, {"A.eth"}).result, R::E_OK);
	EXPECT_FALSE(iface->GetUp());
	EXPECT_EQ(ut->InterfaceUp(G::IP, {"A.eth"}).result, R::E_INV);
	EXPECT_EQ(ut->InterfaceUp(G::ETH, {"B.eth"}).result, R::E_IIF);
	EXPECT_FALSE(iface->GetUp());
	EXPECT_EQ(ut->InterfaceUp(G::ETH, {"A.eth"}).result, R::E_OK);
	EXPECT_TRUE(iface->GetUp());
}

// The embedded stack accepts a second bind to a used address (the recording
// socket shows the in-use answer); here a real socket is shut down in both
// directions.
TEST_F(UpperTesterOnHosts, ShutdownOfARealSocketStopsItsSends) {
	ASSERT_EQ(ut->StartTest(G::GENERAL).result, R::E_OK);
	ASSERT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1", 6000)).result, R::E_OK);
	EXPECT_EQ(ut->SendData(G::UDP, {0, 1, 5000, "192.0.2.2", 0, {9}}).result, R::E_OK);
	EXPECT_EQ(ut->Shutdown(G::UDP, {0, 2}).result, R::E_OK);
	log.Clear();
	EXPECT_EQ(ut->SendData(G::UDP, {0, 1, 5000, "192.0.2.2", 0, {9}}).result, R::E_NOK);
	EXPECT_EQ(log.Tagged("InternalUpperTester").size(), 1u);
	EXPECT_EQ(ut->CloseSocket(G::UDP, {0, false}).result, R::E_OK);
	EXPECT_EQ(ut->EndTest(G::GENERAL, {}).result, R::E_OK);
}

TEST_F(UpperTesterOnHosts, HostileRequestsOnTheEmbeddedStack) {
	SendHostileRequests(*ut, 7);
	ut->StartTest(G::GENERAL);
	for (int i = 0; i < 5; ++i)
		ASSERT_EQ(ut->CreateAndBind(G::UDP, Bind("192.0.2.1")).result, R::E_OK);
	ut.reset();
	Pump(2);
}

} // namespace
