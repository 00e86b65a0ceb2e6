// The AUTOSAR Classic configuration that PDU and CAN frame triggerings write into an ECU's
// processor when the ECU takes them into its stack, and the processor's use count.

#include "../Frames/ExternalTools.h"
#include "../Runtime/ModelSupport.h"
#include "Processors/ClassicProcessorSupport.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "Communication/CANController.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/ISignalPoint.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ContainerIPDU.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/LINController.h"
#include "Communication/PDUTriggering.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Communication/Stack.h"
#include "Runtime/BaseType.h"
#include "Runtime/Scheduler.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"
#include "support/TestConnector.h"
#include "support/TestPointProcessor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;
using Communication::Processors::AUTOSARClassicProcessor;
using Level = Core::Logger::Level;

using ClassicSupport::ErrorOf;

class ClassicConfigurationTest : public ::testing::Test {
protected:
	void SetUp() override {
		scheduler->Initialize(app.get(), "Scheduler");
		stack->Initialize(app.get(), "Stack");
		stack->InitializeEnvironment(scheduler.get(), nullptr);
	}
	void TearDown() override {
		stack->ShutdownEnvironment();
		scheduler->Stop();
	}

	template <typename T>
	std::shared_ptr<T> Init(std::shared_ptr<T> object, const std::string& id) {
		ModelSupport::Init(object, *app, id);
		objects.push_back(object);
		return object;
	}

	std::shared_ptr<AUTOSARClassicProcessor> Processor() const {
		return std::dynamic_pointer_cast<AUTOSARClassicProcessor>(stack->GetPointProcessorByID("AUTOSAR Classic Processor"));
	}
	// A copy of the processor's ECU configuration.
	pb::ECUConfiguration Config() const {
		auto config = Processor()->ECUInstance()->GetECUConfiguration();
		auto lock = config->LockConfigurationRead();
		return config->Configuration();
	}
	std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> ConfigObject() const {
		return Processor()->ECUInstance()->GetECUConfiguration();
	}

	std::shared_ptr<Communication::ConnectorPort> FramePort(int32_t direction) {
		cm::FramePort config;
		config.mutable_connectorportbase()->set_direction(static_cast<cm::Directions>(direction));
		return Init(Communication::FramePort::New(config), "Frame Port " + std::to_string(objects.size()));
	}
	std::shared_ptr<Communication::ConnectorPort> PDUPort(int32_t direction) {
		cm::IPDUPort config;
		config.mutable_connectorportbase()->set_direction(static_cast<cm::Directions>(direction));
		config.set_ipdusignalprocessing(cm::IPDUPort::IMMEDIATE);
		return Init(Communication::IPDUPort::New(config), "PDU Port " + std::to_string(objects.size()));
	}
	std::shared_ptr<TestSupport::TestConnector> Connector(const std::string& controllerId = "CAN Controller") {
		std::shared_ptr<Communication::Controller> controller;
		if (auto it = controllers.find(controllerId); it != controllers.end())
			controller = it->second;
		else
			controller = controllers[controllerId] = Init(Communication::CANController::New(), controllerId);
		auto connector = TestSupport::TestConnector::New(controller);
		connectors.push_back(connector);
		return connector;
	}

	std::shared_ptr<Runtime::BaseType> Base(rt::BaseType::Encodings encoding, uint64_t bits) {
		rt::BaseType config;
		config.set_encoding(encoding);
		config.set_bitlength(bits);
		return Init(Runtime::BaseType::New(config), "Base " + std::to_string(objects.size()));
	}
	std::shared_ptr<Communication::ISignal> Signal(const std::string& id, rt::BaseType::Encodings encoding,
	                                               uint64_t bits, cm::ISignal config = {}) {
		config.set_bitlength(bits);
		config.mutable_definition()->mutable_basetype()->set_ref(Base(encoding, bits)->URITo(false));
		return Init(Communication::ISignal::New(config), id);
	}
	std::shared_ptr<Communication::ISignalGroup> Group(const std::string& id,
	                                                   const std::vector<std::shared_ptr<Communication::ISignal>>& signals) {
		cm::ISignalGroup config;
		for (const auto& s : signals)
			config.add_isignals()->set_ref(s->URITo(false));
		return Init(Communication::ISignalGroup::New(config), id);
	}
	template <typename Item>
	std::shared_ptr<Communication::ISignalToIPDUMapping> Mapping(const Item& item, uint64_t start,
	                                                             cm::TransferProperties transfer = cm::TRIGGERED) {
		cm::ISignalToIPDUMapping config;
		if constexpr (std::is_same_v<Item, std::shared_ptr<Communication::ISignalGroup>>)
			config.mutable_isignalgroup()->set_ref(item->URITo(false));
		else
			config.mutable_isignal()->set_ref(item->URITo(false));
		config.set_startposition(start);
		config.set_byteorder(rt::MSB_LAST);
		config.set_transferproperty(transfer);
		return Init(Communication::ISignalToIPDUMapping::New(config), item->ID() + " Mapping");
	}
	std::shared_ptr<Communication::ISignalIPDU> IPDU(
	    const std::string& id, const std::vector<std::shared_ptr<Communication::ISignalToIPDUMapping>>& mappings,
	    cm::ISignalIPDU config = {}) {
		config.mutable_ipdu()->mutable_pdu()->set_length(8);
		for (const auto& m : mappings)
			config.add_mappings()->set_ref(m->URITo(false));
		return Init(Communication::ISignalIPDU::New(config), id);
	}
	// The PDU's one triggering.
	std::shared_ptr<Communication::PDUTriggering> PDUTriggering(const std::shared_ptr<Communication::PDU>& pdu) {
		auto& known = pduTriggerings[pdu.get()];
		if (known)
			return known;
		cm::PDUTriggering config;
		if (pdu)
			config.mutable_pdu()->set_ref(pdu->URITo(false));
		return known = Init(Communication::PDUTriggering::New(config), (pdu ? pdu->ID() : std::string("Nothing")) + " Triggering");
	}

