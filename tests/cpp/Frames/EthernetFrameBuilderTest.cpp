// Part 24.105: the Ethernet frame builders, checked against scapy and tshark.
#include <gtest/gtest.h>

#include "ExternalTools.h"
#include "Frames/EthernetFrameBuilder/Builders.h"

#include <sstream>

namespace {

namespace E = Frames::EthernetFrameBuilder;

template <typename F>
std::string ErrorOf(F&& f) {
	try {
		f();
	} catch (const std::exception& e) {
		return e.what();
	}
	return "";
}

std::string Hex(const std::vector<uint8_t>& bytes) {
	static const char* digits = "0123456789abcdef";
	std::string text;
	for (uint8_t b : bytes) {
		text += digits[b >> 4];
		text += digits[b & 15];
	}
	return text;
}

Core::BytesView Text(const std::string& text) {
	return Core::BytesView::Copy(text.data(), text.size());
}

// The frame of the acceptance list: Ether / IPv4 (both checksums) / UDP / "hello".
std::shared_ptr<E::Base> HelloFrame() {
	auto udp = E::FrameBuilder()
	               .DestinationMACAddress("ff:ff:ff:ff:ff:ff")
	               .SourceMACAddress("02:00:00:00:00:01")
	               .IPv4()
	               .TotalLength(33)
	               .Identification(1)
	               .TimeToLive(64)
	               .SourceIPAddress("192.168.0.1")
	               .DestinationIPAddress("192.168.0.2")
	               .UpdateChecksum()
	               .UDP();
	udp.SourcePort(1234).DestinationPort(5678).Length(13).AppendPayload(Text("hello")).UpdateChecksum();
	return udp.BuildFrame();
}

TEST(EthernetFrameBuilder, NewFrameBuilder) {
	E::FrameBuilder b;
	EXPECT_EQ(b.GetBytes(), std::vector<uint8_t>(14, 0));
	EXPECT_EQ(b.GetMask(), std::vector<uint8_t>(14, 0));
	EXPECT_EQ(b.GetTypeInfo(), typeid(Frames::EthernetFrame));
	EXPECT_EQ(b.GetType(), Frames::FrameType::Ethernet);
	b.DestinationMACAddress("ff:ff:ff:ff:ff:ff");
	EXPECT_EQ(Hex(b.GetBytes()), "ffffffffffff0000000000000000");
	EXPECT_EQ(Hex(b.GetMask()), "ffffffffffff0000000000000000");
	const auto before = b.GetBytes();
	EXPECT_EQ(ErrorOf([&] { b.SourceMACAddress("ff:ff:ff:ff:ff"); }), "Invalid MAC Address");
	EXPECT_EQ(b.GetBytes(), before);
	EXPECT_EQ(ErrorOf([&] { b.SourceMACAddress("zz:ff:ff:ff:ff:ff"); }), "Invalid MAC Address");
}

TEST(EthernetFrameBuilder, IPv4Layer) {
	E::FrameBuilder b;
	auto ip = b.IPv4();
	ASSERT_EQ(ip.GetBytes().size(), 34u);
	EXPECT_EQ(Hex(ip.GetBytes()), "000000000000000000000000080045" + std::string(38, '0'));
	EXPECT_EQ(Hex(ip.GetMask()), "000000000000000000000000ffffff" + std::string(38, '0'));
	EXPECT_TRUE(b.GetBytes().empty());
	EXPECT_EQ(ip.LayerOffset(), 14u);
	EXPECT_EQ(ip.IPVersion(), 4);

	ip.Flags(2).FragmentOffset(0x1FFF);
	EXPECT_EQ(ip.GetBytes()[14 + 6], 0x5F);
	EXPECT_EQ(ip.GetBytes()[14 + 7], 0xFF);
	EXPECT_EQ(ip.GetMask()[14 + 6], 0xFF);
	EXPECT_EQ(ip.GetMask()[14 + 7], 0xFF);
	auto other = E::FrameBuilder().IPv4();
	other.FragmentOffset(0x1FFF).Flags(2);
	EXPECT_EQ(other.GetBytes()[14 + 6], 0x5F);

	auto dscp = E::FrameBuilder().IPv4();
	dscp.DifferentiatedServicesCodePoint(46).DifferentiatedServicesCodePoint(46);
	EXPECT_EQ(dscp.GetBytes()[15], 0xB8);
	dscp.DifferentiatedServicesCodePoint(10);
	EXPECT_EQ(dscp.GetBytes()[15], 0xB8 | (10 << 2));

	auto option = E::FrameBuilder().IPv4();
	option.AppendOption(0x01010101);
	EXPECT_EQ(option.GetBytes().size(), 14u + 24u);
	EXPECT_EQ(option.GetBytes()[14], 0x46);
	const auto optionBytes = option.GetBytes();
	EXPECT_EQ(Hex(std::vector<uint8_t>(optionBytes.end() - 4, optionBytes.end())), "01010101");
	for (int i = 1; i < 10; ++i)
		option.AppendOption(0x01010101);
	EXPECT_EQ(option.GetBytes()[14], 0x4F);
	const auto full = option.GetBytes();
	EXPECT_EQ(ErrorOf([&] { option.AppendOption(1); }), "An IPv4 header cannot be longer than 60 bytes: the option is refused");
	EXPECT_EQ(option.GetBytes(), full);

	EXPECT_EQ(ErrorOf([&] { option.SourceIPAddress("192.168.0.300"); }), "Invalid IPv4 Address");
	EXPECT_EQ(option.GetBytes(), full);

	// The header checksum of a header with every field set verifies.
	auto all = E::FrameBuilder().IPv4();
	all.DifferentiatedServicesCodePoint(10).ExplicitCongestionNotification(1).TotalLength(1500).Identification(0xBEEF)
	    .Flags(2).FragmentOffset(100).TimeToLive(3).Protocol(E::IPv4Builder::Protocols::TCP)
	    .SourceIPAddress("10.1.2.3").DestinationIPAddress("172.16.254.1").UpdateChecksum();
	const auto bytes = all.GetBytes();
	EXPECT_EQ(E::FoldOnesComplement(E::OnesComplementSum(bytes.data() + 14, 20)), 0xFFFF);
}

TEST(EthernetFrameBuilder, VLANARPAndTCP) {
	auto vlanIp = E::FrameBuilder().VLAN().PriorityCodePoint(5).DropEligibleIndicator(1).VLANIdentifier(100).IPv4();
	const auto bytes = vlanIp.GetBytes();
	ASSERT_EQ(bytes.size(), 38u);
	EXPECT_EQ(Hex({bytes.begin() + 12, bytes.begin() + 19}), "8100b064080045");
	EXPECT_EQ(vlanIp.LayerOffset(), 18u);
	EXPECT_EQ(vlanIp.IPHeaderOffset(), 18u);

	auto arp = E::FrameBuilder().ARP();
	arp.HardwareType(E::ARPBuilder::HardwareTypes::Ethernet).ProtocolType(E::ARPBuilder::ProtocolTypes::IPv4)
	    .HardwareAddressLength(6).ProtocolAddressLength(4).Operation(E::ARPBuilder::Operations::Request)
	    .SenderHardwareAddress("02:00:00:00:00:01").SenderProtocolAddress("10.0.0.1")
	    .TargetHardwareAddress("00:00:00:00:00:00").TargetProtocolAddress("10.0.0.2");
	auto arpFrame = arp.BuildFrame();
	EXPECT_EQ(arpFrame->Data().size(), 42u);
	EXPECT_EQ(Hex(arpFrame->Data().ToVector()).substr(24), "080600010800060400010200000000010a000001" "0000000000000a000002");

	auto tcp = E::FrameBuilder().IPv4().TCP();
	const std::size_t at = tcp.LayerOffset() + 12;
	EXPECT_EQ(tcp.GetBytes()[at], 0x50);
	tcp.AppendOption(0x01010101);
	EXPECT_EQ(tcp.GetBytes()[at], 0x60);
	tcp.AppendOption(0x01010101);
	EXPECT_EQ(tcp.GetBytes()[at], 0x70);
	tcp.DataOffset(8);
	EXPECT_EQ(tcp.GetBytes()[at], 0x80);
	tcp.Flags(0x012);
	EXPECT_EQ(tcp.GetBytes()[at + 1], 0x12);
	EXPECT_EQ(tcp.GetBytes()[at] & 1, 0);
	EXPECT_EQ(tcp.GetMask()[at + 1], 0xFF);
	for (int i = 2; i < 10; ++i)
		tcp.AppendOption(0);
	EXPECT_EQ(tcp.GetBytes()[at] >> 4, 15);
	EXPECT_EQ(ErrorOf([&] { tcp.AppendOption(0); }), "A TCP header cannot be longer than 60 bytes: the option is refused");
}

TEST(EthernetFrameBuilder, ChecksumsAndBuildFrame) {
	auto frame = HelloFrame();
	const auto bytes = frame->Data().ToVector();
	ASSERT_EQ(bytes.size(), 47u);
	EXPECT_EQ((bytes[24] << 8) | bytes[25], 0xF977);
	EXPECT_EQ((bytes[40] << 8) | bytes[41], 0x1FAE);
	EXPECT_EQ(frame->GetType(), Frames::FrameType::Ethernet);
	EXPECT_EQ(frame->GetTypeInfo(), typeid(Frames::EthernetFrame));

	// UDP UpdateChecksum without an IPv4 layer changes nothing.
	E::Base plain(*E::FrameBuilder().BuildFrame());
	E::UDPBuilder udp(plain);
	const auto before = udp.GetBytes();
	udp.UpdateChecksum();
	EXPECT_EQ(udp.GetBytes(), before);

	auto ip = E::FrameBuilder().IPv4();
	ip.SetArbitrary(5);
	auto clone = ip.Clone();
	EXPECT_TRUE(std::dynamic_pointer_cast<E::Base>(clone));
	EXPECT_FALSE(std::dynamic_pointer_cast<E::IPv4Builder>(clone));
	EXPECT_EQ(std::static_pointer_cast<E::Base>(clone)->Arbitrary(), 0);

	auto built = ip.BuildFrame();
	EXPECT_EQ(built->Data().size(), 34u);
	EXPECT_TRUE(ip.GetBytes().empty());
	EXPECT_TRUE(ip.GetMask().empty());
}

// Views taken before a next layer, an option, a payload or BuildFrame keep their bytes.
TEST(EthernetFrameBuilder, ViewsKeepTheirBytes) {
	auto frame = std::make_shared<E::FrameBuilder>();
	frame->DestinationMACAddress("01:02:03:04:05:06");
	const auto data = frame->Data();
	const auto mask = frame->MaskView();
	auto ip = frame->IPv4();
	const auto ipData = ip.Data();
	ip.AppendOption(7);
	auto udp = ip.UDP();
	udp.AppendPayload(Core::BytesView::Owning(std::vector<uint8_t>(100, 1)));
	auto built = udp.BuildFrame();
	EXPECT_EQ(Hex(data.ToVector()), "0102030405060000000000000000");
	EXPECT_EQ(Hex(mask.ToVector()), "ffffffffffff0000000000000000");
	EXPECT_EQ(ipData.size(), 34u);
	EXPECT_EQ(built->Data().size(), 14u + 24u + 8u + 100u);
}

// The bytes equal scapy's for the same frame (system python3, out of process).
TEST(EthernetFrameBuilder, HelloFrameEqualsScapy) {
	if (auto missing = FramesTest::PythonModuleMissing("scapy"))
		GTEST_SKIP() << "scapy check skipped: " << *missing;
	auto result = FramesTest::RunPython(
	    "from scapy.all import Ether, IP, UDP\n"
	    "p = Ether(dst='ff:ff:ff:ff:ff:ff', src='02:00:00:00:00:01')/IP(src='192.168.0.1', dst='192.168.0.2', id=1, "
	    "ttl=64)/UDP(sport=1234, dport=5678)/b'hello'\n"
	    "print(bytes(p).hex())\n");
	ASSERT_EQ(result.status, 0);
	std::string expected = result.output.substr(0, result.output.find('\n'));
	EXPECT_EQ(Hex(HelloFrame()->Data().ToVector()), expected);
}

// tshark verifies both checksums, and reads the VLAN tag as written.
TEST(EthernetFrameBuilder, TsharkVerifiesChecksumsAndTags) {
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << "tshark check skipped: " << *missing;
	FramesTest::TempDir dir;
	auto vlan = E::FrameBuilder()
	                .DestinationMACAddress("ff:ff:ff:ff:ff:ff")
	                .SourceMACAddress("02:00:00:00:00:01")
	                .VLAN()
	                .VLANIdentifier(100)
	                .PriorityCodePoint(5)
	                .DropEligibleIndicator(1)
	                .IPv4()
	                .TotalLength(20)
	                .TimeToLive(1)
	                .SourceIPAddress("10.0.0.1")
	                .DestinationIPAddress("10.0.0.2")
	                .UpdateChecksum()
	                .BuildFrame();
	FramesTest::WritePcap(dir / "built.pcap", {HelloFrame()->Data().ToVector(), vlan->Data().ToVector()});
	auto checked = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + (dir / "built.pcap").string() +
	                                      " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields"
	                                      " -e ip.checksum.status -e udp.checksum.status -Y udp");
	ASSERT_EQ(checked.status, 0);
	EXPECT_EQ(checked.output, "1\t1\n");
	auto tags = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + (dir / "built.pcap").string() +
	                                   " -T fields -e vlan.id -e vlan.priority -e vlan.dei -Y vlan");
	ASSERT_EQ(tags.status, 0);
	EXPECT_EQ(tags.output, "100\t5\t1\n");
}

} // namespace
