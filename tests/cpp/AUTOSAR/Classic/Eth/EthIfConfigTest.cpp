// The Ethernet interface's tables: how construction resolves references into driver instances,
// what a bad configuration reports, and the texts of the module's errors.

#include "AUTOSAR/Classic/Support/EthernetFixture.h"

#include "Core/ObjectModelSupport.h"

#include <functional>

using namespace AUTOSAR::Classic;
using namespace TestSupport;

namespace {

class EthIfConfig : public EthIfFixture {};

TEST_F(EthIfConfig, ControllerIndexReachesTheReferencedDriverInstance) {
	config.AddEth({9});
	config.AddEth({4});
	config.AddWEth({6});
	config.AddPhys(2, EthCtrlRef(1, 0));
	config.AddPhys(3, "", WEthCtrlRef(0, 0));
	config.AddController(2, PhysControllerRef(0));
	config.AddController(3, PhysControllerRef(1));
	Build();
	Eth(1).SetControllerMode = [this](uint8_t c, Eth_ModeType mode) -> uint8_t {
		calls->push_back(Call("Eth1.SetControllerMode", c, mode));
		return E_NOT_OK;
	};
	WEth(0).SetControllerMode = [this](uint8_t c, Eth_ModeType mode) -> uint8_t {
		calls->push_back(Call("WEth0.SetControllerMode", c, mode));
		return E_OK;
	};
	EXPECT_EQ(EthIf().SetControllerMode(2, ETH_MODE_ACTIVE), E_NOT_OK);
	EXPECT_EQ(EthIf().SetControllerMode(3, ETH_MODE_DOWN), E_OK);
	EXPECT_EQ(*calls, (std::vector<std::string>{"Eth1.SetControllerMode(4,1)", "WEth0.SetControllerMode(6,0)"}));
	EXPECT_EQ(module->EthCtrlToPhysController().at({1, 4}), 2);
}

TEST_F(EthIfConfig, IndicesAreKeyedByTheirLowBits) {
	config.AddEth({0});
	config.AddPhys(0, EthCtrlRef(0, 0));
	config.AddPhys(1, EthCtrlRef(0, 0));
	config.AddController(0, PhysControllerRef(0), 7);
	config.AddController(256, PhysControllerRef(1), 9);
	Build();
	uint16_t vlan = 0;
	EthIf().GetVlanId(0, &vlan);
	EXPECT_EQ(vlan, 9);  // the later container
	EXPECT_EQ(module->ControllerToPhysController().at(0), 0);  // the first assignment
	// Two physical controllers on one Eth controller: the reverse table keeps the later.
	EXPECT_EQ(module->EthCtrlToPhysController().at({0, 0}), 1);
}

TEST_F(EthIfConfig, LaterEditsOfTheEcuConfigurationChangeNoTable) {
	config.OneController(0, 5);
	Build();
	{
		auto lock = ecuConfig->LockConfigurationWrite();
		ecuConfig->MutableConfiguration().Clear();
	}
	uint16_t vlan = 0;
	EXPECT_EQ(EthIf().GetVlanId(0, &vlan), E_OK);
	EXPECT_EQ(vlan, 5);
	EXPECT_EQ(module->PhysControllerToEthCtrl().at(0), (EthIfImpl::Key{0, 0}));
}

struct BadConfig {
	const char* name;
	std::function<void(EthernetConfig&)> edit;
	std::string text;
	bool outOfRange = false;
};

TEST_F(EthIfConfig, BadConfigurationsNameTheirFault) {
	const std::vector<BadConfig> cases = {
	    {"trailing slash", [](EthernetConfig& c) { c.AddPhys(0, EthCtrlRef(0, 0) + "/"); },
	     "Regex match failed while trying to resolve reference \"#/Eth/0/EthConfigSet/EthCtrlConfig/0/\""},
	    {"number beyond int", [](EthernetConfig& c) { c.AddPhys(0, "#/Eth/99999999999/EthConfigSet/EthCtrlConfig/0"); },
	     "stoi", true},
	    {"driver instance beyond its list", [](EthernetConfig& c) { c.AddPhys(0, EthCtrlRef(5, 0)); },
	     "Reference \"#/Eth/5/EthConfigSet/EthCtrlConfig/0\" names entry 5 of Eth, which holds 2 entries"},
	    {"controller beyond its list", [](EthernetConfig& c) { c.AddPhys(0, EthCtrlRef(1, 3)); },
	     "Reference \"#/Eth/1/EthConfigSet/EthCtrlConfig/3\" names entry 3 of EthCtrlConfig, which holds 1 entries"},
	    {"no module index", [](EthernetConfig& c) { c.AddPhys(0, "Eth/0/EthConfigSet/EthCtrlConfig/0"); },
	     "Regex search failed when trying to extract the module index from reference "
	     "\"Eth/0/EthConfigSet/EthCtrlConfig/0\""},
	    {"no physical controller reference", [](EthernetConfig& c) { c.AddController(0, ""); },
	     "EthIfController with index 0 does not have an EthIfPhysController reference (field "
	     "EthIfPhysControllerRef); the EthIfPhysController reference is required"},
	    {"physical controller beyond its list", [](EthernetConfig& c) { c.AddController(0, PhysControllerRef(0)); },
	     "Reference \"#/EthIf/EthIfConfigSet/EthIfPhysController/0\" names entry 0 of EthIfPhysController, which "
	     "holds 0 entries"},
	    {"both controller references", [](EthernetConfig& c) { c.AddPhys(260, EthCtrlRef(0, 0), WEthCtrlRef(0, 0)); },
	     "EthIfPhysController with index 4 has both an EthCtrlConfig reference and a WEthCtrlConfig reference "
	     "(fields EthIfEthCtrlRef and EthIfWEthCtrlRef respectively); it must have one or the other but not both"},
	    {"no controller reference", [](EthernetConfig& c) { c.AddPhys(1, ""); },
	     "EthIfPhysController with index 1 has neither an EthCtrlConfig reference nor a WEthCtrlConfig reference "
	     "(fields EthIfEthCtrlRef and EthIfWEthCtrlRef respectively); it is required to have one or the other (but "
	     "not both)"},
	    {"both transceiver references", [](EthernetConfig& c) { c.AddTransceiver(2, EthTrcvRef(0, 0), WEthTrcvRef(0, 0)); },
	     "EthIfTransceiver with index 2 has both an EthTrcvConfig reference and a WEthTrcvConfig reference (fields "
	     "EthIfEthTrcvRef and EthIfWEthTrcvRef respectively); it must have one or the other but not both"},
	    {"no transceiver reference", [](EthernetConfig& c) { c.AddTransceiver(2, ""); },
	     "EthIfTransceiver with index 2 has neither an EthTrcvConfig reference nor a WEthTrcvConfig reference "
	     "(fields EthIfEthTrcvRef and EthIfWEthTrcvRef respectively); it is required to have one or the other (but "
	     "not both)"},
	    {"no switch reference", [](EthernetConfig& c) { c.AddSwitch(3, ""); },
	     "EthIfSwitch with index 3 does not have an EthSwtConfig reference (field EthIfSwitchRef); the EthSwtConfig "
	     "reference is required"},
	    {"switch beyond its list", [](EthernetConfig& c) { c.AddSwitch(3, EthSwtRef(0, 0)); },
	     "Reference \"#/EthSwt/0/EthSwtConfig/0\" names entry 0 of EthSwt, which holds 0 entries"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EthernetConfig edited;
		edited.AddEth({0});
		edited.AddEth({4});
		c.edit(edited);
		auto ecu = ECUConfiguration::New(edited.message);
		if (c.outOfRange)
			EXPECT_EQ(Thrown<std::out_of_range>([&] { EthIfImpl::Create(ecu); }), c.text);
		else
			EXPECT_EQ(Thrown<std::runtime_error>([&] { EthIfImpl::Create(ecu); }), c.text);
	}
}

TEST_F(EthIfConfig, ErrorTexts) {
	const std::pair<std::function<void()>, std::string> cases[] = {
	    {[] { throw EthIfImpl::ServiceNotEnabledError("GetCurrentTime_", "EthIfGlobalTimeSupport"); },
	     "Service EthIf_GetCurrentTime_ is not enabled; see configuration parameter EthIfGlobalTimeSupport"},
	    {[] { throw EthIfImpl::NotYetImplementedError(); },
	     "Reached a service or code path which is not yet implemented."},
	    {[] { throw EthIfImpl::InvalidControllerIdError(0); },
	     "A service requested information associated with EthIfController with index 0 but no such EthIfController "
	     "exists"},
	    {[] { throw EthIfImpl::InvalidPhysControllerIdError(255); },
	     "A service requested information associated with EthIfPhysController with index 255 but no such "
	     "EthIfPhysController exists"},
	    {[] { throw EthIfImpl::InvalidTransceiverIdError(9); },
	     "A service requested information associated with EthIfTransceiver with index 9 but no such EthIfTransceiver "
	     "exists"},
	    {[] { throw EthIfImpl::InvalidSwitchIdError(1); },
	     "A service requested information associated with EthIfSwitch with index 1 but no such EthIfSwitch exists"},
	    {[] { throw EthIfImpl::InvalidPhysControllerFromLocalizedEthIdError({3, 0}); },
	     "A service requested the EthIfPhysController associated with Eth driver ID 3 and controller ID 0 but no "
	     "such association exists"},
	    {[] { throw EthIfImpl::InvalidPhysControllerFromLocalizedWEthIdError({3, 1}); },
	     "A service requested the EthIfPhysController associated with WEth driver ID 3 and controller ID 1 but no "
	     "such association exists"},
	    {[] { throw EthIfImpl::InvalidTransceiverFromLocalizedEthTrcvIdError({0, 7}); },
	     "A service requested the EthIfTransceiver associated with EthTrcv driver ID 0 and controller ID 7 but no "
	     "such association exists"},
	    {[] { throw EthIfImpl::InvalidTransceiverFromLocalizedWEthTrcvIdError({2, 2}); },
	     "A service requested the EthIfTransceiver associated with WEthTrcv driver ID 2 and controller ID 2 but no "
	     "such association exists"},
	    {[] { throw EthIfImpl::InvalidSwitchFromLocalizedSwitchIdError({1, 2}); },
	     "A service requested the EthIfSwitch associated with EthSwt driver ID 1 and controller ID 2 but no such "
	     "association exists"},
	};
	for (const auto& [raise, text] : cases)
		EXPECT_EQ(Thrown<std::exception>(raise), text);
	// Only the disabled-service error is a runtime error.
	EXPECT_EQ(Thrown<std::runtime_error>([] { throw EthIfImpl::ServiceNotEnabledError("A", "B"); }),
	          "Service EthIf_A is not enabled; see configuration parameter B");
	EXPECT_EQ(Thrown<std::logic_error>([] { throw EthIfImpl::InvalidSwitchIdError(1); }).substr(0, 10), "A service ");
}

TEST_F(EthIfConfig, InitTwiceThrowsAndTheModuleStaysInitialized) {
	config.OneController();
	Detect(true);
	Build();
	EXPECT_EQ(Thrown<std::logic_error>([&] { EthIf().Init(nullptr); }),
	          "Tried to initialize EthIf when it was already initialized");
	uint16_t vlan = 1;
	EXPECT_EQ(EthIf().GetVlanId(0, &vlan), E_OK);
	EXPECT_TRUE(det.Reports().empty());
}

TEST_F(EthIfConfig, ModuleReportsItsInterfaceAndHasNoTablesWithoutConfiguration) {
	Build();
	EXPECT_EQ(module->GetTypeInfo(), typeid(AUTOSAR::Classic::EthIf));
	uint16_t vlan = 0;
	EXPECT_EQ(Thrown<std::out_of_range>([&] { EthIf().GetVlanId(0, &vlan); }), "unordered_map::at");
}

} // namespace
