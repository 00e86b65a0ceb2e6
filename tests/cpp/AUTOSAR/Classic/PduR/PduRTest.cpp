// The PDU router through a hand-filled link scope: the modules it calls are recording fakes
// registered for the destination PDUs by hand.

#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/DcmLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "../EcucPdu.h"
#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/FrTpLinkScope.h"
#include "AUTOSAR/Classic/IpduMLinkScope.h"
#include "AUTOSAR/Classic/LinIfLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduR/PduR.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

using Calls = std::vector<std::string>;

using TestSupport::Pdu;

class PduRFixture : public ::testing::Test {
public:
	void SetUp() override {
		auto& com = scope->Ensure<ComLinkScope>();
		Record(com.RxIndication, "Com.RxIndication");
		Record(com.TxConfirmation, "Com.TxConfirmation");
		Record(com.TriggerTransmit, "Com.TriggerTransmit");
		Record(com.StartOfReception, "Com.StartOfReception");
		Record(com.CopyRxData, "Com.CopyRxData");
		Record(com.TpRxIndication, "Com.TpRxIndication");
		Record(com.TpTxConfirmation, "Com.TpTxConfirmation");
		com.CopyTxData = [this](uint16_t id, const PduInfoType*, const RetryInfoType* retry, uint16_t*) {
			static const char* states[] = {"DATACONF", "DATARETRY", "CONFPENDING"};
			calls.push_back("Com.CopyTxData " + std::to_string(id) + " " + states[retry->TpDataState]);
			return BUFREQ_OK;
		};
		auto& dcm = scope->Ensure<DcmLinkScope>();
		Record(dcm.TxConfirmation, "Dcm.TxConfirmation");
		Record(dcm.StartOfReception, "Dcm.StartOfReception");
		Record(dcm.TpRxIndication, "Dcm.TpRxIndication");
		Record(scope->Ensure<IpduMLinkScope>().RxIndication, "IpduM.RxIndication");
		Record(scope->Ensure<CanIfLinkScope>().Transmit, "CanIf.Transmit");
		Record(scope->Ensure<FrIfLinkScope>().Transmit, "FrIf.Transmit");
		Record(scope->Ensure<FrIfLinkScope>().CancelTransmit, "FrIf.CancelTransmit");
		Record(scope->Ensure<LinIfLinkScope>().Transmit, "LinIf.Transmit");
		Record(scope->Ensure<CanTpLinkScope>().Transmit, "CanTp.Transmit");
		Record(scope->Ensure<CanTpLinkScope>().CancelReceive, "CanTp.CancelReceive");
		Record(scope->Ensure<FrTpLinkScope>().Transmit, "FrTp.Transmit");
		Record(scope->Ensure<SoAdLinkScope>().IfTransmit, "SoAd.IfTransmit");
	}

	// The slot records "<name> <first argument>" and answers what `answers` holds for the name.
	template <typename R, typename... A>
	void Record(Core::Function<R(A...)>& slot, std::string name) {
		slot = [this, name](A... args) -> R {
			calls.push_back(name + " " + std::to_string(std::get<0>(std::tuple<A...>(args...))));
			if constexpr (!std::is_void_v<R>)
				return static_cast<R>(answers[name]);
		};
	}

	pb::PduRRoutingPathsType& Paths() { return *message.mutable_pdur()->mutable_pdurroutingpaths(); }

	// A source PDU over the EcuC PDU; its reference.
	std::string AddSource(uint64_t handle, int pdu) {
		auto* src = Paths().add_pdursrcpdu();
		src->set_pdursourcepduhandleid(handle);
		src->set_pdursrcpduref(Pdu(pdu));
		return "#/PduR/PduRRoutingPaths/PduRSrcPdu/" + std::to_string(Paths().pdursrcpdu_size() - 1);
	}
	std::string AddDest(int pdu) {
		Paths().add_pdurdestpdu()->set_pdurdestpduref(Pdu(pdu));
		return "#/PduR/PduRRoutingPaths/PduRDestPdu/" + std::to_string(Paths().pdurdestpdu_size() - 1);
	}
	std::string AddGroup(uint64_t id, bool enabled) {
		auto* group = Paths().add_pdurroutingpathgroup();
		group->set_pdurroutingpathgroupid(id);
		group->set_pdurisenabledatinit(enabled);
		return "#/PduR/PduRRoutingPaths/PduRRoutingPathGroup/" + std::to_string(Paths().pdurroutingpathgroup_size() - 1);
	}
	void AddPath(const std::string& src, const std::string& dest, const std::string& group = {}) {
		auto* path = Paths().add_pdurroutingpath();
		path->set_pdursrcpdurref(src);
		path->set_pdurdestpdurref(dest);
		path->set_pdurroutingpathgroupref(group);
	}
	// Source 9 over Pdu 0, routed to Pdu 0.
	void OnePath() { AddPath(AddSource(9, 0), AddDest(0)); }

