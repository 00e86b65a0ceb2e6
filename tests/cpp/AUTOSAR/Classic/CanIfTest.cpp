#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIf/CanIfImpl.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/CanNmLinkScope.h"
#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include "Core/ObjectModelSupport.h"
#include "Runtime/RuntimeTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace AUTOSAR::Classic;
using TestSupport::Thrown;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

constexpr const char* Controller0 = "#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0";
constexpr const char* Hrh0 = "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0";

std::string PduRef(int index) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(index);
}

struct Written {
	uint16_t hth;
	uint32_t id;
	uint8_t length;
	uint16_t swPduHandle;
	uint16_t driverIndex;
	bool operator==(const Written&) const = default;
};

// One CAN driver (instance 0, CanIndex 0, controller id 3, transmit object id 17) under CanIf
// controller 1, with recording fakes in the driver, PduR and CanNm slots.
class CanIfFixture : public ::testing::Test {
protected:
	CanIfFixture() {
		auto* can = message.add_can();
		can->mutable_cangeneral();
		can->mutable_canconfigset()->add_cancontroller()->set_cancontrollerid(3);
		can->mutable_canconfigset()->add_canhardwareobject()->set_canobjectid(17);

		auto& canIf = *message.mutable_canif();
		auto* driver = canIf.add_canifctrldrvcfg();
		driver->set_canifctrldrvnameref("#/Can/0/CanGeneral");
		auto* controller = driver->add_canifctrlcfg();
		controller->set_canifctrlid(1);
		controller->set_canifctrlcanctrlref("#/Can/0/CanConfigSet/CanController/0");
		auto& init = *canIf.mutable_canifinitcfg();
		init.add_canifbuffercfg()->set_canifbufferhthref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/0");
		auto* hoh = init.add_canifinithohcfg();
		auto* hth = hoh->add_canifhthcfg();
		hth->set_canifhthcanctrlidref(Controller0);
		hth->set_canifhthidsymref("#/Can/0/CanConfigSet/CanHardwareObject/0");
		hoh->add_canifhrhcfg()->set_canifhrhcanctrlidref(Controller0);
		auto* pub = canIf.mutable_canifpubliccfg();
		pub->set_canifpublicreadtxpdunotifystatusapi(true);
		pub->set_canifpublicsetdynamictxidapi(true);
		pub->set_canifdeverrordetect(true);
	}

	pb::CanIfTxPduCfgType& AddTx(uint64_t id, uint32_t canId, bool dynamic = false, uint64_t pduLength = 8) {
		auto* collection = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
		const int pdu = collection->pdu_size();
		collection->add_pdu()->set_pdulength(pduLength);
		auto* tx = message.mutable_canif()->mutable_canifinitcfg()->add_caniftxpducfg();
		tx->set_caniftxpduid(id);
		tx->set_caniftxpducanid(canId);
		tx->set_caniftxpdutype(dynamic ? pb::CanIfTxPduCfgType::CanIfTxPduType_DYNAMIC
		                               : pb::CanIfTxPduCfgType::CanIfTxPduType_STATIC);
		tx->set_caniftxpdubufferref("#/CanIf/CanIfInitCfg/CanIfBufferCfg/0");
		tx->set_caniftxpduref(PduRef(pdu));
		tx->set_caniftxpduusertxconfirmationul(pb::CanIfTxPduCfgType::CanIfTxPduUserTxConfirmationUL_PDUR);
		tx->set_caniftxpdureadnotifystatus(true);
		return *tx;
	}
	// Gives the Tx PDU's EcuC PDU a metadata type with one CAN_ID_32 item of `length` bytes.
	void AddCanIdMetaData(const pb::CanIfTxPduCfgType& tx, uint64_t length) {
		auto* collection = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
		auto* item = collection->add_metadatatype()->add_metadataitem();
		item->set_metadataitemlength(length);
		item->set_metadataitemtype(pb::MetaDataItemType::MetaDataItemType_CAN_ID_32);
		const int pdu = std::stoi(tx.caniftxpduref().substr(tx.caniftxpduref().rfind('/') + 1));
		collection->mutable_pdu(pdu)->set_metadatatyperef("#/EcuC/EcucConfigSet/EcucPduCollection/MetaDataType/" +
		                                                  std::to_string(collection->metadatatype_size() - 1));
	}
	pb::CanIfRxPduCfgType& AddRx(uint64_t id, uint32_t canId,
	                             pb::CanIfRxPduCfgType::CanIfRxPduCanIdTypeEnumType type =
	                                 pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN) {
		auto* rx = message.mutable_canif()->mutable_canifinitcfg()->add_canifrxpducfg();
		rx->set_canifrxpduid(id);
		rx->set_canifrxpducanid(canId);
		rx->set_canifrxpducanidtype(type);
		rx->set_canifrxpduhrhidref(Hrh0);
		return *rx;
	}
	void SetFilter(pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterTypeEnumType type) {
		message.mutable_canif()->mutable_canifprivatecfg()->set_canifprivatesoftwarefiltertype(type);
	}