	// A CAN frame of 8 bytes carrying the PDUs at the mapping positions given, and a triggering
	// of it.
	struct Placed {
		std::shared_ptr<Communication::PDU> pdu;
		uint64_t position = 7;
		rt::ByteOrders order = rt::MSB_FIRST;
	};
	std::shared_ptr<Communication::CANFrameTriggering> CANTriggering(const std::string& id, cm::CANFrameTriggering config,
	                                                                 const std::vector<Placed>& pdus = {}) {
		cm::CANFrame frameConfig;
		frameConfig.mutable_framebase()->set_length(8);
		frameConfig.mutable_framebase()->set_uselength(true);
		for (const auto& p : pdus) {
			auto& mapping = *frameConfig.mutable_framebase()->add_pdus();
			mapping.mutable_pdu()->set_ref(p.pdu->URITo(false));
			mapping.set_position(p.position);
			mapping.set_packingbyteorder(p.order);
			config.mutable_frametriggeringbase()->add_pdutriggerings()->set_ref(PDUTriggering(p.pdu)->URITo(false));
		}
		auto frame = Init(Communication::CANFrame::New(frameConfig), id + " Frame");
		config.mutable_frametriggeringbase()->mutable_frame()->set_ref(frame->URITo(false));
		return Init(Communication::CANFrameTriggering::New(config), id);
	}
	std::shared_ptr<Communication::ISignalIPDU> PlainIPDU(const std::string& id) {
		return IPDU(id, {Mapping(Signal(id + " Signal", rt::BaseType::UNSIGNED_INTEGER, 8), 0)});
	}
	static cm::CANFrameTriggering Standard(uint32_t id) {
		cm::CANFrameTriggering config;
		config.set_identifier(id);
		config.set_addressingmode(cm::CANFrameTriggering::Standard);
		return config;
	}

	testsupport::LogCapture log;
	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<Communication::Stack> stack = Communication::Stack::New();
	std::vector<std::shared_ptr<Core::Object>> objects;
	std::map<std::string, std::shared_ptr<Communication::Controller>> controllers;
	std::map<const void*, std::shared_ptr<Communication::PDUTriggering>> pduTriggerings;
	std::vector<std::shared_ptr<TestSupport::TestConnector>> connectors;
};

// The configuration as protoc reads its bytes with the schema, or why it could not be read.
std::string DecodedByProtoc(const pb::ECUConfiguration& config) {
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	if (!source || ::access("/usr/bin/protoc", X_OK) != 0)
		return {};
	auto file = std::filesystem::temp_directory_path() / ("ecuconfig-" + std::to_string(::getpid()) + ".bin");
	std::ofstream(file, std::ios::binary) << config.SerializeAsString();
	auto result = FramesTest::RunCommand("/usr/bin/protoc --proto_path=" + std::string(source) +
	                                     "/proto --decode=morvadelle.tarqo.rpc.AUTOSAR.ECUConfiguration "
	                                     "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.proto < " + file.string());
	std::filesystem::remove(file);
	return result.status == 0 ? result.output : "protoc failed: " + result.output;
}

std::vector<std::string> Warnings(const testsupport::LogCapture& log, const std::string& tag) {
	std::vector<std::string> out;
	for (const auto& line : log.Tagged(tag))
		if (line.level == Level::Warning)
			out.push_back(line.message);
	return out;
}

