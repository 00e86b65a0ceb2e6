"""Every callback class of tarqo.Core behaves alike; the named tables, the point ring buffer and
the IP version (the parts of them that need no point class)."""

import inspect
import re

import pytest

import tarqo

Core = tarqo.Core


def bytes_view():
    return (Core.BytesView(b"xy"),) if hasattr(Core, "BytesView") else None


def task(name):
    # A null task; a pointer converts (None included) once its class is registered.
    return (lambda: (None,)) if hasattr(Core, name) else None


# Class name -> arguments that raise it from Python (a function, called anew for every raise),
# or None where the argument types have no Python class yet.
RAISES = {
    "Callback_634bd5c449": lambda: (),
    "Callback_6ee07abf48": lambda: ("x",),
    "Callback_2cfb0f7969": lambda: (True,),
    "Callback_dc23e18c23": lambda: (None,),
    "Callback_66dc7ed174": None,  # a consuming point handle
    "Callback_604cada326": lambda: (1,),
    "Callback_f398882b00": task("Task_a3295bec43"),
    "Callback_2fac57aba0": None,  # a point and trace statistics
    "Callback_cc25a8fde8": bytes_view,
    "Callback_fd57614f5c": task("Task_85a6305015"),
    "Callback_630f22ee64": task("Task_ef25277eaf"),
    "Callback_5a87514cb4": task("Task_e612a13ab9"),
    "Callback_d15b34c0bc": None,  # a run-time value
    "Callback_b113cdf49d": lambda: (None,),
    "Callback_bf2c6c2abd": None,  # a point
}
LOOKUPS = ["Lookup_2113e3f1f0", "Lookup_622daa8c11", "Lookup_82c6226f53", "Lookup_8a676d31c9", "Lookup_e0009b14f2"]
FUNCTION_LOOKUPS = [n for n in LOOKUPS if n != "Lookup_622daa8c11"]


def raise_args(name):
    make = RAISES[name]
    return make() if make else None


def test_names_present():
    # Later rows show up here as additions.
    present = sorted(n for n in vars(Core) if re.match(r"(Callback|Lookup|RingBuffer)_[0-9a-f]{10}$", n))
    assert present == sorted([*RAISES, *LOOKUPS, "RingBuffer_ec04ab975d"])


@pytest.mark.parametrize("name", RAISES)
def test_class_surface(name):
    cls = getattr(Core, name)
    assert cls.__doc__ == ""
    assert {"__init__", "__call__", "Add", "Remove", "__str__"} <= set(vars(cls))
    call = cls.__call__.__doc__.splitlines()[0]
    params = re.match(rf"__call__\(self: tarqo\.Core\.{name}(.*)\) -> None$", call).group(1)
    names = [p.split(":")[0] for p in params.split(", ")[1:]]
    assert names == ["args"] * len(names) and (names or name == "Callback_634bd5c449")
    for method in ("Add", "Remove"):
        doc = getattr(cls, method).__doc__
        assert doc.startswith(f"{method}(self: tarqo.Core.{name}, func: Callable) -> None"), doc
    with pytest.raises(TypeError):
        cls(1)
    with pytest.raises(AttributeError):
        cls().extra = 1


