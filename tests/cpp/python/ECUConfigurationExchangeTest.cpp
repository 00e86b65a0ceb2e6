// A whole ECU configuration crosses between native code and the generated Python module as
// serialised bytes, in both directions, without losing or reordering anything.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <memory>
#include <string>

namespace gp = google::protobuf;
namespace py = pybind11;

namespace {

const char* const kConfiguration = R"(
Can { CanGeneral { CanIndex: 1 CanMainFunctionModePeriod: 0.001 }
      CanConfigSet { CanController { CanControllerActivation: true CanControllerBaudrateConfig {} } } }
Can {}
CanIf { CanIfInitCfg { CanIfRxPduCfg { ByteFilter { Position: 2 Value: 3 Mask: 255 } ControllerInfo { Id: -1 } } } }
Com { ComConfig { ComSignal { ComSignalType: ComSignalType_UINT8_N ComUpdateBitPositionValid: true ComSignalInitValue: "1 2 3" } } }
Dcm { DcmConfigSet { DcmDsl { DcmDslProtocol { DcmDslProtocolRow { DcmDslProtocolType: DcmDslProtocolType_DCM_UDS_ON_CAN } } } } }
EcuC { EcucConfigSet { EcucPduCollection { Pdu { PduLength: 8 }
       Pdu { PduLength: 64 MetaDataTypeRef: "#/EcuC/EcucConfigSet/EcucPduCollection/MetaDataType/0" } } } }
IpduM { IpduMConfig { IpduMContainedRxPdu { HasIpduMContainedPduOffset: true ComPduRef: "x" }
        IpduMContainerRxPdu { IpduMContainerLengthEncoding: IPDUM_CONTAINER_LENGTH_CANFD } } }
TcpIp { TcpIpConfig { TcpIpCtrl { TcpIpIpVXCtrl { TcpIpIpV6Ctrl {} } TcpIpEthIfCtrlRef: "#/EthIf/EthIfConfigSet/EthIfController/0" } } }
Fr { FrMultipleConfiguration { FrController { FrPdMicrotick: FrPdMicrotick_T12_5NS } } }
WEthTrcv {}
)";

std::unique_ptr<gp::Message> NewRoot() {
	const auto* d = gp::DescriptorPool::generated_pool()->FindMessageTypeByName("morvadelle.tarqo.rpc.AUTOSAR.ECUConfiguration");
	return d ? std::unique_ptr<gp::Message>(gp::MessageFactory::generated_factory()->GetPrototype(d)->New()) : nullptr;
}

TEST(ECUConfigurationExchange, BytesRoundTripThroughPython) {
	auto root = NewRoot();
	ASSERT_TRUE(root);
	ASSERT_TRUE(gp::TextFormat::ParseFromString(kConfiguration, root.get()));
	// field 1 is no module: it must survive the trip as an unknown field
	const std::string wire = root->SerializeAsString() + std::string("\x08\x05", 2);

	py::object cls = py::module_::import("morvadelle.tarqo.rpc.AUTOSAR.ECUConfiguration_pb2").attr("ECUConfiguration");
	py::object copy = cls.attr("FromString")(py::bytes(wire));
	EXPECT_EQ(copy.attr("Can").attr("__len__")().cast<int>(), 2);
	EXPECT_EQ(copy.attr("Can")[py::int_(0)].attr("CanGeneral").attr("CanIndex").cast<int>(), 1);
	EXPECT_EQ(py::eval("c.CanIf.CanIfInitCfg.CanIfRxPduCfg[0].ControllerInfo.Id", py::dict(py::arg("c") = copy)).cast<int>(), -1);
	EXPECT_EQ(py::eval("c.Com.ComConfig.ComSignal[0].ComSignalType", py::dict(py::arg("c") = copy)).cast<int>(), 12);
	EXPECT_EQ(py::eval("c.TcpIp.TcpIpConfig.TcpIpCtrl[0].TcpIpIpVXCtrl.WhichOneof('TcpIpIpVXCtrlOneOfDecl')",
	                   py::dict(py::arg("c") = copy))
	              .cast<std::string>(),
	          "TcpIpIpV6Ctrl");
	const std::string back = copy.attr("SerializeToString")().cast<std::string>();
	EXPECT_EQ(back, wire);

	// and the other way: a configuration built in Python parses into the same native message
	py::dict scope;
	scope["cls"] = cls;
	py::exec(R"(
made = cls()
made.EcuC.EcucConfigSet.EcucPduCollection.Pdu.add(PduLength=8)
made.Fr.add().FrMultipleConfiguration.FrController.add(FrPdMicrotick=1)
made.IpduM.SetInParent()
data = made.SerializeToString()
)",
	         scope);
	auto parsed = NewRoot();
	ASSERT_TRUE(parsed->ParseFromString(scope["data"].cast<std::string>()));
	auto expected = NewRoot();
	ASSERT_TRUE(gp::TextFormat::ParseFromString(
	    "EcuC { EcucConfigSet { EcucPduCollection { Pdu { PduLength: 8 } } } } "
	    "Fr { FrMultipleConfiguration { FrController { FrPdMicrotick: FrPdMicrotick_T12_5NS } } } IpduM {}",
	    expected.get()));
	EXPECT_EQ(parsed->SerializeAsString(), expected->SerializeAsString());
}

} // namespace
