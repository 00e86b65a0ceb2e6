// The Ethernet driver module: its place in the ECU's build and its configuration entry.

#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/Eth/EthImpl.h"
#include "AUTOSAR/Classic/EthIf/EthIfImpl.h"
#include "AUTOSAR/Classic/EthIfLinkScope.h"
#include "AUTOSAR/Classic/EthLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include "Core/ObjectModelSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace AUTOSAR::Classic;
using TestSupport::Thrown;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

std::vector<int> EthIds(const ECUInstance& ecu) {
	std::vector<int> ids;
	for (const auto& module : ecu.GetBSWs())
		if (auto* eth = dynamic_cast<const EthImpl*>(module.get()))
			ids.push_back(eth->GlobalInstanceId());
	return ids;
}

TEST(Eth, ModuleGivesItsEntryAndLeavesItsSlotsAlone) {
	pb::ECUConfiguration message;
	message.add_eth()->mutable_ethgeneral()->set_ethmainfunctionperiod(0.5);
	message.add_eth()->mutable_ethgeneral()->set_ethmainfunctionperiod(0.25);
	auto config = ECUConfiguration::New(message);
	auto eth = EthImpl::Create(config, 1);
	EXPECT_EQ(eth->GetTypeInfo(), typeid(Eth));
	{
		auto lock = eth->LockConfiguration();
		EXPECT_EQ(static_cast<const pb::EthType&>(*eth->GetModuleConfig()).ethgeneral().ethmainfunctionperiod(), 0.25);
	}

	auto scope = LinkScope::New();
	LinkScope::Guard guard(*scope);
	auto& table = scope->EthInstance(1);
	table.SetControllerMode = [](uint8_t, Eth_ModeType) -> uint8_t { return 7; };
	eth->PreCompile(scope);
	eth->Link(scope);
	eth->PostBuild();
	EXPECT_EQ(table.SetControllerMode(0, ETH_MODE_ACTIVE), 7);
	Eth_ModeType mode;
	EXPECT_EQ(Thrown<std::runtime_error>([&] { table.GetControllerMode(0, &mode); }), "Call of empty function");
	EXPECT_FALSE(table.ProvideTxBuffer);

	// A module made for an instance the configuration lacks refuses to read its entry.
	auto beyond = Eth::New(config, 3);
	auto lock = beyond->LockConfiguration();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { beyond->GetModuleConfig(); }),
	          "Eth driver instance 3 has no entry in the ECU configuration's Eth list (2 entries)");
}

TEST(Eth, BuildCreatesOneModulePerEntry) {
	pb::ECUConfiguration message;
	for (int i = 0; i < 255; ++i)
		message.add_eth();
	auto config = ECUConfiguration::New(message);
	auto ecu = ECUInstance::New(config, LinkScope::New());
	ecu->Build();
	auto ids = EthIds(*ecu);
	ASSERT_EQ(ids.size(), 255u);
	EXPECT_EQ(ids.front(), 0);
	EXPECT_EQ(ids.back(), 254);

	message.add_eth();
	auto tooMany = ECUInstance::New(ECUConfiguration::New(message), LinkScope::New());
	EXPECT_EQ(Thrown<std::runtime_error>([&] { tooMany->Build(); }), "Too many Eth modules!");
}

TEST(Eth, RebuildAddsOnlyTheNewInstance) {
	pb::ECUConfiguration message;
	message.add_eth();
	message.add_eth();
	auto config = ECUConfiguration::New(message);
	auto ecu = ECUInstance::New(config, LinkScope::New());
	ecu->Build();
	const auto before = ecu->GetBSWs();
	ecu->Build();
	EXPECT_EQ(EthIds(*ecu), (std::vector<int>{0, 1}));
	{
		auto lock = config->LockConfigurationWrite();
		config->MutableConfiguration().add_eth();
	}
	ecu->Build();
	EXPECT_EQ(EthIds(*ecu), (std::vector<int>{0, 1, 2}));
	const auto after = ecu->GetBSWs();
	ASSERT_EQ(after.size(), before.size() + 1);
	EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST(Eth, EcuBuildsAndInitialisesTheEthernetModules) {
	testsupport::LogCapture log;
	pb::ECUConfiguration message;
	message.add_eth()->mutable_ethconfigset()->add_ethctrlconfig();
	auto& set = *message.mutable_ethif()->mutable_ethifconfigset();
	set.add_ethifphyscontroller()->set_ethifethctrlref("#/Eth/0/EthConfigSet/EthCtrlConfig/0");
	set.add_ethifcontroller()->set_ethifphyscontrollerref("#/EthIf/EthIfConfigSet/EthIfPhysController/0");
	auto scope = LinkScope::New();
	auto ecu = ECUInstance::New(ECUConfiguration::New(message), scope);
	int driverInits = 0;
	{
		LinkScope::Guard guard(*scope);
		scope->EthInstance(0).Init = [&](const Eth_ConfigType* config) {
			EXPECT_EQ(config, nullptr);
			++driverInits;
		};
	}
	ecu->UnsuppressConfigurationUpdates();
	ecu->UnsuppressConfigurationUpdates();
	EXPECT_EQ(driverInits, 2);
	std::vector<std::shared_ptr<BSW>> ethIfs;
	for (const auto& module : ecu->GetBSWs())
		if (dynamic_cast<const EthIfImpl*>(module.get()))
			ethIfs.push_back(module);
	EXPECT_EQ(ethIfs.size(), 1u);
	EXPECT_EQ(EthIds(*ecu), std::vector<int>{0});
	// The second initialisation of EthIf fails alone; the pass goes on.
	std::vector<std::string> failures;
	for (const auto& line : log.Tagged("AUTOSAR ECUInstance"))
		failures.push_back(line.message);
	EXPECT_EQ(failures,
	          std::vector<std::string>{"Init of EthIf failed: Tried to initialize EthIf when it was already initialized"});
	LinkScope::Guard guard(*scope);
	uint16_t vlan = 9;
	EXPECT_EQ(scope->Ensure<EthIfLinkScope>().GetVlanId(0, &vlan), E_OK);
	EXPECT_EQ(vlan, 0);
}

} // namespace