	// Builds the module through its factory row; returns the failure text, empty on success.
	std::string Build(bool init = true) {
		config = ECUConfiguration::New(message);
		module = BSWFactories::CanIf().create(config, 0);
		canIf = std::static_pointer_cast<CanIfImpl>(module);
		return Rebuild(init);
	}
	std::string Rebuild(bool init = true) {
		try {
			LinkScope::Guard guard(*scope);
			module->PreCompile(scope);
			module->Link(scope);
			module->PostBuild();
		} catch (const std::exception& e) {
			return e.what();
		}
		InstallFakes();
		if (init)
			Table().Init(nullptr);
		return {};
	}
	void InstallFakes() {
		auto& driver = scope->CanInstance(0);
		driver.Write = [this](uint16_t hth, const Can_PduType* pdu) -> uint8_t {
			written.push_back({hth, pdu->id, pdu->length, pdu->swPduHandle, pdu->driverIndex});
			return writeResult;
		};
		driver.GetControllerMode = [this](uint8_t, Can_ControllerStateType* state) -> uint8_t {
			*state = controllerState;
			return E_OK;
		};
		scope->Ensure<PduRLinkScope>().CanIfTxConfirmation = [this](uint16_t id, uint8_t result) {
			confirmations.push_back({id, result});
		};
	}
	CanIfLinkScope& Table() { return scope->Ensure<CanIfLinkScope>(); }
	uint8_t Send(uint16_t id, std::vector<uint8_t> bytes) {
		PduInfoType info;
		info.SduDataPtr = bytes.data();
		info.SduLength = static_cast<uint16_t>(bytes.size());
		return Table().Transmit(id, &info);
	}

	pb::ECUConfiguration message;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<BSW> module;
	std::shared_ptr<CanIfImpl> canIf;
	std::vector<Written> written;
	std::vector<std::pair<uint16_t, uint8_t>> confirmations;
	uint8_t writeResult = E_OK;
	Can_ControllerStateType controllerState = CAN_CS_STARTED;
};

} // namespace

TEST_F(CanIfFixture, TransmitsStaticAndDynamicIds) {
	AddTx(0, 0x123);
	AddTx(1, 0x100, true);
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(Send(0, std::vector<uint8_t>(8)), E_OK);
	Table().SetDynamicTxId(1, 0x456);
	EXPECT_EQ(Send(1, std::vector<uint8_t>(3)), E_OK);
	Table().SetDynamicTxId(0, 0x777); // no effect on a STATIC PDU
	writeResult = E_NOT_OK;
	EXPECT_EQ(Send(0, {}), E_NOT_OK);
	EXPECT_EQ(written, (std::vector<Written>{{17, 0x123, 8, 0, 0}, {17, 0x456, 3, 1, 0}, {17, 0x123, 0, 0, 0}}));
	EXPECT_EQ(Send(0, std::vector<uint8_t>(65)), E_NOT_OK);
	EXPECT_EQ(written.size(), 3u);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Send(9, {}); }),
	          "Tx PDU with ID 9 was requested but no such Tx PDU exists.");
}

TEST_F(CanIfFixture, TransmitBeforeInitSendsNothing) {
	AddTx(0, 0x123);
	ASSERT_EQ(Build(false), "");
	EXPECT_EQ(Send(0, std::vector<uint8_t>(8)), E_NOT_OK);
	EXPECT_TRUE(written.empty());
}

TEST_F(CanIfFixture, TakesTheCanIdFromMetaData) {
	struct Case {
		uint32_t mask;
		uint16_t sduLength;
		uint64_t itemLength;
		std::string result; // the CAN id in hex, or the failure
	};
	const std::vector<Case> cases = {
	    {0, 12, 4, "12345678"},
	    {0x1FFFFF00, 12, 4, "1abcde78"},
	    {0, 10, 4, "PDU buffer is not long enough to hold the PDU's metadata"},
	    {0, 12, 2, "PDU has a MetaDataItem of type CAN_ID_32 which is less than 32 bits in length."},
	};
	for (const auto& c : cases) {
		message.clear_ecuc();
		message.mutable_canif()->mutable_canifinitcfg()->clear_caniftxpducfg();
		scope = LinkScope::New();
		written.clear();
		auto& tx = AddTx(0, 0x1ABCDE00);
		tx.set_caniftxpducanidmask(c.mask);
		AddCanIdMetaData(tx, c.itemLength);
		ASSERT_EQ(Build(), "");
		std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 0x78, 0x56, 0x34, 0x12};
		bytes.resize(c.sduLength);
		std::string result;
		try {
			Send(0, bytes);
			ASSERT_EQ(written.size(), 1u);
			EXPECT_EQ(written[0].length, 8);
			char hex[16];
			std::snprintf(hex, sizeof hex, "%x", written[0].id);
			result = hex;
		} catch (const std::runtime_error& e) {
			result = e.what();
		}
		EXPECT_EQ(result, c.result) << c.mask << " " << c.sduLength << " " << c.itemLength;
	}
}

