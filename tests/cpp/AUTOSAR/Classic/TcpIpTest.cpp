// The TcpIp module against recording Det, EthSM, Os and socket-owner stand-ins: its API table,
// the linking of its records, the controllers' communication modes, the announcement of address
// assignments, the start of its stack instance, and a socket adaptor opening its connection once
// TcpIp has announced the address.
#include "AUTOSAR/Classic/CddLinkScope.h"
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/EthIfLinkScope.h"
#include "AUTOSAR/Classic/EthSMLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/TcpIp/TcpIpImpl.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "Core/ObjectModelSupport.h"
#include "Core/Util/Net.h"
#include "SoAdFakes.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace AUTOSAR::Classic;
using TestSupport::Thrown;
using Calls = std::vector<std::string>;
namespace rpc = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

struct Assignment {
	uint64_t priority;
	bool automaticStatic = true;
};

struct LocalSpec {
	std::string ctrlRef = "#/TcpIp/TcpIpConfig/TcpIpCtrl/0";
	uint8_t addrId = 0;
	bool staticConfig = true;
	std::vector<Assignment> assignments = {{1}};
};

// Two EthIf controllers (indices 4 and 5), TcpIp controllers on them in order, the local addresses
// given and one SoAd socket owner.
ECUConfiguration::Message Config(const std::vector<LocalSpec>& locals, int controllers = 2, bool detect = true,
                                 uint64_t bufferMemory = 0) {
	ECUConfiguration::Message m;
	for (int i = 0; i < 2; ++i)
		m.mutable_ethif()->mutable_ethifconfigset()->add_ethifcontroller()->set_ethifctrlidx(4 + i);
	auto* tcpip = m.mutable_tcpip();
	tcpip->mutable_tcpipgeneral()->set_tcpipdeverrordetect(detect);
	tcpip->mutable_tcpipgeneral()->set_tcpipbuffermemory(bufferMemory);
	auto* config = tcpip->mutable_tcpipconfig();
	for (int i = 0; i < controllers; ++i)
		config->add_tcpipctrl()->set_tcpipethifctrlref("#/EthIf/EthIfConfigSet/EthIfController/" + std::to_string(i));
	for (const auto& spec : locals) {
		auto* local = config->add_tcpiplocaladdr();
		local->set_tcpipctrlref(spec.ctrlRef);
		local->set_tcpipaddrid(spec.addrId);
		if (spec.staticConfig)
			local->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("10.0.0.1");
		for (const auto& a : spec.assignments) {
			auto* assignment = local->add_tcpipaddrassignment();
			assignment->set_tcpipassignmentpriority(a.priority);
			assignment->set_tcpipassignmentmethod(a.automaticStatic ? rpc::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_STATIC
			                                                        : rpc::TcpIpAddrAssignmentType::TcpIpAssignmentMethod_TCPIP_DHCP);
		}
	}
	config->mutable_tcpipsocketownerconfig()->add_tcpipsocketowner()->set_tcpipsocketownerupperlayertype(
	    rpc::TcpIpSocketOwnerType::TcpIpSocketOwnerUpperLayerType_SOAD);
	return m;
}

class TcpIpModule : public ::testing::Test {
protected:
	void Make(const ECUConfiguration::Message& message, bool link = true) {
		config = ECUConfiguration::New(message);
		module = std::static_pointer_cast<TcpIpImpl>(TcpIp::New(config));
		LinkScope::Guard guard(*scope);
		FillNeighbours();
		module->PreCompile(scope);
		if (link)
			module->Link(scope);
	}
	void FillNeighbours() {
		scope->Ensure<DetLinkScope>().ReportError = [this](uint16_t m, uint8_t i, uint8_t s, uint8_t e) {
			calls.push_back("Det " + std::to_string(m) + " " + std::to_string(i) + " " + std::to_string(s) + " " +
			                std::to_string(e));
			return uint8_t(0);
		};
		scope->Ensure<EthSMLinkScope>().TcpIpModeIndication = [this](uint32_t ctrl, TcpIp_StateType state) {
			calls.push_back("EthSM " + std::to_string(ctrl) + " " + std::to_string(unsigned(state)));
		};
		scope->Ensure<SoAdLinkScope>().LocalIpAddrAssignmentChg = [this](uint8_t id, TcpIp_IpAddrStateType state) {
			calls.push_back("Assigned " + std::to_string(id) + " " + std::to_string(unsigned(state)));
		};
		TestSupport::FillSteppedOs(*scope, now);
	}
	TcpIpLinkScope& Table() { return scope->Ensure<TcpIpLinkScope>(); }
	Calls Take() { return std::exchange(calls, {}); }

	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<TcpIpImpl> module;
	Calls calls;
	uint64_t now = 0;
};

} // namespace

