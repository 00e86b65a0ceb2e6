// Network endpoints: their address list and how they configure an ECU stack (AUTOSAR Classic
// processor registrations, TcpIp local addresses, simulated TCP/IP interfaces).

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "Communication/NetworkEndpointImpl.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/ExternalTools.h"
#include "Runtime/Scheduler.h"
#include "TCPIP/Interface.h"
#include "TCPIP/Network.h"
#include "support/LogCapture.h"
#include "support/TestPointProcessor.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <gtest/gtest.h>

#include <iostream>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace ar = morvadelle::tarqo::rpc::AUTOSAR;
using Communication::NetworkEndpoint;
using Communication::NetworkEndpointImpl;
using Communication::Processors::AUTOSARClassicProcessor;

cm::NetworkEndpointAddress IPv4(const std::string& address, const std::string& mask, cm::IPv4AddressSource source,
                                const std::string& gateway = "") {
	cm::NetworkEndpointAddress entry;
	auto* v4 = entry.mutable_ipv4();
	v4->set_address(address);
	v4->set_networkmask(mask);
	v4->set_defaultgateway(gateway);
	v4->set_addresssource(source);
	return entry;
}

cm::NetworkEndpointAddress IPv6(const std::string& address, uint32_t prefix, cm::IPv6AddressSource source,
                                const std::string& router = "") {
	cm::NetworkEndpointAddress entry;
	auto* v6 = entry.mutable_ipv6();
	v6->set_address(address);
	v6->set_prefixlength(prefix);
	v6->set_defaultrouter(router);
	v6->set_addresssource(source);
	return entry;
}

std::vector<int> Methods(const ar::TcpIpLocalAddrType& entry) {
	std::vector<int> out;
	for (const auto& a : entry.tcpipaddrassignment())
		out.push_back(a.tcpipassignmentmethod());
	return out;
}

TEST(NetworkEndpointNetmask, PrefixFollowsTheRunOfLeadingOnes) {
	struct Case {
		const char* mask;
		std::optional<uint8_t> prefix;
	} cases[] = {
	    {"255.255.255.0", 24}, {"0.0.0.0", 0},          {"255.255.255.255", 32}, {"255.255.128.0", 17},
	    {"255.0.255.0", {}},   {"255.255.0.255", {}},   {"0.255.255.255", {}},   {"", {}},
	    {"255.255.255", {}},   {"255.255.255.256", {}}, {"fe80::1", {}},
	};
	for (const auto& c : cases)
		EXPECT_EQ(NetworkEndpointImpl::PrefixOfNetmask(c.mask), c.prefix) << c.mask;
}

