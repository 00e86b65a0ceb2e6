#pragma once
// Test support for the Ethernet branch of a virtual ECU: a builder of the Ethernet part of an
// EcuC configuration (driver lists with references written as positions), and a fixture that
// builds an EthIf module on its own link scope with a recording Det, a log capture and a call
// log that fake driver slots write to.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/EthIf/EthIfImpl.h"
#include "AUTOSAR/Classic/EthIfLinkScope.h"
#include "AUTOSAR/Classic/EthLinkScope.h"
#include "AUTOSAR/Classic/EthSwtLinkScope.h"
#include "AUTOSAR/Classic/EthTrcvLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/WEthLinkScope.h"
#include "AUTOSAR/Classic/WEthTrcvLinkScope.h"
#include "AUTOSAR/Classic/Support/RecordingDet.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

inline std::string EthCtrlRef(int instance, int controller) {
	return "#/Eth/" + std::to_string(instance) + "/EthConfigSet/EthCtrlConfig/" + std::to_string(controller);
}
inline std::string WEthCtrlRef(int instance, int controller) {
	return "#/WEth/" + std::to_string(instance) + "/WEthConfigSet/WEthCtrlConfig/" + std::to_string(controller);
}
inline std::string EthTrcvRef(int instance, int transceiver) {
	return "#/EthTrcv/" + std::to_string(instance) + "/EthTrcvConfigSet/EthTrcvConfig/" + std::to_string(transceiver);
}
inline std::string WEthTrcvRef(int instance, int transceiver) {
	return "#/WEthTrcv/" + std::to_string(instance) + "/WEthTrcvConfigSet/WEthTrcvConfig/" +
	       std::to_string(transceiver);
}
inline std::string EthSwtRef(int instance, int swt) {
	return "#/EthSwt/" + std::to_string(instance) + "/EthSwtConfig/" + std::to_string(swt);
}
inline std::string EthSwtPortRef(int instance, int swt, int port) {
	return EthSwtRef(instance, swt) + "/EthSwtPort/" + std::to_string(port);
}
inline std::string PhysControllerRef(int position) {
	return "#/EthIf/EthIfConfigSet/EthIfPhysController/" + std::to_string(position);
}
inline std::string PortGroupRef(int position) {
	return "#/EthIf/EthIfConfigSet/EthIfSwitchPortGroup/" + std::to_string(position);
}

// The Ethernet part of an ECU configuration.
struct EthernetConfig {
	pb::ECUConfiguration message;

	pb::EthIfConfigSetType& Set() { return *message.mutable_ethif()->mutable_ethifconfigset(); }
	pb::EthIfGeneralType& General() { return *message.mutable_ethif()->mutable_ethifgeneral(); }

