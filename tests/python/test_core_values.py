import pickle

import pytest

import tarqo

Core = tarqo.Core
V = Core.ObjectIDValidation


def test_id_validation_results_and_errors():
    cases = [
        ("", V.InvalidEmpty),
        (" ", V.InvalidBeginsWithWhitespace),
        ("a ", V.InvalidEndsWithWhitespace),
        ("a b", V.ValidatedOK),
        (b"\tx", V.InvalidBeginsWithWhitespace),
        (bytearray(b"x\r"), V.InvalidEndsWithWhitespace),
        ("\u00a0x", V.ValidatedOK),
    ]
    for text, expected in cases:
        assert V.Validate(text) == expected, text
        if expected == V.ValidatedOK:
            assert V.ValidateOrThrow(text) is None
        else:
            with pytest.raises(RuntimeError):
                V.ValidateOrThrow(text)
    with pytest.raises(RuntimeError, match="^Object ID must not begin with whitespace:  Name$"):
        V.ValidateOrThrow(" Name")
    with pytest.raises(TypeError):
        V.Validate(5)


def test_id_sanitize_and_start_character():
    assert V.Sanitize(" a/b ") == "a\\/b"
    assert V.Sanitize("a\\/b") == "a\\/b"
    assert V.Sanitize("x@y") == "x y"
    assert V.InvalidStartCharacter("\t") is True
    assert V.InvalidStartCharacter("a") is False
    for bad in ["ab", "", None]:
        with pytest.raises(ValueError):
            V.InvalidStartCharacter(bad)


def test_validation_result_enum():
    R = V.ValidationResult
    assert R(3) == V.InvalidEndsWithWhitespace
    assert int(V.ValidatedOK) == 0 and V.InvalidEmpty.value == 1
    assert V.InvalidEmpty is R.InvalidEmpty
    assert list(R.__members__) == ["ValidatedOK", "InvalidEmpty", "InvalidBeginsWithWhitespace", "InvalidEndsWithWhitespace"]
    assert V.InvalidBeginsWithWhitespace > V.InvalidEmpty and (V.InvalidEmpty | 2) == 3
    for bad in [2.0, -1, 2**32]:
        with pytest.raises(TypeError):
            R(bad)
    assert R(2**32 - 1).name == "???"


def test_version_parsing_and_text():
    v = Core.Version.FromString("1.2.3~main.4.gabc")
    assert (v.Major, v.Minor, v.Release, v.BranchOrType, v.CommitsAhead, v.GitHash) == (1, 2, 3, "main", 4, "abc")
    assert str(v) == "1.2.3~main.4.gabc"
    plain = Core.Version.FromString(b"7.8.9")
    assert (plain.BranchOrType, plain.CommitsAhead, plain.GitHash) == (None, None, None)
    assert str(plain) == "7.8.9"
    assert str(Core.Version.FromString(str="1.2.3~a.b.5.gx")) == "1.2.3~a.b.5.gx"
    assert Core.Version.FromString("12abc.0.1").Major == 12
    for text, error, message in [
        ("1.2", RuntimeError, "Unknown version string format"),
        ("1.2.3.4", RuntimeError, "Unknown version string format"),
        ("1.2.3~a.1", RuntimeError, "Unknown version string format"),
        ("1.2.3~a.1.x", RuntimeError, "Unknown version string format"),
        ("a.2.3", ValueError, "Core::Util::String::To invalid_argument a"),
        ("4294967296.0.0", IndexError, "Core::Util::String::To out_of_range 4294967296"),
    ]:
        with pytest.raises(error, match=f"^{message}$"):
            Core.Version.FromString(text)


def test_version_value_semantics():
    a, b = Core.Version.FromString("1.2.3~x.1.ga"), Core.Version.FromString("1.2.3")
    assert a == b and not (a == Core.Version.FromString("1.2.4"))
    copy = Core.Version(a)
    assert (copy.BranchOrType, copy.CommitsAhead, copy.GitHash) == ("x", 1, "a")
    with pytest.raises(TypeError):
        a == 1
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        Core.Version()
    with pytest.raises(AttributeError):
        a.Major = 5
    build = Core.Version.ThisBuild()
    assert Core.Version.FromString(str(build)) == build and build.GitHash is not None
    assert Core.Version.__doc__ == "Represents a commonized version identifier"


def test_uuid_texts_and_names():
    U = Core.UUID
    s = "0f6a8c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b"
    for variant in [s.upper(), "{" + s + "}", " " + s + " ", s.replace("-", ""), s.encode(), bytearray(s.encode())]:
        assert U(s) == U(variant), variant
    assert U("Channel1") == U(b"Channel1") == U(encodedUUIDOrName="Channel1")
    assert U("Channel1") != U("channel1") and U("Channel1") != U(" Channel1")
    assert U.Nil() == U.Nil() and U.Nil().Hash() == 175247769566
    assert U() != U() and U() != U.Nil()


