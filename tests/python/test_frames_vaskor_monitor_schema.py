"""Wire forms of the frames, OEM, application data type and monitor-view schema files."""
import pytest
from google.protobuf import message

from morvadelle.tarqo.rpc.Frames import Source_pb2
from morvadelle.tarqo.rpc.MonitorView import MonitorView_pb2 as mv
from morvadelle.tarqo.rpc.Runtime import ApplicationRecordDataType_pb2 as adt
from morvadelle.tarqo.rpc.Vaskor import OVTP_pb2, SWDL_pb2


def test_wire_forms():
    cases = [
        (OVTP_pb2.OVTPClientPresentationLayer(Application=OVTP_pb2.OTA), b"\x28\x09"),
        (Source_pb2.Source(), b""),
        (mv.Update(), b""),
        (mv.String(), b""),
        (mv.UpdateOptions(SendChildrenLineIDs=[1, 300]), b"\x32\x03\x01\xac\x02"),
        (mv.Update(PercentBufferFilled=0.5), b"\x1d\x00\x00\x00\x3f"),
        (mv.FilterInteraction(Removed=""), b"\x1a\x00"),
        (mv.Interaction(LevelSet=mv.LevelFilter()), b"\x32\x00"),
        (adt.TriggerInterface(Triggers=[adt.Trigger()] * 3), b"\x12\x00" * 3),
    ]
    for msg, wire in cases:
        assert msg.SerializeToString() == wire, msg
        back = type(msg)()
        back.ParseFromString(wire)
        assert back == msg


def test_parsing_edge_cases():
    unpacked = mv.UpdateOptions()
    unpacked.ParseFromString(b"\x30\x01\x30\xac\x02")
    assert list(unpacked.SendChildrenLineIDs) == [1, 300]

    removed = mv.FilterInteraction()
    removed.ParseFromString(b"\x1a\x00")
    assert removed.WhichOneof("InteractionType") == "Removed"

    # Open enums keep numbers they do not name; unknown fields survive.
    src = Source_pb2.Source()
    src.ParseFromString(b"\x18\x09")
    assert src.State == 9 and src.SerializeToString() == b"\x18\x09"
    line = mv.Line()
    line.ParseFromString(b"\x38\x06")
    assert line.Level == 6
    highlight = mv.Highlight()
    highlight.ParseFromString(b"\x08\x01\x18\x07")
    assert highlight.SerializeToString() == b"\x08\x01\x18\x07"

    big = adt.ApplicationArrayElement(MaxElements=2**64 - 1)
    again = adt.ApplicationArrayElement()
    again.ParseFromString(big.SerializeToString())
    assert again.MaxElements == 2**64 - 1

    array = adt.ApplicationArrayDataType()
    array.ParseFromString(b"\x0a\x01x")
    assert not array.HasField("Element")

    with pytest.raises((message.DecodeError, UnicodeDecodeError)):
        SWDL_pb2.SWDLState().ParseFromString(b"\x12\x02\xff\xfe")


def test_oneofs_and_order():
    element = adt.ApplicationRecordElement()
    element.ApplicationRecordDataType.Ref = "a"
    element.ApplicationArrayDataType.Ref = "b"
    assert element.WhichOneof("TypeTRef") == "ApplicationArrayDataType"
    assert element.SerializeToString().startswith(b"\x22")

    swdl = SWDL_pb2.SWDL(VBFs=[{"Path": p} for p in ("a", "b", "c")])
    back = SWDL_pb2.SWDL.FromString(swdl.SerializeToString())
    assert [v.Path for v in back.VBFs] == ["a", "b", "c"]
    source = Source_pb2.Source(Drivers=[{"DriverDescription": "x"}, {"DriverDescription": "y"}])
    assert [d.DriverDescription for d in Source_pb2.Source.FromString(source.SerializeToString()).Drivers] == ["x", "y"]


def test_monitor_service_paths():
    service = mv.DESCRIPTOR.services_by_name["MonitorView"]
    assert [m.full_name for m in service.methods] == [
        "morvadelle.tarqo.rpc.MonitorView.MonitorView." + n
        for n in ("GetUpdates", "GetLayout", "GetFilterFields", "InteractionHappened", "GetColumnFilterSuggestions")]
    updates = service.methods_by_name["GetUpdates"]
    assert updates.input_type.name == "UpdateOptions" and updates.output_type.name == "Update"
