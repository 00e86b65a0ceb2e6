// The CAN transport and diagnostic manager modules: complete service tables that fail until a
// script fills them, and the transport's PDU ids for the other modules.

#include "AUTOSAR/Classic/CanTp/CanTp.h"
#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/Dcm/Dcm.h"
#include "AUTOSAR/Classic/DcmLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

// Zeros and null pointers for every argument of the slot.
template <typename R, typename... A>
std::tuple<A...> ArgumentsOf(const Core::Function<R(A...)>&) {
	return {};
}

// The error each slot of the table gives when called with zeros and null pointers.
template <typename Table>
std::vector<std::string> Errors(Table& table) {
	std::vector<std::string> errors;
	auto call = [&](auto& slot) {
		try {
			std::apply([&](auto... args) { slot(args...); }, ArgumentsOf(slot));
			errors.push_back("no error");
		} catch (const std::exception& e) {
			errors.push_back(e.what());
		}
	};
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_SLOT(name, ...) call(table.name);
#define TARQO_LINK_TABLE_END
	if constexpr (std::is_same_v<Table, CanTpLinkScope>) {
#include "AUTOSAR/Classic/CanTpLinkScope.def"
	} else {
#include "AUTOSAR/Classic/DcmLinkScope.def"
	}
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_SLOT
#undef TARQO_LINK_TABLE_END
	return errors;
}

TEST(CanTpAndDcm, EverySlotFailsUntilAScriptFillsIt) {
	auto config = ECUConfiguration::New();
	auto scope = LinkScope::New();
	LinkScope::Guard guard(*scope);
	auto& canTp = scope->Ensure<CanTpLinkScope>();
	auto& dcm = scope->Ensure<DcmLinkScope>();
	EXPECT_EQ(Errors(dcm), std::vector<std::string>(22, "Call of empty function")); // no Dcm module
	canTp.Transmit = [](uint16_t, const PduInfoType*) -> uint8_t { return E_OK; }; // replaced by the build

	auto tp = CanTp::New(config);
	auto diagnostics = Dcm::New(config);
	for (int build = 0; build < 2; ++build)
		for (const auto& module : {std::shared_ptr<BSW>(tp), std::shared_ptr<BSW>(diagnostics)}) {
			module->PreCompile(scope);
			module->Link(scope);
			module->PostBuild();
		}
	EXPECT_EQ(Errors(canTp), std::vector<std::string>(11, "CanTp unimplemented"));
	EXPECT_EQ(Errors(dcm), std::vector<std::string>(22, "Dcm unimplemented"));
	EXPECT_EQ(tp->GetTypeInfo(), typeid(CanTp));
	EXPECT_EQ(diagnostics->GetTypeInfo(), typeid(Dcm));
	EXPECT_EQ(tp->GetModuleConfig()->ByteSizeLong(), 0u);
	EXPECT_EQ(diagnostics->GetModuleConfig()->ByteSizeLong(), 0u);

	// A script's function stays until the next build.
	canTp.Transmit = [](uint16_t, const PduInfoType*) -> uint8_t { return E_OK; };
	EXPECT_EQ(canTp.Transmit(1, nullptr), E_OK);
	tp->PreCompile(scope);
	EXPECT_THROW(canTp.Transmit(1, nullptr), std::runtime_error);
	EXPECT_THROW(CanTp::New(nullptr), std::invalid_argument);
}

TEST(CanTpAndDcm, TheTransportRegistersItsPduIds) {
	pb::ECUConfiguration message;
	auto* channel = message.mutable_cantp()->mutable_cantpconfig()->add_cantpchannel();
	auto ref = [](int n) { return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(n); };
	auto* rx = channel->add_cantprxnsdu();
	rx->mutable_cantprxnpdu()->set_cantprxnpduid(1);
	rx->mutable_cantprxnpdu()->set_cantprxnpduref(ref(1));
	rx->mutable_cantptxfcnpdu()->set_cantptxfcnpduconfirmationpduid(2);
	rx->mutable_cantptxfcnpdu()->set_cantptxfcnpduref(ref(2));
	rx->set_cantprxnsduid(3);
	rx->set_cantprxnsduref(ref(3));
	auto* tx = channel->add_cantptxnsdu();
	tx->mutable_cantptxnpdu()->set_cantptxnpduconfirmationpduid(4);
	tx->mutable_cantptxnpdu()->set_cantptxnpduref(ref(4));
	tx->mutable_cantprxfcnpdu()->set_cantprxfcnpduid(5);
	tx->mutable_cantprxfcnpdu()->set_cantprxfcnpduref(ref(5));
	tx->set_cantptxnsduid(6);
	tx->set_cantptxnsduref(ref(6));
	channel->add_cantptxnsdu(); // no references: nothing registered

	// Added to an ECU instance, it is built with the instance's modules.
	auto scope = LinkScope::New();
	auto config = ECUConfiguration::New(message);
	auto ecu = ECUInstance::New(config, scope);
	ecu->AddCddBSW(CanTp::New(config));
	for (int n = 1; n <= 6; ++n)
		EXPECT_EQ(scope->TranslatePduId("CanTp", ref(n)), n);
	EXPECT_THROW(scope->TranslatePduId("CanTp", ""), LinkScope::PduIdError);
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(Errors(scope->Ensure<CanTpLinkScope>()), std::vector<std::string>(11, "CanTp unimplemented"));
}

} // namespace