TEST_F(CanIfFixture, CompilesFilterTables) {
	using P = pb::CanIfPrivateCfgType;
	using R = pb::CanIfRxPduCfgType;
	const std::string prefix = "Error compiling AUTOSAR Classic module CanIf: ";
	// No CanIf at all: empty tables.
	{
		pb::ECUConfiguration saved = message;
		message.clear_canif();
		EXPECT_EQ(Build(), "");
		EXPECT_TRUE(canIf->BinaryTable().empty());
		message = saved;
	}
	SetFilter(P::CanIfPrivateSoftwareFilterType_INDEX);
	EXPECT_EQ(Build(), prefix + "Unsupported software filtering type");

	SetFilter(P::CanIfPrivateSoftwareFilterType_TABLE);
	auto* range = AddRx(0, 0).mutable_canifrxpducanidrange();
	range->set_canifrxpducanidrangelowercanid(0x10);
	range->set_canifrxpducanidrangeuppercanid(0x20);
	EXPECT_EQ(Build(), prefix + "Cannot use range IDs with BINARY or TABLE filtering");
	range->set_canifrxpducanidrangeuppercanid(0x10);
	EXPECT_EQ(Build(), "");
	EXPECT_EQ(canIf->TableTable().count({1, 0x10}), 1u);

	message.mutable_canif()->mutable_canifinitcfg()->clear_canifrxpducfg();
	AddRx(0, 0x300, R::CanIfRxPduCanIdType_EXTENDED_CAN).set_canifrxpducanidmask(0x7FF);
	EXPECT_EQ(Build(), prefix + "Cannot use custom mask with BINARY or TABLE filtering");
	for (uint64_t mask : {0x1FFFFFFFull, 0ull}) {
		message.mutable_canif()->mutable_canifinitcfg()->mutable_canifrxpducfg(0)->set_canifrxpducanidmask(mask);
		EXPECT_EQ(Build(), "") << mask;
		// Extended identifiers carry bit 31.
		EXPECT_EQ(canIf->TableTable().count({1, 0x80000300u}), 1u);
	}

	// Two Rx PDUs on one key stay, the later first.
	message.mutable_canif()->mutable_canifinitcfg()->clear_canifrxpducfg();
	SetFilter(P::CanIfPrivateSoftwareFilterType_BINARY);
	AddRx(4, 0x55);
	AddRx(5, 0x55);
	AddRx(6, 0x55, R::CanIfRxPduCanIdType_EXTENDED_CAN);
	ASSERT_EQ(Build(), "");
	const auto& group = canIf->BinaryTable().at({1, 0x55});
	ASSERT_EQ(group.size(), 2u);
	EXPECT_EQ(group[0]->canifrxpduid(), 5u);
	EXPECT_EQ(group[1]->canifrxpduid(), 4u);
	EXPECT_EQ(canIf->BinaryTable().at({1, 0x80000055u}).size(), 1u);
	EXPECT_EQ(CanIfImpl::FilterKeyHash()({1, 0x55}), (0x55u << 8) | 1u);
}

TEST_F(CanIfFixture, PduIdsAndStatesSurviveRebuilds) {
	AddTx(5, 0x10);
	AddTx(65541, 0x11);
	EXPECT_EQ(Build(), "More than one Tx PDU has PDU ID 65541");

	message.mutable_canif()->mutable_canifinitcfg()->mutable_caniftxpducfg()->RemoveLast();
	scope = LinkScope::New();
	ASSERT_EQ(Build(), "");
	scope->RegisterPduId("PduR", PduRef(0), 42);
	Table().TxConfirmation(5);
	EXPECT_EQ(confirmations, (std::vector<std::pair<uint16_t, uint8_t>>{{42, E_OK}}));
	ASSERT_EQ(Rebuild(), "");
	EXPECT_EQ(Table().ReadTxNotifStatus(5), CANIF_TX_RX_NOTIFICATION);
	EXPECT_EQ(Table().ReadTxNotifStatus(5), CANIF_NO_NOTIFICATION);
	EXPECT_EQ(scope->TranslatePduId("CanIf", PduRef(0)), 5);
}

TEST_F(CanIfFixture, ControllerAndTransceiverLookups) {
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(canIf->GetDriverController(1), (CanIfImpl::DriverPair{0, 3}));
	EXPECT_EQ(canIf->ReverseControllerMap().at({0, 3}), 1);
	EXPECT_EQ(Thrown<std::logic_error>([&] { canIf->GetDriverController(7); }), "Unrecognized CanIfControllerId 7");
	message.mutable_canif()->mutable_canifpubliccfg()->set_canifdeverrordetect(false);
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(Thrown<std::out_of_range>([&] { canIf->GetDriverController(7); }), "unordered_map::at");
	// Reverse keys (1, 2) and (2, 1) hash apart.
	EXPECT_EQ(CanIfImpl::PairHash()({1, 2}), 258u);
	EXPECT_EQ(CanIfImpl::PairHash()({2, 1}), 513u);

	auto* trcv = message.mutable_canif()->add_caniftrcvdrvcfg()->add_caniftrcvcfg();
	trcv->set_caniftrcvcantrcvref("#/CanTrcv/x");
	EXPECT_EQ(Build(), "Regex search failed when trying to extract the module index from reference \"#/CanTrcv/x\"");
	message.add_cantrcv()->mutable_cantrcvconfigset()->add_cantrcvchannel()->set_cantrcvchannelid(9);
	trcv->set_caniftrcvid(4);
	trcv->set_caniftrcvcantrcvref("#/CanTrcv/0/CanTrcvConfigSet/CanTrcvChannel/0");
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(canIf->GetDriverTransceiver(4), (CanIfImpl::DriverPair{0, 9}));
}

TEST_F(CanIfFixture, PduModes) {
	AddTx(0, 0x1);
	AddTx(1, 0x2);
	AddRx(0, 0x3);
	ASSERT_EQ(Build(), "");
	CanIf_PduModeType mode = CANIF_TX_OFFLINE;
	EXPECT_EQ(Table().GetPduMode(1, &mode), E_OK);
	EXPECT_EQ(mode, CANIF_OFFLINE);
	EXPECT_EQ(Table().SetPduMode(1, CANIF_ONLINE), E_OK);
	EXPECT_EQ(Table().GetPduMode(1, &mode), E_OK);
	EXPECT_EQ(mode, CANIF_ONLINE);
	controllerState = CAN_CS_STOPPED;
	EXPECT_EQ(Table().SetPduMode(1, static_cast<CanIf_PduModeType>(7)), E_NOT_OK);
	controllerState = CAN_CS_STARTED;
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().SetPduMode(1, static_cast<CanIf_PduModeType>(7)); }),
	          "SetPduMode called with invalid PduModeRequest.");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().GetPduMode(1, nullptr); }),
	          "GetPduMode was called with PduModePtr == nullptr which is not allowed.");
	// The driver of this system reports no controller state.
	scope->CanInstance(0).GetControllerMode = [](uint8_t, Can_ControllerStateType*) -> uint8_t { return E_NOT_OK; };
	EXPECT_EQ(Table().SetPduMode(1, CANIF_OFFLINE), E_NOT_OK);
	EXPECT_EQ(Table().GetPduMode(1, &mode), E_OK);
	EXPECT_EQ(mode, CANIF_ONLINE);
}

