import threading

import pytest

import tarqo

Core = tarqo.Core
Bignum = Core.Bignum


def test_bignum_help_texts():
    assert Bignum.__doc__ == (
        "Represents a flexible, commonized integer type which can easily be converted between various data sizes "
        "and exchanged between strings, byte arrays, etc.\n "
    )
    assert "plus_plus(self: tarqo.Core.Bignum, postfix: int)" in Bignum.plus_plus.__doc__


@pytest.mark.parametrize(
    "value, text",
    [
        (0, "0"),
        (-1, "-1"),
        (True, "1"),
        (-(2**63), "-9223372036854775808"),
        (2**63 - 1, "9223372036854775807"),
        (2**63, "9223372036854775808"),
        (2**64 - 1, "18446744073709551615"),
    ],
)
def test_bignum_from_integers_prints_exactly(value, text):
    b = Bignum(value)
    assert str(b) == text
    assert b.IsPositive() == (value >= 0)
    assert b.IsZero() == (value == 0)
    assert b.Size() == (abs(value).bit_length() + 7) // 8


@pytest.mark.parametrize("value", [2**64, -(2**63) - 1, 1.0, None])
def test_bignum_refuses_what_no_constructor_takes(value):
    with pytest.raises(TypeError):
        Bignum(value)


@pytest.mark.parametrize(
    "text, expected",
    [("  -12", "-12"), ("-0", "0"), ("007", "7"), (b"42", "42"), (bytearray(b"5"), "5"), ("9" * 60, "9" * 60)],
)
def test_bignum_from_decimal_text(text, expected):
    b = Bignum(text)
    assert str(b) == expected
    assert b.IsPositive() == (not expected.startswith("-"))


@pytest.mark.parametrize("text", ["12 ", "1.5", "0x10", "12a", "1-", "1\x002"])
def test_bignum_text_with_trailing_characters_is_refused(text):
    with pytest.raises(ValueError, match="^Cannot initialize with non-numerical values$"):
        Bignum(text)


@pytest.mark.parametrize("text", ["", "   ", "+1", "-", "--1", "- 1"])
def test_bignum_text_without_digits_fails_in_the_parser(text):
    with pytest.raises(RuntimeError, match="^BN_dec2bn failed, error 0x[0-9a-f]+$"):
        Bignum(text)


def test_bignum_from_big_endian_bytes():
    assert str(Bignum(Core.BytesView(b"\x01\x00"), True)) == "-256"
    zero = Bignum(Core.BytesView(b""), True)
    assert str(zero) == "0" and zero.IsPositive()
    assert str(Bignum(Core.BytesView(b"\x00\xff"), False)) == "255"


def test_bignum_arithmetic_and_in_place_operators():
    one, b = Bignum(1), Bignum(10)
    c = b
    b += one
    assert b is c and str(c) == "11"
    d = b + one
    assert d is not b and str(d) == "12" and str(b) == "11"
    b -= Bignum(20)
    assert b is c and str(b) == "-9"
    b *= Bignum(-3)
    assert b is c and str(b) == "27"
    assert str(Bignum(2**64 - 1) * Bignum(2**64 - 1)) == str((2**64 - 1) ** 2)
    assert str(Bignum(5) - Bignum(7)) == "-2"
    assert str(Bignum(5).__sub__()) == "-5" and str(Bignum(0).__sub__()) == "0"
    with pytest.raises(TypeError):
        -Bignum(5)
    with pytest.raises(TypeError):
        Bignum(1) + 1


def test_bignum_increments_and_assignments():
    b = Bignum(0)
    assert str(b.plus_plus()) == "1" and str(b) == "1"
    assert str(b.plus_plus(0)) == "1" and str(b) == "2"
    assert str(b.minus_minus()) == "1"
    b.minus_minus()
    assert str(b.minus_minus(0)) == "0" and str(b) == "-1"
    r = b.assign(Bignum(77))
    assert r is not b and str(r) == "77" and str(b) == "77"
    assert str(b.assign(b)) == "77"
    assert str(b.assign("123abc")) == "123" and str(b) == "123"
    with pytest.raises(RuntimeError, match="^BN_dec2bn failed"):
        b.assign("abc")
    assert str(b) == "123"


def test_bignum_comparisons_and_hash():
    assert Bignum(5) == 5 and Bignum(-5) == -5 and not Bignum(5) == 6
    assert Bignum(2**64 - 1) == 2**64 - 1
    assert Bignum(3) == Bignum(3) and Bignum(3) != Bignum(4)
    for call in (lambda: Bignum(5) != 5, lambda: Bignum(5) == 2**64, lambda: Bignum(5) == None,  # noqa: E711
                 lambda: Bignum(5) == "5", lambda: Bignum(1) < Bignum(2), lambda: hash(Bignum(1))):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("value", [0, 1, 255, 256, 2**64 - 1])
