import ipaddress
import random

import pytest

import tarqo

Core = tarqo.Core
IPVersion = Core.IPVersion
IPAddress = Core.IPAddress
IPv4Address = Core.IPv4Address
IPv6Address = Core.IPv6Address
Net = Core.Util.Net


@pytest.mark.parametrize(
    "text",
    [
        "2001:db8:0:0:1:0:0:1",
        "::ffff:1.2.3.4",
        "64:ff9b::102:304",
        "::",
        "::1",
        "fe80::1",
        "ff02::1",
        "2001:db8::",
        "1:0:0:1:0:0:0:1",
        "::ffff:0:1.2.3.4",
        "1:2:3:4:5:6:7:8",
        "0:0:1::",
    ],
)
def test_ipv6_text_forms_match_rfc5952(text):
    reference = ipaddress.IPv6Address(text)
    mine = IPv6Address(text)
    expected = reference.compressed
    if reference.packed[:12] in (bytes.fromhex("0064ff9b") + bytes(8), bytes(10) + b"\xff\xff", bytes(8) + b"\xff\xff\0\0"):
        expected = expected.rsplit(":", 2)[0] + ":" + str(ipaddress.IPv4Address(reference.packed[12:]))
        expected = expected.replace(":::", "::")
    assert str(mine) == str(IPAddress(text)) == expected
    msb, lsb = mine.MsbLsb()
    assert msb.to_bytes(8, "little") + lsb.to_bytes(8, "little") == reference.packed
    assert mine.IsMulticast() == reference.is_multicast == IPAddress(text).IsMulticast()
    assert mine.IsLoopback() == reference.is_loopback and mine.IsUnspecified() == reference.is_unspecified


def test_marked_constructors_carry_doc():
    def documented(cls):
        blocks = cls.__init__.__doc__.split("\n\n")
        return [int(b.split(".")[0]) for b, after in zip(blocks, blocks[1:]) if b[:1].isdigit() and after == "doc"]

    assert documented(Core.IPAddressBase) == [1]
    assert documented(IPAddress) == [1, 4, 6, 8]
    assert documented(IPv6Address) == [2]
    assert documented(IPv4Address) == []


def test_rfc5952_examples():
    assert str(IPv6Address("2001:db8:0:0:1:0:0:1")) == "2001:db8::1:0:0:1"
    assert str(IPv6Address("::ffff:1.2.3.4")) == "::ffff:1.2.3.4"
    assert str(IPv6Address("64:ff9b::102:304")) == "64:ff9b::1.2.3.4"
    assert IPv6Address("fe80::1").__str__(8080) == "[fe80::1]:8080"
    assert str(Core.IPAddressAndPort(IPAddress("10.0.0.1"), 8080)) == "10.0.0.1:8080"
    assert str(Core.IPAddressAndPort()) == ""


@pytest.mark.parametrize("prefix", [0, 1, 20, 24, 31, 32, 33, 36, 40, 64, 127, 128, 200, 255])
def test_masks_match_ipaddress(prefix):
    v4 = str(ipaddress.IPv4Network(f"0.0.0.0/{min(prefix, 32)}").netmask)
    v6 = str(ipaddress.IPv6Network(f"::/{min(prefix, 128)}").netmask)
    assert str(IPAddress.MaskFromPrefix(prefix, IPVersion.IPv4)) == str(IPv4Address.MaskFromPrefix(prefix)) == v4
    assert str(IPAddress.MaskFromPrefix(prefix, IPVersion.IPv6)) == str(IPv6Address.MaskFromPrefix(prefix)) == v6
    assert str(IPAddress.MaskFromPrefix(prefix, IPVersion.NONE)) == ""
    if prefix <= 32:
        assert Net.IPv4NetmaskToCIDR(v4) == prefix
    with pytest.raises(TypeError):
        IPv4Address.MaskFromPrefix(256)


