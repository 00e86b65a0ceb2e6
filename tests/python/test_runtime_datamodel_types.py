"""Data types, port interfaces, data-type mappings, systems and system mappings: walking the model
from Python."""

import gc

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

R = tarqo.Runtime
Range = R.ImplementableDataType.Range


def add(app, cls, config, id):
    obj = cls.New(config)
    obj.Initialize(app, id)
    return obj


def test_range():
    r = Range(0, 2**64 - 1)
    assert (r.Min, r.Max) == (0, 2**64 - 1)
    copy = Range(r)
    copy.Min = 5
    assert r.Min == 0 and copy.Min == 5 and type(copy) is Range
    for args in [(-1, 0), (1.0, 2), (0, 2**64), ("1", 2), (None,)]:
        with pytest.raises(TypeError):
            Range(*args)
    with pytest.raises(TypeError):
        r.Max = -1


def test_implementation_data_type(app):
    u32 = add(app, R.BaseType, B.BaseType(BitLength=32), "U32")
    config = I.ImplementationDataType(Category="VALUE")
    config.Properties.BaseTypeRef.Ref = "U32"
    config.Properties.CompuMethod.Ref = "Scaling"
    config.Properties.DataConstraints.Ref = "Limits"
    leaf = add(app, R.ImplementationDataType, config, "Leaf")
    assert type(leaf) is R.ImplementationDataType and leaf.Size == 4
    assert leaf.ImplementationDataType is leaf
    assert leaf.CompuMethod is None and leaf.DataConstraints is None  # not there (yet)
    quantity = leaf.Quantity
    quantity.Min = 7
    assert (leaf.Quantity.Min, leaf.Quantity.Max) == (1, 1)

    pointing_config = I.ImplementationDataType()
    pointing_config.Properties.ImplementationDataTypeRef.Ref = "Leaf"
    pointing = add(app, R.ImplementationDataType, pointing_config, "Pointing")
    assert pointing.ImplementationDataType is leaf and pointing.Size == 4

    pending_config = I.ImplementationDataType()
    pending_config.Properties.ImplementationDataTypeRef.Ref = "Later"
    pending = add(app, R.ImplementationDataType, pending_config, "Pending")
    with pytest.raises(RuntimeError, match="^No objects were found which match Later$"):
        pending.Size

    leaf.AddElement(pointing)
    with pytest.raises(TypeError, match="element must not be None"):
        leaf.AddElement(None)
    with pytest.raises(TypeError):
        leaf.AddElement(R.Unit.New("V"))
    uninitialised = R.ImplementationDataType.New(config)
    with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
        uninitialised.Size


def test_application_data_types(app):
    scaling = add(app, R.CompuMethod, C.CompuMethod(), "Scaling")
    limits = add(app, R.DataConstraint, D.DataConstraint(), "Limits")
    primitive_config = A.ApplicationPrimitiveDataType(Category="VALUE")
    definition = primitive_config.Properties.add()
    definition.CompuMethod.Ref, definition.DataConstraints.Ref = "Scaling", "Limits"
    primitive = add(app, R.ApplicationPrimitiveDataType, primitive_config, "Raw")
    assert primitive.CompuMethod is scaling and primitive.DataConstraints is limits
    assert primitive.ImplementationDataType is None  # no mapping names it yet
    primitive.AddElement(primitive)  # no effect

    bare = add(app, R.ApplicationPrimitiveDataType, A.ApplicationPrimitiveDataType(), "Bare")
    assert bare.DataConstraints is None and bare.CompuMethod is None

    implementation = add(app, R.ImplementationDataType, I.ImplementationDataType(), "RawImpl")
    mappings = M.DataTypeMappingSet()
    entry = mappings.DataTypeMaps.add()
    entry.ApplicationDataTypeRef.Ref, entry.ImplementationDataTypeRef.Ref = "Raw", "RawImpl"
    mapping_set = add(app, R.DataTypeMappingSet, mappings, "Mappings")
    assert primitive.ImplementationDataType is implementation  # found once a mapping names it
    assert mapping_set.CloneConfiguration() == mappings

    element_config = A.ApplicationRecordElement()
    element_config.ApplicationPrimitiveDataType.Ref = "Raw"
    element = add(app, R.ApplicationRecordElement, element_config, "Member")
    assert element.CompuMethod is scaling and element.DataConstraints is limits
    assert element.ImplementationDataType is implementation
    record = add(app, R.ApplicationRecordDataType, A.ApplicationRecordDataType(), "Rec")
    record.AddElement(element)
    assert record.CompuMethod is None and record.DataConstraints is None

    array_element_config = A.ApplicationArrayElement(ArraySizeSemantics="FIXED-SIZE", MaxElements=8)
    array_element_config.ApplicationPrimitiveDataType.Ref = "Raw"
    array_element = add(app, R.ApplicationArrayElement, array_element_config, "Entry")
    assert (array_element.Quantity.Min, array_element.Quantity.Max) == (8, 8)
    assert array_element.DataConstraints is None and array_element.CompuMethod is scaling
    for semantics in ["fixed-size", ""]:
        loose = R.ApplicationArrayElement.New(A.ApplicationArrayElement(ArraySizeSemantics=semantics, MaxElements=8))
        assert (loose.Quantity.Min, loose.Quantity.Max) == (1, 8)

    array = add(app, R.ApplicationArrayDataType, A.ApplicationArrayDataType(), "Arr")
    # Before SetElement the members that consult the element say so.
    for member in ["CompuMethod", "ImplementationDataType", "Quantity"]:
        with pytest.raises(RuntimeError) as raised:
            getattr(array, member)
        assert str(raised.value) == (f"ApplicationArrayDataType 'Arr' has no element: {member} needs one set "
                                     "with SetElement")
    assert array.DataConstraints is None
    with pytest.raises(TypeError, match="element must not be None"):
        array.SetElement(None)
    with pytest.raises(TypeError):
        array.SetElement(element)  # a record element is no array element
    array.SetElement(array_element)
    assert array.CompuMethod is scaling and array.ImplementationDataType is implementation
    assert (array.Quantity.Min, array.Quantity.Max) == (8, 8) and array.DataConstraints is None
    assert array.Children == [array_element]
    array.AddElement(element)  # no effect

    for cls in [R.ApplicationPrimitiveDataType, R.ApplicationRecordElement, R.ApplicationRecordDataType,
                R.ApplicationArrayDataType, R.ApplicationArrayElement]:
        assert type(cls.New(getattr(A, cls.__name__)())) is cls


