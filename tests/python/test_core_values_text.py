import base64
import random

import pytest

import tarqo

Util = tarqo.Core.Util
S = Util.String
CI = S.CaseInsensitive
E = S.Encoding


def test_help_texts():
    doc = S.ToNumeric.__doc__
    body = doc[doc.index("Turn the given"):-1]  # pybind11 ends each overload's text with a line feed
    assert len(body) == 1132
    assert body.endswith("floating-point 5000.\n \n\n")
    assert ' or "NaN(any_text_123)" \n' in body
    assert "Replace(str: str, o: str, n: str, unlessPrefixedBy: Optional[str])" in S.Replace.__doc__


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: S.Replace("a.b.c", ".", "/"), "a/b/c"),
        (lambda: S.ReplaceInPlace("a.b.c", ".", "/"), "a/b/c"),
        (lambda: S.Replace("abc", o="ab", n="x"), "xc"),
        (lambda: S.Replace("a\\,b,c", o=",", n=";", unlessPrefixedBy="\\"), "a\\,b;c"),
        (lambda: S.Replace("a\\,b,c", o=",", n=";", unlessPrefixedBy=None), "a\\;b;c"),
        (lambda: S.Replace("a\\,b,c", o=",", n=";", unlessPrefixedBy=""), "a\\,b,c"),
        (lambda: S.ReplaceInPlace("aXa", o="a", n="aa"), "aaXaa"),
        (lambda: S.Replace("a,b", ",", "x", "\\"), "axb"),
        (lambda: S.TrimInPlace("  x \t\n"), "x"),
        (lambda: S.Trim("   "), ""),
        (lambda: S.TrimLeading(" \fx "), "x "),
        (lambda: S.TrimTrailingInPlace(" x\r"), " x"),
        (lambda: S.SplitCopy("a,,b,", ","), ["a", "", "b", ""]),
        (lambda: S.SplitCopy("", ","), []),
        (lambda: S.SplitCopy("a\\,b,c", ",", "\\"), ["a\\,b", "c"]),
        (lambda: S.SplitCopy("a::b", "::"), ["a", "b"]),
        (lambda: S.BytesToHexString(tarqo.Core.BytesView(b"\x0a\xff")), "0aff"),
        (lambda: S.BytesToHexString(tarqo.Core.BytesView(b"\x0a\xff"), True), "0AFF"),
        (lambda: S.BytesToHexString(tarqo.Core.BytesView(b"\x0a\xff"), True, True), "0x0AFF"),
        (lambda: S.BytesToHexString(tarqo.Core.BytesView(b""), False, True), "0x"),
        (lambda: S.BytesToPrettyString(1536), "1.50KB"),
        (lambda: S.BytesToPrettyString(1023), "1023.00B"),
        (lambda: S.BytesToPrettyString(1048575), "1024.00KB"),
        (lambda: S.BytesToPrettyString(2**64 - 1), "16.00EB"),
        (lambda: S.ToNumeric("0x1F"), 31),
        (lambda: S.ToNumeric("1.5"), 1.5),
        (lambda: S.ToNumeric(""), None),
        (lambda: S.ToNumeric("-2.0"), -2),
        (lambda: S.ToNumeric("18446744073709551615"), 2**64 - 1),
        (lambda: S.ToNumeric("-123456789012345678901234567890"), -123456789012345678901234567890),
        (lambda: S.ToNumeric("42 "), None),
        (lambda: S.To(" 2.5x"), 2.5),
        (lambda: S.Equal("ab\x00c", "ab\x00d"), True),
        (lambda: S.FromPossiblyNull(None), ""),
        (lambda: S.FromPossiblyNull("x\x00y"), "x"),
        (lambda: S.Empty(), ""),
        (lambda: CI.Lexicographic("a", "_"), -30),
        (lambda: CI.Lexicographic("abc", "ABD"), -1),
        (lambda: CI.Lexicographic("ab", "abc"), -1),
        (lambda: CI.Lexicographic(b"\x80", "a") < 0, True),
        (lambda: CI.Equality("Hello", "hELLO"), True),
        (lambda: CI.Contains("", ""), True),
        (lambda: CI.Contains("Hello World", "WORLD"), True),
        (lambda: CI.StartsWith("He", "HELLO"), False),
        (lambda: CI.EndsWith("Hello", "LO"), True),
        (lambda: S.StartsWith("Hello", "HE"), False),
        (lambda: S.IsHexInteger("0x"), False),
        (lambda: S.IsDecimalNumber("inf"), True),
        (lambda: S.IsHexNumber("-0x1f"), True),
    ],
)
def test_string_helpers_table(call, expected):
    result = call()
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: S.Replace("a.b", "..", "/"), ValueError, "Expected a character, but multi-character string found"),
        (lambda: S.Replace("a.b", "", "/"), ValueError, "Cannot convert empty string to a character"),
        (lambda: S.Replace("a.b", o="", n="/"), ValueError, "The text to replace must not be empty"),
        (lambda: S.ReplaceInPlace("a.b", o="", n="/", unlessPrefixedBy=None), ValueError, "must not be empty"),
        (lambda: S.SplitCopy("a,b", ",", ""), ValueError, "Cannot convert empty string to a character"),
        (lambda: S.To("1e999"), IndexError, "stod"),
        (lambda: S.To("x"), ValueError, "stod"),
        (lambda: S.Equal(None, "a"), TypeError, "None"),
        (lambda: S.BytesToPrettyString(-1), TypeError, ""),
        (lambda: S.BytesToPrettyString(1.5), TypeError, ""),
        (lambda: S.BytesToHexString(b"ab"), TypeError, ""),
    ],
)
def test_string_helper_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_base64_against_python():
    rng = random.Random(1234)
    for size in list(range(8)) + [rng.randrange(1, 600) for _ in range(50)]:
        data = bytes(rng.randrange(256) for _ in range(size))
        encoded = E.ToBase64(tarqo.Core.BytesView(data))
        assert encoded == base64.b64encode(data).decode()
        assert bytes(E.FromBase64(encoded)) == data
        assert bytes(E.FromBase64(encoded.rstrip("="))) == data
    assert E.FromBase64("Zm 9v") == list(b"f")
    assert E.FromBase64("Z") == []
    with pytest.raises(TypeError):
        E.ToBase64(None)


