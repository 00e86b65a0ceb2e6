#include "AUTOSAR/Classic/Can/CanImpl.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include "Core/ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace AUTOSAR::Classic;
using TestSupport::Thrown;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

class CanFixture : public ::testing::Test {
protected:
	pb::CanType& Driver(int index = 0) {
		while (message.can_size() <= index)
			message.add_can();
		return *message.mutable_can(index);
	}
	pb::CanControllerType& AddController(uint64_t id) {
		auto* controller = Driver().mutable_canconfigset()->add_cancontroller();
		controller->set_cancontrollerid(id);
		return *controller;
	}
	pb::CanHardwareObjectType& AddObject(const std::string& controllerRef,
	                                     pb::CanHardwareObjectType::CanObjectTypeEnumType type) {
		auto* object = Driver().mutable_canconfigset()->add_canhardwareobject();
		object->set_canidtype(pb::CanHardwareObjectType::CanIdType_MIXED);
		object->set_cancontrollerref(controllerRef);
		object->set_canobjecttype(type);
		return *object;
	}
	// Builds driver 0 through its factory row; returns the compile or link failure text.
	std::string Build() {
		config = ECUConfiguration::New(message);
		module = BSWFactories::Can().create(config, 0);
		can = std::static_pointer_cast<CanImpl>(module);
		try {
			LinkScope::Guard guard(*scope);
			module->PreCompile(scope);
			module->Link(scope);
			module->PostBuild();
		} catch (const std::exception& e) {
			return e.what();
		}
		return {};
	}
	CanLinkScope& Table() { return scope->CanInstance(0); }

	pb::ECUConfiguration message;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<BSW> module;
	std::shared_ptr<CanImpl> can;
};

} // namespace

TEST_F(CanFixture, EmptyDriverBuildsAndAnswersNotOk) {
	Driver();
	EXPECT_EQ(Build(), "");
	EXPECT_TRUE(BSWFactories::Can().is(*module));
	EXPECT_EQ(module->GetTypeInfo(), typeid(Can));
	EXPECT_TRUE(can->Controllers().empty());
	auto& table = Table();
	EXPECT_EQ(table.Write(3, nullptr), E_NOT_OK);
	Can_PduType pdu;
	EXPECT_EQ(table.Write(0, &pdu), E_NOT_OK);
	auto mode = static_cast<Can_ControllerStateType>(0x55);
	EXPECT_EQ(table.GetControllerMode(0, &mode), E_NOT_OK);
	EXPECT_EQ(mode, 0x55);
	Std_VersionInfoType version{1, 2, 3, 4, 5};
	table.GetVersionInfo(&version);
	EXPECT_EQ(version.moduleID, 1);
	EXPECT_EQ(table.SetControllerMode(0, CAN_CS_STARTED), E_NOT_OK);
	table.MainFunction_Write();
	table.Init(nullptr);
	EXPECT_EQ(can->GetState(), CanImpl::CAN_READY);
}

