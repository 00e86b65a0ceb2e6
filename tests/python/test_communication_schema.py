"""Wire forms, type URLs and the message-named module aliases of the Communication schema in Python."""
import importlib

import pytest
from google.protobuf import any_pb2

from morvadelle.tarqo.rpc.Communication import (Channel_pb2, Cluster_pb2, Communication_pb2, Connector_pb2,
                                                Controller_pb2, Deployment_pb2, DissectorProcessor_pb2, ECU_pb2,
                                                Interface_pb2, Machine_pb2, PDU_pb2, References_pb2, SOMEIP_pb2,
                                                Signal_pb2, Socket_pb2, Transformation_pb2, Triggering_pb2, Type_pb2)

Entry = Channel_pb2.LINScheduleTable.TableEntry
Deployment = Deployment_pb2.SOMEIPServiceInterfaceDeployment

WIRE = [
    (References_pb2.ClusterRef(Ref="abc"), "0A 03 61 62 63"),
    (References_pb2.ClusterRef(), ""),
    (Channel_pb2.CANChannelLite(ChannelBase=Channel_pb2.BaseChannelLite(Description={})), "0A 02 12 00"),
    (Entry(ApplicationEntry=Entry.ApplicationEntryType()), "0A 00"),
    (Cluster_pb2.CANCluster(BusOffRecovery=Cluster_pb2.CANCluster.CANClusterBusOffRecovery()), "12 00"),
    (Cluster_pb2.CANCluster(UseBusOffRecovery=True), "18 01"),
    (Cluster_pb2.CANCluster(UseFDBaudRate=True, FDBaudRate=0), "28 01"),
    (Cluster_pb2.FlexRayCluster(CycleCountMax=2, MacrotickDurationSec=1), "60 01 68 02"),
    (Cluster_pb2.FlexRayCluster(MinislotActionPointOffsetMacroticks=1, TransmissionStartSequenceDurationBits=1),
     "80 01 01 88 02 01"),
    (Controller_pb2.FlexRayController(IndexWithinDriver=1, WakeUpPattern=2), "90 03 02 98 03 01"),
    (Controller_pb2.FlexRayController.FlexRayFIFOConfiguration(
        FIFORange=[Controller_pb2.FlexRayController.FlexRayFIFOConfiguration.FlexRayFIFORange()]), "3A 00"),
    (Connector_pb2.ISignalPort(UseFirstTimeoutSecs=True, FirstTimeoutSecs=0), "20 01"),
    (Connector_pb2.CANConnector(UsePNCWakeupCANID=True), "18 01"),
    (ECU_pb2.ECU(UseDiagnosticAddress=True, Mode=ECU_pb2.Active), "70 01 B0 01 02"),
    (Deployment.SOMEIPFieldDeployment(Get=Deployment.SOMEIPMethodDeployment()), "22 00"),
    (DissectorProcessor_pb2.DissectorProcessor(), ""),
    (Machine_pb2.MachineDesign.CommunicationConnector(Ethernet=Connector_pb2.EthernetConnector()), "12 00"),
    (PDU_pb2.ContainerIPDU(UnusedBitPattern=1, LengthEncoding=PDU_pb2.ContainerIPDULengthCANFD), "80 01 01 88 01 01"),
    (PDU_pb2.TransmissionMode.Timing(CyclicTiming=PDU_pb2.CyclicTiming()), "22 00"),
    (PDU_pb2.TransmissionMode.Timing(EventControlledTiming=PDU_pb2.EventControlledTiming()), "2A 00"),
    (PDU_pb2.ISignalToIPDUMapping(ISignalGroup=References_pb2.ISignalGroupRef()), "22 00"),
    (Triggering_pb2.LINFrameTriggering(Identifier=-1), "10 FF FF FF FF FF FF FF FF FF 01"),
    (Socket_pb2.TransportProtocolPort(DynamicallyAssigned=False), "08 00"),
    (Socket_pb2.NetworkEndpoint(HasPriority=True, Priority=0), "28 01"),
    (SOMEIP_pb2.SDServerConfig(MajorVersion=SOMEIP_pb2.Version(Version=0)), "22 00"),
    (Type_pb2.StdCPPImplementationDataType.CPPTemplateArgument(Category="V"), "12 01 56"),
    (Signal_pb2.ISignal(BitLength=0), ""),
]


@pytest.mark.parametrize("message,wire", WIRE, ids=[type(m).__name__ + ":" + w for m, w in WIRE])
def test_wire_form(message, wire):
    assert message.SerializeToString() == bytes.fromhex(wire)
    assert type(message).FromString(bytes.fromhex(wire)) == message