TEST_F(CanIfFixture, ConfirmationsAndTriggerTransmit) {
	auto& pdur = AddTx(0, 0x1);
	auto& cdd = AddTx(1, 0x2);
	cdd.set_caniftxpduusertxconfirmationul(pb::CanIfTxPduCfgType::CanIfTxPduUserTxConfirmationUL_CDD);
	auto& nm = AddTx(2, 0x3);
	nm.set_caniftxpduusertxconfirmationul(pb::CanIfTxPduCfgType::CanIfTxPduUserTxConfirmationUL_CAN_NM);
	(void)pdur;
	ASSERT_EQ(Build(false), "");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().TriggerTransmit(2, nullptr); }),
	          "CanIfTriggerTransmitSupport is false; TriggerTransmit API unavailable.");
	Table().Init(nullptr);
	scope->RegisterPduId("PduR", PduRef(0), 7);
	Table().TxConfirmation(0);
	EXPECT_EQ(confirmations, (std::vector<std::pair<uint16_t, uint8_t>>{{7, E_OK}}));
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().TxConfirmation(1); }), "CDD is not supported.");
	EXPECT_EQ(Table().ReadTxNotifStatus(1), CANIF_TX_RX_NOTIFICATION);

	message.mutable_canif()->mutable_canifpubliccfg()->set_caniftriggertransmitsupport(true);
	ASSERT_EQ(Build(), "");
	scope->RegisterPduId("CanNm", PduRef(2), 11);
	std::vector<uint16_t> asked;
	scope->Ensure<CanNmLinkScope>().TriggerTransmit = [&](uint16_t id, PduInfoType*) -> uint8_t {
		asked.push_back(id);
		return E_OK;
	};
	PduInfoType info;
	EXPECT_EQ(Table().TriggerTransmit(2, &info), E_OK);
	EXPECT_EQ(asked, std::vector<uint16_t>{11});
	EXPECT_NE(Thrown<std::runtime_error>([&] { Table().TriggerTransmit(0, &info); }).find("disallowed module"),
	          std::string::npos);

	Std_VersionInfoType version;
	Table().GetVersionInfo(&version);
	EXPECT_EQ(version.moduleID, 60);
	EXPECT_EQ(version.sw_major_version, 1);
	EXPECT_EQ(version.sw_minor_version, 0);
	EXPECT_EQ(version.sw_patch_version, 0);
	EXPECT_EQ(version.vendorID, 0);
}

TEST_F(CanIfFixture, BadReferencesFailWithoutReadingOutOfBounds) {
	struct Case {
		void (*edit)(pb::ECUConfiguration&);
		std::string text;
	};
	const std::vector<Case> cases = {
	    {[](pb::ECUConfiguration& m) {
		     m.mutable_canif()->mutable_canifinitcfg()->mutable_canifrxpducfg(0)->set_canifrxpduhrhidref(
		         "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/5");
	     },
	     "Index 5 of reference \"#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/5\" is out of range (list size 1)"},
	    {[](pb::ECUConfiguration& m) { m.mutable_canif()->mutable_canifinitcfg()->clear_canifinithohcfg(); },
	     "Index 0 of reference \"" + std::string(Hrh0) + "\" is out of range (list size 0)"},
	    {[](pb::ECUConfiguration& m) {
		     m.mutable_canif()->mutable_canifctrldrvcfg(0)->mutable_canifctrlcfg(0)->set_canifctrlcanctrlref(
		         "#/Can/0/CanConfigSet/CanController/99999999999999999999999");
	     },
	     "Index 99999999999999999999999 of reference \"#/Can/0/CanConfigSet/CanController/99999999999999999999999\" "
	     "is out of range (list size 1)"},
	    {[](pb::ECUConfiguration& m) {
		     m.mutable_canif()->mutable_canifctrldrvcfg(0)->set_canifctrldrvnameref("#/Can/3/CanGeneral");
	     },
	     "Index 3 of reference \"#/Can/3/CanGeneral\" is out of range (list size 1)"},
	};
	for (const auto& c : cases) {
		pb::ECUConfiguration saved = message;
		AddRx(0, 0x1);
		c.edit(message);
		EXPECT_EQ(Build(), c.text);
		message = saved;
	}
	// A Tx PDU whose buffer lies beyond its list builds, and Transmit reports it.
	AddTx(0, 0x1).set_caniftxpdubufferref("#/CanIf/CanIfInitCfg/CanIfBufferCfg/4");
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Send(0, {1}); }),
	          "Index 4 of reference \"#/CanIf/CanIfInitCfg/CanIfBufferCfg/4\" is out of range (list size 1)");
	message.clear_canif();
	message.mutable_canif()->mutable_canifinitcfg()->add_caniftxpducfg()->set_caniftxpdubufferref(
	    "#/CanIf/CanIfInitCfg/CanIfBufferCfg/0");
	scope = LinkScope::New();
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Send(0, {1}); }),
	          "Index 0 of reference \"#/CanIf/CanIfInitCfg/CanIfBufferCfg/0\" is out of range (list size 0)");
}

TEST_F(CanIfFixture, SlotsFailOnceTheModuleIsGone) {
	ASSERT_EQ(Build(), "");
	module.reset();
	canIf.reset();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Send(0, {}); }), "CanIf is gone");
}

