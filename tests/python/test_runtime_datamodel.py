"""The data model in Python: classes and their texts, compu-method conversions, base types, data
definitions and units, the round trip of every configuration message, and bad input."""

import gc
import json
import pathlib
import pydoc
import threading

import pytest

import tarqo
from morvadelle.tarqo.rpc.Runtime import (
    ApplicationRecordDataType_pb2 as A,
    BaseType_pb2 as B,
    CompuMethod_pb2 as C,
    DataDefinition_pb2 as D,
    DataTypeMapping_pb2 as M,
    ImplementationDataType_pb2 as I,
    System_pb2 as S,
)
from google.protobuf import json_format

R = tarqo.Runtime
Callback = tarqo.Core.Callback_634bd5c449
TABLE = pathlib.Path(__file__).resolve().parents[1] / "data" / "Runtime" / "CompuMethodTable.json"


def compu(scales=(), unit=None):
    """A CompuMethod message; each scale is (lower, upper, kind, value) with kind "text",
    "number" or "rational" (value: (numerator list, denominator))."""
    config = C.CompuMethod()
    for lower, upper, kind, value in scales:
        scale = config.InternalToPhysical.add()
        if lower is not None:
            scale.Limits.LowerLimit.Value = str(lower)
        if upper is not None:
            scale.Limits.UpperLimit.Value = str(upper)
        if kind == "text":
            scale.Constant.Text = value
        elif kind == "number":
            scale.Constant.Number = value
        else:
            scale.Rational.Numerator.extend(value[0])
            scale.Rational.Denominator = value[1]
    if unit is not None:
        config.Unit = unit
    return config


def new_initialised(cls, config, app, id):
    obj = cls.New(config)
    obj.Initialize(app, id)
    return obj


# -- Classes, texts and constructors ----------------------------------------------------------------

NO_CONSTRUCTOR = ["BaseType", "DataDefinition", "CompuMethod", "Unit", "ImplementableDataType",
                  "ImplementationDataType", "ApplicationPrimitiveDataType", "ApplicationRecordElement",
                  "ApplicationRecordDataType", "ApplicationArrayDataType", "ApplicationArrayElement",
                  "VariableDataPrototype", "DataTypeMappingSet", "DataTypeMapping", "SystemMapping", "DataMapping",
                  "EventEncoderDecoder"]
CONSTRUCTIBLE = ["DataConstraint", "SenderReceiverInterface", "TriggerInterface", "Trigger", "System"]


def test_help_shows_the_texts_and_names():
    assert R.BaseType.__doc__ == ("Represents the serializable base type identifier information associated with a "
                                  "given resolvable object")
    assert R.DataDefinition.__doc__ == ("DataDefinition gives the definition of how a piece of data\n should be "
                                        "stored and presented \n ")
    assert R.CompuMethod.__doc__ == ("Represents the conversion and scaling between runtime values and their "
                                     "physical representations")
    assert R.DataDefinition.BaseType.__doc__ == "Get the base type\n\t "
    assert R.Unit.DisplayName.__doc__.startswith("Get the \"Display Name\" of the Unit, AKA the Unit String")
    assert R.Unit.__doc__.startswith("Represents a unit for a physical value, such as \"volts\" or \"mph\".")
    for name in ["DataConstraint", "ImplementableDataType", "System", "SystemMapping", "DataMapping",
                 "EventEncoderDecoder", "EventPhysicalValueContainer"]:
        assert getattr(R, name).__doc__ in ("", None), name

    text = pydoc.render_doc(R.CompuMethod, renderer=pydoc.plaintext)
    assert "Represents the conversion and scaling between runtime values" in text
    for signature in ["InternalToPhysical(self: tarqo.Runtime.CompuMethod, internal: Numeric) -> Union[Numeric, str]",
                      "InternalToPhysical(self: tarqo.Runtime.CompuMethod, internal: Numeric, constraints: "
                      "tarqo.Runtime.DataConstraint) -> Union[Numeric, str]",
                      "PhysicalToInternal(self: tarqo.Runtime.CompuMethod, physical: Union[Numeric, str]) -> Numeric",
                      "PhysicalToInternal(self: tarqo.Runtime.CompuMethod, physical: Union[Numeric, str], "
                      "constraints: tarqo.Runtime.DataConstraint) -> Numeric",
                      "New(config: object) -> tarqo.Runtime.CompuMethod"]:
        assert signature in text, signature
    assert ("New(baseType: tarqo.Runtime.BaseType, compuMethod: tarqo.Runtime.CompuMethod) -> "
            "tarqo.Runtime.DataDefinition") in R.DataDefinition.New.__doc__
    assert "Get the base type" in pydoc.render_doc(R.DataDefinition, renderer=pydoc.plaintext)
    assert R.DataMapping.Target.fget.__doc__.startswith(
        "(arg0: tarqo.Runtime.DataMapping) -> Union[None, tarqo.Runtime.VariableDataPrototype, tarqo.Runtime.Trigger]")