def test_bitwise_and_compare_against_ipaddress():
    rng = random.Random(77)
    for _ in range(200):
        a4, b4 = (ipaddress.IPv4Address(rng.getrandbits(32)) for _ in range(2))
        a6, b6 = (ipaddress.IPv6Address(rng.getrandbits(128)) for _ in range(2))
        x4, y4 = IPAddress(str(a4)), IPAddress(str(b4))
        x6, y6 = IPAddress(str(a6)), IPAddress(str(b6))
        assert str(x4.And(y4)) == str(ipaddress.IPv4Address(int(a4) & int(b4)))
        assert str(x4.Or(y4)) == str(IPv4Address(str(a4)).Or(IPv4Address(str(b4)))) == str(ipaddress.IPv4Address(int(a4) | int(b4)))
        assert str(x4.Xor(y4)) == str(ipaddress.IPv4Address(int(a4) ^ int(b4)))
        assert str(x4.Not()) == str(IPv4Address(str(a4)).Not()) == str(ipaddress.IPv4Address(~int(a4) & 0xFFFFFFFF))
        assert IPv6Address(str(x6.And(y6))).MsbLsb() == IPv6Address(str(ipaddress.IPv6Address(int(a6) & int(b6)))).MsbLsb()
        assert str(x6.Not()) == str(IPv6Address(str(ipaddress.IPv6Address(~int(a6) & (2**128 - 1)))))
        sign = (a4 > b4) - (a4 < b4)
        assert (x4.Compare(y4) > 0) - (x4.Compare(y4) < 0) == sign
        assert (IPv4Address(str(a4)).Compare(IPv4Address(str(b4))) > 0) - (IPv4Address(str(a4)).Compare(IPv4Address(str(b4))) < 0) == sign
        sign6 = (a6 > b6) - (a6 < b6)
        assert (x6.Compare(y6) > 0) - (x6.Compare(y6) < 0) == sign6
    empty = IPAddress()
    assert empty.Compare(IPAddress()) == 0 and empty.Compare(IPAddress("1.2.3.4")) == -1
    assert IPAddress("1.2.3.4").Compare(empty) == 1
    assert IPAddress("1.2.3.4").Compare(IPAddress("::1")) == -2147483648
    assert IPAddress("::1").Compare(IPAddress("1.2.3.4")) == 2147483647
    assert IPv6Address("::1").Compare(IPv6Address("::2")) == -1
    assert str(IPAddress("10.1.2.3").And(IPAddress("::1"))) == ""
    assert str(IPAddress().Not()) == ""


def test_multicast_matches_ipaddress():
    for text in ["224.0.0.1", "239.255.255.250", "240.0.0.1", "223.255.255.255", "ff02::1", "fe80::1"]:
        assert IPAddress(text).IsMulticast() == ipaddress.ip_address(text).is_multicast
    assert IPv4Address("239.255.255.250").IsMulticast() and not IPv4Address("240.0.0.1").IsMulticast()


def test_family_casts():
    Cast = IPAddress.CastResult
    result, v4 = IPAddress("::ffff:1.2.3.4").IPv4()
    assert result == Cast.CastTranslated and type(v4) is IPv4Address and str(v4) == "1.2.3.4"
    result, v4 = IPAddress("1.2.3.4").IPv4()
    assert result == IPAddress.CastSucceeded and str(v4) == "1.2.3.4"
    result, v4 = IPAddress("::1").IPv4()
    assert result == Cast.CastFailure and str(v4) == "0.0.0.0"
    result, v6 = IPAddress("1.2.3.4").IPv6()
    assert result == Cast.CastTranslated and type(v6) is IPv6Address and str(v6) == "64:ff9b::1.2.3.4"
    result, v6 = IPAddress().IPv6()
    assert result == Cast.CastFailure and str(v6) == "::"
    assert IPAddress.CastSucceeded == 1 and int(IPAddress.CastTranslated) == 2
    assert IPAddress.CastSucceeded is Cast.CastSucceeded and Cast.CastFailure < Cast.CastTranslated
    assert IPAddress("1.2.3.4") != IPAddress("64:ff9b::1.2.3.4")