TEST_F(CanFixture, RefusesUnsupportedFeatures) {
	using C = pb::CanControllerType;
	using H = pb::CanHardwareObjectType;
	const std::string prefix = "Error compiling AUTOSAR Classic module Can: Can implementation ";
	struct Case {
		void (*edit)(pb::CanType&);
		std::string text;
	};
	const std::vector<Case> cases = {
	    {[](pb::CanType& c) {
		     auto* k = c.mutable_canconfigset()->add_cancontroller();
		     k->set_canrxprocessing(C::CanRxProcessing_POLLING);
		     k->set_cantxprocessing(C::CanTxProcessing_MIXED);
	     },
	     "only supports INTERRUPT mode for CanRxProcessing"},
	    {[](pb::CanType& c) { c.mutable_canconfigset()->add_cancontroller()->set_cantxprocessing(C::CanTxProcessing_POLLING); },
	     "only supports INTERRUPT mode for CanTxProcessing"},
	    {[](pb::CanType& c) { c.mutable_canconfigset()->add_cancontroller()->set_canbusoffprocessing(C::CanBusoffProcessing_POLLING); },
	     "only supports INTERRUPT mode for CanBusOffProcessing"},
	    {[](pb::CanType& c) { c.mutable_canconfigset()->add_cancontroller()->set_canwakeupprocessing(C::CanWakeupProcessing_POLLING); },
	     "only supports INTERRUPT mode for CanWakeUpProcessing"},
	    {[](pb::CanType& c) {
		     auto* h = c.mutable_canconfigset()->add_canhardwareobject();
		     h->set_canhandletype(H::CanHandleType_FULL);
		     h->set_canidtype(H::CanIdType_MIXED);
	     },
	     "only supports BASIC mode for CanHandleType"},
	    {[](pb::CanType& c) { c.mutable_canconfigset()->add_canhardwareobject()->set_canidtype(H::CanIdType_STANDARD); },
	     "only supports MIXED mode for CanIdType"},
	    {[](pb::CanType& c) { c.mutable_canconfigset()->add_canhardwareobject()->set_canidtype(H::CanIdType_EXTENDED); },
	     "only supports MIXED mode for CanIdType"},
	    {[](pb::CanType& c) { c.mutable_canconfigset()->mutable_canicom(); }, "does not pretended networking"},
	    {[](pb::CanType& c) { c.mutable_cangeneral()->add_canecucpartitionref("#/EcuC/x"); },
	     "does not support EcuC partitions"},
	    {[](pb::CanType& c) { c.mutable_cangeneral()->set_canmultiplexedtransmission(true); },
	     "does not support multiplexed transmission"},
	    {[](pb::CanType& c) { c.mutable_cangeneral()->set_canpublicicomsupport(true); }, "does not support Icom"},
	    {[](pb::CanType& c) { c.mutable_cangeneral()->set_cansupportttcanref("#/Can/0/TT"); },
	     "does not support TTCAN"},
	};
	for (const auto& c : cases) {
		message.Clear();
		scope = LinkScope::New();
		c.edit(Driver());
		EXPECT_EQ(Build(), prefix + c.text);
		// The call table stays filled after a failed build.
		EXPECT_EQ(Table().Write(0, nullptr), E_NOT_OK);
	}
	message.Clear();
	AddController(256);
	EXPECT_EQ(Build(), "Error compiling AUTOSAR Classic module Can: CanControllerId 256 is out of range (0 to 255)");
}

TEST_F(CanFixture, LinksHardwareObjectsToTheirControllers) {
	AddController(4);
	AddController(9);
	AddObject("#/Can/0/CanConfigSet/CanController/1", pb::CanHardwareObjectType::CanObjectType_RECEIVE);
	AddObject("#/Can/0/CanConfigSet/CanController/1", pb::CanHardwareObjectType::CanObjectType_RECEIVE);
	AddObject("#/Can/0/CanConfigSet/CanController/0", pb::CanHardwareObjectType::CanObjectType_TRANSMIT);
	AddObject("#/Can/0/CanConfigSet/CanController/1", static_cast<pb::CanHardwareObjectType::CanObjectTypeEnumType>(5));
	ASSERT_EQ(Build(), "");
	const auto& controllers = can->Controllers();
	const auto& objects = can->HardwareObjects();
	EXPECT_EQ(objects[0].controller, &controllers[1]);
	EXPECT_EQ(objects[3].controller, &controllers[1]);
	EXPECT_EQ(controllers[1].receive, &objects[1]);
	EXPECT_EQ(controllers[1].transmit, nullptr);
	EXPECT_EQ(controllers[0].transmit, &objects[2]);
	EXPECT_EQ(controllers[0].receive, nullptr);
	// A second build rebuilds the records instead of appending.
	{
		LinkScope::Guard guard(*scope);
		can->PreCompile(scope);
		can->Link(scope);
	}
	EXPECT_EQ(can->Controllers().size(), 2u);
	EXPECT_EQ(can->HardwareObjects().size(), 4u);
}