TEST_F(CanIfFixture, AddsRxPdusAtRunTime) {
	SetFilter(pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_TABLE);
	AddRx(0, 0x10);
	ASSERT_EQ(Build(false), "");
	pb::CanIfRxPduCfgType added;
	added.set_canifrxpduid(9);
	added.set_canifrxpduhrhidref(Hrh0);
	added.set_canifrxpduref(PduRef(3));
	added.mutable_canifrxpducanidrange()->set_canifrxpducanidrangelowercanid(0x100);
	added.mutable_canifrxpducanidrange()->set_canifrxpducanidrangeuppercanid(0x1FF);
	auto configuredRxPdus = [&] {
		auto lock = config->LockConfigurationRead();
		return static_cast<const ECUConfigurationImpl&>(*config).Configuration().canif().canifinitcfg().canifrxpducfg_size();
	};
	int notifications = 0;
	bool notifiedUnderGuard = false;
	auto handle = config->OnConfigurationMutation().Add([&] {
		++notifications;
		notifiedUnderGuard = notifiedUnderGuard || scope->HeldByThisThread();
	});

	Table().VXO_AddRxPDU(added); // before Init: nothing happens
	EXPECT_EQ(configuredRxPdus(), 1);
	Table().Init(nullptr);
	{
		LinkScope::Guard outer(*scope);
		LinkScope::Guard inner(*scope);
		Table().VXO_AddRxPDU(added);
		EXPECT_EQ(notifications, 0);
	}
	EXPECT_EQ(notifications, 1);
	EXPECT_FALSE(notifiedUnderGuard);
	EXPECT_TRUE(canIf->LinearFallback());
	EXPECT_EQ(configuredRxPdus(), 2);
	EXPECT_EQ(scope->TranslatePduId("CanIf", PduRef(3)), 9);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().VXO_AddRxPDU(added); }), "More than one Rx PDU has PDU ID 9");
	EXPECT_EQ(configuredRxPdus(), 2);

	// The refresh that follows builds the added PDU leniently and keeps its state.
	ASSERT_EQ(Rebuild(), "");
	EXPECT_TRUE(canIf->LinearFallback());
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().VXO_AddRxPDU(added); }), "More than one Rx PDU has PDU ID 9");
	handle = {};
}

TEST_F(CanIfFixture, ResolvesTheHthOfEachTxPdu) {
	auto* hoh = message.mutable_canif()->mutable_canifinitcfg()->mutable_canifinithohcfg(0);
	auto* objects = message.mutable_can(0)->mutable_canconfigset();
	for (int i = 1; i <= 2; ++i) {
		objects->add_canhardwareobject()->set_canobjectid(20 + i);
		auto* hth = hoh->add_canifhthcfg();
		hth->set_canifhthcanctrlidref(Controller0);
		hth->set_canifhthidsymref("#/Can/0/CanConfigSet/CanHardwareObject/" + std::to_string(i));
	}
	auto* buffer = message.mutable_canif()->mutable_canifinitcfg()->mutable_canifbuffercfg(0);
	buffer->set_canifbufferhthref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/2");
	AddTx(0, 0x1);
	ASSERT_EQ(Build(), "");
	Send(0, {});
	ASSERT_EQ(written.size(), 1u);
	EXPECT_EQ(written[0].hth, 22);

	buffer->set_canifbufferhthref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/2x");
	scope = LinkScope::New();
	ASSERT_EQ(Build(), "");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Send(0, {}); }),
	          "Regex match failed while trying to resolve reference "
	          "\"#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/2x\"");
}

TEST_F(CanIfFixture, ForwardsControllerServicesToTheDriver) {
	ASSERT_EQ(Build(false), "");
	std::vector<std::pair<uint8_t, int>> modes;
	scope->CanInstance(0).SetControllerMode = [&](uint8_t controller, Can_ControllerStateType mode) -> uint8_t {
		modes.push_back({controller, mode});
		return E_NOT_OK;
	};
	EXPECT_EQ(Table().SetControllerMode(1, CAN_CS_STARTED), E_NOT_OK);
	EXPECT_TRUE(modes.empty());
	Table().Init(nullptr);
	EXPECT_EQ(Table().SetControllerMode(1, CAN_CS_STARTED), E_NOT_OK);
	EXPECT_EQ(modes, (std::vector<std::pair<uint8_t, int>>{{3, CAN_CS_STARTED}}));
	auto state = CAN_CS_UNINIT;
	EXPECT_EQ(Table().GetControllerMode(1, &state), E_OK);
	EXPECT_EQ(state, CAN_CS_STARTED);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().GetControllerMode(7, nullptr); }),
	          "GetControllerMode was called with ControllerModePtr == nullptr which is not allowed.");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().SetBaudrate(1, 2); }), "Call of empty function");
	EXPECT_EQ(Table().CheckWakeup(0), E_NOT_OK);
}

TEST_F(CanIfFixture, EcuInstanceBuildsTheRealCanStack) {
	AddTx(0, 0x123);
	auto* object = message.mutable_can(0)->mutable_canconfigset()->mutable_canhardwareobject(0);
	object->set_canidtype(pb::CanHardwareObjectType::CanIdType_MIXED);
	object->set_cancontrollerref("#/Can/0/CanConfigSet/CanController/0");
	config = ECUConfiguration::New(message);
	auto instance = ECUInstance::New(config, scope);
	instance->Build();
	int canIfs = 0, drivers = 0;
	for (const auto& bsw : instance->GetBSWs()) {
		canIfs += BSWFactories::CanIf().is(*bsw);
		drivers += BSWFactories::Can().is(*bsw);
	}
	EXPECT_EQ(canIfs, 1);
	EXPECT_EQ(drivers, 1);
	LinkScope::Guard guard(*scope);
	scope->CanInstance(0).Init(nullptr);
	Table().Init(nullptr);
	// The driver's own Write sends nothing and answers E_NOT_OK, which Transmit passes on.
	EXPECT_EQ(Send(0, std::vector<uint8_t>(8)), E_NOT_OK);
}