TEST_F(ClassicConfigurationTest, ReceivedStandardFrameConfiguresDriverInterfaceAndRouting) {
	auto pdu = PlainIPDU("Body");
	auto triggering = CANTriggering("Body $123", Standard(0x123), {{pdu}});
	triggering->ConfigureStack(stack, FramePort(cm::DIRECTION_IN), Connector());

	auto m = Config();
	ASSERT_EQ(m.can_size(), 1);
	EXPECT_EQ(m.can(0).cangeneral().canmainfunctionmodeperiod(), 0.001);
	EXPECT_EQ(m.can(0).cangeneral().cantimeoutduration(), 0.1);
	EXPECT_EQ(m.can(0).canconfigset().canhardwareobject(1).canobjecttype(),
	          pb::CanHardwareObjectType::CanObjectType_TRANSMIT);
	const auto& init = m.canif().canifinitcfg();
	ASSERT_EQ(init.canifrxpducfg_size(), 1);
	const auto& rx = init.canifrxpducfg(0);
	EXPECT_EQ(rx.canifrxpducanid(), 0x123u);
	EXPECT_EQ(rx.canifrxpducanidmask(), 0xFFFFFFFFu);
	EXPECT_EQ(rx.canifrxpducanidtype(), pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
	EXPECT_EQ(rx.canifrxpdudatalength(), 8u);
	EXPECT_TRUE(rx.canifrxpdudatalengthcheck());
	EXPECT_EQ(rx.canifrxpduhrhidref(), "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
	EXPECT_EQ(rx.canifrxpduuserrxindicationul(), pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);
	EXPECT_EQ(m.canif().canifprivatecfg().canifprivatesoftwarefiltertype(),
	          pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_TABLE);
	// The routing path leads from the CanIf PDU to the I-PDU's global PDU.
	ASSERT_EQ(m.pdur().pdurroutingpaths().pdursrcpdu_size(), 1);
	EXPECT_EQ(m.pdur().pdurroutingpaths().pdursrcpdu(0).pdursrcpduref(), rx.canifrxpduref());
	EXPECT_EQ(m.pdur().pdurroutingpaths().pdurdestpdu(0).pdurdestpduref(), Processor()->GetGlobalPDURefForPDU(pdu));

	// A masked triggering on the same controller adds its PDU only, and makes the filter linear.
	auto masked = Standard(0x200);
	masked.set_userxmask(true);
	masked.set_rxmask(0x7F0);
	CANTriggering("Body $200", masked)->ConfigureStack(stack, FramePort(cm::DIRECTION_IN), Connector());
	auto plain = CANTriggering("Body $300", Standard(0x300));
	plain->ConfigureStack(stack, FramePort(cm::DIRECTION_IN), Connector());
	m = Config();
	EXPECT_EQ(m.can_size(), 1);
	EXPECT_EQ(m.cantrcv_size(), 1);
	EXPECT_EQ(m.canif().canifinitcfg().canifinithohcfg_size(), 1);
	EXPECT_EQ(m.canif().canifinitcfg().canifrxpducfg_size(), 3);
	EXPECT_EQ(m.canif().canifprivatecfg().canifprivatesoftwarefiltertype(),
	          pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_LINEAR);
	EXPECT_EQ(Processor()->UseCount(), 3u);
}

TEST_F(ClassicConfigurationTest, TransmittedExtendedFDFrameUsesTheControllersBuffer) {
	auto config = Standard(0x1ABCDE);
	config.set_addressingmode(cm::CANFrameTriggering::Extended);
	config.set_txbehavior(cm::CANFrameTriggering::TxCANFD);
	CANTriggering("Body $1ABCDE", config, {{PlainIPDU("Tx")}})
	    ->ConfigureStack(stack, FramePort(cm::DIRECTION_OUT), Connector());
	auto m = Config();
	ASSERT_EQ(m.canif().canifinitcfg().caniftxpducfg_size(), 1);
	const auto& tx = m.canif().canifinitcfg().caniftxpducfg(0);
	EXPECT_EQ(tx.caniftxpducanid(), 0x1ABCDEu);
	EXPECT_EQ(tx.caniftxpducanidtype(), pb::CanIfTxPduCfgType::CanIfTxPduCanIdType_EXTENDED_FD_CAN);
	EXPECT_EQ(tx.caniftxpdubufferref(), "#/CanIf/CanIfInitCfg/CanIfBufferCfg/0");
	EXPECT_EQ(tx.caniftxpduusertxconfirmationul(), pb::CanIfTxPduCfgType::CanIfTxPduUserTxConfirmationUL_PDUR);
	EXPECT_EQ(m.pdur().pdurroutingpaths().pdurdestpdu(0).pdurdestpduref(), tx.caniftxpduref());
	EXPECT_EQ(m.canif().canifinitcfg().canifbuffercfg(0).canifbufferhthref(),
	          "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/0");
}

TEST_F(ClassicConfigurationTest, OnlyMappingsAtTheStartOfTheFrameAreRouted) {
	struct Case {
		std::string name;
		std::vector<std::pair<uint64_t, rt::ByteOrders>> mappings;
		int routed;
		std::vector<std::string> warnings;
	};
	const std::vector<Case> cases = {
	    {"Big endian at bit 7", {{7, rt::MSB_FIRST}}, 1, {}},
	    {"Little endian at bit 0", {{0, rt::MSB_LAST}}, 1, {}},
	    {"Offset", {{0, rt::MSB_FIRST}}, 0, {" contains a mapping at an offset within the frame, which is unsupported by CanIf"}},
	    {"Bad order", {{0, rt::BYTE_ORDER_NONE}}, 0, {" contains a mapping with an invalid packing byte order"}},
	    {"Two", {{7, rt::MSB_FIRST}, {0, rt::MSB_LAST}}, 2,
	     {" has registered more than one PDU, this is disallowed by AUTOSAR [constr_3036]"}},
	};
	uint32_t id = 0x100;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<Placed> placed;
		for (const auto& [position, order] : c.mappings)
			placed.push_back({PlainIPDU(c.name + " " + std::to_string(placed.size())), position, order});
		log.Clear();
		auto t = CANTriggering(c.name, Standard(++id), placed);
		const auto before = stack->GetPointProcessorByID("AUTOSAR Classic Processor") ? Config().pdur().pdurroutingpaths().pdurroutingpath_size() : 0;
		t->ConfigureStack(stack, FramePort(cm::DIRECTION_IN), Connector());
		auto m = Config();
		EXPECT_EQ(m.pdur().pdurroutingpaths().pdurroutingpath_size() - before, c.routed);
		const auto& rx = m.canif().canifinitcfg().canifrxpducfg(m.canif().canifinitcfg().canifrxpducfg_size() - 1);
		EXPECT_EQ(static_cast<int>(rx.canifrxpduuserrxindicationul()),
		          c.routed ? int(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR) : 2147483647);
		std::vector<std::string> expected;
		for (const auto& w : c.warnings)
			expected.push_back(c.name + w);
		EXPECT_EQ(Warnings(log, "CANFrameTriggering"), expected);
	}
}

TEST_F(ClassicConfigurationTest, FailuresBeforeTheLookupWriteNothingAndTakeNoUse) {
	auto t = CANTriggering("T", Standard(0x10));
	auto lin = Init(Communication::LINController::New(), "L");
	auto linConnector = TestSupport::TestConnector::New(lin);
	auto port = FramePort(cm::DIRECTION_IN);
	EXPECT_EQ(ErrorOf([&] { t->ConfigureStack(stack, port, linConnector); }),
	          "Non-CAN controller L present while configuring stack for CANFrameTriggering T");
	EXPECT_EQ(ErrorOf([&] { t->ConfigureStack(stack, port, std::weak_ptr<Communication::Connector>()); }),
	          "No connector present while configuring stack for CANFrameTriggering T");
	EXPECT_EQ(Processor(), nullptr);
	t->UnconfigureStack(stack, port, linConnector);

	// Another processor under the processor's ID is refused before anything is written.
	auto other = TestSupport::TestPointProcessor::New();
	other->Initialize(app.get(), "AUTOSAR Classic Processor");
	stack->AddPointProcessor(other);
	EXPECT_EQ(ErrorOf([&] { t->ConfigureStack(stack, port, Connector()); }),
	          "Stack has an 'AUTOSAR Classic Processor' that is not a Processors::AUTOSARClassicProcessor!");
	EXPECT_EQ(ErrorOf([&] { PDUTriggering(PlainIPDU("P"))->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {}); }),
	          "Stack has an 'AUTOSAR Classic Processor' that is not a Processors::AUTOSARClassicProcessor!");
	t->UnconfigureStack(stack, port, Connector());
	EXPECT_EQ(other->UseCount(), 1u);
}