@pytest.mark.parametrize(
    "utf, expected",
    [
        (b"\xc0\xaf", ""),  # overlong
        (b"\xe0\x80\xaf", ""),  # overlong
        (b"\xed\xa0\x80", ""),  # surrogate
        (b"\xf4\x90\x80\x80", ""),  # above U+10FFFF
        (b"\x80a\xff", "a"),  # stray bytes
        (b"\xc3A", "A"),  # a broken sequence leaves the byte that broke it
        (b"a\xe2\x82", "a"),  # cut off at the end
        ("\ufeffx".encode(), "x"),
        ("h\u00e9\u20ac\U0001f600".encode(), "h\u00e9\u20ac\U0001f600"),
    ],
)
def test_utf8_to_wide(utf, expected):
    assert E.ToSystemWideFromUTF8(utf) == expected


def test_wide_to_utf8_and_code_points():
    text = "h\u00e9\u20ac\U0001f600"
    assert E.ToUTF8FromSystemWide(text) == text and E.ToUTF8FromSystemWide("") == ""
    with pytest.raises(TypeError):
        E.ToUTF8FromSystemWide(b"x")
    assert E.GetNumUTF8CodePoints(text) == 4
    assert E.GetNumUTF8CodePoints(b"\x80\x80") == 0
    assert E.GetNumUTF8CodePoints(b"a\x00bc") in (1, 4)


def test_bad_input_fuzz_never_crashes():
    rng = random.Random(20261218)
    N = Util.Net
    for _ in range(3000):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 24)))
        assert isinstance(E.ToSystemWideFromUTF8(data), str)
        assert all(0 <= b < 256 for b in E.FromBase64(data))
        E.GetNumUTF8CodePoints(data)
        S.IsNumber(data)
        S.IsDecimalNumber(data)
        S.IsHexNumber(data)
        value = S.ToNumeric(data)
        assert value is None or isinstance(value, (int, float))
        assert N.IPv4StringToInt(data) is None or data.count(b".") == 3
        N.IsIPv4String(data)
        N.IsIPv6String(data)
        N.IsMACAddressString(data)
        N.IPv4NetmaskToCIDR(data)
        address = tarqo.Core.IPAddress(data)
        assert str(address) == "" or address.GetType() != tarqo.Core.IPVersion.NONE
        tarqo.Core.IPv6Address(data)
        tarqo.Core.IPv4Address(data)
        try:
            tarqo.Core.Bignum(data)
        except (ValueError, RuntimeError):
            pass