TEST_F(TcpIpModule, WithoutConfigurationEverySlotAnswersAndNoRecordIsMade) {
	Make({});
	LinkScope::Guard guard(*scope);
	EXPECT_TRUE(module->Controllers().empty());
	EXPECT_TRUE(module->SocketOwners().empty());
	Std_VersionInfoType version;
	Table().GetVersionInfo(&version);
	EXPECT_EQ((std::array<unsigned, 5>{version.moduleID, version.sw_major_version, version.sw_minor_version,
	                                    version.sw_patch_version, version.vendorID}),
	          (std::array<unsigned, 5>{170, 1, 0, 0, 0}));
	for (bool initialised : {false, true}) {
		uint16_t socket = 77;
		EXPECT_EQ(Table().SoAdGetSocket(TCPIP_AF_INET, TCPIP_IPPROTO_UDP, &socket), E_NOT_OK);
		EXPECT_EQ(socket, 77) << "no socket is handed out";
		uint16_t port = 9;
		EXPECT_EQ(Table().Bind(1, 0, &port), 0);
		EXPECT_EQ(port, 9);
		EXPECT_EQ(Table().TcpTransmit(1, nullptr, 5, 0), 0);
		EXPECT_EQ(Table().UdpTransmit(1, nullptr, nullptr, 5), 0);
		EXPECT_EQ(Table().Close(1, 0), 0);
		EXPECT_EQ(Table().GetRemotePhysAddr(0, nullptr, nullptr, 0), TcpIp_ReturnType(0));
		EXPECT_NO_THROW(Table().RxIndication(0, 0, 0, nullptr, nullptr, 0));
		if (!initialised)
			Table().Init(nullptr);
	}
	EXPECT_TRUE(module->Initialized());
}

TEST_F(TcpIpModule, LinkResolvesReferencesAndBindsSoAdOwners) {
	Make(Config({LocalSpec{"#/TcpIp/TcpIpConfig/TcpIpCtrl/1", 3}, LocalSpec{"#/TcpIp/TcpIpConfig/TcpIpCtrl/1", 4}}));
	const auto& controllers = module->Controllers();
	EXPECT_TRUE(controllers[0].localAddrs.empty());
	ASSERT_EQ(controllers[1].localAddrs.size(), 2u);
	EXPECT_EQ(module->LocalAddrs()[0].ctrl, &controllers[1]);
	EXPECT_EQ(controllers[1].EthIfCtrlIdx(), 5);
	EXPECT_EQ(module->AddrAssignments()[1].localAddr, &module->LocalAddrs()[1]);
	// The owner was linked after SoAd's slots were filled: it reaches them.
	LinkScope::Guard guard(*scope);
	module->SocketOwners()[0].LocalIpAddrAssignmentChg(3, TCPIP_IPADDR_STATE_ASSIGNED);
	EXPECT_EQ(Take(), Calls{"Assigned 3 0"});
}