TEST_F(ClassicConfigurationTest, EachAssociationGivesBackTheUseItTook) {
	auto a = CANTriggering("A", Standard(0x1));
	auto b = PDUTriggering(PlainIPDU("B"));
	auto portA = FramePort(cm::DIRECTION_IN);
	auto portB = PDUPort(cm::DIRECTION_IN);
	auto connector = Connector();
	a->ConfigureStack(stack, portA, connector);
	b->ConfigureStack(stack, portB, connector);
	auto processor = Processor();
	EXPECT_EQ(processor->UseCount(), 2u);

	// A triggering whose configuration fails after the look-up gives its use back when removed.
	cm::CANFrameTriggering frameless = Standard(0x2);
	auto failing = Init(Communication::CANFrameTriggering::New(frameless), "F");
	auto portF = FramePort(cm::DIRECTION_IN);
	EXPECT_EQ(ErrorOf([&] { failing->ConfigureStack(stack, portF, connector); }),
	          "No Frame present while configuring stack for CANFrameTriggering F");
	auto noPDU = PDUTriggering(nullptr);
	auto portN = PDUPort(cm::DIRECTION_IN);
	EXPECT_EQ(ErrorOf([&] { noPDU->ConfigureStack(stack, portN, connector); }),
	          "No PDU attached to PDUTriggering Nothing Triggering");
	EXPECT_EQ(processor->UseCount(), 3u);
	failing->UnconfigureStack(stack, portF, connector);
	noPDU->UnconfigureStack(stack, portN, connector);
	noPDU->UnconfigureStack(stack, portN, connector);
	EXPECT_EQ(processor->UseCount(), 2u);

	a->UnconfigureStack(stack, portA, connector);
	EXPECT_EQ(processor->UseCount(), 1u);
	EXPECT_EQ(Processor(), processor);
	b->UnconfigureStack(stack, portB, connector);
	EXPECT_EQ(Processor(), nullptr);
}

TEST_F(ClassicConfigurationTest, ControllerPathsNameTheEntriesReallyFound) {
	// An imported configuration whose lists already hold entries of another driver.
	Processor(); // none yet
	PDUTriggering(PlainIPDU("Seed"))->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	{
		auto config = ConfigObject();
		auto lock = config->LockConfigurationWrite();
		auto& m = config->MutableConfiguration();
		m.add_can()->mutable_cangeneral()->set_canindex(9);
		m.add_cantrcv()->mutable_cantrcvgeneral()->set_cantrcvindex(9);
		m.mutable_canif()->add_canifctrldrvcfg()->add_canifctrlcfg()->set_canifctrlid(9);
		m.mutable_canif()->mutable_canifinitcfg()->add_canifinithohcfg();
	}
	auto first = CANTriggering("First", Standard(0x1));
	auto second = CANTriggering("Second", Standard(0x2));
	first->ConfigureStack(stack, FramePort(cm::DIRECTION_IN), Connector("C0"));
	second->ConfigureStack(stack, FramePort(cm::DIRECTION_OUT), Connector("C1"));
	EXPECT_EQ(Processor()->GetIDForCANController(std::dynamic_pointer_cast<Communication::CANController>(controllers["C1"])), 1u);

	auto m = Config();
	ASSERT_EQ(m.can_size(), 3);
	EXPECT_EQ(m.can(2).cangeneral().canindex(), 1u);
	EXPECT_EQ(m.can(2).canconfigset().canhardwareobject(0).cancontrollerref(), "#/Can/2/CanConfigSet/CanController/0");
	const auto& canIf = m.canif();
	ASSERT_EQ(canIf.canifctrldrvcfg_size(), 3);
	EXPECT_EQ(canIf.canifctrldrvcfg(2).canifctrlcfg(0).canifctrlid(), 1u);
	EXPECT_EQ(canIf.canifctrldrvcfg(2).canifctrlcfg(0).canifctrlcanctrlref(), "#/Can/2/CanConfigSet/CanController/0");
	EXPECT_EQ(canIf.canifctrldrvcfg(2).canifctrldrvinithohconfigref(), "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/2");
	EXPECT_EQ(canIf.caniftrcvdrvcfg(1).caniftrcvcfg(0).caniftrcvcantrcvref(), "#/CanTrcv/2/CanTrcvConfigSet/CanTrcvChannel/0");
	const auto& hoh = canIf.canifinitcfg().canifinithohcfg(2);
	EXPECT_EQ(hoh.canifhrhcfg(0).canifhrhcanctrlidref(), "#/CanIf/CanIfCtrlDrvCfg/2/CanIfCtrlCfg/0");
	EXPECT_EQ(hoh.canifhthcfg(0).canifhthidsymref(), "#/Can/2/CanConfigSet/CanHardwareObject/1");
	EXPECT_EQ(canIf.canifinitcfg().canifrxpducfg(0).canifrxpduhrhidref(),
	          "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/1/CanIfHrhCfg/0");
	EXPECT_EQ(canIf.canifinitcfg().caniftxpducfg(0).caniftxpdubufferref(), "#/CanIf/CanIfInitCfg/CanIfBufferCfg/1");
	EXPECT_EQ(canIf.canifinitcfg().canifbuffercfg(1).canifbufferhthref(),
	          "#/CanIf/CanIfInitCfg/CanIfInitHohCfg/2/CanIfHthCfg/0");
}