class NetworkEndpointTest : public ::testing::Test {
protected:
	void SetUp() override {
		scheduler->Initialize(app.get(), "Scheduler");
		stack = NewStack();
	}
	void TearDown() override {
		for (auto& s : stacks)
			s->ShutdownEnvironment();
		scheduler->Stop();
	}
	std::shared_ptr<Communication::Stack> NewStack() {
		auto s = Communication::Stack::New();
		s->Initialize(app.get(), "Stack");
		s->StartComponent(scheduler.get(), nullptr);
		stacks.push_back(s);
		return s;
	}
	std::shared_ptr<NetworkEndpoint> Endpoint(const std::string& id, std::vector<cm::NetworkEndpointAddress> addresses) {
		cm::NetworkEndpoint config;
		for (auto& a : addresses)
			*config.add_networkendpointaddresses() = a;
		auto endpoint = NetworkEndpoint::New(config);
		endpoint->Initialize(app.get(), id);
		return endpoint;
	}
	std::shared_ptr<AUTOSARClassicProcessor> Classic(const std::shared_ptr<Communication::Stack>& s) const {
		return std::dynamic_pointer_cast<AUTOSARClassicProcessor>(s->GetPointProcessorByID("AUTOSAR Classic Processor"));
	}
	std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> ECUConfig(const std::shared_ptr<Communication::Stack>& s) const {
		return Classic(s)->ECUInstance()->GetECUConfiguration();
	}
	ar::ECUConfiguration Written(const std::shared_ptr<Communication::Stack>& s) const {
		auto config = ECUConfig(s);
		auto lock = config->LockConfigurationRead();
		return config->Configuration();
	}
	std::vector<std::string> Warnings(const testsupport::LogCapture& log) const {
		std::vector<std::string> out;
		for (const auto& line : log.Tagged("Network Endpoint"))
			if (line.level == Core::Logger::Level::Warning)
				out.push_back(line.message);
		return out;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<Communication::Stack> stack;
	std::vector<std::shared_ptr<Communication::Stack>> stacks;
};

TEST_F(NetworkEndpointTest, AddressesCarryTheirPrefixLengths) {
	testsupport::LogCapture log;
	auto endpoint = Endpoint("EP", {IPv4("10.0.0.1", "255.255.255.0", cm::Fixed), IPv4("10.0.0.2", "0.0.0.0", cm::Fixed),
	                                IPv4("10.0.0.3", "255.255.255.255", cm::DHCPv4),
	                                IPv4("10.0.0.4", "255.0.255.0", cm::Fixed), cm::NetworkEndpointAddress(),
	                                IPv6("fd00::1", 64, cm::Fixedv6), IPv4("10.0.0.x", "255.255.255.0", cm::Fixed),
	                                IPv6("fd00::zz", 64, cm::Fixedv6), IPv6("fd00::2", 300, cm::Fixedv6)});
	const std::vector<NetworkEndpoint::Address> expected = {
	    {24, Core::IPAddress("10.0.0.1")}, {0, Core::IPAddress("10.0.0.2")},  {32, Core::IPAddress("10.0.0.3")},
	    {24, Core::IPAddress("10.0.0.4")}, {64, Core::IPAddress("fd00::1")}, {64, Core::IPAddress("fd00::2")}};
	EXPECT_EQ(endpoint->GetAddresses(), expected);
	EXPECT_EQ(Warnings(log), (std::vector<std::string>{
	                             "EP has an IPv4 address that does not parse '10.0.0.x', skipping",
	                             "EP has an IPv6 address that does not parse 'fd00::zz', skipping",
	                             "EP has an IPv6 address with an invalid prefix length 300 using /64"}));
}

// protoc reads the written configuration as the same local-address entry.
void CheckWithProtoc(const ar::ECUConfiguration& written) {
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	if (!source || ::access("/usr/bin/protoc", X_OK) != 0) {
		std::cout << "protoc check skipped: protoc or the source tree (TARQO_SOURCE_DIR) is not available\n";
		return;
	}
	auto file = std::filesystem::temp_directory_path() / ("ecuconfig-" + std::to_string(::getpid()) + ".bin");
	std::ofstream(file, std::ios::binary) << written.SerializeAsString();
	auto result = FramesTest::RunCommand("/usr/bin/protoc --proto_path=" + std::string(source) +
	                                     "/proto --decode=morvadelle.tarqo.rpc.AUTOSAR.ECUConfiguration "
	                                     "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.proto < " + file.string());
	std::filesystem::remove(file);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.output, "TcpIp {\n"
	                         "  TcpIpConfig {\n"
	                         "    TcpIpLocalAddr {\n"
	                         "      TcpIpAddrAssignment {\n"
	                         "        TcpIpAssignmentMethod: TcpIpAssignmentMethod_TCPIP_STATIC\n"
	                         "      }\n"
	                         "      TcpIpStaticIpAddressConfig {\n"
	                         "        TcpIpDefaultRouter: \"10.0.0.254\"\n"
	                         "        TcpIpNetmask: 24\n"
	                         "        TcpIpStaticIpAddress: \"10.0.0.1\"\n"
	                         "      }\n"
	                         "    }\n"
	                         "  }\n"
	                         "}\n");
}

