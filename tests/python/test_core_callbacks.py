import threading

import pytest

import tarqo

Core = tarqo.Core
Void, Text, Flag = Core.Callback_634bd5c449, Core.Callback_6ee07abf48, Core.Callback_2cfb0f7969


def test_class_surface():
    for cls in (Void, Text, Flag):
        assert cls.__doc__ == ""
        assert {n for n in vars(cls) if not n.startswith("_") or n in ("__call__", "__str__")} >= {
            "__call__", "__str__", "Add", "Remove"}
        assert cls.Add.__doc__.startswith(f"Add(self: tarqo.Core.{cls.__name__}, func: Callable) -> None")
    assert Flag.__call__.__doc__.strip() == "__call__(self: tarqo.Core.Callback_2cfb0f7969, args: bool) -> None"
    with pytest.raises(TypeError):
        Void(1)
    with pytest.raises(AttributeError):
        Void().extra = 1
    for bad in [lambda: Void().Add(5), lambda: Void().Remove(None)]:
        with pytest.raises(TypeError):
            bad()


def test_handlers_run_in_order_and_survive_failures(capfd):
    cb, seen = Void(), []
    first = lambda: seen.append("first")  # noqa: E731

    def failing():
        raise ValueError("boom")

    cb.Add(first)
    cb.Add(failing)
    cb.Add(func=lambda: seen.append("last"))
    assert cb() is None
    assert seen == ["first", "last"]
    assert "Callback failed in environment Python main environment: ValueError: boom" in capfd.readouterr().out
    assert str(cb) == "Callback, 3 registered"
    cb.Remove(first)
    cb.Remove(func=first)  # unknown handlers are ignored
    seen.clear()
    cb()
    assert seen == ["last"] and str(cb) == "Callback, 2 registered"
    with pytest.raises(TypeError):
        cb(1)


def test_argument_conversions():
    flag, text, seen = Flag(), Text(), []
    flag.Add(seen.append)
    text.Add(seen.append)
    flag(None)
    flag(2)
    flag(args=False)
    text(b"ab")
    text("é")
    assert seen == [False, True, False, "ab", "é"]
    for bad in [lambda: flag("x"), lambda: text(None), lambda: text("\ud800"), lambda: text(1)]:
        with pytest.raises(TypeError):
            bad()


def test_callbacks_are_independent_and_handlers_may_change_the_list():
    a, b, seen = Void(), Void(), []
    a.Add(lambda: seen.append("a"))

    def once():
        seen.append("once")
        a.Remove(once)

    a.Add(once)
    b()
    a()
    a()
    assert seen == ["a", "once", "a"] and str(b) == "Callback, 0 registered"


def test_handlers_run_for_raises_from_other_threads():
    cb, seen = Flag(), []
    cb.Add(lambda v: seen.append((v, threading.current_thread().name)))
    added = threading.Thread(target=lambda: cb.Add(lambda v: seen.append("from thread")), name="adder")
    added.start()
    added.join()
    raiser = threading.Thread(target=cb, args=(True,), name="raiser")
    raiser.start()
    raiser.join()
    assert seen == [(True, "raiser"), "from thread"]
