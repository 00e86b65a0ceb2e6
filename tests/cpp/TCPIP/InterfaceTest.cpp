// Network interfaces of simulated hosts: start and stop in the stack, addresses, the ARP table,
// the stack's clock, and hostile input.

#include "HostKit.h"

#include "Communication/CANController.h"
#include "Communication/PDUPoint.h"
#include "Core/Util/Net.h"
#include "TCPIP/AddressConversions.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrame.h"

#include <random>

namespace {

using hostkit::HostFixture;
using Action = TCPIP::Interface::IngressActions;
using Stack = TCPIP::FNETStack;

using hostkit::ErrorOf;

std::shared_ptr<Frames::EthernetFrame> Ethernet(const std::vector<uint8_t>& bytes) {
	return Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), {}, nullptr, nullptr, 0);
}

class InterfaceTest : public HostFixture {};

TEST_F(InterfaceTest, StoppedInterfaceAnswersAtOnce) {
	auto network = MakeNetwork("A");
	auto iface = MakeInterface("A.eth", "10.0.0.1");
	network->AddInterface(iface);
	EXPECT_EQ(iface->GetIPv4Address().ToString(), "0.0.0.0");
	EXPECT_EQ(iface->GetIPv4Netmask().ToString(), "0.0.0.0");
	EXPECT_EQ(iface->GetMACAddress(), "");
	EXPECT_EQ(iface->GetInterfaceID(), 0u);
	iface->SetUp(true);
	EXPECT_FALSE(iface->GetUp());
	EXPECT_EQ(iface->GetARPTableEntry("x"), "");
	EXPECT_FALSE(iface->RemoveARPEntry("x"));
	EXPECT_NO_THROW(iface->AddARPEntry("x", "zz"));
	EXPECT_FALSE(iface->AutoconfigureIPv6Address(Core::IPv6Address("2001:db8::")));
	EXPECT_FALSE(iface->BindToIPv6Address(Core::IPv6Address("2001:db8::5")));
	EXPECT_EQ(iface->CopyConfiguration().ipv6().address(), "2001:db8::5");
	EXPECT_EQ(iface->Ingress(Ethernet(std::vector<uint8_t>(60, 0xFF))), Action::Rejected);
	EXPECT_EQ(iface->GetAttachedChannel(), nullptr);
	EXPECT_EQ(iface->GetNetwork(), network);
}

TEST_F(InterfaceTest, AddressesAndARPTable) {
	auto network = Host("A", "10.0.0.1", "00:11:22:33:44:55");
	auto iface = First(network);
	EXPECT_EQ(iface->GetMACAddress(), "00:11:22:33:44:55");
	EXPECT_EQ(iface->GetIPv4Address().ToString(), "10.0.0.1");
	EXPECT_EQ(iface->GetIPv4Netmask().ToString(), "255.255.255.0");
	EXPECT_TRUE(iface->GetUp());
	EXPECT_EQ(iface->GetAttachedChannel(), channel);

	const struct {
		std::function<void()> call;
		std::string error;
	} refused[] = {
	    {[&] { iface->AddARPEntry("192.0.2.7", "zz"); }, "Could not add ARP entry 192.0.2.7 -> zz on A.eth"},
	    {[&] { iface->AddARPEntry("x", "02:00:00:00:00:09"); },
	     "Could not add invalid ARP entry x -> 02:00:00:00:00:09 on A.eth"},
	    {[&] { iface->RemoveARPEntry("2001:db8::1"); }, "Could not remove invalid ARP entry 2001:db8::1 on A.eth"},
	    {[&] { iface->SendARPRequest("x"); }, "Could not send ARP request to invalid IP x on A.eth"},
	    {[&] { iface->GetARPTableEntry("10.0.0"); }, "Could not get ARP table entry for invalid IP 10.0.0 on A.eth"},
	};
	for (const auto& c : refused)
		EXPECT_EQ(ErrorOf(c.call), c.error);

	iface->AddARPEntry("192.0.2.7", "aa:bb:cc:dd:ee:ff");
	EXPECT_EQ(iface->GetARPTableEntry("192.0.2.7"), "AA:BB:CC:DD:EE:FF");
	// The translated IPv6 form names the same IPv4 address.
	EXPECT_EQ(iface->GetARPTableEntry("64:ff9b::c000:207"), "AA:BB:CC:DD:EE:FF");
	EXPECT_TRUE(iface->RemoveARPEntry("192.0.2.7"));
	EXPECT_FALSE(iface->RemoveARPEntry("192.0.2.7"));
	EXPECT_THROW(iface->GetARPTableEntry("192.0.2.7"), std::runtime_error);

	// A running interface changes configuration and stack; the stack keeps its netmask.
	iface->SetIPv4Address(Core::IPv4Address("10.0.0.7"));
	EXPECT_EQ(iface->GetIPv4Address().ToString(), "10.0.0.7");
	EXPECT_EQ(iface->GetIPv4Netmask().ToString(), "255.255.255.0");
	iface->SetIPv4Netmask(Core::IPv4Address("0.0.0.0"));
	EXPECT_EQ(iface->GetIPv4Netmask().ToString(), "255.255.255.0");
	iface->SetIPv4Gateway(Core::IPv4Address("10.0.0.254"));
	EXPECT_EQ(iface->GetIPv4Gateway().ToString(), "10.0.0.254");
	const auto config = iface->CopyConfiguration();
	EXPECT_EQ(config.ipv4().address(), "10.0.0.7");
	EXPECT_EQ(config.ipv4().netmask(), "0.0.0.0");
	EXPECT_EQ(config.ipv4().gateway(), "10.0.0.254");
}