def test_bases():
    Core = tarqo.Core
    for name in ["BaseType", "DataDefinition", "CompuMethod", "DataConstraint", "Unit", "ImplementableDataType",
                 "SenderReceiverInterface", "VariableDataPrototype", "TriggerInterface", "Trigger",
                 "DataTypeMappingSet", "System", "SystemMapping"]:
        assert getattr(R, name).__bases__ == (Core.ResolverObject,), name
    for name in ["ImplementationDataType", "ApplicationPrimitiveDataType", "ApplicationRecordElement",
                 "ApplicationRecordDataType", "ApplicationArrayDataType", "ApplicationArrayElement"]:
        assert getattr(R, name).__bases__ == (R.ImplementableDataType,), name
    for name in ["DataTypeMapping", "DataMapping", "EventEncoderDecoder", "EventPhysicalValueContainer"]:
        assert not issubclass(getattr(R, name), Core.Object), name
    assert R.ImplementableDataType.Range.__qualname__ == "ImplementableDataType.Range"


@pytest.mark.parametrize("name", NO_CONSTRUCTOR)
def test_classes_without_constructor(name):
    cls = getattr(R, name)
    with pytest.raises(TypeError, match="No constructor defined!$"):
        cls()

    class Sub(cls):
        pass

    with pytest.raises(TypeError):
        Sub()


@pytest.mark.parametrize("name", CONSTRUCTIBLE)
def test_concrete_classes_construct_empty(name):
    cls = getattr(R, name)
    obj = cls()
    assert type(obj) is cls
    clone = obj.CloneConfiguration()
    assert clone.ByteSize() == 0 and type(clone).__name__ == name
    with pytest.raises(TypeError):
        cls(1)
    seen = []
    obj.OnConfigurationMutation.Add(lambda: seen.append(1))
    assert seen == []  # construction fires nothing


# -- Compu methods -----------------------------------------------------------------------------------

def table_cases():
    data = json.loads(TABLE.read_text())
    for entry in data["methods"]:
        for number, case in enumerate(entry["cases"]):
            yield pytest.param(entry, case, id=f"{entry['name']}-{number}")


def argument(value):
    return value["bytes"].encode() if isinstance(value, dict) else value


@pytest.mark.parametrize("entry, case", list(table_cases()))
def test_compu_method_table(app, entry, case):
    config = json_format.ParseDict(entry["method"], C.CompuMethod())
    cm = R.CompuMethod.New(config)
    if entry["initialize"]:
        cm.Initialize(app, "CM")
    direction, value, expected = case
    convert = getattr(cm, direction)
    if isinstance(expected, dict):
        error = {"ValueError": ValueError, "RuntimeError": RuntimeError}[expected["error"]]
        with pytest.raises(error) as raised:
            convert(argument(value))
        assert type(raised.value) is error and str(raised.value) == expected["text"]
    else:
        result = convert(argument(value))
        assert result == expected and type(result) is type(expected), (result, expected)


def test_conversion_arguments():
    identity = R.CompuMethod.New(C.CompuMethod())
    for value in [5, 5.0, 2**63, 2**64, -2**63 - 1, -(2**200), 0.1]:
        result = identity.InternalToPhysical(value)
        assert result == value and type(result) is type(value), value
        assert identity.PhysicalToInternal(value) == value
    assert identity.InternalToPhysical(True) == 1 and type(identity.InternalToPhysical(True)) is int

    class Int(int):
        pass

    class Float(float):
        pass

    assert type(identity.InternalToPhysical(Int(3))) is int and type(identity.InternalToPhysical(Float(3))) is float
    for bad in ["5", b"5", None, 1j, [1]]:
        with pytest.raises(TypeError):
            identity.InternalToPhysical(bad)
    # A text is a physical value; one that cannot be encoded, or another object, does not convert.
    assert identity.PhysicalToInternal("5") == 5 and identity.PhysicalToInternal(bytearray(b"6")) == 6
    for bad in ["\ud800", None, 1j, object()]:
        with pytest.raises(TypeError):
            identity.PhysicalToInternal(bad)
    with pytest.raises(ValueError, match="^Physical value out of range$"):
        identity.PhysicalToInternal("five")


