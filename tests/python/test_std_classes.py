import threading

import pytest

import tarqo

std = tarqo.std


def test_runtime_error_texts_and_bases():
    for text in ["x", "héllo"]:
        assert std.runtime_error(text).what() == text
        assert std.runtime_error(text.encode()).what() == text
        assert std.runtime_error(bytearray(text.encode())).what() == text
    assert std.runtime_error(__arg="kw").what() == "kw"
    r = std.runtime_error("x")
    assert isinstance(r, std.exception)
    assert std.exception.__doc__ == "" and std.runtime_error.__doc__ == ""
    with pytest.raises(TypeError):
        raise r


def test_runtime_error_refuses_none_and_numbers():
    with pytest.raises(RuntimeError):
        std.runtime_error(None)
    with pytest.raises(TypeError):
        std.runtime_error(3)


def test_exception_base_behaviour():
    assert std.exception().what() == "std::exception"
    copy = std.exception(std.runtime_error("msg"))
    assert copy.what() == "std::exception"


def test_assign_semantics():
    a, b = std.runtime_error("first"), std.runtime_error("second")
    assert a.assign(b) is a
    assert a.what() == "second" and b.what() == "second"
    # The base assignment copies nothing of the message.
    c, d = std.runtime_error("c"), std.runtime_error("d")
    assert std.exception.assign(c, d) is c
    assert c.what() == "c"
    # A copy is independent of its source.
    src = std.runtime_error("src")
    dup = std.runtime_error(src)
    src.assign(std.runtime_error("changed"))
    assert dup.what() == "src"


def test_thread_class():
    assert isinstance(std.thread.hardware_concurrency(), int)
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        std.thread()
    assert std.thread.joinable.__doc__.endswith("potentially running in parallel context \n")
    assert std.thread.swap.__doc__.startswith("swap(self: tarqo.std.thread, _Other: tarqo.std.thread)")


def test_ostringstream_has_no_constructor():
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        std.ostringstream()


def test_integral_constant():
    c = std.integral_constant_1b05535260()
    assert c() is True
    assert std.integral_constant_1b05535260(c)() is True