namespace {

// Reception: Rx PDUs on CanIf controller 1 whose EcuC PDUs are registered with recording upper
// layers; deliveries and unmatched frames are recorded in order.
class CanIfReception : public CanIfFixture {
protected:
	struct Delivered {
		std::string module;
		uint16_t id;
		std::vector<uint8_t> bytes;
		bool operator==(const Delivered&) const = default;
	};

	pb::CanIfRxPduCfgType& Rx(uint64_t id, uint32_t canId, bool extended = false,
	                          pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationULEnumType upper =
	                              pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR) {
		auto* collection = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
		const int pdu = collection->pdu_size();
		collection->add_pdu()->set_pdulength(8);
		auto& rx = AddRx(id, canId,
		                 extended ? pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_EXTENDED_CAN
		                          : pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
		rx.set_canifrxpduref(PduRef(pdu));
		rx.set_canifrxpduuserrxindicationul(upper);
		upperIds.emplace_back(PduRef(pdu), static_cast<uint16_t>(100 + id));
		return rx;
	}
	std::string BuildReception(bool init = true) {
		auto error = Build(init);
		for (const auto& [ref, id] : upperIds)
			for (const char* module : {"PduR", "CanNm", "CanTp"})
				scope->RegisterPduId(module, ref, id);
		auto recorder = [this](const char* module) {
			return [this, module](uint16_t id, const PduInfoType* info) {
				delivered.push_back({module, id, std::vector<uint8_t>(info->SduDataPtr, info->SduDataPtr + info->SduLength)});
			};
		};
		scope->Ensure<PduRLinkScope>().CanIfRxIndication = recorder("PduR");
		scope->Ensure<CanTpLinkScope>().RxIndication = recorder("CanTp");
		unmatchedHandle = Table().OnUnmatchedRxIndication.Add(
		    [this](const Can_HwType* mailbox, const PduInfoType*) { unmatched.push_back(mailbox->CanId); });
		return error;
	}
	void Receive(uint32_t canId, std::vector<uint8_t> bytes, const PduInfoType* base = nullptr) {
		Can_HwType mailbox{canId, 1, 0};
		PduInfoType info = base ? *base : PduInfoType{};
		info.SduDataPtr = bytes.data();
		info.SduLength = static_cast<uint16_t>(bytes.size());
		LinkScope::Guard guard(*scope);
		Table().RxIndication(&mailbox, &info);
	}
	std::vector<uint16_t> DeliveredIds() const {
		std::vector<uint16_t> ids;
		for (const auto& d : delivered)
			ids.push_back(d.id);
		return ids;
	}

	std::vector<std::pair<std::string, uint16_t>> upperIds;
	std::vector<Delivered> delivered;
	std::vector<uint32_t> unmatched;
	Core::CallbackHandle unmatchedHandle;
};

using Filter = pb::CanIfPrivateCfgType;

TEST_F(CanIfReception, TableDeliversEveryPduOfTheKeyTheLaterFirst) {
	SetFilter(Filter::CanIfPrivateSoftwareFilterType_TABLE);
	Rx(1, 0x100);
	Rx(2, 0x100);
	Rx(3, 0x101).add_bytefilter()->set_mask(0xFF); // byte filters take no part in TABLE filtering
	ASSERT_EQ(BuildReception(), "");
	Receive(0x100, {1, 2});
	Receive(0x101, {9});
	Receive(0x102, {});
	EXPECT_EQ(DeliveredIds(), (std::vector<uint16_t>{102, 101, 103}));
	EXPECT_EQ(delivered[0].bytes, (std::vector<uint8_t>{1, 2}));
	EXPECT_EQ(unmatched, std::vector<uint32_t>{0x102});
}

TEST_F(CanIfReception, NothingBeforeInit) {
	testsupport::LogCapture log;
	Rx(1, 0x100);
	ASSERT_EQ(BuildReception(false), "");
	Receive(0x100, {1});
	EXPECT_TRUE(delivered.empty());
	EXPECT_TRUE(unmatched.empty());
	EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CanIfReception, LinearRangesMasksAndByteFilters) {
	SetFilter(Filter::CanIfPrivateSoftwareFilterType_LINEAR);
	auto* range = Rx(1, 0).mutable_canifrxpducanidrange();
	range->set_canifrxpducanidrangelowercanid(0x100);
	range->set_canifrxpducanidrangeuppercanid(0x1FF);
	auto& masked = Rx(2, 0x300);
	masked.set_canifrxpducanidmask(0x7F0); // 0x300-0x30F
	auto* filter = Rx(3, 0x400).add_bytefilter();
	filter->set_position(1);
	filter->set_value(0xA0);
	filter->set_mask(0xF0);
	ASSERT_EQ(BuildReception(), "");
	struct Case {
		uint32_t canId;
		std::vector<uint8_t> bytes;
		int delivered; // upper id, or -1 for unmatched
	};
	const std::vector<Case> cases = {
	    {0x100, {}, 101},        {0x1FF, {}, 101},       {0x200, {}, -1},         {0x0FF, {}, -1},
	    {0x30F, {}, 102},        {0x310, {}, -1},        {0x400, {0, 0xA7}, 103}, {0x400, {0, 0xB7}, -1},
	    {0x400, {0xA7}, -1}, // Position equal to SduLength
	    {0x40000100, {}, 101}, // the FD bit is ignored
	};
	for (const auto& c : cases) {
		delivered.clear();
		unmatched.clear();
		Receive(c.canId, c.bytes);
		if (c.delivered < 0) {
			EXPECT_TRUE(delivered.empty()) << std::hex << c.canId;
			EXPECT_EQ(unmatched.size(), 1u) << std::hex << c.canId;
		} else {
			EXPECT_EQ(DeliveredIds(), std::vector<uint16_t>{static_cast<uint16_t>(c.delivered)}) << std::hex << c.canId;
		}
	}
}

TEST_F(CanIfReception, StandardAndExtendedIdentifiersStayApart) {
	const auto initial = message;
	for (auto type : {Filter::CanIfPrivateSoftwareFilterType_TABLE, Filter::CanIfPrivateSoftwareFilterType_LINEAR}) {
		message = initial;
		upperIds.clear();
		scope = LinkScope::New();
		SetFilter(type);
		Rx(1, 0x123);
		Rx(2, 0x123, true);
		ASSERT_EQ(BuildReception(), "");
		for (auto [canId, expected] : std::vector<std::pair<uint32_t, uint16_t>>{
		         {0x00000123, 101}, {0x80000123, 102}, {0xC0000123, 102}, {0x40000123, 101}}) {
			delivered.clear();
			Receive(canId, {});
			EXPECT_EQ(DeliveredIds(), std::vector<uint16_t>{expected}) << type << " " << std::hex << canId;
		}
	}
}

TEST_F(CanIfReception, StoresDataAndMetaDataAndDropsBadPdus) {
	testsupport::LogCapture log;
	SetFilter(Filter::CanIfPrivateSoftwareFilterType_TABLE);
	message.mutable_canif()->mutable_canifprivatecfg()->set_canifprivatedatalengthcheck(true);
	message.mutable_canif()->mutable_canifpubliccfg()->set_canifpublicreadrxpdudataapi(true);
	Rx(1, 0x100).set_canifrxpdudatalength(8);
	auto& meta = Rx(2, 0x123, true);
	meta.set_canifrxpdureaddata(true);
	auto* collection = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	auto* type = collection->add_metadatatype();
	type->add_metadataitem()->set_metadataitemlength(1);
	auto* canIdItem = type->add_metadataitem();
	canIdItem->set_metadataitemlength(4);
	canIdItem->set_metadataitemtype(pb::MetaDataItemType::MetaDataItemType_CAN_ID_32);
	collection->mutable_pdu(1)->set_metadatatyperef("#/EcuC/EcucConfigSet/EcucPduCollection/MetaDataType/0");
	Rx(3, 0x200, false, pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_CDD);
	Rx(4, 0x200, false, pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_CAN_NM); // empty slot
	Rx(5, 0x200);
	auto& dangling = Rx(6, 0x300);
	dangling.set_canifrxpdureaddata(true);
	dangling.set_canifrxpduref(PduRef(40));
	Rx(7, 0x301).set_canifrxpdureaddata(true);
	ASSERT_EQ(BuildReception(), "");

	Receive(0x100, std::vector<uint8_t>(6));
	Receive(0x80000123, {1, 2, 3});
	Receive(0x200, {5});
	Receive(0x300, {6});
	{
		Can_HwType mailbox{0x301, 1, 0};
		PduInfoType info;
		info.SduLength = 3; // no data behind a length
		LinkScope::Guard guard(*scope);
		Table().RxIndication(&mailbox, &info);
		Table().RxIndication(nullptr, &info);
		Table().RxIndication(&mailbox, nullptr);
	}
	EXPECT_EQ(delivered, (std::vector<Delivered>{{"PduR", 102, {1, 2, 3, 0, 0x23, 0x01, 0x00, 0x80}}, {"PduR", 105, {5}}}));
	std::vector<std::string> lines;
	for (const auto& line : log.Tagged("AUTOSAR/CanIf")) {
		EXPECT_EQ(line.level, Core::Logger::Level::Warning);
		lines.push_back(line.message);
	}
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_EQ(lines[0], "Message dropped: Data length check failed for Rx PDU 256 (data length: 6; expected: at least 8).");
	// TABLE delivers the later Rx PDU of a key first.
	EXPECT_EQ(lines[1], "Message dropped: Call of empty function");
	EXPECT_EQ(lines[2], "Message dropped: CDD is not supported.");
	EXPECT_TRUE(lines[3].starts_with("Message dropped: ")) << lines[3];
	EXPECT_EQ(lines[4], "Message dropped: Rx PDU 7 has a length of 3 but no data.");
	EXPECT_EQ(lines[5], "RxIndication called with an empty mailbox");
	EXPECT_EQ(lines[6], "RxIndication called with an empty PDU");

	// The stored data outlives the next reception of its PDU.
	PduInfoType read;
	{
		LinkScope::Guard guard(*scope);
		ASSERT_EQ(Table().ReadRxPduData(2, &read), E_OK);
	}
	Receive(0x80000123, {9, 9, 9});
	EXPECT_EQ(std::vector<uint8_t>(read.SduDataPtr, read.SduDataPtr + read.SduLength),
	          (std::vector<uint8_t>{1, 2, 3, 0, 0x23, 0x01, 0x00, 0x80}));
}

TEST_F(CanIfReception, HookVetoStopsThePduAndTheLaterOnes) {
	SetFilter(Filter::CanIfPrivateSoftwareFilterType_TABLE);
	Rx(1, 0x100);
	Rx(2, 0x100);
	Rx(3, 0x100);
	auto& hook = scope->GetPduHook("CanIf");
	hook = std::make_shared<LinkScope::PduHook>();
	std::vector<uint16_t> asked;
	auto handle = hook->Add([&](PduIdType id, PduInfoType*) {
		asked.push_back(id);
		return id != 2;
	});
	ASSERT_EQ(BuildReception(), "");
	Receive(0x100, {1});
	EXPECT_EQ(asked, (std::vector<uint16_t>{3, 2}));
	EXPECT_EQ(DeliveredIds(), std::vector<uint16_t>{103});
}

TEST_F(CanIfReception, RangeAddedAtRunTimeReceives) {
	SetFilter(Filter::CanIfPrivateSoftwareFilterType_TABLE);
	Rx(1, 0x100);
	message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu();
	upperIds.emplace_back(PduRef(1), 109);
	ASSERT_EQ(BuildReception(), "");
	pb::CanIfRxPduCfgType added;
	added.set_canifrxpduid(9);
	added.set_canifrxpduhrhidref(Hrh0);
	added.set_canifrxpducanidtype(pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
	added.set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);
	added.set_canifrxpduref(PduRef(1));
	added.mutable_canifrxpducanidrange()->set_canifrxpducanidrangelowercanid(0x500);
	added.mutable_canifrxpducanidrange()->set_canifrxpducanidrangeuppercanid(0x5FF);
	added.mutable_controllerinfo()->set_id(1);
	{
		LinkScope::Guard guard(*scope);
		Table().VXO_AddRxPDU(added);
	}
	Receive(0x550, {1});
	Receive(0x100, {2});
	EXPECT_EQ(DeliveredIds(), (std::vector<uint16_t>{109, 101}));
	EXPECT_TRUE(unmatched.empty());
}

TEST_F(CanIfReception, MatchCacheIsBounded) {
	testsupport::LogCapture log;
	SetFilter(Filter::CanIfPrivateSoftwareFilterType_LINEAR);
	Rx(1, 0x7FF);
	ASSERT_EQ(BuildReception(), "");
	auto point = TestSupport::TestPoint::Make();
	point->SetProcessingFlags(Runtime::ProcessingFlags::Export);
	PduInfoType base;
	base.Point = Runtime::Consuming<Runtime::Point>(std::shared_ptr<Runtime::Point>(point));
	for (uint32_t id = 0; id < 100'000; ++id)
		Receive(0x80000000u | id, {}, &base);
	EXPECT_EQ(unmatched.size(), 100'000u);
	EXPECT_LE(canIf->MatchCacheSize(), CanIfImpl::MatchCacheLimit);
	EXPECT_EQ(log.Tagged("AUTOSAR/CanIf").size(), 1u);
	Receive(0x7FF, {}, &base);
	Receive(0x7FF, {}, &base); // answered by the cache
	EXPECT_EQ(DeliveredIds(), (std::vector<uint16_t>{101, 101}));
}

} // namespace

namespace {

// python-can (system Python, out of process) reads an ASC log: one "<id> <extended> <hex>" line
// per data frame.
constexpr const char* AscScript = R"PY(
import sys, can
with open(sys.argv[2], "w") as o:
    for m in can.ASCReader(sys.argv[1]):
        if not m.is_error_frame and not m.is_remote_frame:
            o.write("%d %d %s\n" % (m.arbitration_id, 1 if m.is_extended_id else 0, bytes(m.data).hex() or "-"))
)PY";

class CanIfPythonCan : public CanIfReception, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(CanIfPythonCan, EveryLoggedFrameReachesItsPdu) {
	namespace fs = std::filesystem;
	const auto [file, linear] = GetParam();
	const std::string python = "/usr/bin/python3";
	if (std::system((python + " -c 'import can' >/dev/null 2>&1").c_str()) != 0)
		GTEST_SKIP() << python << " with python-can (python3-can) is not installed";
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	const fs::path asc = fs::path(source ? source : ".") / ".." / "shared" / "testdata" / "asc_blf" / file;
	if (!fs::exists(asc))
		GTEST_SKIP() << asc << " not found";
	const fs::path dir = fs::temp_directory_path() / ("tarqo-canif-pythoncan-" + std::to_string(getpid()));
	fs::create_directories(dir);
	std::ofstream(dir / "read.py") << AscScript;
	const std::string command = python + " '" + (dir / "read.py").string() + "' '" + asc.string() + "' '" +
	                            (dir / "out.txt").string() + "' 2>/dev/null";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	struct Logged {
		uint32_t canId;
		std::vector<uint8_t> bytes;
	};
	std::vector<Logged> logged;
	std::map<uint32_t, uint16_t> pduOf;
	std::ifstream in(dir / "out.txt");
	for (std::string line; std::getline(in, line);) {
		std::istringstream fields(line);
		uint32_t id;
		int extended;
		std::string hex;
		fields >> id >> extended >> hex;
		Logged frame{id | (extended ? 0x80000000u : 0u), {}};
		for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
			frame.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
		if (!pduOf.contains(frame.canId)) {
			const auto n = static_cast<uint16_t>(pduOf.size());
			pduOf[frame.canId] = n;
			auto& rx = Rx(n, id, extended);
			if (linear)
				rx.set_canifrxpducanidmask(0x1FFFFFFF);
		}
		logged.push_back(std::move(frame));
	}
	fs::remove_all(dir);
	ASSERT_FALSE(logged.empty());
	SetFilter(linear ? Filter::CanIfPrivateSoftwareFilterType_LINEAR : Filter::CanIfPrivateSoftwareFilterType_TABLE);
	ASSERT_EQ(BuildReception(), "");
	for (const auto& frame : logged) {
		delivered.clear();
		Receive(frame.canId, frame.bytes);
		ASSERT_EQ(delivered, (std::vector<Delivered>{{"PduR", static_cast<uint16_t>(100 + pduOf[frame.canId]), frame.bytes}}))
		    << std::hex << frame.canId;
	}
	EXPECT_TRUE(unmatched.empty());
}

INSTANTIATE_TEST_SUITE_P(Logs, CanIfPythonCan,
                         ::testing::Combine(::testing::Values("pythoncan__issue_1256.asc",
                                                              "pythoncan__test_CanFdMessage64.asc"),
                                            ::testing::Bool()));

} // namespace