def test_constraints(app):
    cm = new_initialised(R.CompuMethod, compu([(0, 12, "rational", ([0, 2], 1)), (13, 100, "rational", ([0, 3], 1))]),
                         app, "CM")
    empty = R.DataConstraint()
    for x in [5, 15, 50]:
        assert cm.InternalToPhysical(x, None) == cm.InternalToPhysical(x)
    # A constraint without rules sets no limits: the first rational scale converts every value.
    assert [cm.InternalToPhysical(x, empty) for x in [5, 15, 500]] == [10, 30, 1000]
    assert cm.PhysicalToInternal(60, None) == cm.PhysicalToInternal(60) == 20
    assert cm.PhysicalToInternal(30, empty) == 15 and cm.PhysicalToInternal(60, empty) == 30
    with pytest.raises(ValueError, match="^Physical value out of range$"):
        cm.PhysicalToInternal(30)
    config = D.DataConstraint()
    limits = config.Rules.add().Limits
    limits.LowerLimit.Value, limits.UpperLimit.Value = "10", "20"
    narrow = R.DataConstraint.New(config)
    assert narrow.CloneConfiguration() == config
    with pytest.raises(ValueError, match="^Internal value out of range$"):
        cm.InternalToPhysical(5, narrow)
    assert cm.InternalToPhysical(15, narrow) == 30 and cm.InternalToPhysical(15) == 45
    assert cm.PhysicalToInternal(30, constraints=narrow) == 15
    with pytest.raises(TypeError):
        cm.InternalToPhysical(5, cm)


def test_text_results_decode_as_utf8(app):
    cm = new_initialised(R.CompuMethod, compu([(1, 1, "text", "Grün")]), app, "CM")
    assert cm.InternalToPhysical(1) == "Grün" and cm.PhysicalToInternal("Grün") == 1
    assert cm.PhysicalToInternal("Grün".encode()) == 1


# -- Base types, data definitions and units -----------------------------------------------------------

def test_base_type_size():
    for bits, size in [(0, 0), (1, 1), (8, 1), (9, 2), (64, 8), (65, 9), (2**64 - 1, 2**61)]:
        assert R.BaseType.New(B.BaseType(BitLength=bits)).Size == size, bits
    with pytest.raises(AttributeError):
        R.BaseType.New(B.BaseType()).Size = 3


def test_data_definition_from_base_type_and_compu_method(app):
    bt = new_initialised(R.BaseType, B.BaseType(BitLength=12), app, "Bits")
    cm = new_initialised(R.CompuMethod, compu(), app, "Scaling")
    dd = R.DataDefinition.New(bt, cm)
    assert type(dd) is R.DataDefinition
    expected = D.DataDefinition()
    expected.BaseType.Ref = app.Resolver.URITo(bt)
    expected.CompuMethod.Ref = app.Resolver.URITo(cm)
    assert dd.CloneConfiguration() == expected and expected.BaseType.Ref == "Bits"
    dd.Initialize(app, "Definition")
    assert dd.BaseType is bt and dd.CompuMethod is cm
    # Keyword arguments; the compu method first, or None, does not convert.
    assert R.DataDefinition.New(baseType=bt, compuMethod=cm).CloneConfiguration() == expected
    for args in [(cm, bt), (None, cm), (bt, None), (None, None)]:
        with pytest.raises(TypeError):
            R.DataDefinition.New(*args)
    with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
        R.DataDefinition.New(R.BaseType.New(B.BaseType()), cm)


