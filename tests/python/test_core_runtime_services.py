import array
import ctypes

import pytest

import tarqo

Core = tarqo.Core


# Environment classes

@pytest.mark.parametrize("name", ["Environment", "EnvironmentProvider"])
def test_environment_interfaces_cannot_be_made(name):
    with pytest.raises(TypeError, match=f"^tarqo.Core.{name}: No constructor defined!$"):
        getattr(Core, name)()


def test_environment_providers_object_is_empty():
    providers = Core.EnvironmentProviders()
    assert [n for n in dir(providers) if not n.startswith("__")] == []
    assert Core.Environment.__doc__ == Core.EnvironmentProviders.__doc__ == ""


# Byte views

@pytest.mark.parametrize("source", [
    b"ab", bytearray(b"ab"), memoryview(b"ab"), array.array("B", b"ab"),
], ids=["bytes", "bytearray", "memoryview", "array_B"])
def test_byte_view_from_buffers(source):
    view = Core.BytesView(source)
    assert len(view) == 2 and view.bytes() == b"ab"


def test_byte_view_keeps_its_own_copy():
    source = bytearray(b"ab")
    view = Core.BytesView(source)
    source[0:2] = b"xyz"
    del source
    assert view.bytes() == b"ab"
    empty = Core.BytesView(b"")
    assert len(empty) == 0 and empty.bytes() == b"" and list(empty) == []


@pytest.mark.parametrize("source, message", [
    (array.array("H", [1, 2]), r"^Format mismatch \(Python: H C\+\+: B\)$"),
    (array.array("b", [1, 2]), r"^Format mismatch \(Python: b C\+\+: B\)$"),
    (memoryview(b"ab").cast("B", (1, 2)), "^Only valid 1D contiguous buffers can be copied to a BytesView$"),
    (memoryview(b"abcdef")[::2], "^Only valid 1D contiguous buffers can be copied to a BytesView$"),
    (memoryview(bytearray(b"ab")).cast("c"), r"^Format mismatch \(Python: c C\+\+: B\)$"),
    ((ctypes.c_ubyte * 2)(97, 98), r"^Format mismatch \(Python: <B C\+\+: B\)$"),
    ("ab", "incompatible constructor arguments"),
    (None, "incompatible constructor arguments"),
], ids=["H", "b", "2D", "strided", "c", "little_endian_B", "str", "None"])
def test_byte_view_refuses(source, message):
    with pytest.raises(TypeError, match=message):
        Core.BytesView(source)


def test_byte_view_reading():
    view = Core.BytesView(b"abcd")
    assert len(view) == 4 and view[0] == 97 and view[3] == 100
    with pytest.raises(IndexError):
        view[4]
    for bad in (-1, 1.0, 2**64):
        with pytest.raises(TypeError):
            view[bad]
    assert list(view) == [97, 98, 99, 100] and bytes(view) == b"abcd" and 98 in view and 101 not in view
    assert view.substr(1, 100).bytes() == b"bcd" and view.substr(4, 1).bytes() == b""
    with pytest.raises(IndexError, match="^Core::BytesView substr out of range$"):
        view.substr(5, 0)
    with pytest.raises(TypeError):
        view.substr(-1, 1)
    with pytest.raises(TypeError):
        memoryview(view)


def test_sub_view_outlives_its_parent():
    view = Core.BytesView(bytearray(b"0123456789"))
    part = view.substr(2, 3).substr(1, 5)
    del view
    assert part.bytes() == b"34" and list(part) == [51, 52]