@pytest.mark.parametrize("name", RAISES)
def test_handlers(name, capfd):
    cb, calls = getattr(Core, name)(), []
    assert str(cb) == "Callback, 0 registered"

    def f(*a):
        calls.append("f")

    class Owner:
        def m(self, *a):
            calls.append("m")

    owner = Owner()
    cb.Add(f)
    cb.Add(func=f)
    cb.Add(owner.m)
    assert str(cb) == "Callback, 3 registered"
    cb.Remove(owner.m)  # another bound-method object: nothing is removed
    assert str(cb) == "Callback, 3 registered"
    for bad in (None, 5):
        with pytest.raises(TypeError):
            cb.Add(bad)
        with pytest.raises(TypeError):
            cb.Remove(bad)
    args = raise_args(name)
    if args is not None:
        cb(*args)
        assert calls == ["f", "f", "m"]
    cb.Remove(f)
    assert str(cb) == "Callback, 2 registered"
    cb.Remove(f)
    cb.Remove(f)  # not registered any more: no error
    assert str(cb) == "Callback, 1 registered"
    if args is None:
        pytest.skip(f"{name} cannot be raised from Python yet: its argument types have no Python class")

    # A failing handler is logged and the next one runs.
    cb, calls = getattr(Core, name)(), []

    def failing(*a):
        raise ValueError("boom")

    cb.Add(failing)
    cb.Add(f)
    assert cb(*raise_args(name)) is None
    assert calls == ["f"]
    assert "Callback failed in environment Python main environment: ValueError: boom" in capfd.readouterr().out

    # A handler that removes itself and adds another: the new one runs from the next raise.
    cb, calls = getattr(Core, name)(), []

    def later(*a):
        calls.append("later")

    def swap(*a):
        calls.append("swap")
        cb.Remove(swap)
        cb.Add(later)

    cb.Add(swap)
    cb(*raise_args(name))
    assert calls == ["swap"]
    cb(*raise_args(name))
    assert calls == ["swap", "later"] and str(cb) == "Callback, 1 registered"

    # A handler that raises the same callback again runs nested.
    cb, calls = getattr(Core, name)(), []

    def nested(*a):
        calls.append(len(calls))
        if len(calls) < 3:
            cb(*raise_args(name))
        calls.append("end")

    cb.Add(nested)
    cb(*raise_args(name))
    assert calls == [0, 1, 2, "end", "end", "end"]


def test_pointer_arguments_reach_python_as_none():
    raisable = [n for n in ("Callback_dc23e18c23", "Callback_f398882b00", "Callback_fd57614f5c") if RAISES[n]]
    assert "Callback_dc23e18c23" in raisable
    for name in raisable:
        cb, got = getattr(Core, name)(), []
        cb.Add(lambda *a: got.append(a))
        cb(None)
        assert got == [(None,)]


def test_values_are_refused_none():
    for name in ("Callback_66dc7ed174", "Callback_cc25a8fde8", "Callback_6ee07abf48"):
        cb, got = getattr(Core, name)(), []
        cb.Add(got.append)
        with pytest.raises(TypeError):
            cb(None)
        assert got == []
    with pytest.raises(TypeError):
        Core.Callback_cc25a8fde8()(b"x")
    with pytest.raises(TypeError):
        Core.Callback_f398882b00()(None, None)
    with pytest.raises(TypeError):
        Core.Callback_f398882b00()()


@pytest.mark.skipif(not hasattr(Core, "BytesView"), reason="no BytesView class in this build")
def test_each_handler_gets_its_own_byte_view():
    cb, got = Core.Callback_cc25a8fde8(), []
    cb.Add(got.append)
    cb.Add(got.append)
    view = Core.BytesView(b"abc")
    cb(view)
    assert len(got) == 2 and got[0] is not got[1] and view not in got
    assert [bytes(v) for v in got] == [b"abc", b"abc"]


def test_ip_version():
    v = Core.IPVersion
    assert v.__doc__ == "\n\nMembers:\n\n  NONE\n\n  IPv4\n\n  IPv6"
    assert v.IPv4.value == 4 and int(v.IPv4) == 4 and int(v.IPv6) == 6
    assert (v.IPv4 == 4) is False
    assert v(0) == v.NONE and v(5) not in (v.NONE, v.IPv4, v.IPv6)
    for bad in (256, -1):
        with pytest.raises(TypeError):
            v(bad)
    with pytest.raises(TypeError):
        v.IPv4 < v.IPv6
    assert not hasattr(Core, "IPv4")