	void Register(int pdu, const std::map<std::string, uint16_t>& modules) {
		for (const auto& [module, id] : modules)
			scope->RegisterPduId(module, Pdu(pdu), id);
	}

	void Build(bool init = true) {
		config = ECUConfiguration::New(message);
		module = PduR::New(config);
		LinkScope::Guard guard(*scope);
		module->PreCompile(scope);
		module->Link(scope);
		module->PostBuild();
		pdur = &scope->Ensure<PduRLinkScope>();
		if (init)
			pdur->Init(nullptr);
	}

	void Rebuild() {
		LinkScope::Guard guard(*scope);
		{
			auto lock = config->LockConfigurationWrite();
			config->MutableConfiguration() = message;
		}
		module->PreCompile(scope);
		module->Link(scope);
	}

	void Receive(uint16_t id) {
		uint8_t bytes[8] = {};
		PduInfoType info;
		info.SduDataPtr = bytes;
		info.SduLength = 8;
		pdur->CanIfRxIndication(id, &info);
	}
	uint8_t Send(Core::Function<uint8_t(uint16_t, const PduInfoType*)>& slot, uint16_t id) {
		uint8_t bytes[8] = {};
		PduInfoType info;
		info.SduDataPtr = bytes;
		info.SduLength = 8;
		return slot(id, &info);
	}
	static std::string ErrorOf(const std::function<void()>& call) {
		try {
			call();
		} catch (const std::exception& e) {
			return e.what();
		}
		return "no error";
	}

	pb::ECUConfiguration message;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<PduR> module;
	PduRLinkScope* pdur = nullptr;
	Calls calls;
	std::map<std::string, uint8_t> answers;
};