TEST_F(InterfaceTest, IndicesAreTheSmallestFree) {
	auto network = Host("A", "10.0.0.1");
	auto first = First(network);
	auto second = MakeInterface("A.eth2", "10.0.1.1");
	network->AddInterface(second);
	EXPECT_EQ(first->GetInterfaceID(), 1u);
	EXPECT_EQ(second->GetInterfaceID(), 2u);
	first->StopComponent();
	EXPECT_EQ(first->GetInterfaceID(), 0u);
	auto third = MakeInterface("A.eth3", "10.0.2.1");
	network->AddInterface(third);
	EXPECT_EQ(third->GetInterfaceID(), 1u);
}

// The IPv6 addresses the stack holds for the interface.
std::vector<std::string> BoundIPv6(TCPIP::FNETStack* context, const std::shared_ptr<TCPIP::Interface>& iface) {
	std::vector<std::string> bound;
	auto* record = Stack::InterfaceByScopeId(context, iface->GetInterfaceID());
	for (uint32_t n = 0; record != nullptr && n < Stack::IPv6AddressesPerInterface; ++n) {
		uint8_t address[16];
		if (Stack::InterfaceGetIPv6Address(context, record, n, address, nullptr, nullptr) == 1)
			bound.push_back(TCPIP::AddressFromStackIPv6(address).ToString());
	}
	return bound;
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
	return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(InterfaceTest, IPv6AddressesFromConfigurationAndAutoconfiguration) {
	auto network = MakeNetwork("A");
	auto iface = MakeInterface("A.eth", "10.0.0.1", "00:11:22:33:44:55");
	network->AddInterface(iface);
	EXPECT_FALSE(iface->BindToIPv6Address(Core::IPv6Address("2001:db8:5::5")));
	Start(network);
	EXPECT_TRUE(Holds(BoundIPv6(Context(network), iface), "2001:db8:5::5"));
	ASSERT_TRUE(iface->AutoconfigureIPv6Address(Core::IPv6Address("2001:db8::")));
	EXPECT_TRUE(Holds(BoundIPv6(Context(network), iface), "2001:db8::211:22ff:fe33:4455"));
	EXPECT_EQ(iface->CopyConfiguration().ipv6().address(), "2001:db8:5::5");
}

TEST_F(InterfaceTest, OneVLANTagIsTakenOff) {
	auto network = Host("A", "10.0.0.1");
	auto iface = First(network);
	auto egress = RecordEgress(iface);
	const auto request =
	    tcpiptest::Hex("ffffffffffff 020000000077 0806 0001 0800 0604 0001 020000000077 0a000063 000000000000 0a000001");
	const struct {
		uint16_t tpid;
		bool answered;
	} cases[] = {{0, true}, {0x8100, true}, {0x88A8, false}};
	for (const auto& c : cases) {
		auto bytes = request;
		if (c.tpid != 0) {
			const uint8_t tag[4] = {static_cast<uint8_t>(c.tpid >> 8), static_cast<uint8_t>(c.tpid), 0x00, 0x05};
			bytes.insert(bytes.begin() + 12, tag, tag + 4);
		}
		bytes.resize(64);
		const auto before = egress->Count();
		EXPECT_EQ(iface->Ingress(Ethernet(bytes)), Action::Received);
		EXPECT_EQ(egress->Count() > before, c.answered) << std::hex << c.tpid;
	}
}

TEST_F(InterfaceTest, MACAddressTextDecidesTheStart) {
	const struct {
		std::string mac;
		bool starts;
	} cases[] = {{"zz", false}, {"00-11-22-33-44-55", false}, {"0:1:2:3:4:100", false}, {"1:2:3:4:5", false},
	             {"0:1:2:3:4:5", true}, {"02:AB:cd:00:00:0F", true}};
	for (const auto& c : cases) {
		auto network = MakeNetwork("N" + c.mac);
		auto iface = MakeInterface("I" + c.mac, "10.0.0.1", c.mac);
		network->AddInterface(iface);
		const auto error = ErrorOf([&] { Start(network); });
		if (c.starts)
			EXPECT_EQ(error, "") << c.mac;
		else
			EXPECT_EQ(error, "Could not parse MAC address for interface I" + c.mac) << c.mac;
		EXPECT_EQ(iface->GetInterfaceID() != 0, c.starts) << c.mac;
	}
	// A new interface gets a unicast, locally administered address.
	const auto mac = TCPIP::Interface::New()->CopyConfiguration().macaddress();
	ASSERT_EQ(mac.size(), 17u);
	const auto first = std::stoul(mac.substr(0, 2), nullptr, 16);
	EXPECT_EQ(first & 3u, 2u);
	EXPECT_EQ(mac, Core::Util::Net::MACAddressToString(*Core::Util::Net::MACAddressFromString(mac)));
}

TEST_F(InterfaceTest, StackClockIsSchedulerTime) {
	auto network = MakeNetwork("A");
	auto* context = Context(network);
	scheduler->Advance(std::chrono::nanoseconds(123456789));
	EXPECT_EQ(Stack::Now(context), 0u); // no scheduler yet
	network->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(Stack::Now(context), 123u);
	// Stack code never waits on the scheduler (whose time stands still here).
	Stack::Delay(context, 5);
}

TEST_F(InterfaceTest, OnlyAStartedNetworkPollsItsStack) {
	auto started = Host("A", "10.0.0.1");
	auto idle = MakeNetwork("B");
	auto idleIface = MakeInterface("B.eth", "10.0.0.2");
	idle->AddInterface(idleIface);
	idle->InitializeEnvironment(scheduler.get(), nullptr);
	idleIface->StartComponent(scheduler.get(), nullptr);
	for (auto iface : {First(started), idleIface})
		iface->AddARPEntry("10.0.0.9", "02:00:00:00:00:09");

	scheduler->Advance(std::chrono::minutes(30));
	EXPECT_EQ(First(started)->GetARPTableEntry("10.0.0.9"), "02:00:00:00:00:09");
	scheduler->Pass();
	EXPECT_THROW(First(started)->GetARPTableEntry("10.0.0.9"), std::runtime_error); // aged out
	EXPECT_EQ(idleIface->GetARPTableEntry("10.0.0.9"), "02:00:00:00:00:09");

	started->StopComponent();
	idleIface->StopComponent();
}

TEST_F(InterfaceTest, HostileFramesAreDropped) {
	auto a = Host("A", "10.0.0.1");
	auto b = Host("B", "10.0.0.2");
	auto iface = First(a);
	auto connector = std::dynamic_pointer_cast<Communication::EthernetConnector>(iface->Children().at(0));
	ASSERT_TRUE(connector);

	// What is no frame is not the interface's business.
	auto confirmation = Frames::EthernetConfirmation::New(Ethernet(std::vector<uint8_t>(60)), Frames::EthernetDriver::TxStatus{});
	EXPECT_EQ(connector->Ingress(confirmation), Action::Ignored);

	std::vector<std::vector<uint8_t>> hostile;
	for (size_t n = 0; n <= 14; ++n)
		hostile.push_back(std::vector<uint8_t>(n, 0xFF));
	// Three 802.1Q tags, then IPv4.
	auto tagged = tcpiptest::Hex("ffffffffffff 020000000009 8100 0001 8100 0002 8100 0003 0800 4500001c");
	tagged.resize(64);
	hostile.push_back(tagged);
	std::mt19937 random(7);
	const uint16_t types[] = {0x0800, 0x0806, 0x86DD, 0x8100, 0x1234};
	for (int i = 0; i < 400; ++i) {
		std::vector<uint8_t> bytes(random() % 1600);
		for (auto& b : bytes)
			b = static_cast<uint8_t>(random());
		if (bytes.size() >= 14) {
			const uint16_t type = types[random() % 5];
			bytes[12] = static_cast<uint8_t>(type >> 8);
			bytes[13] = static_cast<uint8_t>(type);
			if (type == 0x0800 && bytes.size() > 14)
				bytes[14] = 0x45;
		}
		hostile.push_back(std::move(bytes));
	}
	for (const auto& bytes : hostile) {
		const auto frame = Ethernet(bytes);
		const auto expected = bytes.empty() ? Action::Rejected : Action::Received;
		EXPECT_EQ(iface->Ingress(frame), expected);
		auto point = Communication::DataLinkPDUPoint::NewFromFrame(nullptr, frame, Runtime::Point::Direction::Receive);
		a->SubmitPoint(Runtime::Point::Consuming<Runtime::Point>(std::move(point)));
		channel->SubmitTraffic(frame, nullptr);
	}
	EXPECT_TRUE(Ping(a, "10.0.0.2"));
	EXPECT_TRUE(Ping(b, "10.0.0.1"));
}

TEST_F(InterfaceTest, DetachAttachAndRestart) {
	auto network = Host("A", "10.0.0.1");
	auto iface = First(network);
	iface->Detach();
	EXPECT_EQ(iface->GetInterfaceID(), 0u);
	EXPECT_EQ(iface->GetAttachedChannel(), nullptr);
	EXPECT_FALSE(iface->CopyConfiguration().has_channel());
	EXPECT_TRUE(iface->Running());
	iface->Attach(Channel());
	EXPECT_EQ(iface->GetInterfaceID(), 1u);
	EXPECT_EQ(iface->GetAttachedChannel(), channel);

	// A reference that names nothing: the interface runs without a channel.
	TCPIP::Interface::Configuration withRef = hostkit::InterfaceConfig("10.0.9.1");
	withRef.mutable_channel()->set_ref("Nowhere");
	auto nowhere = std::dynamic_pointer_cast<TCPIP::InterfaceImpl>(TCPIP::Interface::New(withRef));
	nowhere->Initialize(app.get(), "A.nowhere");
	network->AddInterface(nowhere);
	EXPECT_GT(nowhere->GetInterfaceID(), 0u);
	EXPECT_EQ(nowhere->GetAttachedChannel(), nullptr);

	// Addresses set while running come back at the next start; ARP entries do not.
	iface->SetIPv4Address(Core::IPv4Address("10.0.0.9"));
	iface->AddARPEntry("10.0.0.50", "02:00:00:00:00:50");
	network->StopComponent();
	network->ShutdownEnvironment();
	EXPECT_EQ(network->GetInterfaces().size(), 2u);
	EXPECT_EQ(iface->GetNetwork(), nullptr); // no longer linked while shut down
	Start(network);
	EXPECT_EQ(iface->GetNetwork(), network);
	EXPECT_EQ(iface->GetIPv4Address().ToString(), "10.0.0.9");
	EXPECT_THROW(iface->GetARPTableEntry("10.0.0.50"), std::runtime_error);
}

} // namespace