TEST_F(TcpIpModule, LinkRefusesBadReferencesWithClearErrors) {
	struct Case {
		std::string ctrlRef;
		int controllers;
		std::string ownerNumber;
		std::string error;
	};
	const Case cases[] = {
	    {"#/TcpIp/TcpIpConfig/TcpIpCtrl/1x", 2, "", "#/TcpIp/TcpIpConfig/TcpIpCtrl/1x"},
	    {"#/TcpIp/TcpIpConfig/TcpIpCtrl/2", 2, "", "The reference #/TcpIp/TcpIpConfig/TcpIpCtrl/2 names an entry beyond its list"},
	    {"#/TcpIp/TcpIpConfig/TcpIpCtrl/0", 3, "",
	     "The reference #/EthIf/EthIfConfigSet/EthIfController/2 names an entry beyond its list"},
	    {"#/TcpIp/TcpIpConfig/TcpIpCtrl/0", 1, "x", "Core::Util::String::To invalid_argument x"},
	    {"#/TcpIp/TcpIpConfig/TcpIpCtrl/0", 1, " 1", "Core::Util::String::To invalid_argument  1"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.ctrlRef);
		auto message = Config({LocalSpec{c.ctrlRef}}, c.controllers);
		if (!c.ownerNumber.empty()) {
			auto* owner = message.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpipsocketownerconfig()->add_tcpipsocketowner();
			owner->set_tcpipsocketownerupperlayertype(rpc::TcpIpSocketOwnerType::TcpIpSocketOwnerUpperLayerType_CDD);
			owner->set_tcpipsocketownerheaderfilename(c.ownerNumber);
		}
		Make(message, false);
		const auto error = Thrown<std::exception>([&] { module->Link(scope); });
		EXPECT_NE(error.find(c.error), std::string::npos) << error;
	}
}

TEST_F(TcpIpModule, CddOwnersBindFromTheDriverTheyName) {
	struct Case {
		std::string number;
		bool offersConnected;
		std::string outcome;
	};
	const Case cases[] = {
	    {"1", true, "Cdd1 3"},
	    {"1abc", true, "Cdd1 3"},
	    {"2", true, "Call of empty function"},
	    {"1", false, "Could not find Connected"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.number);
		auto message = Config({LocalSpec{}});
		auto* owner = message.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpipsocketownerconfig()->mutable_tcpipsocketowner(0);
		owner->set_tcpipsocketownerupperlayertype(rpc::TcpIpSocketOwnerType::TcpIpSocketOwnerUpperLayerType_CDD);
		owner->set_tcpipsocketownerheaderfilename(c.number);
		owner->set_tcpipsocketownerrxindicationname("Rx");
		owner->set_tcpipsocketownertcpipeventname("Event");
		owner->set_tcpipsocketownertxconfirmationname("Confirmed");
		owner->set_tcpipsocketownertcpacceptedname("Accepted");
		owner->set_tcpipsocketownertcpconnectedname("Connected");
		owner->set_tcpipsocketownercopytxdataname("Copy");
		owner->set_tcpipsocketownerlocalipaddrassignmentchgname("Assigned");
		scope = LinkScope::New();
		{
			LinkScope::Guard guard(*scope);
			for (uint8_t cdd = 0; cdd < 2; ++cdd) {
				auto& table = scope->GetCdd(cdd);
				table.AddNativeFunction<void(uint16_t, const TcpIp_SockAddrType*, const uint8_t*, uint16_t)>("Rx", {});
				table.AddNativeFunction<void(uint16_t, TcpIp_EventType)>("Event", {});
				table.AddNativeFunction<void(uint16_t, uint16_t)>("Confirmed", {});
				table.AddNativeFunction<uint8_t(uint16_t, uint16_t, const TcpIp_SockAddrType*)>("Accepted", {});
				if (c.offersConnected)
					table.AddNativeFunction<void(uint16_t)>("Connected", {});
				table.AddNativeFunction<BufReq_ReturnType(uint16_t, uint8_t*, uint16_t)>("Copy", {});
				table.AddNativeFunction<void(uint8_t, TcpIp_IpAddrStateType)>(
				    "Assigned", [this, cdd](uint8_t id, TcpIp_IpAddrStateType) {
					    calls.push_back("Cdd" + std::to_string(cdd) + " " + std::to_string(id));
				    });
			}
		}
		Make(message, false);
		LinkScope::Guard guard(*scope);
		const auto linked = Thrown<std::exception>([&] {
			module->Link(scope);
			module->SocketOwners()[0].LocalIpAddrAssignmentChg(3, TCPIP_IPADDR_STATE_ASSIGNED);
		});
		EXPECT_EQ(calls.empty() ? linked : calls.front(), c.outcome);
		calls.clear();
	}
}

