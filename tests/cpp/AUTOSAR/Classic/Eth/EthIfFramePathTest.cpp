// The Ethernet interface's frame path: buffers and transmission with the 802.1Q tag of a
// controller with a VLAN id, reception by frame type and the drop counter, confirmations.

#include "Frames/ExternalTools.h"
#include "AUTOSAR/Classic/Support/EthernetFixture.h"

#include "Core/ObjectModelSupport.h"

#include <array>
#include <cstring>

using namespace AUTOSAR::Classic;
using namespace TestSupport;

namespace {

constexpr std::array<uint8_t, 6> OwnAddress = {0x02, 0x7d, 0xfa, 0x01, 0x17, 0x40};

// An Eth driver that grants buffers from one arena and builds the frames it is asked to send:
// destination, its own address, the frame type and the buffer's bytes.
struct FakeDriver {
	std::array<uint8_t, 2048> arena{};
	uint16_t grant = 0;  // granted length; 0 grants what is asked
	BufReq_ReturnType answer = BUFREQ_OK;
	uint16_t asked = 0;
	std::vector<std::vector<uint8_t>> frames;
	std::vector<std::string> transmits;

	void Install(EthLinkScope& eth) {
		eth.ProvideTxBuffer = [this](uint8_t, uint8_t, uint32_t* index, uint8_t** buffer,
		                             uint16_t* length) -> BufReq_ReturnType {
			asked = *length;
			if (answer != BUFREQ_OK) {
				*length = grant;
				return answer;
			}
			*index = 3;
			*buffer = arena.data();
			if (grant)
				*length = grant;
			return BUFREQ_OK;
		};
		eth.Transmit = [this](uint8_t c, uint32_t index, uint16_t type, uint8_t confirm, uint16_t length,
		                      const uint8_t* destination) -> uint8_t {
			transmits.push_back(Call("Transmit", c, index, type, confirm, length));
			std::vector<uint8_t> frame(destination, destination + 6);
			frame.insert(frame.end(), OwnAddress.begin(), OwnAddress.end());
			frame.push_back(static_cast<uint8_t>(type >> 8));
			frame.push_back(static_cast<uint8_t>(type));
			frame.insert(frame.end(), arena.begin(), arena.begin() + length);
			frames.push_back(std::move(frame));
			return E_OK;
		};
	}
};

class EthIfFramePath : public EthIfFixture {
protected:
	// EthIf controller 0 with the VLAN id on Eth 0 controller 0.
	void Tagged(uint64_t vlan) {
		config.OneController(0, vlan);
		Build();
		driver.Install(Eth(0));
	}
	FakeDriver driver;
};

TEST_F(EthIfFramePath, BufferAndTransmitCarryTheVlanTag) {
	Tagged(5);
	driver.grant = 100;
	uint32_t index = 0;
	uint8_t* buffer = nullptr;
	uint16_t length = 64;
	EXPECT_EQ(EthIf().ProvideTxBuffer(0, 0x0800, 3, &index, &buffer, &length), BUFREQ_OK);
	EXPECT_EQ(driver.asked, 68);
	EXPECT_EQ(length, 96);
	EXPECT_EQ(buffer, driver.arena.data() + 4);
	EXPECT_EQ((std::array{driver.arena[0], driver.arena[1], driver.arena[2], driver.arena[3]}),
	          (std::array<uint8_t, 4>{0x60, 0x05, 0x08, 0x00}));
	const uint8_t destination[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	EXPECT_EQ(EthIf().Transmit(0, index, 0x0800, 1, 60, destination), E_OK);
	EXPECT_EQ(driver.transmits, std::vector<std::string>{"Transmit(0,3,33024,1,64)"});
}

TEST_F(EthIfFramePath, RefusalsShowTheLengthBehindTheTag) {
	Tagged(5);
	uint32_t index = 0;
	uint8_t* buffer = nullptr;
	const std::pair<BufReq_ReturnType, uint16_t> refusals[] = {{BUFREQ_E_OVFL, 1500}, {BUFREQ_E_BUSY, 2}};
	for (const auto& [answer, reported] : refusals) {
		driver.answer = answer;
		driver.grant = reported;
		uint16_t length = 2000;
		EXPECT_EQ(EthIf().ProvideTxBuffer(0, 0x0800, 0, &index, &buffer, &length), answer);
		EXPECT_EQ(length, reported >= 4 ? reported - 4 : 0);
		EXPECT_EQ(buffer, nullptr);
	}
	// A request the tag would push beyond 16 bits never reaches the driver.
	driver.asked = 0;
	uint16_t length = 65534;
	EXPECT_EQ(EthIf().ProvideTxBuffer(0, 0x0800, 0, &index, &buffer, &length), BUFREQ_E_OVFL);
	EXPECT_EQ(length, 65531);
	EXPECT_EQ(driver.asked, 0);
}

TEST_F(EthIfFramePath, UntaggedControllerPassesLengthAndTypeUnchanged) {
	Tagged(0);
	uint32_t index = 0;
	uint8_t* buffer = nullptr;
	uint16_t length = 64;
	EXPECT_EQ(EthIf().ProvideTxBuffer(0, 0x0800, 3, &index, &buffer, &length), BUFREQ_OK);
	EXPECT_EQ(driver.asked, 64);
	EXPECT_EQ(buffer, driver.arena.data());
	const uint8_t destination[6] = {};
	EthIf().Transmit(0, index, 0x86DD, 0, 60, destination);
	EXPECT_EQ(driver.transmits, std::vector<std::string>{"Transmit(0,3,34525,0,60)"});
}

TEST_F(EthIfFramePath, CapturedFrameSentThroughItsVlanComesOutUnchanged) {
	auto path = FramesTest::SharedTestData("pcap_someip/pcpp__someip.pcap");
	if (!path)
		GTEST_SKIP() << "../shared/testdata/pcap_someip/pcpp__someip.pcap is not there";
	auto frames = FramesTest::ReadPcap(*path);
	ASSERT_TRUE(frames && !frames->empty());
	const auto& original = frames->front();
	ASSERT_EQ(original.size(), 116u);
	ASSERT_EQ(original[12], 0x81);  // tagged: VLAN 2, priority 0, IPv6

	Tagged(2);
	const uint8_t* payload = original.data() + 18;
	const auto payloadLength = static_cast<uint16_t>(original.size() - 18);
	uint32_t index = 0;
	uint8_t* buffer = nullptr;
	uint16_t length = payloadLength;
	ASSERT_EQ(EthIf().ProvideTxBuffer(0, 0x86DD, 0, &index, &buffer, &length), BUFREQ_OK);
	ASSERT_GE(length, payloadLength);
	std::memcpy(buffer, payload, payloadLength);
	ASSERT_EQ(EthIf().Transmit(0, index, 0x86DD, 0, payloadLength, original.data()), E_OK);
	ASSERT_EQ(driver.frames.size(), 1u);
	EXPECT_EQ(driver.frames[0], original);
}

TEST_F(EthIfFramePath, TsharkReadsTheTag) {
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	Tagged(5);
	uint32_t index = 0;
	uint8_t* buffer = nullptr;
	uint16_t length = 46;
	ASSERT_EQ(EthIf().ProvideTxBuffer(0, 0x0800, 3, &index, &buffer, &length), BUFREQ_OK);
	std::memset(buffer, 0xAB, 46);
	const uint8_t destination[6] = {0x02, 0, 0, 0, 0, 1};
	ASSERT_EQ(EthIf().Transmit(0, index, 0x0800, 0, 46, destination), E_OK);
	FramesTest::TempDir dir;
	FramesTest::WritePcap(dir / "tagged.pcap", driver.frames);
	auto result = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " +
	                                     FramesTest::Quote((dir / "tagged.pcap").string()) +
	                                     " -T fields -e frame.len -e vlan.priority -e vlan.id -e vlan.etype");
	ASSERT_EQ(result.status, 0);
	EXPECT_EQ(result.output, "64\t3\t5\t0x0800\n");
}

TEST_F(EthIfFramePath, WirelessControllerUsesTheWEthDriver) {
	config.AddWEth({0, 6});
	config.AddPhys(1, "", WEthCtrlRef(0, 1));
	config.AddController(1, PhysControllerRef(0), 9);
	config.Set().add_ethifframeownerconfig()->set_ethifframetype(0x0800);
	config.Set().add_ethifrxindicationconfig()->set_ethifrxindicationfunction("TcpIp");
	Build();
	std::array<uint8_t, 64> arena{};
	WEth(0).ProvideTxBuffer = [&](uint8_t c, uint8_t priority, uint32_t* index, uint8_t** buffer,
	                              uint16_t* length) -> BufReq_ReturnType {
		calls->push_back(Call("WEth0.ProvideTxBuffer", c, priority, *length));
		*index = 1;
		*buffer = arena.data();
		return BUFREQ_OK;
	};
	WEth(0).Transmit = [&](uint8_t c, uint32_t index, uint16_t type, uint8_t, uint16_t length,
	                       const uint8_t*) -> uint8_t {
		calls->push_back(Call("WEth0.Transmit", c, index, type, length));
		return E_OK;
	};
	WEth(0).GetControllerMode = [&](uint8_t c, Eth_ModeType* mode) -> uint8_t {
		calls->push_back(Call("WEth0.GetControllerMode", c));
		*mode = ETH_MODE_ACTIVE;
		return E_OK;
	};
	*EthIf().User_RxIndication["TcpIp"] = [&](uint8_t c, uint16_t type, uint8_t, const uint8_t*, const uint8_t*,
	                                         uint16_t length) { calls->push_back(Call("TcpIp", c, type, length)); };
	uint32_t index = 0;
	uint8_t* buffer = nullptr;
	uint16_t length = 20;
	ASSERT_EQ(EthIf().ProvideTxBuffer(1, 0x0800, 7, &index, &buffer, &length), BUFREQ_OK);
	EXPECT_EQ((std::array{arena[0], arena[1]}), (std::array<uint8_t, 2>{0xE0, 0x09}));
	const uint8_t destination[6] = {};
	EthIf().Transmit(1, index, 0x0800, 0, 20, destination);
	const uint32_t data[5] = {};
	EthIf().RxIndication(1, 0x0800, 0, destination, data, 20);
	EXPECT_EQ(*calls, (std::vector<std::string>{"WEth0.ProvideTxBuffer(6,7,24)", "WEth0.Transmit(6,1,33024,24)",
	                                            "WEth0.GetControllerMode(6)", "TcpIp(1,2048,20)"}));
}

TEST_F(EthIfFramePath, FramesOfAnInactiveControllerAreCounted) {
	config.OneController();
	config.General().set_ethifgetandresetmeasurementdataapi(true);
	Build();
	Mode(0, ETH_MODE_DOWN);
	const uint32_t data[4] = {};
	EthIf().RxIndication(0, 0x0800, 0, nullptr, data, 16);
	EthIf().RxIndication(0, 0x0800, 0, nullptr, data, 16);
	uint32_t value = 0;
	EXPECT_EQ(EthIf().GetAndResetMeasurementData(255, 0, &value), E_OK);
	EXPECT_EQ(value, 2u);
	EXPECT_EQ(EthIf().GetAndResetMeasurementData(1, 1, &value), E_OK);
	EXPECT_EQ(value, 2u);
	EXPECT_EQ(EthIf().GetAndResetMeasurementData(1, 1, &value), E_OK);
	EXPECT_EQ(value, 0u);
	EXPECT_EQ(EthIf().GetAndResetMeasurementData(2, 0, &value), E_NOT_OK);
}

TEST_F(EthIfFramePath, FrameTypeChoosesTheUpperLayer) {
	config.OneController();
	config.Set().add_ethifframeownerconfig()->set_ethifframetype(0x0800);
	config.Set().mutable_ethifframeownerconfig(0)->set_ethifowner(1);
	config.Set().add_ethifframeownerconfig()->set_ethifframetype(0x88F7);
	config.Set().mutable_ethifframeownerconfig(1)->set_ethifowner(2);
	config.Set().add_ethifrxindicationconfig()->set_ethifrxindicationfunction("A");
	config.Set().add_ethifrxindicationconfig()->set_ethifrxindicationfunction("B");
	Build();
	Mode(0, ETH_MODE_ACTIVE);
	const uint8_t source[6] = {1, 2, 3, 4, 5, 6};
	const uint32_t data[2] = {0x11223344, 0x55667788};
	EXPECT_EQ(Thrown<std::runtime_error>([&] { EthIf().RxIndication(0, 0x0800, 1, source, data, 8); }),
	          "Call of empty function");
	std::vector<const uint8_t*> seen;
	*EthIf().User_RxIndication["A"] = [&](uint8_t, uint16_t, uint8_t, const uint8_t*, const uint8_t*, uint16_t) {
		calls->push_back("A");
	};
	*EthIf().User_RxIndication["B"] = [&](uint8_t c, uint16_t type, uint8_t broadcast, const uint8_t* from,
	                                      const uint8_t* bytes, uint16_t length) {
		calls->push_back(Call("B", c, type, broadcast, length));
		seen = {from, bytes};
	};
	EthIf().RxIndication(0, 0x0800, 1, source, data, 8);
	EthIf().RxIndication(0, 0x86DD, 1, source, data, 8);  // no owner
	EthIf().RxIndication(0, 0x88F7, 1, source, data, 8);  // owner beyond the list
	EXPECT_EQ(*calls, std::vector<std::string>{"B(0,2048,1,8)"});
	EXPECT_EQ(seen, (std::vector<const uint8_t*>{source, reinterpret_cast<const uint8_t*>(data)}));
}

TEST_F(EthIfFramePath, ReceptionOnAnUnknownController) {
	config.OneController();
	const uint32_t data[1] = {};
	Detect(true);
	Build();
	EXPECT_EQ(Thrown<std::logic_error>([&] { EthIf().RxIndication(4, 0x0800, 0, nullptr, data, 4); }),
	          "Dev error with error code 1 occurred in service with ID 16");
	EXPECT_EQ(det.Reports(), (std::vector<DetReport>{{65, 0, 16, 1}}));
	scope = LinkScope::New();
	Detect(false);
	Build();
	EXPECT_EQ(Thrown<std::out_of_range>([&] { EthIf().RxIndication(4, 0x0800, 0, nullptr, data, 4); }),
	          "unordered_map::at");
}

TEST_F(EthIfFramePath, ConfirmationReachesEveryUpperLayerInOrder) {
	config.OneController();
	for (const char* name : {"TcpIp", "User"})
		config.Set().add_ethiftxconfirmationconfig()->set_ethiftxconfirmationfunction(name);
	Build();
	for (std::string name : {"TcpIp", "User"})
		*EthIf().UL_TxConfirmation[name] = [this, name](uint8_t c, uint32_t index, uint8_t result) {
			calls->push_back(Call(name, c, index, result));
		};
	EthIf().TxConfirmation(0, 9, E_OK);
	EXPECT_EQ(*calls, (std::vector<std::string>{"TcpIp(0,9,0)", "User(0,9,0)"}));
}

} // namespace
