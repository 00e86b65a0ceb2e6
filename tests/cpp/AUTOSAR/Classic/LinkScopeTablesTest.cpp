#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/LinkScopeTables.h"
#include "AUTOSAR/Classic/PduInfoType.h"

#include "Core/ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace AUTOSAR::Classic;
namespace Members = AUTOSAR::Classic::LinkScopeMembers;
using TestSupport::Thrown;

namespace {

std::vector<std::string> Names(const Members::Table& table, bool exposedOnly) {
	std::vector<std::string> names;
	for (unsigned i = 0; i < table.count; ++i)
		if (!exposedOnly || table.members[i].exposed)
			names.emplace_back(table.members[i].name);
	return names;
}

} // namespace

TEST(LinkScopeTables, ExposedMembersPerTable) {
	const std::map<std::string_view, unsigned> expected = {
	    {"Can", 40},     {"CanIf", 63},   {"CanNm", 24},    {"CanSM", 19},    {"CanTp", 11},   {"CanTrcv", 17},
	    {"CanTSyn", 6},  {"Cdd", 2},      {"Com", 41},      {"Dcm", 22},      {"Dem", 106},    {"Det", 9},
	    {"DoIP", 21},    {"Eth", 21},     {"EthIf", 57},    {"EthSM", 8},     {"EthSwt", 51},  {"EthTrcv", 22},
	    {"EthTSyn", 7},  {"Fr", 34},      {"FrArTp", 11},   {"FrIf", 45},     {"FrNm", 23},    {"FrSm", 3},
	    {"FrTp", 11},    {"FrTrcv", 11},  {"FrTSyn", 6},    {"IpduM", 8},     {"J1939Nm", 12}, {"J1939Tp", 10},
	    {"Lin", 8},      {"LinIf", 22},   {"LinSM", 10},    {"LinTrcv", 7},   {"Os", 8},       {"PduR", 96},
	    {"Sd", 12},      {"SoAd", 37},    {"TcpIp", 30},    {"UdpNm", 25},    {"WEth", 19},    {"WEthTrcv", 10},
	    {"Xcp", 14}};
	std::map<std::string_view, unsigned> actual;
	for (const auto& table : Members::Tables())
		actual[table.module] = table.exposed;
	EXPECT_EQ(actual, expected);
}

TEST(LinkScopeTables, MemberOrder) {
	auto canIf = Names(*Members::Find("CanIf"), false);
	ASSERT_EQ(canIf.size(), 64u);
	EXPECT_EQ(canIf[0], "VXO_AddRxPDU");
	EXPECT_EQ(canIf[1], "OnUnmatchedRxIndication");
	EXPECT_EQ(Members::Find("CanIf")->members[1].kind, Members::Kind::Callback);
	EXPECT_EQ(canIf[2], "CheckTrcvWakeFlag");
	EXPECT_EQ(canIf.back(), "TxConfirmation");
	// Upper-case letters sort before lower-case ones.
	auto at = [](const std::vector<std::string>& v, std::string_view name) {
		return std::find(v.begin(), v.end(), name) - v.begin();
	};
	EXPECT_LT(at(canIf, "TTSetNTUAdjust"), at(canIf, "TTSetNextIsGap"));

	auto com = Names(*Members::Find("Com"), false);
	const std::vector<std::string> comHead = {"CbkTxAck",      "CbkTxErr",      "CbkTxTOut",     "CbkRxAck",
	                                          "CbkRxTOut",     "CbkInv",        "CbkCounterErr", "RxIpduCallout",
	                                          "TxIpduCallout", "SignalReceived", "SignalGroupReceived", "CopyRxData"};
	EXPECT_EQ(std::vector<std::string>(com.begin(), com.begin() + comHead.size()), comHead);
	EXPECT_EQ(com.back(), "TxConfirmation");

	auto pduR = Names(*Members::Find("PduR"), true);
	EXPECT_EQ(pduR.front(), "CanIfRxIndication");
	EXPECT_EQ(pduR[11], "ComTransmit");

	auto can = Names(*Members::Find("Can"), true);
	EXPECT_EQ(can.front(), "CheckWakeup");
	EXPECT_EQ(can[can.size() - 3], "Write");
	EXPECT_EQ(can[can.size() - 2], "VXO_Attach");
	EXPECT_EQ(can.back(), "VXO_Detach");

	auto os = Names(*Members::Find("Os"), true);
	EXPECT_EQ(os.front(), "TimeSinceBootCounter");
}

TEST(LinkScopeTables, CopiesAreIndependentAndOutliveTheSource) {
	auto source = std::make_unique<ComLinkScope>();
	int sourceCalls = 0;
	source->MainFunctionRx = [&sourceCalls] { ++sourceCalls; };
	source->CbkTxAck["ack"];
	ComLinkScope copy(*source);
	copy.CbkTxAck["other"];
	EXPECT_FALSE(source->CbkTxAck.Find("other"));
	EXPECT_TRUE(copy.CbkTxAck.Find("ack"));
	int copyCalls = 0;
	source->MainFunctionTx = [] {};
	source.reset();
	copy.MainFunctionRx();
	EXPECT_EQ(sourceCalls, 1);
	copy.MainFunctionRx = [&copyCalls] { ++copyCalls; };
	copy.MainFunctionRx();
	EXPECT_EQ(copyCalls, 1);
	EXPECT_FALSE(copy.MainFunctionTx);
}

TEST(LinkScopeTables, EmptySlotCallFails) {
	CanIfLinkScope canIf;
	PduInfoType pdu;
	try {
		canIf.Transmit(0, &pdu);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Call of empty function");
	}
}

TEST(LinkScopeTables, CddFunctionsByName) {
	CddLinkScope cdd0, cdd1;
	cdd0.AddNativeFunction<int(int)>("twice", [](int x) { return 2 * x; });
	EXPECT_EQ(cdd0.GetFunction<int(int)>("twice")(21), 42);
	try {
		cdd1.GetFunction<int(int)>("twice");
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Could not find twice");
	}
	EXPECT_THROW(cdd0.FindFunction("twice"), std::runtime_error);
}

TEST(ModuleErrors, Texts) {
	EXPECT_EQ(Thrown<LinkError>([] { LinkError::Raise("Com", "PduR_ComTransmit"); }),
	          "Error linking AUTOSAR Classic module Com: Could not find PduR_ComTransmit");
	EXPECT_EQ(Thrown<CompileError>([] {
		          CompileError::Raise("Can", "Can implementation only supports MIXED mode for CanIdType");
	          }),
	          "Error compiling AUTOSAR Classic module Can: Can implementation only supports MIXED mode for CanIdType");
	EXPECT_EQ(Thrown<CompileError>([] { CompileError::Raise("Can", ""); }),
	          "Error compiling AUTOSAR Classic module Can: ");
	// The two kinds do not catch each other.
	EXPECT_EQ(Thrown<std::runtime_error>([] {
		          try {
			          LinkError::Raise("Com", "X");
		          } catch (const CompileError&) {
		          }
	          }),
	          "Error linking AUTOSAR Classic module Com: Could not find X");
}