def test_address_objects_identity_and_references():
    a = IPAddress()
    assert a.assign("1.2.3.4") is a and str(a) == "1.2.3.4"
    assert a.assign("no address") is a and str(a) == "1.2.3.4"
    assert a.assign(IPAddress("::1")) is a and str(a) == "::1"
    family = a.GetType()
    assert family == IPVersion.IPv6
    a.Clear()
    assert family == IPVersion.NONE
    b = IPv4Address("10.0.0.1")
    c = b.assign("10.0.0.2")
    assert c is not b and c == b and str(b) == "10.0.0.2"
    c.assign("10.0.0.3")
    assert str(b) == "10.0.0.2"
    pair = Core.IPAddressAndPort(IPAddress("10.0.0.1"), 80)
    pair.Address.ApplyString("::1")
    assert str(pair) == "[::1]:80"
    with pytest.raises(TypeError):
        pair.Port = 65536
    for value in (IPAddress(), IPv4Address(), IPv6Address(), Core.IPAddressBase(), pair):
        with pytest.raises(TypeError):
            hash(value)
    for call in (lambda: IPAddress() == None, lambda: IPv4Address() == "1.2.3.4",  # noqa: E711
                 lambda: Core.IPAddressBase() == IPAddress(), lambda: IPAddress(None), lambda: IPv4Address(None),
                 lambda: IPv6Address(None), lambda: a.assign(None), lambda: IPAddress(5),
                 lambda: IPv4Address().And(IPv6Address())):
        with pytest.raises(TypeError):
            call()


def test_text_constructors_and_apply_string():
    assert IPAddress("192.168.1.10").GetType() == IPVersion.IPv4
    assert IPAddress(b"10.0.0.1").GetType() == IPVersion.IPv4
    assert IPAddress("fe80::1").GetType() == IPVersion.IPv6
    for text, family in [("junk", None), ("", None), ("10.0.0.1", IPVersion.IPv6)]:
        made = IPAddress(text) if family is None else IPAddress(text, family)
        assert made.GetType() == IPVersion.NONE and str(made) == ""
    assert str(IPAddress("::1", IPVersion.IPv6)) == "::1"
    assert str(IPAddress("10.0.0.1\x00junk")) == "10.0.0.1"
    v4 = IPv4Address("999.1.1.1")
    assert str(v4) == "0.0.0.0" and not v4.ApplyString("999.1.1.1") and v4.ApplyString("10.1.2.3")
    assert str(v4) == "10.1.2.3"
    odd = IPAddress(IPVersion(5))
    assert str(odd) == "" and not odd.IsMulticast() and not odd.ApplyString("1.2.3.4", IPVersion(5))
    assert str(IPAddress("10.0.0.1").__str__(IPVersion.IPv6)) == ""
    assert IPAddress("10.0.0.1").__str__(80) == "10.0.0.1:80"


def test_ipv4_and_ipv6_value_forms():
    a = IPv4Address("192.168.1.10")
    assert a.UInt() == int.from_bytes(bytes([192, 168, 1, 10]), "little")
    assert a.UIntHost() == int(ipaddress.IPv4Address("192.168.1.10")) and a.Data() == 192
    assert str(IPv4Address.FromHost(2130706433)) == str(IPv4Address(val=16777343)) == "127.0.0.1"
    assert str(IPv4Address(7)) == "7.0.0.0" and str(IPv4Address(256)) == "0.1.0.0"
    assert IPv4Address("1.2.3.4").__str__(80) == "1.2.3.4:80"
    cleared = IPv4Address("10.0.0.1")
    cleared.Clear()
    assert cleared == IPv4Address() and str(cleared) == "0.0.0.0"
    assert IPv6Address("::1").MsbLsb() == (0, 72057594037927936)
    assert str(IPv6Address(msb=0, lsb=72057594037927936)) == "::1" and str(IPv6Address(msb=0, lsb=1)) == "::100:0:0:0"
    assert str(IPv6Address(1, 1)) == "::1" and str(IPv6Address(0, 0)) == "::"
    assert str(IPv6Address(0xFE)) == "fe00::" and IPv6Address("fe80::1").Data() == 254
    assert IPv6Address("::ffff:1.2.3.4").IsV4Translation() and not IPv6Address("::1.2.3.4").IsV4Translation()
    assert not IPv6Address.RawIsV4Translation(0)
    assert str(IPv6Address.LinkLocalFromMACAddress(0x00)) == "fe80::200:ff:fe00:0"