// The configuration written for the I-PDU below, as the schema reads its bytes.
const std::string ComGolden = R"golden(Com {
  ComConfig {
    ComIPdu {
      ComTxIPdu {
        ComTxModeFalse {
          ComTxMode {
            ComTxModeMode: ComTxModeMode_NONE
          }
        }
        ComTxModeTrue {
          ComTxMode {
            ComTxModeNumberOfRepetitions: 3
            ComTxModeRepetitionPeriod: 0.01
            ComTxModeTimePeriod: 0.1
            ComTxModeMode: ComTxModeMode_MIXED
          }
        }
      }
      ComIPduSignalGroupRef: "#/Com/ComConfig/ComSignalGroup/0"
      ComIPduSignalRef: "#/Com/ComConfig/ComSignal/0"
      ComIPduSignalRef: "#/Com/ComConfig/ComSignal/1"
      ComIPduSignalRef: "#/Com/ComConfig/ComSignal/2"
      ComIPduSignalRef: "#/Com/ComConfig/ComSignal/3"
      ComPduIdRef: "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/0"
      ComIPduDirection: ComIPduDirection_SEND
      ComIPduSignalProcessing: ComIPduSignalProcessing_IMMEDIATE
    }
    ComSignal {
      ComBitPosition: 8
      ComBitSize: 12
      ComHandleId: 3
      ComInitialValueOnly: true
      ComSignalInitValue: "-3"
      ComSignalLength: 2
      ComSignalEndianness: ComSignalEndianness_LITTLE_ENDIAN
      ComSignalType: ComSignalType_UINT16
      ComTransferProperty: ComTransferProperty_TRIGGERED
    }
    ComSignal {
      ComBitPosition: 20
      ComBitSize: 8
      ComHandleId: 4
      ComInitialValueOnly: true
      ComSignalLength: 1
      ComSignalEndianness: ComSignalEndianness_LITTLE_ENDIAN
      ComSignalType: ComSignalType_SINT8
      ComTransferProperty: ComTransferProperty_TRIGGERED
    }
    ComSignal {
      ComBitPosition: 28
      ComBitSize: 32
      ComHandleId: 5
      ComInitialValueOnly: true
      ComSignalDataInvalidValue: "1.5"
      ComSignalInitValue: "1e-07"
      ComSignalLength: 4
      ComSignalEndianness: ComSignalEndianness_LITTLE_ENDIAN
      ComSignalType: ComSignalType_FLOAT32
      ComTransferProperty: ComTransferProperty_TRIGGERED
    }
    ComSignal {
      ComBitSize: 65
      ComHandleId: 6
      ComInitialValueOnly: true
      ComSignalLength: 9
      ComSignalEndianness: ComSignalEndianness_LITTLE_ENDIAN
      ComSignalType: ComSignalType_UINT8_N
      ComTransferProperty: ComTransferProperty_TRIGGERED
    }
    ComSignalGroup {
      ComGroupSignal {
        ComBitSize: 4
        ComHandleId: 1
        ComSignalLength: 1
        ComSignalEndianness: ComSignalEndianness_LITTLE_ENDIAN
        ComSignalType: ComSignalType_UINT8
      }
      ComGroupSignal {
        ComBitPosition: 4
        ComBitSize: 4
        ComHandleId: 2
        ComSignalLength: 1
        ComSignalEndianness: ComSignalEndianness_LITTLE_ENDIAN
        ComSignalType: ComSignalType_UINT8
      }
      ComTransferProperty: ComTransferProperty_TRIGGERED
    }
  }
  ComGeneral {
    ComEnableSignalGroupArrayApi: true
    ComVersionInfoApi: true
  }
}
EcuC {
  EcucConfigSet {
    EcucPduCollection {
      Pdu {
        PduLength: 8
      }
    }
  }
}
PduR {
  PduRGeneral {
    PduRVersionInfoApi: true
  }
}
)golden";

