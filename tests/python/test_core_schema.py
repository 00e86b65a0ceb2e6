from google.protobuf import any_pb2
from google.protobuf.internal import api_implementation

from morvadelle.tarqo.rpc.Core import (Application_pb2, Localization_pb2, Log_pb2, Numeric_pb2, Resolver_pb2,
                                       Resource_pb2, Task_pb2)


def test_pure_python_runtime():
    assert api_implementation.Type() == "python"


def test_wire_forms():
    cases = [
        (Numeric_pb2.Numeric(SignedInt=-1), b"\x10\x01"),
        (Numeric_pb2.Numeric(UnsignedInt=0), b"\x08\x00"),
        (Application_pb2.Application(Objects=[Application_pb2.ResolverObject()]), b"\x52\x00"),
        (Resolver_pb2.TypeDescription(KnownType=2009), b"\x08\xd9\x0f"),
        (Resolver_pb2.TypeDescription(KnownType=0), b"\x08\x00"),
        (Resolver_pb2.ObjectQuery(SendFullValue=True), b"\x30\x01"),
        (Task_pb2.Task(Progress=0.5), b"\x15\x00\x00\x00\x3f"),
        (Log_pb2.LogEntry(), b""),
        (Log_pb2.LogEntry(TimeValid=True, Time=0.0), b"\x28\x01"),
    ]
    for message, wire in cases:
        assert message.SerializeToString() == wire, message


def test_type_urls_and_names():
    for module, name in [(Application_pb2, "Application"), (Application_pb2, "ResolverObject"),
                         (Localization_pb2, "LocalizableString"), (Numeric_pb2, "Numeric"),
                         (Resource_pb2, "FileResource"), (Resolver_pb2, "Opaque"), (Log_pb2, "LogEntries"),
                         (Task_pb2, "Tasks")]:
        any_msg = any_pb2.Any()
        any_msg.Pack(getattr(module, name)())
        assert any_msg.type_url == "type.googleapis.com/morvadelle.tarqo.rpc.Core." + name
    assert Task_pb2.Tasks(tasks=[Task_pb2.Task(Name="t")]).tasks[0].Name == "t"
    assert Application_pb2.Application().VersionCreatedWith == ""


def test_services_in_order():
    services = Resolver_pb2.DESCRIPTOR.services_by_name
    assert [m.name for m in services["Resolver"].methods] == [
        "Query", "Resolve", "ResolveMany", "GetObjectConfiguration", "GetObjectState", "WatchChildren",
        "WatchObjectConfiguration", "WatchObjectState", "GetChildTree"]
    assert [m.name for m in Log_pb2.DESCRIPTOR.services_by_name["Log"].methods] == ["GetLog"]
    assert [m.name for m in Task_pb2.DESCRIPTOR.services_by_name["TaskMonitor"].methods] == ["GetTasks"]


def test_oneof_and_reserved():
    o = Application_pb2.ResolverObject()
    o.Config.CopyFrom(any_pb2.Any())
    o.Type = "x"
    assert o.WhichOneof("Typed") == "Type"
    q = Resolver_pb2.ObjectQuery()
    q.ParseFromString(b"\x28\x07\x30\x01")
    assert q.SendFullValue
    assert q.SerializeToString() == b"\x30\x01\x28\x07"