TEST_F(PduRFixture, RecipientsAndForwarding) {
	enum class Op { Receive, ComTransmit, IpduMTransmit };
	struct Case {
		const char* name;
		std::function<void(PduRFixture&)> setup;
		Op op;
		uint16_t source;
		Calls expected;
		std::string result; // the transmit result, or the error
	};
	auto onePath = [](std::map<std::string, uint16_t> modules, std::map<std::string, uint8_t> answers = {}) {
		return [=](PduRFixture& f) {
			f.OnePath();
			f.Register(0, modules);
			f.answers = answers;
		};
	};
	const std::vector<Case> cases = {
	    {"a reception reaches Com, not the interface", onePath({{"CanIf", 1}, {"Com", 12}}), Op::Receive, 9,
	     {"Com.RxIndication 12"}, ""},
	    {"Com before IpduM, each with its own id", onePath({{"IpduM", 7}, {"Com", 12}}), Op::Receive, 9,
	     {"Com.RxIndication 12", "IpduM.RxIndication 7"}, ""},
	    {"a module of two destinations keeps the first reference",
	     [](PduRFixture& f) {
		     const auto src = f.AddSource(9, 0);
		     for (int i = 0; i <= 10; ++i)
			     f.AddDest(i);
		     f.AddPath(src, "#/PduR/PduRRoutingPaths/PduRDestPdu/2");
		     f.AddPath(src, "#/PduR/PduRRoutingPaths/PduRDestPdu/10");
		     f.Register(2, {{"Com", 2}});
		     f.Register(10, {{"Com", 10}});
	     },
	     Op::Receive, 9, {"Com.RxIndication 10"}, ""},
	    {"interface and transport recipients together", onePath({{"Com", 12}, {"CanIf", 1}, {"CanTp", 2}}),
	     Op::ComTransmit, 9, {}, "1"},
	    {"one accepting recipient is enough",
	     onePath({{"Com", 12}, {"CanIf", 1}, {"FrIf", 2}}, {{"CanIf.Transmit", E_NOT_OK}}), Op::ComTransmit, 9,
	     {"CanIf.Transmit 1", "FrIf.Transmit 2"}, "0"},
	    {"SoAd last, EthIf never called", onePath({{"Com", 12}, {"SoAd", 3}, {"EthIf", 4}, {"LinIf", 5}}),
	     Op::ComTransmit, 9, {"LinIf.Transmit 5", "SoAd.IfTransmit 3"}, "0"},
	    {"EthIf alone accepts nothing", onePath({{"Com", 12}, {"EthIf", 4}}), Op::ComTransmit, 9, {}, "1"},
	    {"only the sender", onePath({{"Com", 12}}), Op::ComTransmit, 9, {}, "1"},
	    {"a sender that registered the PDU itself", onePath({{"Com", 12}, {"IpduM", 7}}), Op::IpduMTransmit, 9, {},
	     "Unrecognized recipient IpduM"},
	    {"an unknown source", onePath({{"Com", 12}}), Op::Receive, 77, {}, "No source PDU with ID 77 exists"},
	    {"a destination nobody registered", onePath({}), Op::Receive, 9, {}, ""},
	    {"a destination reference of another form",
	     [](PduRFixture& f) {
		     f.AddPath(f.AddSource(9, 0), "#/PduR/PduRRoutingPaths/PduRDestPdu/x");
		     f.AddDest(0);
	     },
	     Op::Receive, 9, {},
	     "Regex match failed while trying to resolve reference \"#/PduR/PduRRoutingPaths/PduRDestPdu/x\""},
	    {"a destination beyond the list",
	     [](PduRFixture& f) { f.AddPath(f.AddSource(9, 0), "#/PduR/PduRRoutingPaths/PduRDestPdu/3"); }, Op::Receive,
	     9, {},
	     "Index 3 of reference \"#/PduR/PduRRoutingPaths/PduRDestPdu/3\" is out of range (list size 0)"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		message.Clear();
		scope = LinkScope::New();
		SetUp();
		calls.clear();
		c.setup(*this);
		Build();
		std::string result;
		try {
			switch (c.op) {
			case Op::Receive: Receive(c.source); break;
			case Op::ComTransmit: result = std::to_string(Send(pdur->ComTransmit, c.source)); break;
			case Op::IpduMTransmit: result = std::to_string(Send(pdur->IpduMTransmit, c.source)); break;
			}
		} catch (const std::exception& e) {
			result = e.what();
		}
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(calls, c.expected);
	}
}

TEST_F(PduRFixture, ConfirmationsTriggerAndCancel) {
	OnePath();
	AddPath(AddSource(10, 1), AddDest(1));
	Register(0, {{"Com", 12}, {"Dcm", 13}, {"FrIf", 2}});
	Register(1, {{"CanIf", 1}});
	Build();
	answers["FrIf.CancelTransmit"] = E_NOT_OK;
	pdur->FrIfTxConfirmation(9, E_OK);
	EXPECT_EQ(calls, (Calls{"Com.TxConfirmation 12", "Dcm.TxConfirmation 13"}));
	calls.clear();
	PduInfoType info;
	EXPECT_EQ(pdur->FrIfTriggerTransmit(9, &info), E_OK);
	EXPECT_EQ(pdur->CanNmTriggerTransmit(10, &info), E_OK); // Com does not use it: untouched
	EXPECT_EQ(pdur->ComCancelTransmit(9), E_NOT_OK);         // FrIf refused
	EXPECT_EQ(pdur->ComCancelTransmit(10), E_OK);            // not on FlexRay
	EXPECT_EQ(calls, (Calls{"Com.TriggerTransmit 12", "FrIf.CancelTransmit 2"}));
	calls.clear();
	answers["Com.TriggerTransmit"] = E_NOT_OK;
	EXPECT_EQ(pdur->FrIfTriggerTransmit(9, &info), E_NOT_OK);
	// J1939Dcm transmits as Dcm, which is an upper module like Com.
	EXPECT_EQ(Send(pdur->J1939DcmTransmit, 9), E_OK);
}

TEST_F(PduRFixture, NothingBeforeInit) {
	OnePath();
	Paths().set_pdurconfigurationid(70000);
	message.mutable_pdur()->mutable_pdurgeneral()->set_pdurdeverrordetect(true);
	Register(0, {{"Com", 12}, {"CanIf", 1}});
	Build(false);
	Receive(9);
	Receive(77); // no table is consulted
	PduInfoType info;
	EXPECT_EQ(Send(pdur->ComTransmit, 9), E_NOT_OK);
	EXPECT_EQ(pdur->FrIfTriggerTransmit(9, &info), E_NOT_OK);
	EXPECT_EQ(pdur->ComCancelTransmit(9), E_NOT_OK);
	EXPECT_EQ(pdur->DcmCancelReceive(9), E_NOT_OK);
	uint16_t size = 0;
	EXPECT_EQ(pdur->CanTpStartOfReception(9, &info, 8, &size), BUFREQ_E_NOT_OK);
	EXPECT_EQ(pdur->GetConfigurationId(), 0);
	pdur->DisableRouting(7); // unknown, but not checked before Init
	EXPECT_TRUE(calls.empty());

	pdur->Init(nullptr);
	pdur->Init(nullptr);
	EXPECT_EQ(pdur->GetConfigurationId(), 4464);
	Receive(9);
	EXPECT_EQ(calls, Calls{"Com.RxIndication 12"});
	Std_VersionInfoType version;
	pdur->GetVersionInfo(&version);
	EXPECT_EQ(version.moduleID, 51);
	EXPECT_EQ(version.sw_major_version, 1);
	EXPECT_EQ(ErrorOf([&] { Send(pdur->DbgTransmit, 9); }), "Call of empty function");
}

TEST_F(PduRFixture, RoutingControl) {
	const auto src = AddSource(9, 0);
	const auto dest = AddDest(0);
	AddPath(src, dest, AddGroup(3, true));
	AddGroup(5, false);
	Register(0, {{"Com", 12}, {"CanIf", 1}});
	for (bool detect : {false, true}) {
		SCOPED_TRACE(detect);
		message.mutable_pdur()->mutable_pdurgeneral()->set_pdurdeverrordetect(detect);
		Build();
		calls.clear();
		Receive(9);
		pdur->DisableRouting(3);
		Receive(9); // stopped
		EXPECT_EQ(Send(pdur->ComTransmit, 9), E_NOT_OK);
		pdur->EnableRouting(3);
		pdur->EnableRouting(3);
		Receive(9); // routed again, also after the first reception
		EXPECT_EQ(Send(pdur->ComTransmit, 9), E_OK);
		pdur->EnableRouting(5); // a group without paths
		EXPECT_EQ(calls, (Calls{"Com.RxIndication 12", "Com.RxIndication 12", "CanIf.Transmit 1"}));
		const auto error = ErrorOf([&] { pdur->DisableRouting(7); });
		EXPECT_EQ(error, detect ? "Tried to disable routing for routing path group with ID = 7, but no routing path "
		                          "group with that ID exists."
		                        : "no error");
		EXPECT_EQ(ErrorOf([&] { pdur->EnableRouting(7); }),
		          detect ? "Tried to enable routing for routing path group with ID = 7, but no routing path group with "
		                   "that ID exists."
		                 : "no error");
	}
}

TEST_F(PduRFixture, SourceRegistrationAndReferences) {
	AddSource(9, 0);
	AddSource(9, 1);      // the same id again: neither registered nor compared
	AddSource(65541, 2);  // registered with its low 16 bits
	const auto dest = AddDest(3);
	AddGroup(4, false);
	AddPath("#/PduR/PduRRoutingPaths/PduRSrcPdu/0", dest, "#/PduR/PduRRoutingPaths/PduRRoutingPathGroup/000");
	Register(3, {{"Com", 12}});
	Build();
	EXPECT_EQ(scope->TranslatePduId("PduR", Pdu(0)), 9);
	EXPECT_EQ(scope->TranslatePduId("PduR", Pdu(2)), 5);
	EXPECT_EQ(ErrorOf([&] { scope->TranslatePduId("PduR", Pdu(1)); }),
	          "Caller requested the local PDU ID in module PduR for global PDU " + Pdu(1) +
	              " but no such global PDU exists.");
	Receive(9);
	EXPECT_TRUE(calls.empty()); // the group "000" is group 0, disabled
	pdur->EnableRouting(4);
	Receive(9);
	EXPECT_EQ(calls, Calls{"Com.RxIndication 12"});
	EXPECT_EQ(ErrorOf([&] { Receive(5); }), "No source PDU with ID 5 exists"); // 65541 is no 16-bit id

	struct Bad {
		std::string src;
		std::string error;
	};
	for (const auto& bad : std::vector<Bad>{
	         {"#/PduR/PduRRoutingPaths/PduRSrcPdu/0/",
	          "Regex match failed while trying to resolve reference \"#/PduR/PduRRoutingPaths/PduRSrcPdu/0/\""},
	         {"#/PduR/PduRRoutingPaths/PduRSrcPdu/a",
	          "Regex match failed while trying to resolve reference \"#/PduR/PduRRoutingPaths/PduRSrcPdu/a\""},
	         {"#/PduR/PduRRoutingPaths/PduRSrcPdu/99999999999",
	          "Index 99999999999 of reference \"#/PduR/PduRRoutingPaths/PduRSrcPdu/99999999999\" is out of range "
	          "(list size 3)"}}) {
		Paths().mutable_pdurroutingpath(0)->set_pdursrcpdurref(bad.src);
		EXPECT_EQ(ErrorOf([&] { Build(); }), bad.error);
	}
}

TEST_F(PduRFixture, RebuildKeepsNoStaleRecipient) {
	AddSource(9, 0);
	AddDest(1);
	AddDest(2);
	AddPath("#/PduR/PduRRoutingPaths/PduRSrcPdu/0", "#/PduR/PduRRoutingPaths/PduRDestPdu/0");
	Register(1, {{"Com", 11}});
	Register(2, {{"IpduM", 22}});
	Build();
	Receive(9);
	EXPECT_EQ(calls, Calls{"Com.RxIndication 11"});
	calls.clear();
	Paths().mutable_pdurroutingpath(0)->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/1");
	Rebuild();
	Rebuild();
	Receive(9);
	EXPECT_EQ(calls, Calls{"IpduM.RxIndication 22"});
	// A module that registers after the build (at its initialisation) is found.
	calls.clear();
	Register(2, {{"Com", 23}});
	Receive(9);
	EXPECT_EQ(calls, (Calls{"Com.RxIndication 23", "IpduM.RxIndication 22"}));
}

TEST_F(PduRFixture, TransportTransmissionFansIn) {
	OnePath();
	AddPath(AddSource(10, 1), AddDest(1));
	Register(0, {{"Com", 12}, {"CanTp", 4}, {"FrTp", 5}});
	Register(1, {{"CanTp", 6}});
	Build();
	EXPECT_EQ(Send(pdur->ComTransmit, 9), E_OK);
	EXPECT_EQ(Send(pdur->ComTransmit, 9), E_OK); // in progress: the same record carries on
	EXPECT_EQ(calls, (Calls{"CanTp.Transmit 4", "FrTp.Transmit 5", "CanTp.Transmit 4", "FrTp.Transmit 5"}));
	calls.clear();

	PduInfoType info;
	uint16_t available = 0;
	auto copy = [&](auto& slot, TpDataStateType state = TP_DATACONF) {
		RetryInfoType retry{state, 3};
		return slot(9, &info, &retry, &available);
	};
	EXPECT_EQ(copy(pdur->CanTpCopyTxData), BUFREQ_OK);
	EXPECT_EQ(copy(pdur->CanTpCopyTxData), BUFREQ_E_BUSY); // FrTp has not copied yet
	EXPECT_EQ(copy(pdur->FrTpCopyTxData), BUFREQ_OK);
	EXPECT_EQ(copy(pdur->CanTpCopyTxData), BUFREQ_OK); // the next round
	EXPECT_EQ(copy(pdur->FrTpCopyTxData, TP_DATARETRY), BUFREQ_OK);
	EXPECT_EQ(copy(pdur->FrTpCopyTxData), BUFREQ_OK);
	EXPECT_EQ(calls, (Calls{"Com.CopyTxData 12 CONFPENDING", "Com.CopyTxData 12 DATARETRY",
	                        "Com.CopyTxData 12 CONFPENDING", "Com.CopyTxData 12 DATARETRY",
	                        "Com.CopyTxData 12 DATARETRY"}));
	EXPECT_EQ(pdur->CanTpCopyTxData(9, &info, nullptr, &available), BUFREQ_OK); // no retry information: new data
	calls.clear();

	pdur->CanTpTxConfirmation(9, E_NOT_OK);
	EXPECT_TRUE(calls.empty()); // FrTp still to confirm
	pdur->FrTpTxConfirmation(9, E_OK);
	EXPECT_EQ(calls, Calls{"Com.TpTxConfirmation 12"});
	EXPECT_EQ(ErrorOf([&] { pdur->CanTpTxConfirmation(9, E_OK); }),
	          "Transmission state for recipient CanTp, PDU ID 9, and sender Com was requested but does not exist.");
	EXPECT_EQ(ErrorOf([&] { copy(pdur->LinTpCopyTxData); }),
	          "Transmission state for recipient Lin, PDU ID 9, and sender Com was requested but does not exist.");
	EXPECT_EQ(ErrorOf([&] { pdur->CanTpTxConfirmation(10, E_OK); }),
	          "Transmission state for recipient CanTp and PDU ID 10 could not be retrieved because the PDU is not "
	          "mapped in any upper layer module");
}

TEST_F(PduRFixture, TransportConfirmationResult) {
	OnePath();
	Register(0, {{"Com", 12}, {"CanTp", 4}, {"FrTp", 5}});
	Build();
	for (auto [can, fr, overall] : {std::tuple{E_NOT_OK, E_OK, E_OK}, {E_OK, E_NOT_OK, E_OK}, {E_NOT_OK, E_NOT_OK, E_NOT_OK}}) {
		uint8_t told = 0xFF;
		scope->Ensure<ComLinkScope>().TpTxConfirmation = [&](uint16_t, uint8_t result) { told = result; };
		Send(pdur->ComTransmit, 9);
		pdur->CanTpTxConfirmation(9, can);
		EXPECT_EQ(told, 0xFF);
		pdur->FrTpTxConfirmation(9, fr);
		EXPECT_EQ(told, overall);
	}
}

TEST_F(PduRFixture, TransportReception) {
	OnePath();
	AddPath(AddSource(10, 1), AddDest(1));
	Register(0, {{"Com", 12}, {"Dcm", 13}, {"CanTp", 4}});
	Register(1, {{"CanIf", 1}});
	Build();
	answers = {{"Com.StartOfReception", BUFREQ_E_OVFL}, {"Dcm.StartOfReception", BUFREQ_OK},
	           {"CanTp.CancelReceive", E_NOT_OK}};
	PduInfoType info;
	uint16_t size = 0;
	EXPECT_EQ(pdur->CanTpStartOfReception(9, &info, 100, &size), BUFREQ_OK); // Dcm answers last
	EXPECT_EQ(pdur->CanTpCopyRxData(10, &info, &size), BUFREQ_E_NOT_OK);     // no upper module
	pdur->CanTpRxIndication(9, E_OK);
	EXPECT_EQ(pdur->DcmCancelReceive(9), E_NOT_OK);
	EXPECT_EQ(pdur->DcmCancelReceive(10), E_OK); // neither CanTp nor FrTp
	EXPECT_EQ(calls, (Calls{"Com.StartOfReception 12", "Dcm.StartOfReception 13", "Com.TpRxIndication 12",
	                        "Dcm.TpRxIndication 13", "CanTp.CancelReceive 4"}));
}

TEST(PduRFactory, TheDefaultTableMakesTheRouter) {
	auto table = BSWFactories::Default();
	const auto& row = table[BSWFactories::PduRRow];
	ASSERT_TRUE(row.create);
	auto module = row.create(ECUConfiguration::New(), 0);
	EXPECT_TRUE(row.is(*module));
	EXPECT_EQ(module->GetTypeInfo(), typeid(PduR));
	auto scope = LinkScope::New();
	LinkScope::Guard guard(*scope);
	module->PreCompile(scope);
	module->Link(scope);
	auto& pdur = scope->Ensure<PduRLinkScope>();
	EXPECT_TRUE(pdur.CanIfRxIndication && pdur.ComTransmit && pdur.SomeIpTpTxConfirmation && pdur.SoConModeChg);
	EXPECT_FALSE(pdur.DbgTransmit);
}

} // namespace