TEST_F(TcpIpModule, CommunicationModeIsIndicatedToEthSM) {
	Make(Config({LocalSpec{}}));
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(Table().RequestComMode(0, TCPIP_STATE_OFFLINE), E_OK);
	EXPECT_EQ(Take(), Calls{}) << "already OFFLINE";
	EXPECT_EQ(Table().RequestComMode(0, TCPIP_STATE_ONLINE), E_OK);
	EXPECT_EQ(Table().RequestComMode(0, TCPIP_STATE_ONLINE), E_OK);
	EXPECT_EQ(Table().RequestComMode(0, TCPIP_STATE_OFFLINE), E_OK);
	EXPECT_EQ(Take(), (Calls{"EthSM 4 3", "EthSM 4 0", "EthSM 4 0"}));
	EXPECT_EQ(Table().RequestComMode(2, TCPIP_STATE_ONLINE), E_NOT_OK);
	EXPECT_EQ(Take(), Calls{});
}

TEST_F(TcpIpModule, AssignmentsAreAnnouncedByPriority) {
	struct Case {
		std::vector<Assignment> assignments;
		bool staticConfig;
		Calls first;
	};
	const Case cases[] = {
	    {{{1}}, true, {"Assigned 7 0", "EthSM 4 0"}},
	    {{{5}, {3}}, true, {"Assigned 7 0", "EthSM 4 0", "Assigned 7 0"}},
	    {{{3}, {5}}, true, {"Assigned 7 0", "EthSM 4 0"}},
	    {{{3}, {3}}, true, {"Assigned 7 0", "EthSM 4 0"}},
	    {{{1}}, false, {}},
	    {{{1, false}}, true, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.assignments.size());
		LocalSpec local;
		local.addrId = 7;
		local.staticConfig = c.staticConfig;
		local.assignments = c.assignments;
		Make(Config({local}));
		LinkScope::Guard guard(*scope);
		Table().RequestComMode(0, TCPIP_STATE_ONLINE);
		Take();
		Table().MainFunction();
		EXPECT_EQ(Take(), c.first);
		Table().MainFunction();
		EXPECT_EQ(Take(), Calls{}) << "announced once";
		EXPECT_EQ(module->Controllers()[0].state, c.first.empty() ? TCPIP_STATE_STARTUP : TCPIP_STATE_ONLINE);
	}
}

TEST_F(TcpIpModule, InitStartsOneStackAndItsClockCountsFromInit) {
	const auto before = TcpIpImpl::StackOwnerCount();
	Make(Config({LocalSpec{}}));
	LinkScope::Guard guard(*scope);
	now = 5'000'000'000;
	for (int i = 0; i < 3; ++i)
		Table().Init(nullptr);
	EXPECT_EQ(TcpIpImpl::StackOwnerCount(), before + 1);
	EXPECT_TRUE(module->OwnsRegisteredStack());
	EXPECT_EQ(module->StackHeapSize(), UINT64_MAX) << "buffer memory 0 is the largest size";
	TCPIP::FNETStack unknown{};
	EXPECT_EQ(TcpIpImpl::StackMilliseconds(&unknown), 0u);
	// A second PreCompile starts over without leaving its stack registered.
	module->PreCompile(scope);
	EXPECT_EQ(TcpIpImpl::StackOwnerCount(), before);
	Table().Init(nullptr);
	module.reset();
	EXPECT_EQ(TcpIpImpl::StackOwnerCount(), before);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().MainFunction(); }), "TcpIp is gone");
}

TEST_F(TcpIpModule, MeasurementBeforeInitIsADevelopmentError) {
	for (bool detect : {true, false}) {
		Make(Config({}, 0, detect, 4096));
		LinkScope::Guard guard(*scope);
		uint32_t value = 9;
		if (detect) {
			EXPECT_EQ(Thrown<std::logic_error>([&] { Table().GetAndResetMeasurementData(0, 1, &value); }),
			          "Dev error with error code 1 occurred in service with ID 69");
			EXPECT_EQ(Take(), Calls{"Det 170 0 69 1"});
		} else {
			EXPECT_EQ(Table().GetAndResetMeasurementData(0, 1, &value), E_OK);
		}
		EXPECT_EQ(value, 9u);
	}
}