def test_uuid_assign_hash_and_comparisons():
    U = Core.UUID
    u, v = U(), U()
    before = U(v)
    assert u.assign(v) is u and u == v and v == before
    assert 0 <= u.Hash() < 2**64
    with pytest.raises(TypeError):
        hash(U())
    with pytest.raises(TypeError):
        U() == 5
    with pytest.raises(TypeError):
        U(None)


def test_creation_parameters():
    P = Core.Serialization.CreationParameters
    p = P(P.Default())
    assert (p.ShouldBeSerialized, p.ModificationTriggersDirty, p.CreationType) == (False, True, 0)
    assert p.VersionCreatedWith == Core.Version.ThisBuild()
    p.ShouldBeSerialized = True
    p.ModificationTriggersDirty = None
    p.CreationType = 1
    assert (p.ShouldBeSerialized, p.ModificationTriggersDirty, p.CreationType) == (True, False, 1)
    assert P.Default().ShouldBeSerialized is False and P.Default().CreationType == 0
    version = P(p).VersionCreatedWith
    assert str(version) == str(Core.Version.ThisBuild())
    with pytest.raises(AttributeError):
        p.VersionCreatedWith = version
    with pytest.raises(TypeError):
        P()
    assert isinstance(Core.Serialization(), Core.Serialization)


def test_uri_walk_and_cursor():
    root = Core.URI("/")
    assert (root.IsAbsolute(), root.IsRoot(), root.AtTop(), root.AtBottom()) == (True, True, True, True)
    assert (root.MaximumDepth(), root.CurrentDepth(), root.Current(), str(root), root.CurrentUUID(), root.CurrentHash()) == (
        0, 0, "", "", None, 0)
    u = Core.URI("a/b/c")
    assert (u.CurrentDepth(), u.Current(), u.AtBottom(), u.IsAbsolute(), u.IsRoot()) == (2, "c", True, False, False)
    assert u.Down() is False
    assert u.Up() is True and u.Current() == "b"
    copy = Core.URI(u)
    assert u.GoToDepth(3) is False and u.CurrentDepth() == 1
    assert u.GoToDepth(newDepth=0) is True and u.AtTop() and u.Up() is False
    assert copy.CurrentDepth() == 1
    names = []
    copy.GoToDepth(0)
    while True:
        names.append((copy.Current(), copy.CurrentHash() != 0))
        if not copy.Down():
            break
    assert names == [("a", True), ("b", True), ("c", True)]
    for bad in [-1, 1.0, 2**64]:
        with pytest.raises(TypeError):
            u.GoToDepth(bad)


def test_uri_texts_uuids_and_errors():
    assert str(Core.URI("/a/b")) == str(Core.URI("a/b")) == "a/b"
    assert str(Core.URI(b"x/y")) == "x/y"
    s = "0f6a8c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b"
    assert Core.URI("@" + s).UUIDIfExact() == Core.UUID(s)
    assert Core.URI("x@" + s).UUIDIfExact() is None and Core.URI("/@" + s).UUIDIfExact() is None
    assert Core.URI("x@" + s).CurrentUUID() == Core.UUID(s)
    assert str(Core.URI("x@" + s)) == "x@" + s
    sanitized = Core.URI.Sanitize("a b /c\td")
    sanitized.GoToDepth(0)
    assert sanitized.Current() == "a b" and sanitized.Down() and sanitized.Current() == "c d"
    with pytest.raises(RuntimeError, match="^The provided URI was invalid$"):
        Core.URI("")
    for call in [lambda: Core.URI(None), lambda: Core.URI.Sanitize(None), lambda: Core.URI(5)]:
        with pytest.raises(TypeError):
            call()
    with pytest.raises(UnicodeDecodeError):
        Core.URI(b"\xff").Current()


def test_tag_conversions_and_equality():
    T = Core.Tag
    assert T().empty() and T().Hash == T("").Hash
    assert T("ArbID") == "ArbID" and T("ArbID") == T("ArbID") and not (T("ArbID") == "DLC")
    assert T(5) == "5" and T(b"raw") == "raw"
    t = T("a")
    t.Set("b")
    assert t.Hash == T("b").Hash
    result = t.assign("c")
    assert type(result) is str and result == "c" and t == "c"
    with pytest.raises(TypeError):
        hash(T("a"))

    class Failing:
        def __str__(self):
            raise KeyError("no text")

    with pytest.raises(KeyError):
        T(Failing())
    assert T.__doc__ == "A string optimized for fast lookups in hash-maps (i.e. unordered_map).\n "
