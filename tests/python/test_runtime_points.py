"""Points, consuming handles, signals, system signals and traceables in Python: classes and their
texts, values both ways, consumer counts, attributes, links and visits, and bad input."""

import gc
import pydoc

import pytest

import tarqo
from morvadelle.tarqo.rpc.Runtime import DataDefinition_pb2 as D, SystemSignal_pb2 as S

R = tarqo.Runtime
Core = tarqo.Core
Handle = R.Point.Consuming_1edf1860a4
SignalHandle = R.Point.Consuming_50a4704bd5


def consumers(point):
    """The point's consumer count, probed by letting go until it is done and taking back."""
    n = 0
    while not point.IsDoneBeingConsumed():
        point.DecrementConsumers()
        n += 1
    for _ in range(n):
        point.IncrementConsumers()
    return n


def new_point(value=1, ts=0, signal=None):
    """A handle of a new system signal point (a received point of level Signal)."""
    return R.SystemSignalPoint.New(signal, value, None, True, R.Timestamp(ts))


# -- Classes, texts and names -------------------------------------------------------------------------

def test_help_shows_the_texts_and_names():
    assert R.Point.__doc__.startswith("An instance of a Topology Object (e.g. PDU, Signal, etc)\n While those")
    assert R.Point.Interesting.__doc__.startswith("How interesting is the Point? In other words, is\n")
    assert ("Get an attribute of this point by its tag\n \n If the attribute doesn't exist, an empty\n "
            "Runtime::Value will be returned.\n\t \n\n") in R.Point.GetAttribute.__doc__
    assert "These \"dynamic\" attributes are lower in priority than" in R.Point.SetAttribute.__doc__
    assert "\"Upstream\" points are the parent points in case" in R.Point.VisitUpstreamPoints.__doc__
    link = R.Point.LinkUpstream.__doc__
    assert "Invoke the Linkable::Link function to link the" in link and "Helper for LinkUpstream that links" in link
    assert R.SignalPoint.InternalValue.__doc__ == "Get native representation of the signal\n\t "
    assert R.SignalPoint.PhysicalValue.__doc__.startswith("Get the interpreted or \"logical\" value, \n")
    assert R.SignalPoint.Valid.__doc__.startswith("Denotes if the signal's value is \"invalid\"")
    assert R.SystemSignal.__doc__.startswith("Represents a runtime signal which contains data internal")
    assert R.SystemSignalGroup.__doc__ == "Represents a group of related system signals\n "
    assert R.SystemSignalPoint.__doc__ == "Represents a system signal value at a given time"
    assert R.Traceable.__doc__ == "Represents the basis of a value which can be contually monitored (traced) at runtime"
    assert "Create a new generic asynchronously updated Traceable." in R.Traceable.New.__doc__
    assert R.Signal.Definition.__doc__.startswith("Get the definition of the value of this signal.")
    # SystemSignal registers after SystemSignalPoint: its signature names the native class.
    assert R.SystemSignalPoint.New.__doc__.startswith(
        "New(systemSignal: Runtime::SystemSignal, physicalValue: Optional[Value], internalValue: Optional[Value], "
        "valid: bool, timestamp: tarqo.Runtime.Timestamp) -> tarqo.Runtime.Point.Consuming_50a4704bd5")
    text = pydoc.render_doc(R.SystemSignal, renderer=pydoc.plaintext)
    for signature in ["NewPoint(self: tarqo.Runtime.SystemSignal, physicalValue: Optional[Value], internalValue: "
                      "Optional[Value], valid: bool, timestamp: tarqo.Runtime.Timestamp) -> "
                      "tarqo.Runtime.Point.Consuming_50a4704bd5",
                      "New(description: str, read: Callable[[", "New(config: object) -> tarqo.Runtime.SystemSignal"]:
        assert signature in text, signature
    assert "TimestampSet(self: tarqo.Runtime.Point, nTimestamp: tarqo.Runtime.Timestamp)" in R.Point.TimestampSet.__doc__
    assert "SetProcessingFlags(self: tarqo.Runtime.Point, set: tarqo.Runtime.ProcessingFlags, clear: " \
           "tarqo.Runtime.ProcessingFlags)" in R.Point.SetProcessingFlags.__doc__