TEST_F(ClassicConfigurationTest, ComConfigurationOfAnIPDUWithGroupAndSignals) {
	auto a = Signal("A", rt::BaseType::UNSIGNED_INTEGER, 4);
	auto b = Signal("B", rt::BaseType::UNSIGNED_INTEGER, 4);
	auto group = Group("G", {a, b});
	cm::ISignal negative;
	negative.mutable_initvalue()->set_signed_(-3);
	cm::ISignal fine;
	fine.mutable_initvalue()->set_floating(1e-7);
	fine.mutable_definition()->mutable_invalidvalue()->set_floating(1.5);
	auto u12 = Signal("U12", rt::BaseType::UNSIGNED_INTEGER, 12, negative);
	auto s8 = Signal("S8", rt::BaseType::SIGNED_2C_INTEGER, 8);
	auto f32 = Signal("F32", rt::BaseType::FLOATING_POINT, 32, fine);
	auto s65 = Signal("S65", rt::BaseType::SIGNED_2C_INTEGER, 65);
	auto u65 = Signal("U65", rt::BaseType::UNSIGNED_INTEGER, 65);
	cm::ISignalIPDU config;
	auto& timing = *config.mutable_timing()->mutable_transmissionmode()->mutable_truetiming();
	timing.mutable_cyclictiming()->mutable_period()->set_seconds(0.1);
	timing.mutable_eventcontrolledtiming()->set_numberofrepetitions(3);
	timing.mutable_eventcontrolledtiming()->mutable_repetitionperiod()->set_seconds(0.01);
	config.mutable_timing()->mutable_transmissionmode()->mutable_falsetiming();
	auto s65Mapping = Mapping(s65, 40);
	auto pdu = IPDU("P", {Mapping(group, 0), Mapping(a, 0), Mapping(b, 4), Mapping(u12, 8), Mapping(s8, 20), Mapping(f32, 28),
	                      s65Mapping, Mapping(u65, 0)},
	               config);
	auto triggering = PDUTriggering(pdu);
	auto port = PDUPort(cm::DIRECTION_OUT);
	triggering->ConfigureStack(stack, port, {});

	auto m = Config();
	EXPECT_TRUE(m.pdur().pdurgeneral().pdurversioninfoapi());
	EXPECT_TRUE(m.com().comgeneral().comenablesignalgrouparrayapi());
	EXPECT_TRUE(m.com().comgeneral().comversioninfoapi());
	EXPECT_EQ(m.com().comgeneral().comsupportedipdugroups(), 0u);
	const auto& com = m.com().comconfig();
	ASSERT_EQ(com.comsignalgroup_size(), 1);
	ASSERT_EQ(com.comsignalgroup(0).comgroupsignal_size(), 2);
	EXPECT_EQ(com.comsignalgroup(0).comtransferproperty(), pb::ComTransferProperty_TRIGGERED);
	ASSERT_EQ(com.comsignal_size(), 4);
	std::vector<int> types;
	for (const auto& s : com.comsignal())
		types.push_back(s.comsignaltype());
	EXPECT_EQ(types, (std::vector<int>{pb::ComSignalType_UINT16, pb::ComSignalType_SINT8, pb::ComSignalType_FLOAT32,
	                                   pb::ComSignalType_UINT8_N}));
	EXPECT_EQ(com.comsignal(0).comsignalinitvalue(), "-3");
	EXPECT_EQ(com.comsignal(2).comsignalinitvalue(), "1e-07");
	EXPECT_EQ(com.comsignal(2).comsignaldatainvalidvalue(), "1.5");
	EXPECT_EQ(com.comsignal(0).comsignallength(), 2u);
	EXPECT_EQ(com.comsignal(3).comsignallength(), 9u);
	EXPECT_EQ(com.comsignal(3).comtransferproperty(), pb::ComTransferProperty_TRIGGERED);
	ASSERT_EQ(com.comipdu_size(), 1);
	const auto& ipdu = com.comipdu(0);
	EXPECT_EQ(ipdu.comipdusignalgroupref(0), "#/Com/ComConfig/ComSignalGroup/0");
	EXPECT_EQ(ipdu.comipdusignalref(2), "#/Com/ComConfig/ComSignal/2");
	EXPECT_EQ(ipdu.comipdudirection(), pb::ComIPduType::ComIPduDirection_SEND);
	EXPECT_EQ(ipdu.compduidref(), Processor()->GetGlobalPDURefForPDU(pdu));
	const auto& mode = ipdu.comtxipdu().comtxmodetrue().comtxmode();
	EXPECT_EQ(mode.comtxmodemode(), pb::ComTxModeType::ComTxModeMode_MIXED);
	EXPECT_EQ(mode.comtxmodenumberofrepetitions(), 3u);
	EXPECT_EQ(mode.comtxmoderepetitionperiod(), 0.01);
	EXPECT_EQ(mode.comtxmodetimeperiod(), 0.1);
	EXPECT_EQ(ipdu.comtxipdu().comtxmodefalse().comtxmode().comtxmodemode(), pb::ComTxModeType::ComTxModeMode_NONE);
	EXPECT_EQ(Warnings(log, "PDUTriggering"),
	          std::vector<std::string>{"ISignal to IPDU mapping " + s65Mapping->ID() +
	                                   " could not be created: Unsupported data type, 2's compliment > 64 bits"});

	if (auto decoded = DecodedByProtoc(m); !decoded.empty())
		EXPECT_EQ(decoded, ComGolden);

	// Taken in again (another port): no second Com I-PDU.
	triggering->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	EXPECT_EQ(Config().com().comconfig().comipdu_size(), 1);
}