def test_data_definition_references(app):
    empty = R.DataDefinition.New(D.DataDefinition())
    assert empty.BaseType is None and empty.CompuMethod is None
    config = D.DataDefinition()
    config.BaseType.Ref, config.CompuMethod.Ref = "Bits", "Missing"
    pending = R.DataDefinition.New(config)
    with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
        pending.BaseType
    pending.Initialize(app, "Pending")
    with pytest.raises(RuntimeError) as raised:
        pending.BaseType
    assert str(raised.value) == "No objects were found which match Bits"
    with pytest.raises(RuntimeError) as raised:
        pending.CompuMethod
    assert str(raised.value) == "No objects were found which match Missing"
    first = new_initialised(R.BaseType, B.BaseType(BitLength=8), app, "Bits")
    assert pending.BaseType is first
    second = new_initialised(R.BaseType, B.BaseType(BitLength=16), app, "Bits")
    with pytest.raises(RuntimeError) as raised:
        pending.BaseType
    assert str(raised.value) == "The given name is not fully qualified, multiple registered objects match Bits"
    del second
    gc.collect()
    assert pending.BaseType is first
    # A compu method registered later is found.
    late = new_initialised(R.CompuMethod, compu(), app, "Missing")
    assert pending.CompuMethod is late


def test_results_come_back_as_their_most_derived_class(app):
    bt = new_initialised(R.BaseType, B.BaseType(BitLength=4), app, "Nibble")
    config = D.DataDefinition()
    config.BaseType.Ref = "Nibble"
    dd = new_initialised(R.DataDefinition, config, app, "Definition")
    bt_id = id(bt)
    assert id(dd.BaseType) == bt_id
    # Held only natively (by the resolver's owner here: a strong child link), it comes back as
    # a new object of the declared class.
    holder = tarqo.Core.Linkable(False, strongChildRelationships=True)
    holder.LinkChild(bt)
    del bt
    gc.collect()
    found = dd.BaseType
    assert type(found) is R.BaseType and found.Size == 1 and found.ID == "Nibble"


def test_units():
    volt = R.Unit.New("V")
    assert type(volt) is R.Unit and volt.DisplayName == "V"
    assert volt.CloneConfiguration() == C.Unit(DisplayName="V")
    assert R.Unit.New(displayName=b"mph").DisplayName == "mph"
    bad = R.Unit.New(b"\xff")
    with pytest.raises(UnicodeDecodeError):
        bad.DisplayName
    config = C.Unit(DisplayName="1/min")
    config.LongName.Localizations.add(Value="per minute", Lang="en")
    config.Description.Localizations.add(Value="engine speed", Lang="en")
    rpm = R.Unit.New(config=config)
    assert rpm.CloneConfiguration() == config and rpm.DisplayName == "1/min"
    assert R.Unit.New(C.Unit()).DisplayName == ""
    for wrong in [C.UnitRef(), 3, None]:
        with pytest.raises(RuntimeError) as raised:
            R.Unit.New(wrong)
        assert str(raised.value) == ""
    callback = rpm.OnConfigurationMutation
    del rpm
    gc.collect()
    assert str(callback) == "Callback, 0 registered"  # still alive through the callback


# -- Configuration messages of every class ---------------------------------------------------------

