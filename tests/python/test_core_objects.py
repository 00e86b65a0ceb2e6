import gc

import pytest

import tarqo

Core = tarqo.Core


def test_classes_and_bases():
    assert Core.Object.__doc__ == "Base class for every object." and isinstance(Core.Object(), Core.Object)
    assert issubclass(Core.Linkable, Core.Object) and issubclass(Core.ResolverObject, Core.Linkable)
    assert issubclass(Core.ResolverOwningCollection, Core.ResolverCollection)
    assert issubclass(Core.ResolverCollection, Core.ResolverObject) and issubclass(Core.Application, Core.Object)
    assert Core.ResolverObject.__doc__ == "Base class for objects that can be resolved and serialized\n "
    assert Core.Application.__doc__ == "Represents the root application handle"
    for cls in (Core.ResolverObject, Core.Application, Core.ResolverCollection):
        with pytest.raises(TypeError, match=": No constructor defined!$"):
            cls()


def test_application_version_is_a_fresh_value():
    first, second = Core.Application.Version, Core.Application.Version
    assert first == Core.Version.ThisBuild() and first is not second
    assert str(first) == str(Core.Version.ThisBuild())


def test_links_are_shared_objects():
    a, b = Core.Linkable(), Core.Linkable()
    a.LinkChild(b)
    assert a.Children[0] is b and b.Parents[0] is a and a.Parents == []
    calls = []
    a.OnLinksChanged.Add(lambda: calls.append("a"))
    b.LinkParent(a)  # the link exists: nothing happens
    assert calls == [] and len(a.Children) == 1
    a.UnlinkChild(newChild=b)
    assert a.Children == [] and b.Parents == [] and calls == ["a"]
    a.UnlinkChild(Core.Linkable())  # no link, but a handler: raised all the same
    assert calls == ["a", "a"]


def test_weak_and_strong_links():
    weak, strong = Core.Linkable(), Core.Linkable(False, strongChildRelationships=True)
    weak.LinkChild(Core.Linkable())
    strong.LinkChild(Core.Linkable())
    gc.collect()
    assert weak.Children == [] and len(strong.Children) == 1
    weak.PruneRelationships()
    parent = Core.Linkable()
    child = Core.Linkable(1)  # keeps its parents alive (1 converts to true)
    parent.LinkChild(child)
    del parent
    gc.collect()
    assert len(child.Parents) == 1
    with pytest.raises(TypeError):
        Core.Linkable("x")


def test_link_callbacks_and_invocation():
    a = Core.Linkable()
    a.InvokeOnLinksChanged()  # nothing asked for the callback yet
    calls = []
    a.OnLinksChanged.Add(lambda: calls.append(1))
    a.InvokeOnLinksChanged()
    child = Core.Linkable()
    a.LinkChild(child)
    assert calls == [1, 1]
    del child
    gc.collect()  # a dying child tells its parents
    assert calls == [1, 1, 1]
    a.LinkChild(a)
    assert a.Children[0] is a and a.Parents[0] is a and calls == [1, 1, 1, 1]


def test_link_arguments_refuse_none():
    a = Core.Linkable()
    for method in (a.LinkChild, a.UnlinkChild, a.LinkParent, a.UnlinkParent):
        with pytest.raises(TypeError):
            method(None)


def test_python_subclasses_come_back_as_themselves():
    class Node(Core.Linkable):
        pass

    root, node = Core.Linkable(), Node()
    root.LinkChild(node)
    assert root.Children[0] is node and type(root.Children[0]) is Node


def test_free_resolver():
    r = Core.Resolver()
    assert (r.Root, r.NumberOfRegisteredObjects, r.Dirty, r.Resolve("/"), r.Query("x")) == (None, 0, False, None, [])
    seen = []
    r.OnDirtyFlagChanged.Add(seen.append)
    r.Dirty = True
    r.Dirty = True
    r.Dirty = False
    assert seen == [True, False]
    with pytest.raises(RuntimeError, match="^No objects were found which match x$"):
        r.Resolve("x")
    with pytest.raises(RuntimeError, match="^The provided URI was invalid$"):
        r[""]
    assert Core.Resolver.__doc__ == "Resolves and provides identification handlers for application objects"


def test_id_matching():
    M = Core.Resolver
    for static, wild, expected in [("*", "x", True), ("x", "*", False), ("a*", "ab", False), ("", "", True),
                                   ("ab", "ab", True), (b"ab", "ab", True), ("a", "b", False)]:
        assert M.IDsMatch(static, wild) is expected, (static, wild)
    star = Core.URI("*").CurrentHash()
    assert M.IDHashesMatch(star, 12345) and M.IDHashesMatch(7, 7) and not M.IDHashesMatch(12345, star)
    with pytest.raises(TypeError):
        M.IDHashesMatch(-1, 1)


def test_uninitialised_resolver_objects():
    c = Core.ResolverCollection.New()
    assert type(c) is Core.ResolverCollection and c.ModificationTriggersDirty is False
    assert c.CloneConfiguration() is None
    for read in (lambda: c.ID, lambda: c.UUID, lambda: c.URITo(), lambda: c.URITo(True), c.ExpectInitialized,
                 lambda: c["x"], lambda: c.LinkChild(Core.Linkable())):
        with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
            read()
    with pytest.raises(RuntimeError, match="^Cannot initialize object with null Application$"):
        c.Initialize(None, "C")
    with pytest.raises(RuntimeError, match="Uninitialized"):
        c.ID
    o = Core.ResolverOwningCollection.New()
    assert type(o) is Core.ResolverOwningCollection
    with pytest.raises(TypeError):
        o.Add(None)
