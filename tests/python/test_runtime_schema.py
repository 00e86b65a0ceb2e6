"""Wire forms and type URLs of the Runtime, Scripting, TCPIP and Tolvanmark schemas in Python."""
import pytest
from google.protobuf import any_pb2

from morvadelle.tarqo.rpc.Runtime import (BaseType_pb2, CompuMethod_pb2, DataDefinition_pb2, DataFilter_pb2,
                                          ImplementationDataType_pb2, References_pb2, Scheduler_pb2, Signals_pb2,
                                          System_pb2, SystemSignal_pb2, Value_pb2)
from morvadelle.tarqo.rpc.Scripting import Component_pb2, FunctionBlock_pb2, TextAPI_pb2
from morvadelle.tarqo.rpc.TCPIP import Network_pb2
from morvadelle.tarqo.rpc.Tolvanmark import Database_pb2

CompuScale = CompuMethod_pb2.CompuScale

WIRE = [
    (Scheduler_pb2.SchedulerState(), ""),
    (Scheduler_pb2.SchedulerState(Running=True, TimeScale=1.0), "08 01 15 00 00 80 3F"),
    (Value_pb2.Value(String="abc", Invalid=True), "22 03 61 62 63 40 01"),
    (Value_pb2.Value(String=""), "22 00"),
    (References_pb2.SignalRef(Ref="A/B"), "0A 03 41 2F 42"),
    (References_pb2.SignalRef(Ref=""), ""),
    (Signals_pb2.SignalUpdateOptions(FPS=30, DecimateUS=1000, LatestOnly=True), "18 1E 20 E8 07 28 01"),
    (Signals_pb2.SignalUpdate(), ""),
    (BaseType_pb2.BaseType(Encoding=BaseType_pb2.BaseType.FLOATING_POINT, BitLength=32, ByteOrder=BaseType_pb2.MSB_LAST),
     "18 02 20 20 28 01"),
    (CompuScale.RationalCoeffs(Numerator=[0, 0.1], Denominator=1),
     "0A 10 00 00 00 00 00 00 00 00 9A 99 99 99 99 99 B9 3F 11 00 00 00 00 00 00 F0 3F"),
    (CompuScale.Const(Number=0), "09 00 00 00 00 00 00 00 00"),
    (CompuScale.Const(Text=""), "12 00"),
    (CompuScale.Bound(Type=CompuScale.Bound.Infinite), "08 02"),
    (CompuScale.Bound(Type=CompuScale.Bound.Open, Value="0"), "08 01 12 01 30"),
    (CompuScale.Bound(Type=CompuScale.Bound.Closed), ""),
    (DataDefinition_pb2.ValueSpecification(Signed=-1), "10 01"),
    (DataDefinition_pb2.ValueSpecification(Signed=1), "10 02"),
    (DataDefinition_pb2.ValueSpecification(Signed=-64), "10 7F"),
    (DataDefinition_pb2.ValueSpecification(Unsigned=300), "08 AC 02"),
    (DataDefinition_pb2.DataDefinition(StepSize=0.5), "3D 00 00 00 3F"),
    (DataFilter_pb2.DataFilter(Type=DataFilter_pb2.DataFilter.NEVER), "08 04"),
    (ImplementationDataType_pb2.SwDataDefProperties(CompuMethod=References_pb2.CompuMethodRef()), "2A 00"),
    (System_pb2.DataMapping(TriggerToSignalMapping=System_pb2.TriggerToSignalMapping()), "22 00"),
    (SystemSignal_pb2.SystemSignal(DynamicLength=True, UpdateMethod=SystemSignal_pb2.SystemSignal.SynchronousRead),
     "18 01 28 01"),
    (Component_pb2.ComponentBase(), ""),
    (TextAPI_pb2.TextAPIExecuteResult(Successful=True), "08 01"),
    (Network_pb2.Interface(IPv4=Network_pb2.Interface.IPv4Options()), "1A 00"),
    (Network_pb2.Interface.IPv6Options(PrefixLength=64), "10 40"),
    (Network_pb2.Interface(MACAddress="ab"), "12 02 61 62"),
    (Database_pb2.Database(AutomaticMappings=[Database_pb2.Database.AutomaticMapping(DriverMatch="x"),
                                              Database_pb2.Database.AutomaticMapping(Overriden=False)]),
     "1A 03 12 01 78 1A 00"),
]


@pytest.mark.parametrize("message,wire", WIRE, ids=[type(m).__name__ + ":" + w for m, w in WIRE])
def test_wire_form(message, wire):
    assert message.SerializeToString() == bytes.fromhex(wire)
    back = type(message)()
    back.ParseFromString(bytes.fromhex(wire))
    assert back == message


def test_oneofs_keep_the_last_member():
    value = Value_pb2.Value(String="abc")
    value.Numeric.SetInParent()
    assert value.WhichOneof("Data") == "Numeric" and value.String == ""
    method = CompuMethod_pb2.CompuMethod(Unit="V")
    method.UnitObjectRef.SetInParent()
    assert method.WhichOneof("UnitOneof") == "UnitObjectRef" and method.Unit == ""
    props = ImplementationDataType_pb2.SwDataDefProperties()
    props.ParseFromString(bytes.fromhex("2A 00"))
    assert props.WhichOneof("CompuMethodRef") == "CompuMethod"
    iface = Network_pb2.Interface.FromString(bytes.fromhex("1A 00"))
    assert iface.HasField("IPv4") and not iface.HasField("IPv6")


def test_unknown_fields_and_enum_numbers_survive():
    value = Value_pb2.Value.FromString(bytes.fromhex("10 07 1A 01 41"))
    assert value.WhichOneof("Data") is None
    assert value.SerializeToString() == bytes.fromhex("10 07 1A 01 41")
    signal = SystemSignal_pb2.SystemSignal.FromString(bytes.fromhex("28 07"))
    assert signal.UpdateMethod == 7 and signal.SerializeToString() == bytes.fromhex("28 07")
    iface = Network_pb2.Interface.FromString(bytes.fromhex("28 05 12 01 61"))
    assert iface.SerializeToString() == bytes.fromhex("12 01 61 28 05")
    with pytest.raises(Exception):
        Network_pb2.Interface.FromString(bytes.fromhex("12 01 FF"))


def test_any_type_urls():
    step = FunctionBlock_pb2.FunctionBlockStep()
    step.Definition.Pack(FunctionBlock_pb2.TestStep())
    assert step.Definition.type_url == "type.googleapis.com/morvadelle.tarqo.rpc.Scripting.TestStep"
    assert step.Definition.value == b""
    for message, name in [(Scheduler_pb2.SchedulerState(), "Runtime.SchedulerState"),
                          (DataDefinition_pb2.DataDefinition(), "Runtime.DataDefinition"),
                          (SystemSignal_pb2.SystemSignal(), "Runtime.SystemSignal"),
                          (FunctionBlock_pb2.FunctionBlock(), "Scripting.FunctionBlock"),
                          (Network_pb2.Interface(), "TCPIP.Interface"),
                          (Database_pb2.Database(), "Tolvanmark.Database")]:
        packed = any_pb2.Any()
        packed.Pack(message)
        assert packed.type_url == "type.googleapis.com/morvadelle.tarqo.rpc." + name
