"""Every schema file's Python module imports, and its descriptors match the hand-typed sample in
data/schema_sample.txt (the GoogleTest suite reads the same file)."""
import importlib
import pathlib

import pytest
from google.protobuf import descriptor_pb2, descriptor_pool
from google.protobuf.descriptor import FieldDescriptor

HERE = pathlib.Path(__file__).parent
PROTO = HERE.parents[1] / "proto"

SCALARS = {
    FieldDescriptor.TYPE_DOUBLE: "double", FieldDescriptor.TYPE_FLOAT: "float", FieldDescriptor.TYPE_INT64: "int64",
    FieldDescriptor.TYPE_UINT64: "uint64", FieldDescriptor.TYPE_INT32: "int32", FieldDescriptor.TYPE_FIXED64: "fixed64",
    FieldDescriptor.TYPE_FIXED32: "fixed32", FieldDescriptor.TYPE_BOOL: "bool", FieldDescriptor.TYPE_STRING: "string",
    FieldDescriptor.TYPE_BYTES: "bytes", FieldDescriptor.TYPE_UINT32: "uint32", FieldDescriptor.TYPE_SFIXED32: "sfixed32",
    FieldDescriptor.TYPE_SFIXED64: "sfixed64", FieldDescriptor.TYPE_SINT32: "sint32", FieldDescriptor.TYPE_SINT64: "sint64",
}


def full(name):
    return name if name.startswith("google.") else "morvadelle.tarqo.rpc." + name


def proto_files():
    return sorted(p.relative_to(PROTO).as_posix() for p in PROTO.rglob("*.proto"))


def module_of(path):
    return importlib.import_module(path[: -len(".proto")].replace("/", ".") + "_pb2")


def sample(kind):
    records = []
    for number, line in enumerate((HERE / "data" / "schema_sample.txt").read_text().splitlines(), 1):
        words = line.split()
        if words and not line.startswith("#") and words[0] == kind:
            records.append(pytest.param(words[1:], id="line%d" % number))
    return records


@pytest.fixture(scope="module")
def pool():
    for path in proto_files():
        module_of(path)
    return descriptor_pool.Default()


def test_every_schema_file_imports_into_the_pool(pool):
    files = proto_files()
    assert len(files) > 7
    for path in files:
        assert pool.FindFileByName(path).name == path


def test_reference_messages_hold_only_their_ref(pool):
    for path in proto_files():
        if path.endswith("/References.proto"):
            for message in pool.FindFileByName(path).message_types_by_name.values():
                assert [(f.name, f.number, f.type, f.label) for f in message.fields] == [
                    ("Ref", 1, FieldDescriptor.TYPE_STRING, FieldDescriptor.LABEL_OPTIONAL)], message.full_name


@pytest.mark.parametrize("words", sample("file"))
def test_file_declares_its_messages_in_order(words):
    assert list(module_of(words[0]).DESCRIPTOR.message_types_by_name) == words[1:]


@pytest.mark.parametrize("words", sample("enums"))
def test_file_declares_its_enums_in_order(words):
    assert list(module_of(words[0]).DESCRIPTOR.enum_types_by_name) == words[1:]


@pytest.mark.parametrize("words", sample("field"))
def test_field(pool, words):
    message, name, number, type_, label, *oneof = words
    f = pool.FindMessageTypeByName(full(message)).fields_by_name[name]
    assert f.number == int(number)
    described = f.message_type or f.enum_type
    assert (described.full_name if described else SCALARS[f.type]) == (full(type_) if described else type_)
    assert ("repeated" if f.label == FieldDescriptor.LABEL_REPEATED else "singular") == label
    assert (f.containing_oneof.name if f.containing_oneof else None) == (oneof[0] if oneof else None)


@pytest.mark.parametrize("words", sample("enum"))
def test_enum_values(pool, words):
    enum = pool.FindEnumTypeByName(full(words[0]))
    assert ["%s=%d" % (v.name, v.number) for v in enum.values] == words[1:]


@pytest.mark.parametrize("words", sample("reserved"))
def test_reserved_numbers(pool, words):
    message = pool.FindMessageTypeByName(full(words[0]))
    proto = descriptor_pb2.DescriptorProto()
    message.CopyToProto(proto)
    assert [(r.start, r.end) for r in proto.reserved_range] == [(int(n), int(n) + 1) for n in words[1:]]
    assert not set(int(n) for n in words[1:]) & set(message.fields_by_number)


@pytest.mark.parametrize("words", sample("service"))
def test_service_methods_in_order(pool, words):
    service = pool.FindServiceByName(full(words[0]))

    def shape(m):
        kind = {(True, True): ":bidi", (True, False): ":client", (False, True): ":server"}
        return m.name + kind.get((m.client_streaming, m.server_streaming), "")

    assert [shape(m) for m in service.methods] == words[1:]
