// The conventions of the Ethernet interface's services (switches, initialisation and pointer
// checks, development errors, look-up errors), the services passed on to the drivers, the
// signal-quality records and the services that walk the configuration's references.

#include "AUTOSAR/Classic/EthSMLinkScope.h"
#include "AUTOSAR/Classic/Support/EthernetFixture.h"

#include "Core/ObjectModelSupport.h"

#include <functional>
#include <map>
#include <thread>

using namespace AUTOSAR::Classic;
using namespace TestSupport;

namespace {

class EthIfServices : public EthIfFixture {
protected:
	// Eth controller 0 (EthIf 0) on Eth 0, WEth controller (EthIf 1) on WEth 0, an EthTrcv
	// transceiver 0 and a WEthTrcv transceiver 1 (radios 3 and 4), switch 0 on EthSwt 0.
	void Standard() {
		config.AddEth({0});
		config.AddWEth({5});
		config.AddEthTrcv({6});
		config.AddWEthTrcv(8, {3, 4});
		config.AddEthSwt({0}, 3);
		config.AddPhys(0, EthCtrlRef(0, 0));
		config.AddPhys(1, "", WEthCtrlRef(0, 0));
		config.AddController(0, PhysControllerRef(0));
		config.AddController(1, PhysControllerRef(1));
		config.AddTransceiver(0, EthTrcvRef(0, 0));
		config.AddTransceiver(1, "", WEthTrcvRef(0, 0));
		config.AddSwitch(0, EthSwtRef(0, 0));
	}
	void AllSwitches() {
		auto& g = config.General();
		g.set_ethifenablewethapi(true);
		g.set_ethifglobaltimesupport(true);
		g.set_ethifgettransceiverwakeupmodeapi(true);
		g.set_ethifwakeupsupport(true);
		g.set_ethifgetctrlidxlist(true);
		g.set_ethifenablerxinterrupt(true);
	}
};

struct ErrorCase {
	const char* name;
	bool detect;
	bool init;
	std::function<void(EthIfLinkScope&)> call;
	std::string text;
	std::vector<DetReport> reports;
};

TEST_F(EthIfServices, DevelopmentErrorsAndLookupFailures) {
	Standard();
	config.General().set_ethifglobaltimesupport(true);
	config.General().set_ethifgettransceiverwakeupmodeapi(true);
	config.General().set_ethifenablewethapi(true);
	const uint8_t mac[6] = {};
	const std::vector<ErrorCase> cases = {
	    {"before Init", true, false, [&](EthIfLinkScope& e) { e.Transmit(0, 1, 0x0800, 0, 60, mac); },
	     "Dev error with error code 5 occurred in service with ID 10", {{65, 0, 10, 5}}},
	    {"unknown controller", true, true, [&](EthIfLinkScope& e) { e.Transmit(9, 1, 0x0800, 0, 60, mac); },
	     "Dev error with error code 1 occurred in service with ID 10", {{65, 0, 10, 1}}},
	    {"unknown controller without detection", false, true,
	     [&](EthIfLinkScope& e) { e.Transmit(9, 1, 0x0800, 0, 60, mac); }, "unordered_map::at", {}},
	    {"unknown controller mode", true, true,
	     [](EthIfLinkScope& e) {
		     Eth_ModeType mode;
		     e.GetControllerMode(7, &mode);
	     },
	     "Dev error with error code 1 occurred in service with ID 4", {{65, 0, 4, 1}}},
	    {"WEth controller has no Eth address", true, true,
	     [](EthIfLinkScope& e) {
		     uint8_t address[6];
		     e.GetPhysAddr(1, address);
	     },
	     "Dev error with error code 1 occurred in service with ID 8", {{65, 0, 8, 1}}},
	    {"unknown transceiver", true, true,
	     [](EthIfLinkScope& e) {
		     EthTrcv_WakeupModeType mode;
		     e.GetTransceiverWakeupMode(4, &mode);
	     },
	     "Dev error with error code 2 occurred in service with ID 47", {{65, 0, 47, 2}}},
	    {"unknown switch", true, true, [](EthIfLinkScope& e) { e.StoreConfiguration(2); },
	     "Dev error with error code 3 occurred in service with ID 44", {{65, 0, 44, 3}}},
	    {"null pointer", true, true, [](EthIfLinkScope& e) { e.GetVersionInfo(nullptr); },
	     "Dev error with error code 6 occurred in service with ID 11", {{65, 0, 11, 6}}},
	    {"radio not configured", true, true,
	     [](EthIfLinkScope& e) {
		     uint32_t values[1];
		     const auto* ids = reinterpret_cast<const WEthTrcv_GetChanRxParamIdType*>(values);
		     e.GetChanRxParams(1, 5, ids, values, 1);
	     },
	     "Dev error with error code 7 occurred in service with ID 55", {{65, 0, 55, 7}}},
	    {"unknown transceiver before the radio check", true, true,
	     [](EthIfLinkScope& e) {
		     uint32_t values[1] = {};
		     const auto* ids = reinterpret_cast<const WEthTrcv_SetChanRxParamIdType*>(values);
		     e.SetChanRxParams(9, 3, ids, values, 1);
	     },
	     "A service requested information associated with EthIfTransceiver with index 9 but no such "
	     "EthIfTransceiver exists",
	     {}},
	    {"VLAN id of an unknown controller", true, true,
	     [](EthIfLinkScope& e) {
		     uint16_t vlan;
		     e.GetVlanId(3, &vlan);
	     },
	     "A service requested information associated with EthIfController with index 3 but no such EthIfController "
	     "exists",
	     {}},
	    {"disabled service, uninitialised", true, false,
	     [](EthIfLinkScope& e) {
		     uint32_t values[1] = {};
		     e.SetRadioParams(1, reinterpret_cast<const WEthTrcv_SetRadioParamIdType*>(values), values, 1);
	     },
	     "", {}},
	    {"not implemented", true, true,
	     [](EthIfLinkScope& e) { e.SwitchPortModeIndication(0, 0, ETHTRCV_MODE_ACTIVE); },
	     "Reached a service or code path which is not yet implemented.", {}},
	    {"not implemented, uninitialised", true, false,
	     [](EthIfLinkScope& e) { e.TrcvModeIndication(0, ETHTRCV_MODE_ACTIVE); },
	     "Dev error with error code 5 occurred in service with ID 15", {{65, 0, 15, 5}}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		if (std::string(c.name) == "disabled service, uninitialised")
			config.General().set_ethifenablewethapi(false);
		Detect(c.detect);
		scope = LinkScope::New();
		det = RecordingDet(*scope);
		Build(c.init);
		const auto text = c.text.empty() ? std::string("Service EthIf_SetRadioParams is not enabled; see configuration "
		                                               "parameter EthIfEnableWEthApi")
		                                 : c.text;
		EXPECT_EQ(Thrown<std::exception>([&] { c.call(EthIf()); }), text);
		EXPECT_EQ(det.Reports(), c.reports);
		config.General().set_ethifenablewethapi(true);
	}
}

struct PassCase {
	const char* name;
	std::function<void()> install;  // a recording fake in the driver slot
	std::function<int(EthIfLinkScope&)> call;      // the EthIf service; its result
	std::string expected;
};

// Each service of the family reaches its driver's slot of the same meaning, with the driver's
// own id in place of the EthIf index and the driver's result.
TEST_F(EthIfServices, PassedServicesReachTheDriverWithItsOwnId) {
	config.AddEth({9});
	config.AddEth({7});
	config.AddWEth({5});
	config.AddEthTrcv({6});
	config.AddEthSwt({4}, 1);
	config.AddPhys(2, EthCtrlRef(1, 0));
	config.AddPhys(3, "", WEthCtrlRef(0, 0));
	config.AddController(2, PhysControllerRef(0));
	config.AddController(3, PhysControllerRef(1));
	config.AddTransceiver(1, EthTrcvRef(0, 0));
	config.AddSwitch(2, EthSwtRef(0, 0));
	AllSwitches();
	config.General().set_ethifsetforwardingmodeapi(true);
	config.General().set_ethifverifyconfigapi(true);
	config.General().set_ethifswitchmanagementsupport(true);
	Build();
	auto log = calls;
	auto record = [log](std::string text) {
		log->push_back(std::move(text));
		return uint8_t{42};
	};
	uint8_t bytes[6] = {};
	uint32_t words[2] = {};
	uint16_t count = 0;
	EthSwt_MgmtInfoType info;
	const auto* rxIds = reinterpret_cast<const WEth_BufWRxParamIdType*>(bytes);
	const auto* txIds = reinterpret_cast<const WEth_BufWTxParamIdType*>(bytes);
	auto* stamp = reinterpret_cast<Eth_TimeStampType*>(words);
	const std::vector<PassCase> cases = {
	    {"GetControllerMode on WEth",
	     [&] { WEth(0).GetControllerMode = [&](uint8_t c, Eth_ModeType*) { return record(Call("WEth0.GetControllerMode", c)); }; },
	     [&](auto& e) { Eth_ModeType m; return e.GetControllerMode(3, &m); }, "WEth0.GetControllerMode(5)"},
	    {"SetPhysAddr",
	     [&] { Eth(1).SetPhysAddr = [&](uint8_t c, const uint8_t*) { record(Call("Eth1.SetPhysAddr", c)); }; },
	     [&](auto& e) { e.SetPhysAddr(2, bytes); return 42; }, "Eth1.SetPhysAddr(7)"},
	    {"UpdatePhysAddrFilter",
	     [&] { Eth(1).UpdatePhysAddrFilter = [&](uint8_t c, const uint8_t*, Eth_FilterActionType a) { return record(Call("Eth1.UpdatePhysAddrFilter", c, a)); }; },
	     [&](auto& e) { return e.UpdatePhysAddrFilter(2, bytes, ETH_REMOVE_FROM_FILTER); }, "Eth1.UpdatePhysAddrFilter(7,1)"},
	    {"EnableEgressTimeStamp",
	     [&] { Eth(1).EnableEgressTimeStamp = [&](uint8_t c, uint32_t b) { record(Call("Eth1.EnableEgressTimeStamp", c, b)); }; },
	     [&](auto& e) { e.EnableEgressTimeStamp(2, 11); return 42; }, "Eth1.EnableEgressTimeStamp(7,11)"},
	    {"GetCurrentTime_",
	     [&] { Eth(1).GetCurrentTime_ = [&](uint8_t c, uint8_t*, Eth_TimeStampType*) { return record(Call("Eth1.GetCurrentTime_", c)); }; },
	     [&](auto& e) { return e.GetCurrentTime_(2, bytes, stamp); }, "Eth1.GetCurrentTime_(7)"},
	    {"GetEgressTimeStamp",
	     [&] { Eth(1).GetEgressTimeStamp = [&](uint8_t c, uint32_t b, uint8_t*, Eth_TimeStampType*) { return record(Call("Eth1.GetEgressTimeStamp", c, b)); }; },
	     [&](auto& e) { return e.GetEgressTimeStamp(2, 12, bytes, stamp); }, "Eth1.GetEgressTimeStamp(7,12)"},
	    {"GetIngressTimeStamp",
	     [&] { Eth(1).GetIngressTimeStamp = [&](uint8_t c, const uint32_t*, uint8_t*, Eth_TimeStampType*) { return record(Call("Eth1.GetIngressTimeStamp", c)); }; },
	     [&](auto& e) { return e.GetIngressTimeStamp(2, words, bytes, stamp); }, "Eth1.GetIngressTimeStamp(7)"},
	    {"GetBufWRxParams",
	     [&] { WEth(0).GetBufWRxParams = [&](uint8_t c, const WEth_BufWRxParamIdType*, uint32_t*, uint8_t n) { return record(Call("WEth0.GetBufWRxParams", c, n)); }; },
	     [&](auto& e) { return e.GetBufWRxParams(3, rxIds, words, 2); }, "WEth0.GetBufWRxParams(5,2)"},
	    {"GetBufWTxParams",
	     [&] { WEth(0).GetBufWTxParams = [&](uint8_t c, const WEth_BufWTxParamIdType*, uint32_t*, uint8_t n) { return record(Call("WEth0.GetBufWTxParams", c, n)); }; },
	     [&](auto& e) { return e.GetBufWTxParams(3, txIds, words, 2); }, "WEth0.GetBufWTxParams(5,2)"},
	    {"SetBufWTxParams",
	     [&] { WEth(0).SetBufWTxParams = [&](uint8_t c, uint32_t b, const WEth_BufWTxParamIdType*, const uint32_t*, uint8_t n) { return record(Call("WEth0.SetBufWTxParams", c, b, n)); }; },
	     [&](auto& e) { return e.SetBufWTxParams(3, 13, txIds, words, 2); }, "WEth0.SetBufWTxParams(5,13,2)"},
	    {"GetPhyIdentifier",
	     [&] { EthTrcv(0).GetPhyIdentifier = [&](uint8_t x, uint32_t*, uint8_t*, uint8_t*) { return record(Call("EthTrcv0.GetPhyIdentifier", x)); }; },
	     [&](auto& e) { return e.GetPhyIdentifier(1, words, bytes, bytes + 1); }, "EthTrcv0.GetPhyIdentifier(6)"},
	    {"GetCableDiagnosticsResult",
	     [&] { EthTrcv(0).GetCableDiagnosticsResult = [&](uint8_t x, EthTrcv_CableDiagResultType*) { return record(Call("EthTrcv0.GetCableDiagnosticsResult", x)); }; },
	     [&](auto& e) { return e.GetCableDiagnosticsResult(1, reinterpret_cast<EthTrcv_CableDiagResultType*>(bytes)); }, "EthTrcv0.GetCableDiagnosticsResult(6)"},
	    {"SetPhyTestMode",
	     [&] { EthTrcv(0).SetPhyTestMode = [&](uint8_t x, EthTrcv_PhyTestModeType m) { return record(Call("EthTrcv0.SetPhyTestMode", x, m)); }; },
	     [&](auto& e) { return e.SetPhyTestMode(1, static_cast<EthTrcv_PhyTestModeType>(3)); }, "EthTrcv0.SetPhyTestMode(6,3)"},
	    {"SetPhyLoopbackMode",
	     [&] { EthTrcv(0).SetPhyLoopbackMode = [&](uint8_t x, EthTrcv_PhyLoopbackModeType m) { return record(Call("EthTrcv0.SetPhyLoopbackMode", x, m)); }; },
	     [&](auto& e) { return e.SetPhyLoopbackMode(1, static_cast<EthTrcv_PhyLoopbackModeType>(2)); }, "EthTrcv0.SetPhyLoopbackMode(6,2)"},
	    {"SetPhyTxMode",
	     [&] { EthTrcv(0).SetPhyTxMode = [&](uint8_t x, EthTrcv_PhyTxModeType m) { return record(Call("EthTrcv0.SetPhyTxMode", x, m)); }; },
	     [&](auto& e) { return e.SetPhyTxMode(1, static_cast<EthTrcv_PhyTxModeType>(1)); }, "EthTrcv0.SetPhyTxMode(6,1)"},
	    {"GetArlTable",
	     [&] { EthSwt(0).GetArlTable = [&](uint8_t w, uint16_t*, Eth_MacVlanType*) { return record(Call("EthSwt0.GetArlTable", w)); }; },
	     [&](auto& e) { return e.GetArlTable(2, &count, reinterpret_cast<Eth_MacVlanType*>(words)); }, "EthSwt0.GetArlTable(4)"},
	    {"SetForwardingMode",
	     [&] { EthSwt(0).SetForwardingMode = [&](uint8_t w, uint8_t m) { return record(Call("EthSwt0.SetForwardingMode", w, m)); }; },
	     [&](auto& e) { return e.SetForwardingMode(2, 1); }, "EthSwt0.SetForwardingMode(4,1)"},
	    {"ResetConfiguration",
	     [&] { EthSwt(0).ResetConfiguration = [&](uint8_t w) { return record(Call("EthSwt0.ResetConfiguration", w)); }; },
	     [&](auto& e) { return e.ResetConfiguration(2); }, "EthSwt0.ResetConfiguration(4)"},
	    {"VerifyConfig",
	     [&] { EthSwt(0).VerifyConfig = [&](uint8_t w, uint8_t*) { return record(Call("EthSwt0.VerifyConfig", w)); }; },
	     [&](auto& e) { return e.VerifyConfig(2, bytes); }, "EthSwt0.VerifyConfig(4)"},
	    {"SetSwitchMgmtInfo keys the switch by the controller index",
	     [&] { EthSwt(0).SetMgmtInfo = [&](uint8_t w, uint32_t b, EthSwt_MgmtInfoType*) { return record(Call("EthSwt0.SetMgmtInfo", w, b)); }; },
	     [&](auto& e) { return e.SetSwitchMgmtInfo(2, 14, &info); }, "EthSwt0.SetMgmtInfo(4,14)"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		calls->clear();
		c.install();
		EXPECT_EQ(c.call(EthIf()), 42);
		EXPECT_EQ(*calls, std::vector<std::string>{c.expected});
	}
}

TEST_F(EthIfServices, DisabledServicesThrowBeforeAnyOtherCheck) {
	Standard();
	Detect(true);
	Build(false);
	const std::pair<std::function<void()>, std::string> cases[] = {
	    {[&] { EthIf().EnableEgressTimeStamp(0, 0); }, "EnableEgressTimeStamp; see configuration parameter EthIfGlobalTimeSupport"},
	    {[&] { EthIf().MainFunctionTx(); }, "MainFunctionTx; see configuration parameter EthIfEnableTxInterrupt"},
	    {[&] { EthIf().GetTrcvSignalQuality(0, nullptr); },
	     "GetTrcvSignalQuality; see configuration parameter EthIfGetTransceiverWakeupModeApi"},
	    {[&] { EthIf().CheckWakeup(1); }, "CheckWakeup; see configuration parameter EthIfWakeUpSupport"},
	};
	for (const auto& [call, text] : cases) {
		const auto what = Thrown<EthIfImpl::ServiceNotEnabledError>(call);
		const auto cut = text.find(';');
		EXPECT_EQ(what, "Service EthIf_" + text.substr(0, cut) + " is not enabled" + text.substr(cut));
	}
	EXPECT_TRUE(det.Reports().empty());
}

TEST_F(EthIfServices, NullPointersEthIfWritesThroughAreRefusedWithoutDetection) {
	Standard();
	AllSwitches();
	Build();
	const std::pair<std::function<void()>, std::string> cases[] = {
	    {[&] { EthIf().GetVersionInfo(nullptr); }, "EthIf_GetVersionInfo: VersionInfoPtr is a null pointer"},
	    {[&] { EthIf().GetVlanId(0, nullptr); }, "EthIf_GetVlanId: VlanIdPtr is a null pointer"},
	    {[&] { EthIf().GetCtrlIdxList(nullptr, nullptr); }, "EthIf_GetCtrlIdxList: NumberOfCtrlIdx is a null pointer"},
	    {[&] { EthIf().SwitchEnableTimeStamping(0, 0, nullptr); },
	     "EthIf_SwitchEnableTimeStamping: MgmtInfo is a null pointer"},
	    {[&] { EthIf().GetSwitchPortSignalQuality(0, 0, nullptr); },
	     "EthIf_GetSwitchPortSignalQuality: ResultPtr is a null pointer"},
	    {[&] { EthIf().RxIndication(0, 0x0800, 0, nullptr, nullptr, 60); },
	     "EthIf_RxIndication: DataPtr is a null pointer"},
	    {[&] {
		     uint16_t length = 10;
		     EthIf().ProvideTxBuffer(0, 0x0800, 0, nullptr, nullptr, &length);
	     },
	     "EthIf_ProvideTxBuffer: BufPtr is a null pointer"},
	};
	for (const auto& [call, text] : cases)
		EXPECT_EQ(Thrown<std::invalid_argument>(call), text);
	EXPECT_TRUE(det.Reports().empty());
}

TEST_F(EthIfServices, SlotsOutlivingTheModuleFailClearly) {
	Standard();
	Build();
	module.reset();
	Std_VersionInfoType info;
	EXPECT_EQ(Thrown<std::runtime_error>([&] { EthIf().GetVersionInfo(&info); }), "EthIf is gone");
	uint16_t length = 10;
	uint8_t* buffer = nullptr;
	EXPECT_EQ(Thrown<std::runtime_error>([&] { EthIf().ProvideTxBuffer(0, 0, 0, nullptr, &buffer, &length); }),
	          "EthIf is gone");
}

TEST_F(EthIfServices, EmptyDetSlotTurnsADevelopmentErrorIntoAnEmptyCall) {
	Standard();
	Detect(true);
	Build(false);
	scope->Ensure<DetLinkScope>().ReportError = {};
	uint8_t address[6];
	EXPECT_EQ(Thrown<std::runtime_error>([&] { EthIf().GetPhysAddr(0, address); }), "Call of empty function");
}

TEST_F(EthIfServices, VersionInfoBeforeInit) {
	Detect(true);
	Build(false);
	Std_VersionInfoType info;
	EthIf().GetVersionInfo(&info);
	EXPECT_EQ(info.moduleID, 65);
	EXPECT_EQ(info.vendorID, 0);
	EXPECT_EQ(info.sw_major_version, 1);
	EXPECT_EQ(info.sw_minor_version, 0);
	EXPECT_EQ(info.sw_patch_version, 0);
}

TEST_F(EthIfServices, ModeIndicationGoesToEthSM) {
	Standard();
	Build();
	scope->Ensure<EthSMLinkScope>().CtrlModeIndication = [this](uint8_t c, Eth_ModeType mode) {
		calls->push_back(Call("EthSM.CtrlModeIndication", c, mode));
	};
	EthIf().CtrlModeIndication(200, ETH_MODE_ACTIVE);
	EXPECT_EQ(*calls, std::vector<std::string>{"EthSM.CtrlModeIndication(200,1)"});
}

TEST_F(EthIfServices, TransceiverWakeupModeChangesOnlyFromTheOppositeMode) {
	Standard();
	AllSwitches();
	Build();
	EthTrcv_WakeupModeType current = ETHTRCV_WUM_DISABLE;
	EthTrcv(0).GetTransceiverWakeupMode = [&](uint8_t x, EthTrcv_WakeupModeType* mode) -> uint8_t {
		calls->push_back(Call("Get", x));
		*mode = current;
		return E_OK;
	};
	EthTrcv(0).SetTransceiverWakeupMode = [&](uint8_t x, EthTrcv_WakeupModeType mode) -> uint8_t {
		calls->push_back(Call("Set", x, mode));
		return 7;
	};
	EXPECT_EQ(EthIf().SetTransceiverWakeupMode(0, ETHTRCV_WUM_ENABLE), 7);
	current = ETHTRCV_WUM_ENABLE;
	EXPECT_EQ(EthIf().SetTransceiverWakeupMode(0, ETHTRCV_WUM_ENABLE), E_NOT_OK);
	EXPECT_EQ(EthIf().SetTransceiverWakeupMode(0, static_cast<EthTrcv_WakeupModeType>(7)), E_NOT_OK);
	EXPECT_EQ(*calls, (std::vector<std::string>{"Get(6)", "Set(6,1)", "Get(6)", "Get(6)"}));
}

TEST_F(EthIfServices, PortMacAddressIsFoundBehindExactlyOneSwitch) {
	config.AddEthSwt({0}, 4);
	config.AddEthSwt({0}, 4);
	config.AddSwitch(7, EthSwtRef(0, 0));
	config.AddSwitch(9, EthSwtRef(1, 0));
	Build();
	std::map<uint8_t, std::pair<uint8_t, uint8_t>> answers;  // instance -> (result, port)
	for (uint8_t i = 0; i < 2; ++i)
		EthSwt(i).GetPortMacAddr = [&answers, i](uint8_t, const uint8_t*, uint8_t* port) -> uint8_t {
			*port = answers[i].second;
			return answers[i].first;
		};
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
	uint8_t swt = 0xEE, port = 0xEE;
	answers = {{0, {E_OK, 255}}, {1, {E_OK, 3}}};
	EXPECT_EQ(EthIf().GetPortMacAddr(mac, &swt, &port), E_OK);
	EXPECT_EQ(swt, 9);
	EXPECT_EQ(port, 3);
	answers = {{0, {E_OK, 1}}, {1, {E_OK, 3}}};
	swt = port = 0xEE;
	EXPECT_EQ(EthIf().GetPortMacAddr(mac, &swt, &port), E_NOT_OK);
	EXPECT_EQ(swt, 0xEE);
	answers = {{0, {E_NOT_OK, 0}}, {1, {E_OK, 3}}};
	EXPECT_EQ(EthIf().GetPortMacAddr(mac, &swt, &port), E_NOT_OK);
}

TEST_F(EthIfServices, StartAllPortsStartsThePortsOfNoNamedGroup) {
	config.AddEth({0});
	config.AddEthSwt({0}, 3);
	config.AddPhys(0, EthCtrlRef(0, 0));
	config.AddController(0, PhysControllerRef(0)).set_ethifswitchreforportgroupref(PortGroupRef(0));
	config.Set().add_ethifswitchportgroup()->add_ethifportref(EthSwtPortRef(0, 0, 1));
	Build();
	EthSwt(0).SetSwitchPortMode = [this](uint8_t w, uint8_t k, EthTrcv_ModeType mode) -> uint8_t {
		calls->push_back(Call("SetSwitchPortMode", w, k, mode));
		return k == 0 ? E_NOT_OK : E_OK;
	};
	EthSwt(0).PortLinkStateRequest = [this](uint8_t w, uint8_t k, EthTrcv_LinkStateType state) -> uint8_t {
		calls->push_back(Call("PortLinkStateRequest", w, k, state));
		return E_OK;
	};
	EXPECT_EQ(EthIf().StartAllPorts(), E_NOT_OK);
	EXPECT_EQ(*calls, (std::vector<std::string>{"SetSwitchPortMode(0,0,1)", "PortLinkStateRequest(0,0,1)",
	                                            "SetSwitchPortMode(0,2,1)", "PortLinkStateRequest(0,2,1)"}));
}

TEST_F(EthIfServices, SwitchTimeStampingPassesTheSwitchPosition) {
	config.AddEth({0});
	config.AddEthSwt({0, 1, 7}, 2);
	config.AddPhys(0, EthCtrlRef(0, 0));
	config.AddController(0, PhysControllerRef(0)).set_ethifswitchreforportgroupref(PortGroupRef(0));
	config.AddController(1, PhysControllerRef(0)).set_ethifswitchreforportgroupref(EthSwtRef(0, 0));
	config.Set().add_ethifswitchportgroup()->add_ethifportref(EthSwtPortRef(0, 2, 1));
	config.General().set_ethifglobaltimesupport(true);
	Build();
	EthSwt(0).PortEnableTimeStamp = [this](uint8_t c, uint32_t buffer, const EthSwt_MgmtInfoType* info) -> uint8_t {
		calls->push_back(Call("PortEnableTimeStamp", c, buffer, info->SwitchIdx, info->SwitchPortIdx));
		return E_OK;
	};
	EthSwt_MgmtInfoType info;
	EXPECT_EQ(EthIf().SwitchEnableTimeStamping(0, 12, &info), E_OK);
	EXPECT_EQ(*calls, std::vector<std::string>{"PortEnableTimeStamp(0,12,2,1)"});
	EXPECT_EQ(Thrown<std::runtime_error>([&] { EthIf().SwitchEnableTimeStamping(1, 12, &info); }),
	          "Regex match failed while trying to resolve reference \"#/EthSwt/0/EthSwtConfig/0\"");
}

TEST_F(EthIfServices, MainFunctionRxPollsWithinTheIterationLimit) {
	config.AddEth({0}, {0, 1});
	config.OneController();
	config.General().set_ethifenablerxinterrupt(true);
	config.General().set_ethifrxindicationiterations(1);
	Build();
	int more = 0;
	Eth(0).Receive = [&](uint8_t c, uint8_t fifo, Eth_RxStatusType* status) {
		calls->push_back(Call("Receive", c, fifo));
		*status = more-- > 0 ? ETH_RECEIVED_MORE_DATA_AVAILABLE : ETH_RECEIVED;
	};
	EthIf().MainFunctionRx();
	EXPECT_EQ(*calls, std::vector<std::string>{"Receive(0,0)"});

	calls->clear();
	more = 2;
	{
		auto lock = ecuConfig->LockConfigurationWrite();
		ecuConfig->MutableConfiguration().mutable_ethif()->mutable_ethifgeneral()->set_ethifrxindicationiterations(0);
	}
	EthIf().MainFunctionRx();
	EXPECT_EQ(*calls, (std::vector<std::string>{"Receive(0,0)", "Receive(0,0)", "Receive(0,0)", "Receive(0,1)"}));
}

TEST_F(EthIfServices, SignalQualityRecordsKeepTheExtremes) {
	Standard();
	Build();
	std::vector<uint32_t> samples;
	bool linkUp = true;
	EthSwt(0).GetLinkState = [&](uint8_t, uint8_t k, EthTrcv_LinkStateType* state) -> uint8_t {
		*state = linkUp && k == 1 ? ETHTRCV_LINK_STATE_ACTIVE : ETHTRCV_LINK_STATE_DOWN;
		return E_OK;
	};
	EthSwt(0).GetPortSignalQuality = [&](uint8_t, uint8_t, uint32_t* quality) -> uint8_t {
		*quality = samples.back();
		return E_OK;
	};
	EthTrcv(0).GetLinkState = [](uint8_t, EthTrcv_LinkStateType* state) -> uint8_t {
		*state = ETHTRCV_LINK_STATE_ACTIVE;
		return E_OK;
	};
	EthTrcv(0).GetPhySignalQuality = [&](uint8_t, uint32_t* quality) -> uint8_t {
		*quality = samples.back() + 1;
		return E_OK;
	};
	EthIf_SignalQualityResultType result;
	EXPECT_EQ(EthIf().GetSwitchPortSignalQuality(0, 1, &result), E_NOT_OK);
	for (uint32_t sample : {40, 70, 55}) {
		samples.push_back(sample);
		EthIf().MainFunctionState();
	}
	EXPECT_EQ(EthIf().GetSwitchPortSignalQuality(0, 1, &result), E_OK);
	EXPECT_EQ((std::array{result.ActualSignalQuality, result.HighestSignalQuality, result.LowestSignalQuality}),
	          (std::array<uint32_t, 3>{55, 70, 40}));
	EXPECT_EQ(EthIf().GetSwitchPortSignalQuality(0, 0, &result), E_NOT_OK);  // link down

	EXPECT_EQ(EthIf().ClearSwitchPortSignalQuality(0, 1), E_OK);
	EXPECT_EQ(EthIf().ClearSwitchPortSignalQuality(0, 1), E_NOT_OK);
	samples.push_back(60);
	EthIf().MainFunctionState();
	EthIf().GetSwitchPortSignalQuality(0, 1, &result);
	EXPECT_EQ((std::array{result.ActualSignalQuality, result.HighestSignalQuality, result.LowestSignalQuality}),
	          (std::array<uint32_t, 3>{60, 60, 60}));

	linkUp = false;
	samples.push_back(1);
	EthIf().MainFunctionState();
	EthIf().GetSwitchPortSignalQuality(0, 1, &result);
	EXPECT_EQ(result.ActualSignalQuality, 60u);  // a port whose link is down keeps its record

	config.General().set_ethifgettransceiverwakeupmodeapi(true);
	{
		auto lock = ecuConfig->LockConfigurationWrite();
		*ecuConfig->MutableConfiguration().mutable_ethif()->mutable_ethifgeneral() = config.General();
	}
	EXPECT_EQ(EthIf().GetTrcvSignalQuality(0, &result), E_OK);
	EXPECT_EQ(result.HighestSignalQuality, 71u);
	EXPECT_EQ(EthIf().ClearTrcvSignalQuality(0), E_OK);
	EXPECT_EQ(EthIf().GetTrcvSignalQuality(0, &result), E_NOT_OK);
}

TEST_F(EthIfServices, ControllerListFollowsThePhysicalControllerReference) {
	config.AddEth({0, 1});
	config.AddPhys(0, EthCtrlRef(0, 0));
	config.AddPhys(1, EthCtrlRef(0, 1));
	config.AddController(4, PhysControllerRef(1));
	config.AddController(5, PhysControllerRef(0));
	config.General().set_ethifgetctrlidxlist(true);
	Build();
	std::vector<std::string> warnings;
	for (const auto& line : log.Tagged("AUTOSAR EthIf"))
		warnings.push_back(line.message);
	EXPECT_EQ(warnings, (std::vector<std::string>{
	                        "EthIfController 4 refers to EthIfPhysController 1; the services address the physical "
	                        "controller by the controller index 4",
	                        "EthIfController 5 refers to EthIfPhysController 0; the services address the physical "
	                        "controller by the controller index 5"}));
	Mode(0, ETH_MODE_ACTIVE);
	uint8_t count = 0, list[2] = {0xEE, 0xEE};
	EXPECT_EQ(EthIf().GetCtrlIdxList(&count, list), E_OK);
	EXPECT_EQ(count, 2);
	count = 1;
	EXPECT_EQ(EthIf().GetCtrlIdxList(&count, list), E_NOT_OK);
	EXPECT_EQ(count, 1);
	EXPECT_EQ(list[0], 4);
	count = 2;
	EXPECT_EQ(EthIf().GetCtrlIdxList(&count, list), E_OK);
	EXPECT_EQ((std::array{list[0], list[1]}), (std::array<uint8_t, 2>{4, 5}));
}

TEST_F(EthIfServices, StateMainFunctionAndSignalQualityReadersShareTheEcuMutex) {
	Standard();
	Build();
	EthSwt(0).GetLinkState = [](uint8_t, uint8_t, EthTrcv_LinkStateType* state) -> uint8_t {
		*state = ETHTRCV_LINK_STATE_ACTIVE;
		return E_OK;
	};
	uint32_t next = 0;
	EthSwt(0).GetPortSignalQuality = [&next](uint8_t, uint8_t, uint32_t* quality) -> uint8_t {
		*quality = ++next;
		return E_OK;
	};
	EthTrcv(0).GetLinkState = [](uint8_t, EthTrcv_LinkStateType* state) -> uint8_t {
		*state = ETHTRCV_LINK_STATE_DOWN;
		return E_OK;
	};
	constexpr int rounds = 2000;
	std::thread state([&] {
		for (int i = 0; i < rounds; ++i) {
			LinkScope::Guard guard(*scope);
			EthIf().MainFunctionState();
		}
	});
	uint32_t highest = 0;
	for (int i = 0; i < rounds; ++i) {
		LinkScope::Guard guard(*scope);
		EthIf_SignalQualityResultType result;
		if (EthIf().GetSwitchPortSignalQuality(0, 2, &result) == E_OK) {
			EXPECT_LE(result.LowestSignalQuality, result.ActualSignalQuality);
			EXPECT_LE(result.ActualSignalQuality, result.HighestSignalQuality);
			highest = result.HighestSignalQuality;
		}
		if (i % 16 == 0)
			EthIf().ClearSwitchPortSignalQuality(0, 2);
	}
	state.join();
	EXPECT_LE(highest, next);
}

} // namespace
