"""The AUTOSAR ECU configuration schema through its generated Python modules.

The tables in tests/data/AUTOSARSchema are shared with the native tests."""
import importlib
import pathlib

import pytest
from google.protobuf import any_pb2, descriptor_pool, symbol_database, text_format
from google.protobuf.descriptor import FieldDescriptor

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "AUTOSARSchema"
PACKAGE = "morvadelle.tarqo.rpc.AUTOSAR"


def rows(name):
    for line in (DATA / name).read_text().splitlines():
        if line and not line.startswith("#"):
            yield line


FILES = [line.split()[0] for line in rows("files.txt")]
MODULES = {name: importlib.import_module(f"{PACKAGE}.{name}_pb2") for name in FILES}


def message_class(name):
    return symbol_database.Default().GetSymbol(f"{PACKAGE}.{name}")


def test_files_declare_what_they_should():
    pool = descriptor_pool.Default()
    assert len(FILES) == 22
    for line in rows("files.txt"):
        name, messages, nested, file_enums, choices = line.split()
        fd = MODULES[name].DESCRIPTOR
        assert fd.name == f"morvadelle/tarqo/rpc/AUTOSAR/{name}.proto"
        assert fd.package == PACKAGE
        assert len(fd.message_types_by_name) == int(messages), name
        assert len(fd.enum_types_by_name) == int(file_enums), name
        descriptors = list(fd.message_types_by_name.values())
        assert sum(len(m.enum_types) for m in descriptors) == int(nested), name
        assert sum(1 for m in descriptors if m.oneofs) == int(choices), name
        for m in descriptors:
            assert pool.FindMessageTypeByName(m.full_name) is m
            assert getattr(MODULES[name], m.name)().SerializeToString() == b""
            for e in m.enum_types:
                assert pool.FindEnumTypeByName(e.full_name) is e
            if m.oneofs:
                (oneof,) = m.oneofs
                assert oneof.name == m.name[:-len("Type")] + "OneOfDecl"
                assert len(oneof.fields) == len(m.fields)
    root = MODULES["ECUConfiguration"].DESCRIPTOR
    assert [d.name.split("/")[-1] for d in root.dependencies][:3] == ["Can.proto", "CanIf.proto", "CanTp.proto"]
    assert len(root.dependencies) == 21


LABELS = {"single": FieldDescriptor.LABEL_OPTIONAL, "repeated": FieldDescriptor.LABEL_REPEATED}
SCALARS = {"uint64": FieldDescriptor.TYPE_UINT64, "uint32": FieldDescriptor.TYPE_UINT32,
           "int32": FieldDescriptor.TYPE_INT32, "double": FieldDescriptor.TYPE_DOUBLE,
           "bool": FieldDescriptor.TYPE_BOOL, "string": FieldDescriptor.TYPE_STRING}


@pytest.mark.parametrize("line", list(rows("fields.txt")))
def test_sampled_field(line):
    message, field, number, type_name, label = line.split()
    f = message_class(message).DESCRIPTOR.fields_by_name[field]
    assert f.number == int(number)
    if type_name in SCALARS:
        assert f.type == SCALARS[type_name]
    else:
        target = f.message_type or f.enum_type
        assert target.full_name == f"{PACKAGE}.{type_name}"
    assert f.label == LABELS.get(label, FieldDescriptor.LABEL_OPTIONAL)
    if label.startswith("oneof:"):
        assert f.containing_oneof.name == label[len("oneof:"):]
    else:
        assert f.containing_oneof is None


def test_enum_values():
    for line in rows("enums.txt"):
        scope, literal, number = line.split()
        if scope == "-":
            # a file-level value is an attribute of the module that declares it, and of no other
            owners = [name for name, module in MODULES.items() if hasattr(module, literal)]
            assert len(owners) == 1, line
            assert getattr(MODULES[owners[0]], literal) == int(number), line
        else:
            message, enum = scope.split(".")
            cls = message_class(message)
            assert getattr(cls, literal) == int(number), line
            assert getattr(cls, enum).Value(literal) == int(number), line
            assert getattr(cls, enum).Name(int(number)) == literal, line


def test_wire_forms():
    for line in rows("wire.txt"):
        name, text, hex_bytes = (part.strip() for part in line.split("|"))
        if "-0.0" in text:
            continue  # the pure-Python runtime takes -0.0 for an unset double and drops it
        message = text_format.Parse(text, message_class(name)())
        assert message.SerializeToString().hex(" ").upper() == hex_bytes, line
        parsed = message_class(name).FromString(bytes.fromhex(hex_bytes))
        assert parsed.SerializeToString() == message.SerializeToString(), line


def test_unknown_data_and_choices():
    root = MODULES["ECUConfiguration"].ECUConfiguration.FromString(bytes.fromhex("08 05 EA 01 00"))
    assert root.HasField("EcuC") and not root.HasField("Com")
    assert root.SerializeToString() == bytes.fromhex("EA 01 00 08 05")
    rx = MODULES["IpduM"].IpduMContainerRxPduType.FromString(bytes.fromhex("20 07"))
    assert rx.IpduMContainerHeaderSize == 7
    ctrl = MODULES["TcpIp"].TcpIpIpVXCtrlType.FromString(bytes.fromhex("0A 00 12 00"))
    assert ctrl.WhichOneof("TcpIpIpVXCtrlOneOfDecl") == "TcpIpIpV6Ctrl"
    ctrl.TcpIpIpV4Ctrl.TcpIpArpConfigRef = "x"
    assert ctrl.WhichOneof("TcpIpIpVXCtrlOneOfDecl") == "TcpIpIpV4Ctrl"


def test_root_travels_through_any():
    root = MODULES["ECUConfiguration"].ECUConfiguration()
    root.Can.add().CanGeneral.CanIndex = 1
    root.EcuC.EcucConfigSet.EcucPduCollection.Pdu.add(PduLength=8)
    packed = any_pb2.Any()
    packed.Pack(root)
    assert packed.type_url == "type.googleapis.com/morvadelle.tarqo.rpc.AUTOSAR.ECUConfiguration"
    back = MODULES["ECUConfiguration"].ECUConfiguration()
    assert packed.Unpack(back) and back == root
    assert back.EcuC.EcucConfigSet.EcucPduCollection.Pdu[0].PduLength == 8


def test_package_level_names_are_unique():
    seen = {}
    for name, module in MODULES.items():
        fd = module.DESCRIPTOR
        symbols = list(fd.message_types_by_name) + list(fd.enum_types_by_name)
        symbols += [v.name for e in fd.enum_types_by_name.values() for v in e.values]
        for symbol in symbols:
            assert seen.setdefault(symbol, name) == name, f"{symbol} in {name} and {seen[symbol]}"
    assert MODULES["Com"].ComSignalType_UINT8_N == MODULES["Com"].ComGwSourceDescriptionType.ComSignalType_UINT8_N == 12