TEST_F(ClassicConfigurationTest, ReceivedIPDUIsPendingAndMissingGroupMembersAreSkipped) {
	auto a = Signal("A", rt::BaseType::BOOLEAN, 1);
	auto b = Signal("B", rt::BaseType::UNSIGNED_INTEGER, 4);
	auto group = Group("G", {a, b});
	auto pdu = IPDU("P", {Mapping(group, 0), Mapping(a, 0), Mapping(Signal("C", rt::BaseType::STRING_UTF8, 16), 8)});
	PDUTriggering(pdu)->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	const auto com = Config().com().comconfig();
	ASSERT_EQ(com.comsignalgroup_size(), 1);
	ASSERT_EQ(com.comsignalgroup(0).comgroupsignal_size(), 1);
	EXPECT_EQ(com.comsignalgroup(0).comgroupsignal(0).comsignaltype(), pb::ComSignalType_BOOLEAN);
	ASSERT_EQ(com.comsignal_size(), 1);
	EXPECT_EQ(com.comsignal(0).comsignaltype(), pb::ComSignalType_UINT8_N);
	EXPECT_EQ(com.comsignal(0).comtransferproperty(), pb::ComTransferProperty_PENDING);
	EXPECT_EQ(com.comsignalgroup(0).comtransferproperty(), pb::ComTransferProperty_PENDING);
	EXPECT_EQ(com.comipdu(0).comipdudirection(), pb::ComIPduType::ComIPduDirection_RECEIVE);
	EXPECT_FALSE(com.comipdu(0).has_comtxipdu());
	EXPECT_EQ(Warnings(log, "PDUTriggering"),
	          std::vector<std::string>{"Skipping signal B from group G as the signal mapping was not found."});
}

TEST_F(ClassicConfigurationTest, ContainersGetIpduMEntriesAndRouting) {
	auto shared = PlainIPDU("Contained");
	auto sharedTriggering = PDUTriggering(shared);
	auto container = [&](const std::string& id, cm::RxAcceptContainedIPDUEnum accept, cm::ContainerIPDUHeaderTypeEnum header) {
		cm::ContainerIPDU config;
		config.mutable_ipdu()->mutable_pdu()->set_length(64);
		config.add_containedpdutriggering()->set_ref(sharedTriggering->URITo(false));
		config.set_rxacceptcontainedipdu(accept);
		config.set_headertype(header);
		return Init(Communication::ContainerIPDU::New(config), id);
	};
	PDUTriggering(container("All 1", cm::AcceptAll, cm::ShortHeader))->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	PDUTriggering(container("All 2", cm::AcceptAll, cm::NoHeader))->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	auto m = Config();
	const auto& ipduM = m.ipdum().ipdumconfig();
	ASSERT_EQ(ipduM.ipdumcontainerrxpdu_size(), 2);
	EXPECT_EQ(ipduM.ipdumcontainerrxpdu(0).ipdumcontainerrxhandleid(), 0u);
	EXPECT_EQ(ipduM.ipdumcontainerrxpdu(0).ipdumcontainerheadersize(), pb::IPDUM_HEADERTYPE_SHORT);
	EXPECT_EQ(ipduM.ipdumcontainerrxpdu(1).ipdumcontainerheadersize(), pb::IPDUM_HEADERTYPE_NONE);
	EXPECT_EQ(ipduM.ipdumcontainerrxpdu(0).maxlength(), 64u);
	EXPECT_TRUE(m.ipdum().ipdumgeneral().ipdumstaticpartexists());
	ASSERT_EQ(ipduM.ipdumcontainedrxpdu_size(), 1);
	EXPECT_EQ(ipduM.ipdumcontainedrxpdu(0).compduref(), Processor()->GetGlobalPDURefForPDU(shared));
	EXPECT_EQ(m.pdur().pdurroutingpaths().pdurroutingpath_size(), 2);
	bool logged = false;
	for (const auto& line : log.Tagged("PDUTriggering"))
		logged |= line.level == Level::Output && line.message == "Configuring 0 as short";
	EXPECT_TRUE(logged);

	PDUTriggering(container("Configured 1", cm::AcceptConfigured, cm::LongHeader))->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	PDUTriggering(container("Configured 2", cm::AcceptConfigured, cm::LongHeader))->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	m = Config();
	ASSERT_EQ(m.ipdum().ipdumconfig().ipdumcontainedrxpdu_size(), 3);
	EXPECT_EQ(m.ipdum().ipdumconfig().ipdumcontainedrxpdu(2).ipdumcontainedrxincontainerpduref(),
	          "#/IpduM/IpduMConfig/IpduMContainerRxPdu/3");

	// Numbers handed out elsewhere leave empty entries before the container's.
	Processor()->RegisterIpduMPDU(PlainIPDU("Elsewhere 1"));
	Processor()->RegisterIpduMPDU(PlainIPDU("Elsewhere 2"));
	PDUTriggering(container("Late", cm::AcceptAll, cm::LongHeader))->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	m = Config();
	ASSERT_EQ(m.ipdum().ipdumconfig().ipdumcontainerrxpdu_size(), 7);
	EXPECT_EQ(m.ipdum().ipdumconfig().ipdumcontainerrxpdu(4).ipdumcontainerrxpduref(), "");
	EXPECT_EQ(m.ipdum().ipdumconfig().ipdumcontainerrxpdu(6).ipdumcontainerrxhandleid(), 6u);
}

