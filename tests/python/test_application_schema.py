"""Wire forms of the application schema and the source-handle messages in Python."""
import pytest
from google.protobuf import any_pb2

from morvadelle.tarqo.rpc.Communication import SourceHandle_pb2
from morvadelle.tarqo.rpc.Core import Resource_pb2
from morvadelle.tarqo.rpc.Frames import Source_pb2
from morvadelle.tarqo.rpc.Tolvanmark import Tolvanmark_pb2

Interaction = Tolvanmark_pb2.Interaction

WIRE = [
    (Tolvanmark_pb2.Event(), ""),
    (Tolvanmark_pb2.Event(Event=Tolvanmark_pb2.Event.AfterStopRunning), "08 05"),
    (Tolvanmark_pb2.State(Dirty=True), "48 01"),
    (Tolvanmark_pb2.State(CurrentSetupPath="a"), "42 01 61"),
    (Interaction(Interaction=12), "08 0C"),
    (Interaction(Interaction=Interaction.AddDatabase, File=Resource_pb2.FileResource()), "08 07 12 00"),
    (SourceHandle_pb2.SourceHandleState(), ""),
    (SourceHandle_pb2.SourceHandleState(State=Source_pb2.Source.Online), "10 05"),
]


@pytest.mark.parametrize("message,wire", WIRE, ids=[type(m).__name__ + ":" + w for m, w in WIRE])
def test_wire_form(message, wire):
    assert message.SerializeToString() == bytes.fromhex(wire)
    assert type(message).FromString(bytes.fromhex(wire)) == message


def test_state_and_source_handle_type_urls():
    for message, name in [(Tolvanmark_pb2.State(), "Tolvanmark.State"),
                          (SourceHandle_pb2.SourceHandle(), "Communication.SourceHandle")]:
        packed = any_pb2.Any()
        packed.Pack(message)
        assert packed.type_url == "type.googleapis.com/morvadelle.tarqo.rpc." + name