TEST_F(NetworkEndpointTest, FixedAddressWithInvalidNetmaskFallsBackToSlash24) {
	testsupport::LogCapture log;
	auto endpoint = Endpoint("EP", {IPv4("10.0.0.1", "255.255.0.255", cm::Fixed, "10.0.0.254")});
	endpoint->ConfigureStack(stack, nullptr, false);
	EXPECT_EQ(Warnings(log), std::vector<std::string>{
	                             "EP has an IPv4 address with an invalid netmask '255.255.0.255' using CIDR /24"});

	const auto written = Written(stack);
	ASSERT_EQ(written.tcpip().tcpipconfig().tcpiplocaladdr_size(), 1);
	const auto& entry = written.tcpip().tcpipconfig().tcpiplocaladdr(0);
	EXPECT_EQ(entry.tcpipaddrid(), 0u);
	EXPECT_EQ(entry.tcpipdomaintype(), ar::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET);
	EXPECT_EQ(entry.tcpipstaticipaddressconfig().tcpipnetmask(), 24u);
	EXPECT_EQ(entry.tcpipstaticipaddressconfig().tcpipstaticipaddress(), "10.0.0.1");
	EXPECT_EQ(entry.tcpipstaticipaddressconfig().tcpipdefaultrouter(), "10.0.0.254");
	EXPECT_EQ(Methods(entry), std::vector<int>{4});

	auto network = std::dynamic_pointer_cast<TCPIP::Network>(stack->GetPointProcessorByID("TCPIP Stack"));
	ASSERT_TRUE(network);
	EXPECT_EQ(endpoint->Network(), network);
	CheckWithProtoc(written);
	auto interfaces = network->GetInterfaces();
	ASSERT_EQ(interfaces.size(), 1u);
	EXPECT_EQ(interfaces[0]->ID(), "EP Interface");
	const auto ifConfig = interfaces[0]->CopyConfiguration();
	EXPECT_EQ(ifConfig.ipv4().address(), "10.0.0.1");
	// The interface gets the mask that the /24 stands for, not the invalid one.
	EXPECT_EQ(ifConfig.ipv4().netmask(), "255.255.255.0");
	EXPECT_EQ(ifConfig.ipv4().gateway(), "10.0.0.254");
}

TEST_F(NetworkEndpointTest, AssignmentsFollowTheAddressSource) {
	struct Case {
		cm::NetworkEndpointAddress address;
		std::vector<int> methods;
	} cases[] = {
	    {IPv4("10.1.0.1", "255.255.0.0", cm::AutoIP), {2}},
	    {IPv4("10.1.0.2", "255.255.0.0", cm::AutoIPorDHCPv4), {2, 0}},
	    {IPv4("10.1.0.3", "255.255.0.0", cm::AutoIPDoIP), {3}},
	    {IPv4("10.1.0.4", "255.255.0.0", cm::DHCPv4), {0}},
	    {IPv6("fd00::4", 64, cm::DHCPv6), {0}},
	    {IPv6("fd00::5", 64, cm::LinkLocal), {2}},
	    {IPv6("fd00::6", 64, cm::LinkLocalDoIP), {3}},
	    {IPv6("fd00::7", 64, cm::RouterAdvertisement), {1}},
	    {IPv6("fd00::8", 64, cm::Fixedv6, "fd00:0:0::fe"), {4}},
	};
	std::vector<cm::NetworkEndpointAddress> addresses;
	for (const auto& c : cases)
		addresses.push_back(c.address);
	auto endpoint = Endpoint("EP", addresses);
	endpoint->ConfigureStack(stack, nullptr, true);
	const auto written = Written(stack);
	ASSERT_EQ(written.tcpip().tcpipconfig().tcpiplocaladdr_size(), int(std::size(cases)));
	for (size_t i = 0; i < std::size(cases); ++i) {
		const auto& entry = written.tcpip().tcpipconfig().tcpiplocaladdr(int(i));
		EXPECT_EQ(Methods(entry), cases[i].methods) << i;
		EXPECT_EQ(entry.tcpipaddrid(), i);
		EXPECT_EQ(entry.tcpipdomaintype() == ar::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET6,
		          cases[i].address.has_ipv6());
	}
	const auto& v6 = written.tcpip().tcpipconfig().tcpiplocaladdr(8).tcpipstaticipaddressconfig();
	EXPECT_EQ(v6.tcpipstaticipaddress(), "fd00::8");
	EXPECT_EQ(v6.tcpipdefaultrouter(), "fd00::fe");
	EXPECT_EQ(v6.tcpipnetmask(), 64u);
	// Listen-only: the configuration is written, but no network is made.
	EXPECT_EQ(stack->GetPointProcessorByID("TCPIP Stack"), nullptr);
	EXPECT_EQ(endpoint->Network(), nullptr);
}

