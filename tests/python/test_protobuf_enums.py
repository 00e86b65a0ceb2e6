import pickle

import pytest

import tarqo

rpc = tarqo.morvadelle.tarqo.rpc
E = rpc.Communication.ECUMode
D = rpc.Communication.Directions
MIN, MAX = -(2**31), 2**31 - 1


def test_members_in_order_with_sentinels():
    expected = {
        E: ["Disabled", "Passive", "Active"],
        D: ["DIRECTION_IN", "DIRECTION_OUT"],
        rpc.Communication.SoAdPduHeaderLengthEncodingEnumType: ["SoAdPduHeaderLengthStandard", "SoAdPduHeaderLengthCANFD"],
        rpc.AUTOSAR.ComSignalTypeEnumType: [
            "ComSignalType_BOOLEAN", "ComSignalType_FLOAT32", "ComSignalType_FLOAT64", "ComSignalType_SINT16",
            "ComSignalType_SINT32", "ComSignalType_SINT64", "ComSignalType_SINT8", "ComSignalType_UINT16",
            "ComSignalType_UINT32", "ComSignalType_UINT64", "ComSignalType_UINT8", "ComSignalType_UINT8_DYN",
            "ComSignalType_UINT8_N"],
    }
    for cls, names in expected.items():
        members = cls.__members__
        sentinels = [cls.__name__ + "_INT_MIN_SENTINEL_DO_NOT_USE_", cls.__name__ + "_INT_MAX_SENTINEL_DO_NOT_USE_"]
        assert list(members) == names + sentinels
        assert [m.value for m in members.values()] == list(range(len(names))) + [MIN, MAX]
        assert cls.__doc__ == "\n\nMembers:" + "".join("\n\n  " + n for n in names + sentinels)
        assert cls.__bases__[0].__name__ == "pybind11_object" and not issubclass(cls, int)


def test_exported_members_are_the_class_members():
    assert rpc.Communication.Active is E.Active
    assert rpc.AUTOSAR.ComSignalType_UINT8 is rpc.AUTOSAR.ComSignalTypeEnumType.ComSignalType_UINT8
    names = {n for n in dir(rpc.Communication) if not n.startswith("__")}
    assert names == {"Directions", "ECUMode", "SoAdPduHeaderLengthEncodingEnumType"} | set(D.__members__) | set(
        E.__members__) | set(rpc.Communication.SoAdPduHeaderLengthEncodingEnumType.__members__)
    assert not [n for n in dir(rpc) if not n.startswith("__") and n not in ("AUTOSAR", "Communication")]


def test_values_names_and_conversions():
    a = E.Active
    assert a.value == 2 and int(a) == 2 and a.__index__() == 2 and ["x", "y", "z"][a] == "z"
    unknown = E(7)
    assert unknown.name == "???" and str(unknown) == "ECUMode.???" and unknown == 7
    assert repr(a) == "<ECUMode.Active: 2>"
    again = E(value=2)
    assert again == a and hash(again) == hash(a) and again.name == "Active" and again is not a
    for bad in [2.0, 2**31, MIN - 1]:
        with pytest.raises(TypeError):
            E(bad)
    assert E(MIN).name == "ECUMode_INT_MIN_SENTINEL_DO_NOT_USE_"


def test_comparisons_and_arithmetic():
    assert E.Passive == D.DIRECTION_OUT and E.Active == 2 and not (E.Active == None)  # noqa: E711
    assert (E.Active | 1) == 3 and type(E.Active | 1) is int and ~E.Disabled == -1
    assert sorted([E.Active, E.Disabled, E.Passive]) == [E.Disabled, E.Passive, E.Active]
    assert E.Active > "1"  # the other side converts as int() does, errors included
    with pytest.raises(ValueError):
        E.Active < "x"
    with pytest.raises(TypeError):
        E.Active & None
    assert pickle.loads(pickle.dumps(E.Active)) == E.Active