TEST_F(TcpIpModule, StackClockCountsMillisecondsSinceInit) {
	Make(Config({}, 0, true, 1 << 20));
	LinkScope::Guard guard(*scope);
	now = 2'000'000'000;
	Table().Init(nullptr);
	EXPECT_EQ(module->StackHeapSize(), 1u << 20);
	auto* context = module->StackContext();
	EXPECT_EQ(TcpIpImpl::StackMilliseconds(context), 0u);
	now += 1'234'000'000;
	EXPECT_EQ(TcpIpImpl::StackMilliseconds(context), 1234u);
}

TEST_F(TcpIpModule, AnnouncedAddressOpensTheSocketAdaptorsConnection) {
	auto message = Config({LocalSpec{}});
	auto* soad = message.mutable_soad();
	soad->add_soadbswmodules()->set_soadbswmoduleref("/Modules/PduR");
	auto* group = soad->mutable_soadconfig()->add_soadsocketconnectiongroup();
	group->set_soadsocketlocaladdressref("#/TcpIp/TcpIpConfig/TcpIpLocalAddr/0");
	group->set_soadsocketlocalport(5000);
	group->set_soadsocketautomaticsoconsetup(true);
	group->mutable_soadsocketprotocol()->mutable_soadsocketudp();
	auto* connection = group->add_soadsocketconnection();
	connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress("10.0.0.2");
	connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(5000);
	config = ECUConfiguration::New(message);
	auto socketAdaptor = std::static_pointer_cast<SoAdImpl>(SoAd::New(config));
	module = std::static_pointer_cast<TcpIpImpl>(TcpIp::New(config));
	TestSupport::SoAdNeighbours sockets;
	LinkScope::Guard guard(*scope);
	FillNeighbours();
	socketAdaptor->PreCompile(scope);
	module->PreCompile(scope);
	module->Link(scope);
	// The socket slots, filled in the point processor's place.
	sockets.Fill(*scope);
	Table().Init(nullptr);
	scope->Ensure<SoAdLinkScope>().Init(nullptr);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	Table().MainFunction();
	scope->Ensure<SoAdLinkScope>().MainFunction();
	EXPECT_EQ(sockets.Take(), (Calls{"GetSocket 2 17", "Bind 5 0 5000"}));
	EXPECT_EQ(socketAdaptor->Tables().connectionsBySoConId.at(0)->mode, SOAD_SOCON_ONLINE);
	// The owner keeps SoAd's binding: once SoAd is gone its calls fail cleanly.
	socketAdaptor.reset();
	EXPECT_EQ(Thrown<std::runtime_error>(
	              [&] { module->SocketOwners()[0].LocalIpAddrAssignmentChg(0, TCPIP_IPADDR_STATE_ASSIGNED); }),
	          "SoAd is gone");
}