TEST_F(NetworkEndpointTest, SkippedAddressesAreReportedAndGetNoInterface) {
	testsupport::LogCapture log;
	cm::NetworkEndpointAddress mac;
	mac.mutable_macmulticast()->set_ref("Group");
	auto endpoint = Endpoint("EP", {mac, cm::NetworkEndpointAddress(), IPv4("239.1.2.3", "255.255.255.0", cm::Fixed),
	                                IPv4("not an address", "255.255.255.0", cm::Fixed),
	                                IPv4("10.2.0.1", "255.255.255.0", cm::Fixed, "gateway?")});
	endpoint->ConfigureStack(stack, nullptr, false);
	EXPECT_EQ(Warnings(log), (std::vector<std::string>{
	                             "EP has a MAC Multicast address, which is not currently supported, skipping",
	                             "EP has an empty address which will be skipped",
	                             "EP has a fixed IPv4 multicast address, skipping",
	                             "EP has an IPv4 address that does not parse 'not an address', skipping",
	                             "EP has an IPv4 default gateway that does not parse 'gateway?', not using it"}));
	const auto written = Written(stack);
	ASSERT_EQ(written.tcpip().tcpipconfig().tcpiplocaladdr_size(), 2);
	const auto& multicast = written.tcpip().tcpipconfig().tcpiplocaladdr(0);
	EXPECT_FALSE(multicast.has_tcpipstaticipaddressconfig());
	EXPECT_EQ(multicast.tcpipaddrassignment_size(), 0);
	const auto& fixed = written.tcpip().tcpipconfig().tcpiplocaladdr(1);
	EXPECT_EQ(fixed.tcpipaddrid(), 1u);
	EXPECT_EQ(fixed.tcpipstaticipaddressconfig().tcpipdefaultrouter(), "gateway?");
	// Only the unicast address got an interface; no empty address was registered.
	EXPECT_EQ(endpoint->Network()->GetInterfaces().size(), 1u);
	EXPECT_FALSE(Classic(stack)->GetNetworkEndpointID(endpoint, Core::IPAddress()));
	EXPECT_TRUE(Classic(stack)->GetNetworkEndpointID(endpoint, Core::IPAddress("239.1.2.3")));
}

TEST_F(NetworkEndpointTest, RepeatedAndSharedAddressesRegisterOnce) {
	auto first = Endpoint("A", {IPv4("10.3.0.1", "255.255.255.0", cm::Fixed)});
	auto second = Endpoint("B", {IPv4("10.3.0.1", "255.255.255.0", cm::Fixed)});
	first->ConfigureStack(stack, nullptr, false);
	auto config = ECUConfig(stack);
	std::atomic<int> fired{0};
	std::atomic<bool> lockedDuringHandler{false};
	auto* mutex = config->LockConfigurationRead().Mutex();
	auto handle = config->OnConfigurationMutation().Add([&] {
		++fired;
		// The write lock is released before the handler runs: another thread can take it.
		std::thread probe([&] {
			if (mutex->try_lock())
				mutex->unlock();
			else
				lockedDuringHandler = true;
		});
		probe.join();
	});
	const auto before = Written(stack).SerializeAsString();

	first->ConfigureStack(stack, nullptr, false);
	EXPECT_EQ(fired.load(), 1);
	second->ConfigureStack(stack, nullptr, false);
	EXPECT_EQ(fired.load(), 2);
	EXPECT_FALSE(lockedDuringHandler.load());
	EXPECT_EQ(Written(stack).SerializeAsString(), before);
	EXPECT_EQ(Classic(stack)->UseCount(), 3u);
	EXPECT_EQ(first->Network()->GetInterfaces().size(), 1u);
	EXPECT_EQ(first->Network()->UseCount(), 1u);
}