	// An Eth driver instance whose controllers have these EthCtrlIdx values, each polling the
	// egress FIFOs given; returns the instance.
	int AddEth(std::initializer_list<uint64_t> controllers, std::initializer_list<uint64_t> fifos = {}) {
		auto* eth = message.add_eth();
		for (auto idx : controllers) {
			auto* controller = eth->mutable_ethconfigset()->add_ethctrlconfig();
			controller->set_ethctrlidx(idx);
			for (auto fifo : fifos)
				controller->mutable_ethctrlconfigegress()->add_ethctrlconfigegressfifo()->set_ethctrlconfigegressfifoidx(
				    fifo);
		}
		return message.eth_size() - 1;
	}
	int AddWEth(std::initializer_list<uint64_t> controllers) {
		auto* weth = message.add_weth();
		for (auto id : controllers)
			weth->mutable_wethconfigset()->add_wethctrlconfig()->set_wethctrlid(id);
		return message.weth_size() - 1;
	}
	int AddEthTrcv(std::initializer_list<uint64_t> transceivers) {
		auto* trcv = message.add_ethtrcv();
		for (auto idx : transceivers)
			trcv->mutable_ethtrcvconfigset()->add_ethtrcvconfig()->set_ethtrcvidx(idx);
		return message.ethtrcv_size() - 1;
	}
	// A WEthTrcv instance with one transceiver whose radio configuration set holds these radios.
	int AddWEthTrcv(uint64_t id, std::initializer_list<uint64_t> radios) {
		auto* trcv = message.add_wethtrcv();
		const int instance = message.wethtrcv_size() - 1;
		auto* config = trcv->mutable_wethtrcvconfigset()->add_wethtrcvconfig();
		config->set_wethtrcvid(id);
		config->set_wethtrcvradioconfigsetref("#/WEthTrcv/" + std::to_string(instance) + "/WEthTrcvRadioConfigSet/0");
		auto* set = trcv->add_wethtrcvradioconfigset();
		for (auto radio : radios)
			set->add_wethtrcvradioconfig()->set_wethtrcvradioid(radio);
		return instance;
	}
	// An EthSwt instance (EthSwtIndex = its position) with switches of the given EthSwtIdx, each
	// with `ports` ports numbered from 0.
	int AddEthSwt(std::initializer_list<uint64_t> switches, int ports) {
		auto* swt = message.add_ethswt();
		const int instance = message.ethswt_size() - 1;
		swt->mutable_ethswtgeneral()->set_ethswtindex(instance);
		for (auto idx : switches) {
			auto* config = swt->add_ethswtconfig();
			config->set_ethswtidx(idx);
			for (int port = 0; port < ports; ++port)
				config->add_ethswtport()->set_ethswtportidx(port);
		}
		return instance;
	}
	pb::EthIfPhysControllerType& AddPhys(uint64_t idx, const std::string& ethRef, const std::string& wethRef = "") {
		auto* phys = Set().add_ethifphyscontroller();
		phys->set_ethifphyscontrolleridx(idx);
		phys->set_ethifethctrlref(ethRef);
		phys->set_ethifwethctrlref(wethRef);
		return *phys;
	}
	pb::EthIfControllerType& AddController(uint64_t idx, const std::string& physRef, uint64_t vlan = 0) {
		auto* controller = Set().add_ethifcontroller();
		controller->set_ethifctrlidx(idx);
		controller->set_ethifphyscontrollerref(physRef);
		controller->set_ethifvlanid(vlan);
		return *controller;
	}
	pb::EthIfTransceiverType& AddTransceiver(uint64_t idx, const std::string& ethRef, const std::string& wethRef = "") {
		auto* trcv = Set().add_ethiftransceiver();
		trcv->set_ethiftransceiveridx(idx);
		trcv->set_ethifethtrcvref(ethRef);
		trcv->set_ethifwethtrcvref(wethRef);
		return *trcv;
	}
	pb::EthIfSwitchType& AddSwitch(uint64_t idx, const std::string& ref) {
		auto* swt = Set().add_ethifswitch();
		swt->set_ethifswitchidx(idx);
		swt->set_ethifswitchref(ref);
		return *swt;
	}
	// EthIf controller, physical controller and Eth controller with one index, on Eth instance 0.
	void OneController(uint64_t idx = 0, uint64_t vlan = 0) {
		if (message.eth_size() == 0)
			AddEth({idx});
		AddPhys(idx, EthCtrlRef(0, 0));
		AddController(idx, PhysControllerRef(Set().ethifphyscontroller_size() - 1), vlan);
	}
};

// Formats a call for the log: "name(a,b,...)", numbers in decimal.
template <typename... A>
std::string Call(const std::string& name, A... args) {
	std::ostringstream text;
	text << name << '(';
	int i = 0;
	((text << (i++ ? "," : "") << +args), ...);
	text << ')';
	return text.str();
}

// Builds an EthIf module from `config` on a link scope of its own, with a recording Det.
class EthIfFixture : public ::testing::Test {
protected:
	using EthIfImpl = AUTOSAR::Classic::EthIfImpl;

	void Build(bool init = true) {
		ecuConfig = AUTOSAR::Classic::ECUConfiguration::New(config.message);
		module = EthIfImpl::Create(ecuConfig);
		AUTOSAR::Classic::LinkScope::Guard guard(*scope);
		module->PreCompile(scope);
		module->Link(scope);
		module->PostBuild();
		if (init)
			EthIf().Init(nullptr);
	}
	void Detect(bool on) { config.General().set_ethifdeverrordetect(on); }

	AUTOSAR::Classic::EthIfLinkScope& EthIf() { return scope->Ensure<AUTOSAR::Classic::EthIfLinkScope>(); }
	AUTOSAR::Classic::EthLinkScope& Eth(uint8_t i) { return scope->EthInstance(i); }
	AUTOSAR::Classic::WEthLinkScope& WEth(uint8_t i) { return scope->WEthInstance(i); }
	AUTOSAR::Classic::EthTrcvLinkScope& EthTrcv(uint8_t i) { return scope->EthTrcvInstance(i); }
	AUTOSAR::Classic::WEthTrcvLinkScope& WEthTrcv(uint8_t i) { return scope->WEthTrcvInstance(i); }
	AUTOSAR::Classic::EthSwtLinkScope& EthSwt(uint8_t i) { return scope->EthSwtInstance(i); }

	// Eth instance i reports every controller in `mode`.
	void Mode(uint8_t i, AUTOSAR::Classic::Eth_ModeType mode) {
		Eth(i).GetControllerMode = [mode](uint8_t, AUTOSAR::Classic::Eth_ModeType* out) -> uint8_t {
			*out = mode;
			return 0;
		};
	}

	testsupport::LogCapture log;
	EthernetConfig config;
	std::shared_ptr<AUTOSAR::Classic::LinkScope> scope = AUTOSAR::Classic::LinkScope::New();
	RecordingDet det{*scope};
	std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> ecuConfig;
	std::shared_ptr<EthIfImpl> module;
	std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
};

} // namespace TestSupport