def test_prototype_record_type_comes_back_as_its_class(app):
    config = A.VariableDataPrototype()
    config.TypeTRef.Ref = "Rec"
    prototype = add(app, R.VariableDataPrototype, config, "Prototype")
    assert prototype.RecordDataType is None
    record = add(app, R.ApplicationRecordDataType, A.ApplicationRecordDataType(Category="STRUCTURE"), "Rec")
    assert prototype.RecordDataType is record
    # Kept alive only natively (an element of another record), it comes back as a new object of
    # its own class, not of the declared ImplementableDataType.
    holder = R.ApplicationRecordDataType.New(A.ApplicationRecordDataType())
    holder.AddElement(record)
    del record
    gc.collect()
    found = prototype.RecordDataType
    assert type(found) is R.ApplicationRecordDataType and found.ID == "Rec"
    assert found.CloneConfiguration() == A.ApplicationRecordDataType(Category="STRUCTURE")

    unit_config = A.VariableDataPrototype()
    unit_config.TypeTRef.Ref = "Volt"
    volt = add(app, R.Unit, C.Unit(DisplayName="V"), "Volt")
    assert volt.ID == "Volt" and add(app, R.VariableDataPrototype, unit_config, "Wrong").RecordDataType is None
    with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
        R.VariableDataPrototype.New(config).RecordDataType


def test_interfaces_and_triggers():
    interface = R.SenderReceiverInterface()
    assert interface.CloneConfiguration() == A.SenderReceiverInterface()
    config = A.TriggerInterface(IsService=True)
    config.Triggers.add()
    first, second = R.TriggerInterface.New(config), R.TriggerInterface.New(config)
    assert first is not second and first.CloneConfiguration() == config
    with pytest.raises(RuntimeError) as raised:
        R.Trigger.New(config)
    assert str(raised.value) == ""


def test_systems():
    system = R.System()
    assert system.CloneConfiguration() == S.System()
    config = S.System(Category="C")
    config.SystemMappings.add().DataMappings.add()
    assert R.System.New(config).CloneConfiguration() == config
    with pytest.raises(RuntimeError):
        R.System.New(M.DataTypeMappingSet())


def test_system_mapping(app):
    config = S.SystemMapping()
    config.DataMappings.add().SenderReceiverToSignalMapping.SystemSignal.Ref = "Sig"
    mapping = add(app, R.SystemMapping, config, "SM")
    assert type(mapping) is R.SystemMapping and mapping.CloneConfiguration() == config
    assert not hasattr(mapping, "DataMappings")
    for wrong in [None, "SystemMapping", S.System()]:
        with pytest.raises(RuntimeError) as raised:
            R.SystemMapping.New(wrong)
        assert str(raised.value) == ""