namespace {

using TCPIP::FNETStack;

// An EthIf that grants 96 bytes from one buffer and records what is transmitted.
struct RecordingEthIf {
	struct Sent {
		uint8_t ctrl;
		uint16_t frameType;
		uint16_t length;
		std::array<uint8_t, 6> destination;
		std::vector<uint8_t> payload;
		uint8_t priority;
	};
	explicit RecordingEthIf(LinkScope& scope) {
		auto& ethIf = scope.Ensure<EthIfLinkScope>();
		ethIf.ProvideTxBuffer = [this](uint8_t, uint16_t, uint8_t priority, uint32_t* index, uint8_t** buffer,
		                               uint16_t* length) {
			lastPriority = priority;
			*index = 7;
			*buffer = this->buffer.data();
			*length = uint16_t(this->buffer.size());
			return BUFREQ_OK;
		};
		ethIf.Transmit = [this](uint8_t ctrl, uint32_t index, uint16_t type, uint8_t, uint16_t length,
		                        const uint8_t* destination) {
			EXPECT_EQ(index, 7u);
			Sent s{ctrl, type, length, {}, {this->buffer.begin(), this->buffer.begin() + length}, lastPriority};
			std::copy_n(destination, 6, s.destination.begin());
			sent.push_back(std::move(s));
			return E_OK;
		};
		ethIf.GetPhysAddr = [](uint8_t, uint8_t* address) {
			const uint8_t own[6] = {0x02, 0, 0, 0, 0, 0x42};
			std::copy_n(own, 6, address);
		};
	}
	std::array<uint8_t, 96> buffer{};
	uint8_t lastPriority = 0;
	std::vector<Sent> sent;
};

std::vector<uint8_t> Frame(std::size_t length) {
	std::vector<uint8_t> frame(length);
	for (std::size_t i = 0; i < length; ++i)
		frame[i] = uint8_t(i);
	if (length >= 14) {
		frame[12] = 0x08;
		frame[13] = 0x00;
	}
	return frame;
}

} // namespace

class TcpIpFrameOutput : public TcpIpModule {
protected:
	void SetUp() override {
		auto message = Config({LocalSpec{}}, 2, true, 1 << 20);
		message.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpipctrl(0)->set_tcpipipframepriodefault(0x103);
		Make(message);
		Table().Init(nullptr);
		context = module->StackContext();
	}
	// Offers a frame to the output of `controller`'s interface, as the stack's Ethernet layer does.
	void Output(std::size_t controller, const std::vector<uint8_t>& bytes) {
		auto* interface = module->Controllers()[controller].netInterface.get();
		ASSERT_NE(interface, nullptr);
		FNETStack::Lock(context);
		auto* buffer = FNETStack::NetBufferFromData(context, bytes.data(), bytes.size(), false);
		FNETStack::Unlock(context);
		ASSERT_NE(buffer, nullptr);
		TcpIpTypes::EthernetFrameOutput(context, interface, buffer);
	}
	RecordingEthIf ethIf{*scope};
	FNETStack* context = nullptr;
};

TEST_F(TcpIpFrameOutput, SendsTheCopiedPayloadOfFramesOfControllersThatAreUp) {
	LinkScope::Guard guard(*scope);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	ASSERT_EQ(module->Controllers()[0].state, TCPIP_STATE_ONLINE);
	module->Controller(1).CreateStackInterface(); // stays OFFLINE
	const auto heap = FNETStack::HeapFreeSize(context);
	struct Case {
		std::size_t controller;
		std::size_t length;
		bool sent;
	} cases[] = {{0, 60, true}, {0, 14, true}, {0, 13, false}, {1, 60, false}};
	for (const auto& c : cases) {
		ethIf.sent.clear();
		Output(c.controller, Frame(c.length));
		EXPECT_EQ(FNETStack::HeapFreeSize(context), heap) << "the frame buffer goes back to the stack";
		ASSERT_EQ(ethIf.sent.size(), c.sent ? 1u : 0u) << c.controller << " " << c.length;
		if (!c.sent)
			continue;
		const auto& sent = ethIf.sent[0];
		const auto frame = Frame(c.length);
		EXPECT_EQ(sent.ctrl, 4);
		EXPECT_EQ(sent.frameType, 0x0800);
		EXPECT_EQ(sent.priority, 3) << "TcpIpIpFramePrioDefault, low 8 bits";
		EXPECT_EQ(sent.length, c.length - 14) << "the bytes copied, not the 96 granted";
		EXPECT_EQ(sent.payload, std::vector<uint8_t>(frame.begin() + 14, frame.end()));
		EXPECT_EQ(sent.destination, (std::array<uint8_t, 6>{0, 1, 2, 3, 4, 5}));
	}
}