@pytest.mark.parametrize("cls,wire,back", [
    (Channel_pb2.BaseChannelState, "08 01 12 00", "12 00 08 01"),
    (Channel_pb2.LINScheduleTable, "20 05 10 01", "10 01 20 05"),
    (Cluster_pb2.FlexRayCluster, "C0 01 05 10 00", "C0 01 05"),
    (Connector_pb2.BaseConnectorPort, "18 07", "18 07"),
    (ECU_pb2.ECU, "B0 01 07", "B0 01 07"),
    (PDU_pb2.TransmissionMode.Timing, "08 01 1A 00", "08 01 1A 00"),
    (PDU_pb2.MultiplexedIPDU, "18 05", "18 05"),
])
def test_unknown_fields_and_enum_numbers_survive(cls, wire, back):
    assert cls.FromString(bytes.fromhex(wire)).SerializeToString() == bytes.fromhex(back)


def test_oneofs_keep_the_last_member():
    mapping = PDU_pb2.ISignalToIPDUMapping()
    assert mapping.WhichOneof("Item") is None
    assert (mapping.ByteOrder, mapping.TransferProperty) == (0, PDU_pb2.PENDING)
    mapping.ISignal.SetInParent()
    mapping.ISignalGroup.SetInParent()
    assert mapping.WhichOneof("Item") == "ISignalGroup"
    hook = DissectorProcessor_pb2.DissectorHook(File="a")
    hook.Direct = "b"
    assert hook.WhichOneof("Source") == "Direct" and hook.File == ""
    port = Socket_pb2.TransportProtocolPort.FromString(bytes.fromhex("08 00"))
    assert port.WhichOneof("TPPortType") == "DynamicallyAssigned"
    assert PDU_pb2.MultiplexedIPDU.TriggerModes.Value("None") == 1
    assert Triggering_pb2.CycleRepetitionSubclass.CycleRepetition2 == 3


def test_declaration_order_differs_from_numbers_where_given():
    assert [f.number for f in Controller_pb2.FlexRayController.DESCRIPTOR.fields][:3] == [1, 51, 2]
    cluster = [f.name for f in Cluster_pb2.FlexRayCluster.DESCRIPTOR.fields]
    assert cluster.index("CycleCountMax") < cluster.index("CycleDurationSec")
    # Used and reserved numbers of FlexRayController fill 1..51 without a gap.
    used = set(Controller_pb2.FlexRayController.DESCRIPTOR.fields_by_number)
    reserved = {5, 9, 11, 13, 15, 16, 17, 18, 19, 22, 29, 31, 32, 34, 36, 38, 39, 40, 41, 44, 45, 47, 49}
    assert used | reserved == set(range(1, 52)) and not used & reserved


def test_message_named_modules_alias_the_file_modules():
    aliases = {"CANConnector": ("Connector", "CANConnectorState"),
               "EthernetConnector": ("Connector", "EthernetConnectorState"),
               "FlexRayConnector": ("Connector", "FlexRayConnectorState"),
               "LINConnector": ("Connector", "LINConnectorState"),
               "SOMEIPServiceInterfaceDeployment": ("Deployment", "SOMEIPServiceInterfaceDeployment"),
               "Field": ("Interface", "Field"), "ServiceInterface": ("Interface", "ServiceInterface"),
               "VariableDataPrototype": ("Interface", "VariableDataPrototype"),
               "MachineDesign": ("Machine", "MachineDesign")}
    package = "morvadelle.tarqo.rpc.Communication."
    for alias, (module, message) in aliases.items():
        cls = getattr(importlib.import_module(package + alias + "_pb2"), message)
        assert cls is getattr(importlib.import_module(package + module + "_pb2"), message)
        assert str(type(cls())).endswith("." + message + "'>")
        assert cls.FromString(cls().SerializeToString()) == cls()


def test_any_type_urls():
    for message, name in [(Transformation_pb2.Transformation(), "Transformation"),
                          (Transformation_pb2.DataTransformation(), "DataTransformation"),
                          (Transformation_pb2.DataTransformationSet(), "DataTransformationSet"),
                          (ECU_pb2.ECU(), "ECU"), (Channel_pb2.CANChannel(), "CANChannel"),
                          (PDU_pb2.ISignalIPDU(), "ISignalIPDU"), (Communication_pb2.SetSignalStep(), "SetSignalStep"),
                          (SOMEIP_pb2.EventHandler(), "EventHandler"), (Interface_pb2.ServiceInterface(), "ServiceInterface"),
                          (PDU_pb2.TransmissionMode.Condition(), "TransmissionMode.Condition")]:
        packed = any_pb2.Any()
        packed.Pack(message)
        assert packed.type_url == "type.googleapis.com/morvadelle.tarqo.rpc.Communication." + name