def test_bignum_write_into_returns_the_magnitude_size(value):
    b = Bignum(value)
    assert b.WriteInto(0) == b.Size()
    with pytest.raises(TypeError):
        b.WriteInto(256)
    big = Bignum("1" * 200)
    assert big.WriteInto(7) == big.Size() == (int("1" * 200).bit_length() + 7) // 8


def test_numeric_traits_of_bignum():
    N = Core.NumericHelper
    base = tarqo.std.integral_constant_1b05535260
    classes = [N.is_integral_5d5954871b, N.is_signed_5d5954871b, N.is_arithmetic_5d5954871b]
    for cls in classes:
        trait = cls()
        assert trait() is True and isinstance(trait, base) and base.__call__(trait) is True
        with pytest.raises(TypeError):
            cls(1)
        with pytest.raises(TypeError):
            trait(1)
    assert not isinstance(N.is_signed_5d5954871b(), N.is_integral_5d5954871b)


def test_clamp_cast():
    cases = [(0, 0), (7, 7), (2**32 - 1, 2**32 - 1), (2**32, 2**32 - 1), (2**64 - 1, 2**32 - 1)]
    for value, expected in cases:
        assert Core.Util.ClampCast(value) == expected
    assert Core.Util.ClampCast(**{"in": 7}) == 7
    for bad in (-1, 2**64, 1.0, "1"):
        with pytest.raises(TypeError):
            Core.Util.ClampCast(bad)


def test_codec():
    Codec = Core.Codec
    table = [(0, 7), (7, 0), (3, 4), (8, 15), (13, 10), (2**64 - 1, 2**64 - 8)]
    for position, expected in table:
        assert Codec.ToggleBitCountingMethod(position) == expected
        assert Codec.ToggleBitCountingMethod(expected) == position
    for byte in (0, 1, 0x80, 255):
        assert Codec.FromLittleEndianBytesTo(byte) == byte
    for bad in (-1, 256, 1.0, None, "1"):
        with pytest.raises(TypeError):
            Codec.FromLittleEndianBytesTo(bad)
    with pytest.raises(TypeError):
        Codec.ToggleBitCountingMethod(-1)
    assert int(Codec.Endian.Big) == 1 and Codec.Endian(0) == Codec.Endian.Little
    assert not hasattr(Codec, "Big")
    assert isinstance(Codec(), Codec)


def test_cached_optional_16_bit_value():
    Holder = Core.CachedObject_46be1b651b
    h = Holder()
    assert not h.IsSet() and h.IsNotSet() and h.Get() is None
    assert h.assign(65535) == 65535 and h.IsSet() and h.Get() == 65535
    for bad in (65536, -1, 1.0, "1"):
        with pytest.raises(TypeError):
            h.assign(bad)
    assert h.Get() == 65535
    h.MarkNotSet()
    assert not h.IsSet() and h.Get() == 65535
    copy = Holder(h)
    assert copy.IsNotSet() and copy.Get() == 65535
    copy.assign(None)
    assert copy.IsSet() and copy.Get() is None and h.Get() == 65535
    fresh = Holder()
    fresh.MarkSet()
    assert fresh.IsSet() and fresh.Get() is None
    with pytest.raises(TypeError):
        Holder(None)


def test_make_unique_ptr_refuses_what_is_no_substream():
    for bad in (None, 1, Core.Codec()):
        with pytest.raises(TypeError):
            Core.MakeUniquePtr(bad)
    with pytest.raises(TypeError):
        Core.MakeUniquePtr(args=None)


def os_thread_name():
    with open(f"/proc/self/task/{threading.get_native_id()}/comm", "rb") as f:
        return f.read().rstrip(b"\n")


def run_in_thread(function):
    result = {}

    def body():
        try:
            result["value"] = function()
        except BaseException as e:  # noqa: BLE001
            result["error"] = e

    t = threading.Thread(target=body)
    t.start()
    t.join()
    if "error" in result:
        raise result["error"]
    return result["value"]


@pytest.mark.parametrize(
    "name, expected",
    [
        ("short", b"short"),
        ("abcdefghijklmnopqrst", b"abcdefghijklmno"),
        ("", b""),
        ("ab\x00cd", b"ab"),
        ("abcdefghijklmn\u00e9", "abcdefghijklmn\u00e9".encode()[:15]),
        (b"raw", b"raw"),
    ],
)
def test_set_current_thread_name_as_the_os_reports_it(name, expected):
    def name_it():
        Core.Util.Thread.SetCurrentThreadName(name)
        return os_thread_name()

    assert run_in_thread(name_it) == expected


def test_thread_utilities_refuse_bad_arguments():
    T = Core.Util.Thread
    assert T.SetCurrentThreadTimeSensitive() is None
    for bad in (None, 1):
        with pytest.raises(TypeError):
            T.SetThreadName(bad, "x")
    with pytest.raises(TypeError):
        T.SetCurrentThreadName(None)