TEST_F(TcpIpFrameOutput, FramesTheStackSendsUnderItsLockLeaveAfterItIsReleased) {
	LinkScope::Guard guard(*scope);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	auto* interface = module->Controllers()[0].netInterface.get();
	uint8_t own[6] = {};
	EXPECT_EQ(FNETStack::InterfaceGetHardwareAddress(context, interface, own, 6), 0);
	EXPECT_EQ(own[5], 0x42) << "the hardware address is EthIf's";
	const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	const std::vector<uint8_t> arp = {0, 1, 8, 0, 6, 4, 0, 1, 2, 0, 0, 0, 0, 0x42, 10, 0, 0, 1,
	                                  0, 0, 0, 0, 0, 0, 10, 0, 0, 2};
	FNETStack::Lock(context);
	FNETStack::Lock(context);
	FNETStack::EthernetOutput(context, interface, 0x0806, broadcast,
	                          FNETStack::NetBufferFromData(context, arp.data(), arp.size(), false));
	FNETStack::Unlock(context);
	EXPECT_TRUE(ethIf.sent.empty()) << "nothing is sent while the stack is locked";
	FNETStack::Unlock(context);
	ASSERT_EQ(ethIf.sent.size(), 1u);
	EXPECT_EQ(ethIf.sent[0].frameType, 0x0806);
	EXPECT_EQ(ethIf.sent[0].payload, arp);
	EXPECT_EQ(ethIf.sent[0].destination, (std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(TcpIpFrameOutput, InterfaceEntriesWithoutAControllerAnswerFailure) {
	FNETStack::Interface bare{};
	uint8_t out[6] = {};
	EXPECT_EQ(TcpIpTypes::ReadHardwareAddress(context, &bare, out, 6), -1);
	LinkScope::Guard guard(*scope);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	EXPECT_EQ(TcpIpTypes::ReadHardwareAddress(context, module->Controllers()[0].netInterface.get(), out, 5), -1);
	const auto heap = FNETStack::HeapFreeSize(context);
	const auto frame = Frame(60);
	FNETStack::Lock(context);
	auto* buffer = FNETStack::NetBufferFromData(context, frame.data(), frame.size(), false);
	FNETStack::Unlock(context);
	TcpIpTypes::EthernetFrameOutput(context, &bare, buffer);
	EXPECT_EQ(FNETStack::HeapFreeSize(context), heap);
	EXPECT_TRUE(ethIf.sent.empty());
}

TEST_F(TcpIpModule, StaticAssignmentSetsTheInterfaceAndRecordsTheAddress) {
	using IPv4 = std::array<uint8_t, 4>;
	struct Case {
		rpc::TcpIpLocalAddrType::TcpIpDomainTypeEnumType domain;
		std::string address, router;
		uint64_t netmask;
		IPv4 mask; // IPv4 only
		std::string error; // text that does not parse
	} cases[] = {
	    {rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET, "10.0.0.1", "10.0.0.254", 24, {255, 255, 255, 0}, ""},
	    {rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET, "192.168.1.9", "192.168.1.1", 32, {255, 255, 255, 255}, ""},
	    {rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET, "10.0.0.1", "10.0.0.254", 0, {255, 0, 0, 0}, ""},
	    {rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET, "10.0.0.1", "router", 24, {}, "unparsable"},
	    {rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET6, "fd00::1", "fd00::fe", 64, {}, ""},
	    {rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET6, "fd00::1", "10.0.0.1", 64, {}, "unparsable"},
	};
	for (const auto& c : cases) {
		auto message = Config({LocalSpec{}}, 1);
		auto* local = message.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpiplocaladdr(0);
		local->set_tcpipdomaintype(c.domain);
		auto* settings = local->mutable_tcpipstaticipaddressconfig();
		settings->set_tcpipstaticipaddress(c.address);
		settings->set_tcpipdefaultrouter(c.router);
		settings->set_tcpipnetmask(c.netmask);
		Make(message);
		LinkScope::Guard guard(*scope);
		Table().Init(nullptr);
		Table().RequestComMode(0, TCPIP_STATE_ONLINE);
		auto& assignment = module->AddrAssignment(0);
		ASSERT_TRUE(assignment.pending);
		auto* interface = module->Controllers()[0].netInterface.get();
		assignment.interface = interface;
		if (!c.error.empty()) {
			EXPECT_THROW(assignment.ApplyStaticAssignment(module->StackContext()), std::bad_optional_access) << c.router;
			continue;
		}
		assignment.ApplyStaticAssignment(module->StackContext());
		EXPECT_FALSE(assignment.pending);
		EXPECT_EQ(assignment.interface, nullptr);
		const auto expected = Core::Util::Net::IPv4StringToInt(c.address.c_str());
		if (c.domain == rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET) {
			EXPECT_EQ(interface->ip4Address, *expected);
			EXPECT_EQ(std::bit_cast<IPv4>(interface->subnetMask), c.mask) << c.netmask;
			EXPECT_EQ(interface->gateway, *Core::Util::Net::IPv4StringToInt(c.router.c_str()));
			const auto* inet = std::get_if<TcpIp_SockAddrInetType>(&assignment.address);
			ASSERT_NE(inet, nullptr);
			EXPECT_EQ((std::array<unsigned, 3>{inet->domain, inet->addr[0], inet->port}),
			          (std::array<unsigned, 3>{2, *expected, 0}));
		} else {
			EXPECT_EQ(interface->ip4Address, 0u) << "the stack is not touched";
			const auto* inet6 = std::get_if<TcpIp_SockAddrInet6Type>(&assignment.address);
			ASSERT_NE(inet6, nullptr);
			EXPECT_EQ(inet6->domain, 28);
			EXPECT_EQ(std::memcmp(inet6->addr, Core::Util::Net::IPv6StringToBytes(c.address.c_str())->data(), 16), 0);
		}
	}
}

TEST_F(TcpIpModule, OnlyStaticAssignmentsAreApplied) {
	Make(Config({LocalSpec{"#/TcpIp/TcpIpConfig/TcpIpCtrl/0", 0, true, {{1, false}}}}, 1));
	LinkScope::Guard guard(*scope);
	Table().Init(nullptr);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	auto& assignment = module->AddrAssignment(0);
	assignment.pending = true;
	assignment.interface = module->Controllers()[0].netInterface.get();
	assignment.ApplyStaticAssignment(module->StackContext());
	EXPECT_TRUE(assignment.pending);
	EXPECT_EQ(assignment.interface->ip4Address, 0u);
	EXPECT_TRUE(std::holds_alternative<std::monostate>(assignment.address));
}

TEST_F(TcpIpModule, MainFunctionAppliesAnAssignmentGivenAnInterfaceBeforeAnnouncingIt) {
	auto message = Config({LocalSpec{}}, 1);
	auto* local = message.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpiplocaladdr(0);
	local->mutable_tcpipstaticipaddressconfig()->set_tcpipdefaultrouter("10.0.0.254");
	Make(message);
	LinkScope::Guard guard(*scope);
	Table().Init(nullptr);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	auto* interface = module->Controllers()[0].netInterface.get();
	module->AddrAssignment(0).interface = interface;
	uint32_t seen = 0;
	scope->Ensure<SoAdLinkScope>().LocalIpAddrAssignmentChg = [&](uint8_t, TcpIp_IpAddrStateType) {
		seen = interface->ip4Address;
	};
	module->Link(scope);
	Table().MainFunction();
	EXPECT_EQ(seen, *Core::Util::Net::IPv4StringToInt("10.0.0.1")) << "the address is set when it is announced";
	EXPECT_FALSE(module->AddrAssignment(0).pending);
	EXPECT_EQ(module->Controllers()[0].state, TCPIP_STATE_ONLINE);
}

TEST_F(TcpIpFrameOutput, AFailingSendAfterTheLockIsReleasedDoesNotReachTheStack) {
	LinkScope::Guard guard(*scope);
	Table().RequestComMode(0, TCPIP_STATE_ONLINE);
	scope->Ensure<EthIfLinkScope>().Transmit = {};
	FNETStack::Lock(context);
	Output(0, Frame(60));
	EXPECT_NO_THROW(FNETStack::Unlock(context)) << "the frame is dropped with a log line";
	EXPECT_THROW(Output(0, Frame(60)), std::exception) << "called directly, the caller learns of the failure";
}