TEST_F(CanFixture, BadControllerReferencesFailCleanly) {
	Driver(1);
	AddController(0);
	const std::vector<std::pair<std::string, std::string>> cases = {
	    {"#/Can/1/CanConfigSet/CanController/0", "Could not find abstractred equivalent of configuration object in container"},
	    {"#/Can/0/CanConfigSet/CanController/1",
	     "Index 1 of reference \"#/Can/0/CanConfigSet/CanController/1\" is out of range (list size 1)"},
	    {"#/Can/2/CanConfigSet/CanController/0",
	     "Index 2 of reference \"#/Can/2/CanConfigSet/CanController/0\" is out of range (list size 2)"},
	    {"#/Can/0/CanConfigSet/CanController/99999999999999999999",
	     "Index 99999999999999999999 of reference \"#/Can/0/CanConfigSet/CanController/99999999999999999999\" is out of "
	     "range (list size 1)"},
	    {"#/Can/0/CanConfigSet/CanController/0x",
	     "Regex match failed while trying to resolve reference \"#/Can/0/CanConfigSet/CanController/0x\""},
	};
	for (const auto& [ref, text] : cases) {
		message.mutable_can(0)->mutable_canconfigset()->clear_canhardwareobject();
		AddObject(ref, pb::CanHardwareObjectType::CanObjectType_TRANSMIT);
		EXPECT_EQ(Build(), text) << ref;
	}
}

TEST_F(CanFixture, SecondInitReportsToDetWhenDetectionIsOn) {
	Driver().mutable_cangeneral()->set_candeverrordetect(true);
	ASSERT_EQ(Build(), "");
	std::vector<std::array<int, 4>> reports;
	scope->Ensure<DetLinkScope>().ReportError = [&](uint16_t m, uint8_t i, uint8_t a, uint8_t e) -> uint8_t {
		reports.push_back({m, i, a, e});
		return 0;
	};
	auto& table = Table();
	table.Init(nullptr);
	table.DeInit();
	EXPECT_EQ(Thrown<std::logic_error>([&] { table.Init(nullptr); }),
	          "Dev error with error code 6 occurred in service with ID 0");
	EXPECT_EQ(reports, (std::vector<std::array<int, 4>>{{80, 0, 0, 6}}));
	EXPECT_EQ(can->GetState(), CanImpl::CAN_READY);

	message.mutable_can(0)->clear_cangeneral();
	ASSERT_EQ(Build(), "");
	Table().Init(nullptr);
	Table().Init(nullptr);
}

TEST_F(CanFixture, AttachOnlyBeforeInitAndOnlyToKnownControllers) {
	AddController(7);
	ASSERT_EQ(Build(), "");
	auto& table = Table();
	auto owner = std::make_shared<int>(0);
	std::shared_ptr<Communication::CANController> first(owner, reinterpret_cast<Communication::CANController*>(1));
	std::shared_ptr<Communication::CANController> second(owner, reinterpret_cast<Communication::CANController*>(2));
	table.VXO_Attach(7, first);
	table.VXO_Attach(7, second);
	EXPECT_EQ(can->Controllers()[0].attached, second);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { table.VXO_Attach(6, first); }), "Invalid controller ID");
	table.VXO_Detach(7);
	EXPECT_EQ(can->Controllers()[0].attached, nullptr);
	table.Init(nullptr);
	const std::string ready = "Cannot attach to controller when in state CAN_READY";
	EXPECT_EQ(Thrown<std::runtime_error>([&] { table.VXO_Attach(7, first); }), ready);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { table.VXO_Detach(7); }), ready);
}

TEST_F(CanFixture, SlotsFailOnceTheModuleIsGone) {
	Driver();
	ASSERT_EQ(Build(), "");
	module.reset();
	can.reset();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().Init(nullptr); }), "Can is gone");
	EXPECT_EQ(Table().Write(0, nullptr), E_NOT_OK);
}

TEST_F(CanFixture, InstanceWithoutConfigurationEntryIsRefused) {
	config = ECUConfiguration::New(message);
	auto lone = Can::New(config, 3);
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(Thrown<std::out_of_range>([&] { lone->PreCompile(scope); }),
	          "Can driver instance 3 has no entry in the ECU configuration's Can list");
}