@pytest.mark.parametrize("length", [17, 2**40])
def test_raw_byte_forms_refuse_lengths_beyond_an_address(length):
    with pytest.raises(TypeError):
        IPv6Address(1, length)
    with pytest.raises(TypeError):
        Core.IPAddressBase(IPVersion.IPv4, 7, length)
    with pytest.raises(TypeError):
        IPv6Address(rawAddress=1, length=length)


def test_raw_byte_forms_read_only_the_given_byte():
    assert str(IPAddress(Core.IPAddressBase(IPVersion.IPv4, 7, 1))) == "0.0.0.7"
    assert str(IPAddress(Core.IPAddressBase(IPVersion.IPv4, 7, 0))) == "0.0.0.0"
    assert str(IPAddress(Core.IPAddressBase(IPVersion.IPv6, 1, 16))) == "100::"
    assert str(IPv6Address(1, 16)) == "100::"
    assert str(IPv6Address(1, 2)) == "::100"


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: Net.IPv4StringToInt("1.2.3.4"), 67305985),
        (lambda: Net.IPv4IntToString(67305985), "1.2.3.4"),
        (lambda: Net.IPv4IntToString(0x0A000001), "1.0.0.10"),
        (lambda: Net.IPv4IntToString(4294967295), "255.255.255.255"),
        (lambda: Net.IPv4StringToInt("256.1.1.1"), None),
        (lambda: Net.IPv4StringToInt(" 1.2.3.4"), None),
        (lambda: Net.IPv4StringToInt("1.2.3.4\x00"), None),
        (lambda: Net.IPv4StringToInt(""), None),
        (lambda: Net.IsIPv6String("::ffff:1.2.3.4"), True),
        (lambda: Net.IsIPv6String("1.2.3.4"), False),
        (lambda: Net.IsIPv6String(ipv4Address="::1"), True),
        (lambda: Net.IsIPv4String("::1"), False),
        (lambda: Net.IsMACAddressString("00:1A:2b:3C:4d:5E"), True),
        (lambda: Net.IsMACAddressString("00-1A-2b-3C-4d-5E"), False),
        (lambda: Net.IsMACAddressString(":00:1A:2b::3C:4d:5E"), False),  # six groups of two digits, nothing else
        (lambda: Net.IsMACAddressString("00:1A:2b:3C:4d:5E:"), False),
        (lambda: Net.IPv4NetmaskToCIDR("255.255.255.0"), 24),
        (lambda: Net.IPv4NetmaskToCIDR("255.0.255.0"), None),
        (lambda: Net.IPv4NetmaskToCIDR("0.0.0.255"), None),
        (lambda: Net.EtherTypeToString(0xCAB2), "Morvadel Ethernet Device Communication"),
        (lambda: Net.EtherTypeToString(0x0800), "IPv4"),
        (lambda: Net.EtherTypeToString(0x1234), ""),
    ],
)
def test_network_text_helpers(call, expected):
    assert call() == expected


def test_network_text_helper_docs_and_errors():
    assert Net.IPv4NetmaskToCIDR.__doc__.endswith(
        "Given an IPv4 Netmask address (such as 255.255.255.0)\n return the CIDR notation of the netmask. (24 for the\n"
        " given example)\n\n If the address is malformed or not a valid netmask,\n std::nullopt will be returned.\n \n\n\n")
    assert Net.EtherTypeToString.__doc__.endswith(
        "Get the name for the given ethertype in host order,\n if known. Otherwise, an empty string_view is returned.\n \n\n\n")
    assert "IsIPv6String(ipv4Address: str)" in Net.IsIPv6String.__doc__
    for call in (lambda: Net.IPv4IntToString(-1), lambda: Net.IPv4IntToString(2**32), lambda: Net.IPv4IntToString(1.0),
                 lambda: Net.EtherTypeToString(65536)):
        with pytest.raises(TypeError):
            call()
    rng = random.Random(5)
    for _ in range(500):
        value = rng.getrandbits(32)
        text = Net.IPv4IntToString(value)
        assert text == str(ipaddress.IPv4Address(value.to_bytes(4, "little")))
        assert Net.IPv4StringToInt(text) == value