def test_bases_and_nesting():
    assert R.Point.__bases__ == (Core.Linkable,)
    assert R.SignalPoint.__bases__ == (R.Point,) and R.SystemSignalPoint.__bases__ == (R.SignalPoint,)
    assert R.Traceable.__bases__ == (Core.ResolverObject,) and R.Signal.__bases__ == (R.Traceable,)
    assert R.SystemSignal.__bases__ == (R.Signal,) and R.SystemSignalGroup.__bases__ == (R.Traceable,)
    assert Handle.__qualname__ == "Point.Consuming_1edf1860a4"
    assert SignalHandle.__qualname__ == "Point.Consuming_50a4704bd5"
    assert R.Point.AttributeRecord.__qualname__ == "Point.AttributeRecord"
    assert not hasattr(R.Point, "Receive") and R.Point.Direction(1) == R.Point.Direction.Transmit
    assert int(R.Point.Interesting.No) == 2


@pytest.mark.parametrize("name", ["Point", "SignalPoint", "SystemSignalPoint", "Signal", "SystemSignal",
                                  "SystemSignalGroup", "Traceable"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError, match=f"^tarqo.Runtime.{name}: No constructor defined!$"):
        getattr(R, name)()


# -- System signals and their points ------------------------------------------------------------------

def test_system_signal_points():
    read = lambda scheduler, environment: None  # noqa: E731
    sig = R.SystemSignal.New("Pending frames", read)
    assert sig.UpdateMethod == R.Traceable.UpdateMethods.SynchronousRead
    config = sig.CloneConfiguration()
    assert [(l.Value, l.Lang) for l in config.Description.Localizations] == [("Pending frames", "")]
    h = sig.NewPoint(12.5, 100, True, R.Timestamp(1500))
    assert type(h) is SignalHandle
    p = h.Point
    assert type(p) is R.SystemSignalPoint and isinstance(p, R.Point)
    assert (p.PhysicalValue, p.InternalValue, p.Valid) == (12.5, 100, True)
    assert type(p.InternalValue) is int and type(p.PhysicalValue) is float
    assert p.Level.primary == R.PointLevel.Signal and p.Level == R.PointLevel(R.PointLevel.Signal)
    assert p.Traceable is sig and p.PointDirection == R.Point.Direction.Receive
    assert p.Timestamp.NanosSince1Jan2007.microseconds == 1
    # By keyword, in any order; the same through SystemSignalPoint.New.
    q = R.SystemSignalPoint.New(timestamp=R.Timestamp(), valid=False, internalValue=0, physicalValue="Off",
                                systemSignal=sig).Point
    assert (q.PhysicalValue, q.InternalValue, q.Valid) == ("Off", 0, False)
    none = R.SystemSignalPoint.New(None, None, None, None, R.Timestamp()).Point
    assert (none.PhysicalValue, none.InternalValue, none.Valid, none.Traceable) == (None, None, False, None)
    # The point holds its signal weakly.
    del sig
    gc.collect()
    assert p.Traceable is None and p.PhysicalValue == 12.5


@pytest.mark.parametrize("value", [2**63, 2**64, -2**63, -2**63 - 1, 0.5, True, "On", "Grün", b"\x00\xff", b""])
def test_values_read_back_equal(value):
    p = R.SystemSignal.New().NewPoint(value, value, True, R.Timestamp()).Point
    expected = int(value) if type(value) is bool else value
    for read in (p.PhysicalValue, p.InternalValue, p.GetAttribute("PhysicalValue")):
        assert read == expected and type(read) is type(expected)


def test_object_and_address_values():
    sig = R.SystemSignal.New()
    linkable = Core.Linkable()
    p = sig.NewPoint(linkable, sig, True, R.Timestamp()).Point
    assert p.PhysicalValue is linkable and p.InternalValue is sig
    del linkable
    gc.collect()
    assert p.PhysicalValue is None
    for bad in [bytearray(b"x"), memoryview(b"x"), object(), [1], 1j]:
        with pytest.raises(TypeError):
            sig.NewPoint(bad, None, True, R.Timestamp())
    with pytest.raises(TypeError):
        sig.NewPoint(None, None, True, None)


def test_signal_texts_and_definition(app):
    sig = R.SystemSignal.New("Pending frames", None)
    with pytest.raises(RuntimeError, match="^Uninitialized object or parent application destroyed$"):
        sig.Description
    sig.Initialize(app, "Pending")
    assert sig.Description == "Pending frames" and sig.LongName == ""
    assert sig.Definition is None
    with_definition = R.SystemSignal.New(S.SystemSignal(Definition=D.DataDefinition()))
    with pytest.raises(RuntimeError, match="^Read function not supported$"):
        with_definition.ReadFunction
    with_definition.Initialize(app, "Speed")
    definition = with_definition.Definition
    assert type(definition) is R.DataDefinition and with_definition.Definition is definition
    del with_definition
    gc.collect()
    assert definition.CloneConfiguration() == D.DataDefinition()


def test_signal_groups():
    group = R.SystemSignalGroup.New("Frames")
    assert group.CloneConfiguration() == R.SystemSignalGroup.New(b"Frames").CloneConfiguration()
    assert group.UpdateMethod == R.Traceable.UpdateMethods.AsynchronouslyUpdated
    with pytest.raises(RuntimeError, match="^Read function not supported$"):
        group.ReadFunction
    with pytest.raises(RuntimeError):
        R.SystemSignal.New("Frames")  # a str is no configuration message


# -- Traceables -------------------------------------------------------------------------------------

def test_traceables():
    t = R.Traceable.New()
    assert type(t) is R.Traceable and (t.Description, t.LongName) == ("", "")
    assert t.UpdateMethod == R.Traceable.UpdateMethods.AsynchronouslyUpdated
    with pytest.raises(RuntimeError, match="^Read function not supported$"):
        t.ReadFunction
    read = lambda scheduler, environment: None  # noqa: E731
    sig = R.SystemSignal.New("Read", read)
    assert sig.ReadFunction is read and sig.ReadFunction is read
    assert R.SystemSignal.New("Read", None).ReadFunction is None
    assert R.SystemSignal.New().UpdateMethod == R.Traceable.UpdateMethods.AsynchronouslyUpdated
    assert R.Traceable.UpdateMethods(1) == R.Traceable.UpdateMethods.SynchronousRead
    assert R.Traceable.UpdateMethods.SynchronousRead != 1 and not hasattr(R.Traceable, "SynchronousRead")
    with pytest.raises(TypeError):
        R.SystemSignal.New("Read", 5)
    with pytest.raises(AttributeError):
        t.LongName = "x"
    # A point's traceable is held weakly; None clears it, another object does not convert.
    p = new_point().Point
    p.Traceable = t
    assert p.Traceable is t and p.GetAttribute("Description") == ""
    p.Traceable = None
    assert p.Traceable is None
    with pytest.raises(TypeError):
        p.Traceable = p


# -- Consuming handles ------------------------------------------------------------------------------

def test_consumer_counts():
    h = new_point()
    p = h.Point
    assert consumers(p) == 1
    copy = SignalHandle(h)
    assert consumers(p) == 2 and copy.Point is p
    del copy
    assert consumers(p) == 1
    other = new_point()
    q = other.Point
    assert other.assign(h) is other
    assert (consumers(p), consumers(q)) == (2, 0) and other.Point is p
    assert h.assign(h) is h and consumers(p) == 2
    other.assign(SignalHandle())
    assert other.Point is None and consumers(p) == 1
    kept = [h]
    del h
    assert not p.IsDoneBeingConsumed()
    kept.clear()
    assert p.IsDoneBeingConsumed()
    assert Handle().Point is None and SignalHandle(SignalHandle()).Point is None
    for bad in [None, Handle(), p]:
        with pytest.raises(TypeError):
            SignalHandle().assign(bad)
        with pytest.raises(TypeError):
            SignalHandle(bad)


def test_dropping_the_only_owner_destroys_the_point():
    sig = R.SystemSignal.New()
    h = sig.NewPoint(1, 1, True, R.Timestamp())
    ts = h.Point.Timestamp  # a view keeps its point alive
    point_alive = h.Point
    del h
    assert point_alive.IsDoneBeingConsumed() and ts.NanosSince1Jan2007.total_seconds() == 0


# -- Attributes ---------------------------------------------------------------------------------------

class Named:
    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text


def test_attributes():
    sig = R.SystemSignal.New()
    p = sig.NewPoint(4.5, 9, True, R.Timestamp(42)).Point
    assert p.GetAttribute(5) is None and p.GetAttribute("5") is None
    assert p.GetAttribute(Named("Timestamp")) == 42 == p.GetAttribute("Timestamp")
    assert p.GetAttribute("InternalValue") == 9 and p.GetAttribute("Payload") == 4.5
    assert p.GetAttribute("DebugInfo") == "Signal 0 P0 C0"
    for value in [True, 2**63, 2**64, -(2**63) - 1, 0.5, "x", b"x", None, sig]:
        assert p.SetAttribute("Custom", value) is False
    for bad in [bytearray(b"x"), memoryview(b"x"), object()]:
        with pytest.raises(TypeError):
            p.SetAttribute("Custom", bad)


def test_attribute_records():
    Record = R.Point.AttributeRecord

    def fields(r):
        return (r.AliasTo, r.Inherited, r.Inheritable, r.Dynamic, r.RenderingHint)

    assert fields(Record()) == fields(Record.MakeBuiltIn()) == fields(Record.MakeBuiltIn(True)) == \
        ("", False, True, False, 1)
    assert Record.MakeBuiltIn(False).Inheritable is False
    assert fields(Record.MakeDynamic()) == ("", False, True, True, 1)
    assert Record.MakeAlias(7).AliasTo == "7"
    original = Record.MakeAlias("Payload")
    copy = Record(original)
    copy.AliasTo, copy.Dynamic, copy.RenderingHint = "Other", None, 2
    assert fields(original) == ("Payload", False, True, False, 1)
    assert fields(copy) == ("Other", False, True, False, 2)
    copy.Inherited = 3
    assert copy.Inherited is True
    for bad in [256, -1, 1.0]:
        with pytest.raises(TypeError):
            copy.RenderingHint = bad


# -- Links, visits, levels and flags -----------------------------------------------------------------

def visited(point, upstream=True):
    seen = []
    (point.VisitUpstreamPoints if upstream else point.VisitDownstreamPoints)(lambda q: seen.append(q) or True)
    return seen


def test_links_and_visits():
    up, down = new_point(ts=5000).Point, new_point(ts=100).Point
    down.LinkUpstream(up)
    assert visited(down) == [up] and visited(up, upstream=False) == [down]
    assert down in up.Children and up in down.Parents
    # Relevel: the later timestamp, the secondary level after the upstream point's.
    assert down.Timestamp.NanosSince1Jan2007.microseconds == 5 and down.Level.secondary == 1

    # A visitor may link to the point it visits; the visit sees the links taken before it.
    other = new_point().Point
    seen = []

    def link_during_visit(q):
        seen.append(q)
        other.LinkUpstream(q)
        q.LinkChild(new_point().Point)
        return True

    down.VisitUpstreamPoints(link_during_visit)
    assert seen == [up] and visited(other) == [up]

    a, b = new_point().Point, new_point().Point
    target = new_point(ts=7).Point
    target.LinkUpstream((a, b), False)
    assert len(visited(target)) == 2 and target.Level.secondary == 0 and target.Timestamp == R.Timestamp(7)
    calls = []
    target.VisitUpstreamPoints(lambda q: calls.append(q))
    assert len(calls) == 1
    calls.clear()
    target.VisitUpstreamPoints(lambda q: calls.append(q) or 1)
    assert len(calls) == 2
    with pytest.raises(RuntimeError):
        target.VisitUpstreamPoints(lambda q: "x")
    with pytest.raises(ZeroDivisionError):
        target.VisitUpstreamPoints(lambda q: 1 / 0)
    with pytest.raises(RuntimeError, match="Call of empty function"):
        target.VisitUpstreamPoints(None)
    new_point().Point.VisitUpstreamPoints(None)  # nothing to visit
    with pytest.raises(TypeError):
        target.VisitUpstreamPoints(5)

    level = target.Level
    target.LinkUpstream([new_point().Point])
    assert level.secondary == 1  # the level read before shows the relevel


@pytest.mark.parametrize("call", [
    lambda p: p.LinkUpstream(None),
    lambda p: p.LinkUpstream(None, True),
    lambda p: p.LinkUpstream([new_point().Point, None]),
    lambda p: p.LinkUpstream((None,), False),
    lambda p: p.LinkUpstream("ab"),
    lambda p: p.LinkChild(None),
    lambda p: p.UnlinkChild(None),
])
def test_none_is_refused_before_linking(call):
    p = new_point().Point
    with pytest.raises(TypeError):
        call(p)
    assert visited(p) == [] and p.Children == []


def test_views_follow_the_point():
    h = new_point(ts=1)
    p = h.Point
    ts, level = p.Timestamp, p.Level
    p.TimestampSet(R.Timestamp(3000))
    assert ts == R.Timestamp(3000)
    del h, p
    gc.collect()
    assert ts == R.Timestamp(3000) and level.primary == R.PointLevel.Signal
    with pytest.raises(TypeError):
        new_point().Point.TimestampSet(None)


def test_processing_flags():
    F = R.ProcessingFlags
    p = new_point().Point
    assert p.GetProcessingFlags() == F.NONE and p.GetInteresting() == R.Point.Interesting.Yes
    assert p.SetProcessingFlags(F.Export) == F.NONE
    assert p.SetProcessingFlags(F.InhibitTraceSubmit) == F.Export
    assert p.GetProcessingFlags().value == 5
    assert p.SetProcessingFlags(F.Export, F.Export) == F(5) and p.GetProcessingFlags().value == 5
    p.SetProcessingFlags(F(0), F.InhibitTraceSubmit)
    assert p.GetProcessingFlags() == F.Export
    for bad in [(None,), (F.Export, None), (1,)]:
        with pytest.raises(TypeError):
            p.SetProcessingFlags(*bad)
    # A relevel takes the flags of the highest upstream point.
    down = new_point().Point
    down.LinkUpstream(p)
    assert down.GetProcessingFlags() == F.Export


def test_consumers_by_hand():
    p = new_point().Point  # the handle is gone: count 0
    assert p.IsDoneBeingConsumed()
    p.IncrementConsumers()
    assert not p.IsDoneBeingConsumed()
    p.DecrementConsumers()
    p.DecrementConsumers()
    assert p.IsDoneBeingConsumed()
    p.IncrementConsumers()
    assert p.IsDoneBeingConsumed()


# -- Bad input --------------------------------------------------------------------------------------

def test_bad_input(app):
    p = new_point().Point

    class Raising:
        def __str__(self):
            raise ZeroDivisionError("no text")

    with pytest.raises(ZeroDivisionError, match="no text"):
        p.GetAttribute(Raising())
    with pytest.raises(ZeroDivisionError):
        p.SetAttribute(Raising(), 1)
    with pytest.raises(ZeroDivisionError):
        R.Point.AttributeRecord.MakeAlias(Raising())
    with pytest.raises(UnicodeEncodeError):
        p.GetAttribute("\ud800")
    # A description that is not UTF-8 reads back as UnicodeDecodeError, never as a crash.
    sig = R.SystemSignal.New(b"\xff\xfe", None)
    sig.Initialize(app, "Broken")
    with pytest.raises(UnicodeDecodeError):
        sig.Description
    p.Traceable = sig
    with pytest.raises(UnicodeDecodeError):
        p.GetAttribute("Description")
    assert p.GetAttribute("ShortName") == "Broken"