TEST_F(ClassicConfigurationTest, MultiplexedIPDUReachesComWhateverTheOrder) {
	auto staticPDU = PlainIPDU("Static");
	auto dynamicPDU = PlainIPDU("Dynamic");
	cm::MultiplexedIPDU config;
	config.mutable_ipdu()->mutable_pdu()->set_length(8);
	config.set_selectorfieldbyteorder(rt::MSB_LAST);
	config.set_selectorfieldbitlength(8);
	config.mutable_staticpart()->mutable_isignalipdu()->set_ref(staticPDU->URITo(false));
	config.mutable_staticpart()->add_segments()->set_bitlength(8);
	auto& part = *config.add_dynamicparts();
	part.mutable_isignalipdu()->set_ref(dynamicPDU->URITo(false));
	part.set_selectorfieldcode(5);
	auto multiplexed = PDUTriggering(Init(Communication::MultiplexedIPDU::New(config), "Mux"));
	// The multiplexed I-PDU is taken in before its parts.
	multiplexed->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	PDUTriggering(staticPDU)->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	PDUTriggering(dynamicPDU)->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	EXPECT_EQ(ErrorOf([&] { multiplexed->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {}); }), "IPDU is already registered");

	auto m = Config();
	ASSERT_EQ(m.ipdum().ipdumconfig().ipdumrxpathway_size(), 1);
	const auto& indication = m.ipdum().ipdumconfig().ipdumrxpathway(0).ipdumrxindication();
	EXPECT_EQ(indication.ipdumbyteorder(), pb::IpduMRxIndicationType::IpduMByteOrder_LITTLE_ENDIAN);
	EXPECT_EQ(indication.ipdumrxdynamicpart(0).ipdumrxselectorvalue(), 5u);
	EXPECT_EQ(indication.ipdumrxstaticsegment_size(), 1);
	// Each part's IpduM-side PDU is routed both ways to the PDU Com was configured with.
	const auto& paths = m.pdur().pdurroutingpaths();
	auto routed = [&](const std::string& from, const std::string& to) {
		for (const auto& p : paths.pdurroutingpath()) {
			const auto src = std::stoul(p.pdursrcpdurref().substr(p.pdursrcpdurref().rfind('/') + 1));
			const auto dst = std::stoul(p.pdurdestpdurref().substr(p.pdurdestpdurref().rfind('/') + 1));
			if (paths.pdursrcpdu(src).pdursrcpduref() == from && paths.pdurdestpdu(dst).pdurdestpduref() == to)
				return true;
		}
		return false;
	};
	for (const auto& [pdu, ref] : {std::pair{staticPDU, indication.ipdumrxstaticpart().ipdumoutgoingstaticpduref()},
	                               std::pair{dynamicPDU, indication.ipdumrxdynamicpart(0).ipdumoutgoingdynamicpduref()}}) {
		const auto comRef = Processor()->GetGlobalPDURefForPDU(pdu);
		EXPECT_TRUE(routed(ref, comRef)) << pdu->ID();
		EXPECT_TRUE(routed(comRef, ref)) << pdu->ID();
	}
	for (const auto& c : m.com().comconfig().comipdu())
		EXPECT_NE(c.compduidref(), "");

	// One of two dynamic parts unresolved.
	config.add_dynamicparts()->mutable_isignalipdu()->set_ref("/Nowhere");
	EXPECT_EQ(ErrorOf([&] {
		          PDUTriggering(Init(Communication::MultiplexedIPDU::New(config), "Mux 2"))
		              ->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	          }),
	          "Number of resolved dynamic PDUs did not match number of dynamic parts");
}

TEST_F(ClassicConfigurationTest, AGeneratedConfigurationReceivesItsOwnFramesOnly) {
	// A standard and an extended triggering of one number, each with its own signal.
	auto standardPDU = PlainIPDU("Standard");
	auto extendedPDU = PlainIPDU("Extended");
	auto extended = Standard(0x123);
	extended.set_addressingmode(cm::CANFrameTriggering::Extended);
	CANTriggering("Standard $123", Standard(0x123), {{standardPDU, 0, rt::MSB_LAST}})
	    ->ConfigureStack(stack, FramePort(cm::DIRECTION_IN), Connector());
	CANTriggering("Extended $123", extended, {{extendedPDU, 0, rt::MSB_LAST}})
	    ->ConfigureStack(stack, FramePort(cm::DIRECTION_IN), Connector());
	// The ECU takes the I-PDUs in too.
	for (const auto& pdu : {standardPDU, extendedPDU})
		PDUTriggering(pdu)->ConfigureStack(stack, PDUPort(cm::DIRECTION_IN), {});
	auto processor = Processor();
	auto emitted = std::make_shared<ClassicSupport::Emitted>();
	auto handle = processor->OnPoint().Add([emitted](ClassicSupport::Consuming point) { emitted->Add(point.Point()); });
	stack->StartComponent(scheduler.get(), nullptr);

	auto controller = controllers["CAN Controller"];
	for (bool isExtended : {false, true}) {
		SCOPED_TRACE(isExtended ? "extended" : "standard");
		emitted->points.clear();
		processor->SubmitPoint(Communication::CANDataLinkPDUPoint::New(
		    Runtime::Point::Direction::Receive, controller, 0x123,
		    Core::BytesView::Owning(std::vector<uint8_t>{0x2A, 0, 0, 0, 0, 0, 0, 0}), false, false, isExtended));
		std::vector<std::pair<std::string, int64_t>> signals;
		for (const auto& point : emitted->All())
			if (auto signal = std::dynamic_pointer_cast<Communication::ISignalPoint>(point))
				signals.emplace_back(signal->Traceable()->ID(), signal->InternalValue()->GetNumeric()->To<int64_t>());
		const std::string expected = isExtended ? "Extended Signal" : "Standard Signal";
		EXPECT_EQ(signals, (std::vector<std::pair<std::string, int64_t>>{{expected, 0x2A}}));
	}
	stack->StopComponent();
}

} // namespace