@pytest.mark.parametrize("name", LOOKUPS)
def test_lookup_tables(name):
    cls = getattr(Core, name)
    assert cls.__doc__ == ""
    table = cls()
    assert table.Names == []
    with pytest.raises(TypeError):
        table.Names()
    for key in ("b", "ab", "a", "B", "A"):
        table[key]
    assert table.Names == ["A", "B", "a", "ab", "b"]
    assert table["x"] is table[b"x"] or name in FUNCTION_LOOKUPS
    table.Erase(b"x")
    table.Erase("missing")
    assert "x" not in table.Names
    copy = cls(table)
    other = cls()
    other["only"]
    assert other.assign(table) is other
    assert other.Names == copy.Names == table.Names
    assert table.assign(table) is table
    for bad in (lambda: cls(None), lambda: table.assign(None), lambda: table["\ud800"], lambda: table.Erase(1)):
        with pytest.raises(TypeError):
            bad()
    # A name that is not UTF-8 still works as a key.
    table[b"\xff"]
    with pytest.raises(UnicodeDecodeError):
        table.Names
    table.Erase(b"\xff")
    assert table.Names == ["A", "B", "a", "ab", "b"]


def test_function_tables_hand_out_callables():
    for name in FUNCTION_LOOKUPS:
        assert getattr(Core, name)()["new"] is None
    assert Core.Lookup_e0009b14f2.__getitem__.__doc__.rstrip().endswith("-> Callable[[int, int, int], None]")
    assert Core.Lookup_2113e3f1f0.__getitem__.__doc__.rstrip().endswith("-> Callable[[int, int, int], None]")
    assert Core.Lookup_82c6226f53.__getitem__.__doc__.rstrip().endswith(
        "-> Callable[[int, int, int, int, int, int], None]")
    assert Core.Lookup_8a676d31c9.__getitem__.__doc__.rstrip().endswith("-> Callable[[int, int, int, int], int]")


def test_callback_table_entries_are_shared_and_outlive_erase():
    table, seen = Core.Lookup_622daa8c11(), []
    entry = table["x"]
    assert type(entry) is Core.Callback_634bd5c449 and table["x"] is entry
    entry.Add(lambda: seen.append("x"))
    table["x"]()
    copy = Core.Lookup_622daa8c11(table)
    copy["x"].Add(lambda: seen.append("copy"))
    assert str(table["x"]) == "Callback, 2 registered"
    table.Erase("x")
    copy.Erase("x")
    entry()
    assert seen == ["x", "x", "copy"]
    assert table["x"] is not entry and str(table["x"]) == "Callback, 0 registered"


def test_ring_buffer_without_points():
    Ring = Core.RingBuffer_ec04ab975d
    assert Ring.__doc__ == ""
    ring = Ring(4)
    assert inspect.ismethod(ring.Size)
    assert (ring.Size(), ring.MaxSize(), ring.Position(), ring.Empty(), ring.Full()) == (0, 4, 0, True, False)
    for read in (lambda: ring[0], ring.Front, ring.Back):
        with pytest.raises(IndexError):
            read()
    assert list(ring) == []
    assert ring.Pop() is None
    ring.FrontErase(3)
    ring.BackErase(3)
    ring.Clear()
    assert ring.Size() == 0
    copy = Ring(ring)
    assert copy.MaxSize() == 4 and copy.assign(ring) is copy and copy.assign(copy) is copy
    ring.Resize(0)
    assert (ring.Size(), ring.MaxSize(), ring.Empty(), ring.Full()) == (0, 0, True, True)
    with pytest.raises(IndexError):
        ring[0]
    assert copy.assign(ring) is copy and copy.MaxSize() == 0
    for bad in (lambda: Ring(-1), lambda: Ring(1.5), lambda: Ring(None), lambda: copy.assign(None),
                lambda: copy[-1], lambda: copy.Resize(-1), lambda: copy.BackErase(1.0)):
        with pytest.raises(TypeError):
            bad()