def samples():
    constraint = D.DataConstraint()
    constraint.Rules.add().Limits.LowerLimit.Value = "1"
    definition = D.DataDefinition(DisplayFormat="%d", StepSize=0.5)
    definition.BaseType.Ref = "Bits"
    primitive = A.ApplicationPrimitiveDataType(Category="VALUE")
    primitive.Properties.add().CompuMethod.Ref = "CM"
    element = A.ApplicationRecordElement(Category="E")
    element.ApplicationPrimitiveDataType.Ref = "P"
    record = A.ApplicationRecordDataType(Category="STRUCTURE")
    record.Elements.add().ApplicationArrayDataType.Ref = "Arr"
    array_element = A.ApplicationArrayElement(ArraySizeSemantics="FIXED-SIZE", MaxElements=8)
    array_element.ApplicationRecordDataType.Ref = "Rec"
    array = A.ApplicationArrayDataType(Category="ARRAY")
    array.Element.MaxElements = 3
    prototype = A.VariableDataPrototype()
    prototype.TypeTRef.Ref = "Rec"
    interface = A.SenderReceiverInterface(IsService=True)
    interface.DataElements.add().TypeTRef.Ref = "A"
    interface.DataElements.add().TypeTRef.Ref = "B"
    triggers = A.TriggerInterface(IsService=True)
    for _ in range(3):
        triggers.Triggers.add()
    implementation = I.ImplementationDataType(Category="VALUE", TypeEmitter="x")
    implementation.Properties.BaseTypeRef.Ref = "Bits"
    mapping_set = M.DataTypeMappingSet()
    for a, i in [("P", "Impl"), ("Q", "Impl2")]:
        entry = mapping_set.DataTypeMaps.add()
        entry.ApplicationDataTypeRef.Ref, entry.ImplementationDataTypeRef.Ref = a, i
    system_mapping = S.SystemMapping()
    system_mapping.DataMappings.add().SenderReceiverToSignalMapping.SystemSignal.Ref = "Sig"
    system_mapping.DataMappings.add().TriggerToSignalMapping.Trigger.Trigger.Ref = "T"
    system = S.System(Category="SYSTEM")
    system.SystemMappings.add().CopyFrom(system_mapping)
    system.SystemMappings.add()
    base = B.BaseType(BitLength=16, Encoding=B.BaseType.SIGNED_2C_INTEGER, ByteOrder=B.MSB_LAST)
    base.LongName.Localizations.add(Value="sixteen", Lang="en")
    unit = C.Unit(DisplayName="V")
    return [
        (R.BaseType, base), (R.DataDefinition, definition),
        (R.CompuMethod, compu([(0, 1, "text", "x"), (2, 3, "rational", ([1, 2], 3))], unit="km/h")),
        (R.DataConstraint, constraint), (R.Unit, unit), (R.ImplementationDataType, implementation),
        (R.ApplicationPrimitiveDataType, primitive), (R.ApplicationRecordElement, element),
        (R.ApplicationRecordDataType, record), (R.ApplicationArrayDataType, array),
        (R.ApplicationArrayElement, array_element), (R.SenderReceiverInterface, interface),
        (R.VariableDataPrototype, prototype), (R.TriggerInterface, triggers), (R.Trigger, A.Trigger()),
        (R.DataTypeMappingSet, mapping_set), (R.System, system), (R.SystemMapping, system_mapping),
    ]


@pytest.mark.parametrize("cls, message", samples(), ids=lambda v: getattr(v, "__name__", ""))
def test_configuration_round_trip(cls, message):
    obj = cls.New(message)
    assert type(obj) is cls
    first, second = obj.CloneConfiguration(), obj.CloneConfiguration()
    assert first == message and second == message and first is not second
    assert type(first) is type(message)
    first.Clear()
    assert obj.CloneConfiguration() == message  # a copy: changing it changes nothing
    assert cls.New(config=message).CloneConfiguration() == message
    assert cls.New(message) is not obj

    callback = obj.OnConfigurationMutation
    assert type(callback) is Callback and obj.OnConfigurationMutation is callback
    clones, done = [], []

    def handler():
        # Another thread reads the configuration while the handler runs: nothing is held that
        # it would wait for.
        worker = threading.Thread(target=lambda: clones.append(obj.CloneConfiguration()))
        worker.start()
        worker.join(10)
        done.append(not worker.is_alive())

    callback.Add(handler)
    assert "1 registered" in str(obj.OnConfigurationMutation)
    callback()
    assert done == [True] and clones == [message]
    callback.Remove(handler)
    with pytest.raises(AttributeError):
        obj.OnConfigurationMutation = callback


@pytest.mark.parametrize("cls, message", samples(), ids=lambda v: getattr(v, "__name__", ""))
def test_new_refuses_bad_input(cls, message):
    other = S.System() if not isinstance(message, S.System) else M.DataTypeMappingSet()
    for wrong in [other, None, 3, {}] + ([] if cls is R.Unit else ["text"]):
        with pytest.raises(RuntimeError) as raised:
            cls.New(wrong)
        assert str(raised.value) == "", wrong

    class Fake:
        DESCRIPTOR = message.DESCRIPTOR

        def __init__(self, data):
            self.data = data

        def SerializeToString(self):
            return self.data

    with pytest.raises(RuntimeError) as raised:
        cls.New(Fake(b"\xff"))
    assert str(raised.value) == "Error deserializing protobuf object"
    with pytest.raises(TypeError) as raised:
        cls.New(Fake("text"))
    assert str(raised.value) == "Object of type 'str' is not an instance of 'bytes'"
    assert cls.New(Fake(message.SerializeToString())).CloneConfiguration() == message

    class Failing(Fake):
        def SerializeToString(self):
            raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        cls.New(Failing(b""))


def test_event_encoder_decoder_cannot_be_made_from_python():
    with pytest.raises(TypeError):
        R.EventEncoderDecoder()
    for arg in [(), (None,), (3,)]:
        with pytest.raises(TypeError):
            R.EventPhysicalValueContainer(*arg)