TEST_F(NetworkEndpointTest, SkippedIdentifiersLeaveEmptyEntries) {
	// Another user of the processor took the identifiers 0 to 2.
	auto other = Endpoint("Other", {});
	auto processor = AUTOSARClassicProcessor::New();
	processor->Initialize(app.get(), "AUTOSAR Classic Processor");
	stack->AddPointProcessor(processor);
	for (const char* address : {"10.4.0.1", "10.4.0.2"})
		processor->RegisterNetworkEndpoint(other, Core::IPAddress(address), {});
	EXPECT_THROW(processor->RegisterNetworkEndpoint(other, Core::IPAddress("10.4.0.1"), {}), std::runtime_error);

	auto endpoint = Endpoint("EP", {IPv4("10.4.0.9", "255.255.255.0", cm::DHCPv4)});
	endpoint->ConfigureStack(stack, nullptr, true);
	const auto written = Written(stack);
	ASSERT_EQ(written.tcpip().tcpipconfig().tcpiplocaladdr_size(), 4);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(written.tcpip().tcpipconfig().tcpiplocaladdr(i).ByteSizeLong(), 0u) << i;
	EXPECT_EQ(written.tcpip().tcpipconfig().tcpiplocaladdr(3).tcpipaddrid(), 3u);
	EXPECT_EQ(processor->UseCount(), 2u);
}

TEST_F(NetworkEndpointTest, StackErrorsNameTheProblem) {
	auto endpoint = Endpoint("EP", {IPv4("10.6.0.1", "255.255.255.0", cm::Fixed)});
	auto impostor = TestSupport::TestPointProcessor::New();
	impostor->Initialize(app.get(), "AUTOSAR Classic Processor");
	stack->AddPointProcessor(impostor);
	try {
		endpoint->ConfigureStack(stack, nullptr, false);
		FAIL() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Stack has an 'AUTOSAR Classic Processor' that is not a Processors::AUTOSARClassicProcessor!");
	}
	// A stack outside any environment has a processor without ECU instance.
	auto bare = Communication::Stack::New();
	bare->Initialize(app.get(), "Bare");
	try {
		endpoint->ConfigureStack(bare, nullptr, false);
		FAIL() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "AUTOSARClassicProcessor does not have an ECU instance");
	}
}

TEST_F(NetworkEndpointTest, ANewStackGetsANetworkOfItsOwn) {
	auto endpoint = Endpoint("EP", {IPv4("10.7.0.1", "255.255.255.0", cm::Fixed)});
	endpoint->ConfigureStack(stack, nullptr, false);
	auto firstNetwork = endpoint->Network();
	ASSERT_TRUE(firstNetwork);

	auto next = NewStack();
	endpoint->ConfigureStack(next, nullptr, false);
	auto secondNetwork = endpoint->Network();
	ASSERT_TRUE(secondNetwork);
	EXPECT_NE(secondNetwork, firstNetwork);
	EXPECT_EQ(next->GetPointProcessorByID("TCPIP Stack"), secondNetwork);
	EXPECT_EQ(secondNetwork->GetInterfaces().size(), 1u);
	EXPECT_EQ(firstNetwork->GetInterfaces().size(), 1u);
	EXPECT_EQ(Written(next).tcpip().tcpipconfig().tcpiplocaladdr_size(), 1);
}

} // namespace
