"""Tracers, environments, traces and their statistics, point caches, utilisation and the
Runtime module from Python."""

import datetime
import gc

import pytest

import tarqo

R = tarqo.Runtime
Core = tarqo.Core
Statistics = R.Trace.Statistics
ChangeTime = Statistics.ChangeTime
Direction = ChangeTime.Direction


def test_classes_texts_and_bases():
    assert R.Tracer.__doc__.startswith("A class which facilitates the storage of Runtime::Traces for the user\n \n "
                                       "Designed to easily be tacked onto another class with multiple inheritance")
    assert R.Environment.__doc__ == "Represents the runtime domain of managed and monitored datapoints"
    assert R.Trace.__doc__ == "Represents a continually observed and runtime manipulatable interface to a datapoint"
    assert R.PointCache.__doc__ == ("Represents a managed collection of cacheable point objects with controlled access "
                                    "to their values")
    assert R.Utilization.__doc__ == "Represents channel utilization statistics"
    assert R.Module.__doc__ == "Represents a runtime module"
    assert R.Environment.__bases__ == (R.Component,) and not issubclass(R.Environment, R.Tracer)
    assert R.Trace.__bases__ == (Core.Object,) and R.PointCache.__bases__ == (Core.Object,)
    assert R.Utilization.__bases__ == (R.Component,) and R.Module.__bases__ == (Core.Module,)
    assert Statistics.__qualname__ == "Trace.Statistics" and ChangeTime.__qualname__ == "Trace.Statistics.ChangeTime"
    assert [m.name for m in Direction.__members__.values()] == ["NONE", "Up", "Down"]
    assert R.Tracer.AddTrace.__doc__.rstrip("\n").endswith("Throws a RuntimeError if the Traceable is already traced here.\n\t ")
    assert "GetTrace(self: tarqo.Runtime.Environment, pdu:" in R.Environment.GetTrace.__doc__
    assert "ResolveOrNewTrace(self: tarqo.Runtime.Tracer, traceable:" in R.Tracer.ResolveOrNewTrace.__doc__
    assert ", env: Runtime::Environment, scheduler: Runtime::Scheduler)" in R.Tracer.ResolveOrNewTrace.__doc__
    # The point callback's class comes later in the module's order than PointCache.
    for args in ["cb: Core::Callback<void (std::shared_ptr<Runtime::Point> const&)>, maximumSize: int",
                 "cb: tarqo.Core.Callback_2fac57aba0, maximumSize: int"]:
        assert args in R.PointCache.__init__.__doc__
    assert "\nCall all handlers\n\n :Parameter args: arguments to each handler\n\t \n\n" in (
        Core.Callback_d15b34c0bc.__call__.__doc__)


def test_tracer_and_environment_without_points(app):
    tracer = R.Tracer()
    tracer.ClearTraces()
    env = R.Environment.New()
    assert type(env) is R.Environment
    for add in [tracer.AddTrace, env.AddTrace]:
        with pytest.raises(RuntimeError, match="^Invalid Trace$"):
            add(None)
        with pytest.raises(RuntimeError, match="^Invalid Traceable$"):
            add(R.Trace())
    env.RemoveComponent(None)
    assert isinstance(env.OnPoint, Core.Callback_bf2c6c2abd)
    env.OnPoint.Add(print)
    assert str(env.OnPoint) == "Callback, 1 registered"
    for name in ["ResolveTrace", "ResolveOrNewTrace", "ClearTraces"]:
        assert not hasattr(env, name)


def test_default_trace():
    trace = R.Trace()
    assert (trace.Present, trace.Count) == (False, 0)
    with pytest.raises(RuntimeError, match="^The referenced object has already been freed$"):
        trace.Read()
    trace.SetNotPresent()
    assert isinstance(trace.OnPoint, Core.Callback_2fac57aba0) and isinstance(trace.NewPointEvent, Core.Event)
    assert not trace.NewPointEvent.IsSet()


def test_statistics_defaults_and_change_times():
    s = Statistics()
    epoch = datetime.datetime.fromtimestamp(0)
    assert (s.Present, s.Count, s.PayloadChangeTimes) == (False, 0, [])
    assert (s.CountChangeTime.LastTime, s.CountChangeTime.BeforeLastTime) == (epoch, epoch)
    assert s.CountChangeTime.ChangeDirection == Direction.NONE
    for bad in [-1, 2 ** 64, 1.5]:
        with pytest.raises(TypeError):
            s.Count = bad
    s.Count = 2 ** 64 - 1
    assert s.Count == 2 ** 64 - 1

    t1, t2 = datetime.datetime(2020, 1, 2, 3, 4, 5, 6), datetime.datetime(2021, 1, 1)
    entry = ChangeTime()
    entry.Push(t1)
    entry.Push(t2, Direction.Up)
    assert (entry.LastTime, entry.BeforeLastTime, entry.ChangeDirection) == (t2, t1, Direction.Up)
    entry.Push(t1)
    assert entry.ChangeDirection == Direction.NONE
    # The count's entry is a view of the record; payload entries are copies.
    s.CountChangeTime.Push(t1)
    assert s.CountChangeTime.LastTime == t1
    s.PayloadChangeTimes = [entry, ChangeTime(entry)]
    first = s.PayloadChangeTimes[0]
    s.PayloadChangeTimes = []
    assert first.LastTime == t1
    with pytest.raises(TypeError):
        s.PayloadChangeTimes = [1]
    copy = Statistics(s)
    s.Reset()
    assert copy.Count == 2 ** 64 - 1 and s.Count == 0 and s.CountChangeTime.LastTime == epoch


def test_point_cache_and_utilization_arguments(app):
    env = R.Environment()
    cache = R.PointCache(env.OnPoint)
    assert cache.MaximumSize == 1000 and cache.PullLatestValues() == []
    assert R.PointCache(R.Trace().OnPoint, 3).MaximumSize == 3
    with pytest.raises(ValueError, match="at least 1"):
        R.PointCache(env.OnPoint, 0)
    for bad in [(env.OnPoint, -5), (None,), (env.OnPoint, 1.5)]:
        with pytest.raises(TypeError):
            R.PointCache(*bad)
    with pytest.raises(AttributeError):
        cache.MaximumSize = 4
    # The callback lets go of the cache's handler with the cache.
    del cache
    gc.collect()
    with pytest.raises(ValueError, match="averageSamples must be at least 1"):
        R.Utilization.New(0)
    with pytest.raises(TypeError):
        R.Utilization.New(-1)
    assert isinstance(R.Utilization.New(4), R.Utilization)


def test_runtime_module(app):
    module = R.Module()
    assert isinstance(module, R.Module) and isinstance(module, Core.Module)
    app.ModuleManager.GetModule("Runtime")
    assert isinstance(app.Runtime, R.Module) and isinstance(app.Runtime, Core.Module)


# -- With points ---------------------------------------------------------------------------------

def payload_point(sig, payload):
    return sig.NewPoint(payload, None, True, R.Timestamp(1)).Point


def directions(stats):
    return [entry.ChangeDirection for entry in stats.PayloadChangeTimes]


@pytest.fixture
def sig(app):
    s = R.SystemSignal.New()
    s.Initialize(app, "Sig")
    return s


def test_statistics_of_payloads(sig):
    NONE, Up, Down = Direction.NONE, Direction.Up, Direction.Down
    s = Statistics()
    with pytest.raises(RuntimeError, match="^Cannot push a null point$"):
        s.PushPoint(None)
    assert s.Count == 0 and s.LastPoint is None and s.BeforeLastPoint is None
    first = payload_point(sig, b"\x00\x10\xff")
    s.PushPoint(first)
    assert (s.Count, s.Present, s.LastPoint, s.BeforeLastPoint) == (1, True, first, None)
    assert directions(s) == [NONE] * 3 and s.PayloadChangeTimes[0].LastTime == datetime.datetime.fromtimestamp(0)
    s.PushPoint(payload_point(sig, b"\x00\x11\x05"))
    assert directions(s) == [NONE, Up, Up] and s.BeforeLastPoint is first
    assert s.PayloadChangeTimes[0].LastTime == datetime.datetime.fromtimestamp(0)
    assert s.CountChangeTime.BeforeLastTime <= s.CountChangeTime.LastTime
    for old, new, expected in [(10, 250, Down), (232, 5, Down), (233, 5, Up)]:
        s.Reset()
        s.PushPoint(payload_point(sig, bytes([old])))
        s.PushPoint(payload_point(sig, bytes([new])))
        assert directions(s) == [expected], (old, new)
    s.PushPoint(payload_point(sig, bytes(30)))
    assert len(s.PayloadChangeTimes) == 20
    held = s.PayloadChangeTimes
    s.PushPoint(payload_point(sig, bytes(4)))
    assert len(s.PayloadChangeTimes) == 4 and len(held) == 20 and held[19].ChangeDirection == NONE
    s.Reset()
    for value, expected in [(5, [NONE]), (3, [Down]), (3, [Down]), (7, [Up])]:
        s.PushPoint(payload_point(sig, value))
        assert directions(s) == expected, value


def test_trace_records_points_and_handlers_may_read_it(app, sig):
    env = R.Environment()
    env.Initialize(app, "Env")
    trace = env.GetTrace(sig)
    seen = []

    def handler(point, stats):
        # The trace is not locked while its handlers run.
        seen.append((point, stats.Count, trace.Count, type(stats)))

    trace.OnPoint.Add(handler)
    traced = R.PointCache(trace.OnPoint, 10)
    point = payload_point(sig, 4)
    env.SubmitPoint(point)
    assert seen == [(point, 1, 1, Statistics)] and trace.NewPointEvent.IsSet()
    assert trace.Read() is point and traced.PullLatestValues() == [point]
    trace.SetNotPresent()
    assert not trace.Present and trace.Count == 1 and trace.LastPoint is point
    with pytest.raises(RuntimeError, match="^Duplicate Trace$"):
        env.AddTrace(R.Trace(env, None, sig))
    tracer = R.Tracer()
    own = R.Trace(None, None, sig)
    tracer.AddTrace(own)
    assert tracer.ResolveTrace(sig) is own and tracer.ResolveTrace(point) is own
    assert tracer.ResolveOrNewTrace(point, None, None) is own
    assert tracer.ResolveTrace(None) is None and tracer.ResolveOrNewTrace(None, None, None) is None
    tracer.ClearTraces()
    assert tracer.ResolveTrace(sig) is None
    assert env.GetTrace(None) is None
    with pytest.raises(TypeError, match="must not be None"):
        env.SubmitPoint(None)
    with pytest.raises(TypeError, match="traceable must not be None"):
        R.Trace(None, None, None)
    with pytest.raises(TypeError, match="traceable must not be None"):
        R.Trace(None, None, None, lambda s, e: None)


def test_read_on_demand(app, scheduler_env):
    scheduler, env = scheduler_env
    calls = []

    def read(s, e):
        calls.append((s, e))
        return sig.NewPoint(42, None, True, R.Timestamp())

    sig = R.SystemSignal.New("on demand", read)
    sig.Initialize(app, "Demand")
    handled = []
    env.OnPoint.Add(handled.append)
    point = env.GetTrace(sig).Read()
    assert calls == [(scheduler, env)] and handled == [point] and point.PhysicalValue == 42
    assert env.GetTrace(sig).LastPoint is point

    none = R.SystemSignal.New("nothing", lambda s, e: None)
    none.Initialize(app, "Nothing")
    with pytest.raises(RuntimeError, match="to a consuming point handle$"):
        env.GetTrace(none).Read()
    # A read function may hand back a handle of any point class.
    plain = R.SystemSignal.New("plain", lambda s, e: R.Point.Consuming_1edf1860a4())
    plain.Initialize(app, "Plain")
    assert env.GetTrace(plain).Read() is None
    # A stop met inside a read function reaches the reader as the stop again.
    stopping = R.SystemSignal.New("stop", lambda s, e: s.WaitFor(datetime.timedelta(seconds=1)))
    stopping.Initialize(app, "Stopping")
    with pytest.raises(R.Scheduler.StoppedException):
        env.GetTrace(stopping).Read()
    with pytest.raises(RuntimeError, match="^SynchronousRead Trace has no Scheduler$"):
        R.Trace(None, None, sig).Read()
    with pytest.raises(RuntimeError, match="^SynchronousRead Trace has no Environment$"):
        R.Trace(None, scheduler, sig).Read()
    with pytest.raises(RuntimeError, match="^SynchronousRead Trace has no Read function$"):
        R.Trace(env, scheduler, sig, None).Read()


def test_trace_outliving_its_environment_fails_cleanly(app, scheduler_env):
    scheduler, _ = scheduler_env
    sig = R.SystemSignal.New("on demand", lambda s, e: sig.NewPoint(1, None, True, R.Timestamp()))
    env = R.Environment()
    trace = R.Trace(env, scheduler, sig)
    del env
    gc.collect()
    with pytest.raises(RuntimeError, match="^The referenced object has already been freed$"):
        trace.Read()


@pytest.fixture
def scheduler_env(app):
    scheduler = R.Scheduler.New()
    scheduler.Initialize(app, "Scheduler")
    env = R.Environment()
    env.Initialize(app, "Env")
    scheduler.AddComponent(env)
    yield scheduler, env
    scheduler.Stop()


def test_value_callback_arguments():
    cb = Core.Callback_d15b34c0bc()
    got = []
    cb.Add(got.append)
    obj = R.Environment()
    for value in [-1, -1.0, True, 2 ** 63, 2 ** 64, "x", obj]:
        cb(value)
    assert got[:6] == [-1, -1.0, 1, 2 ** 63, 2 ** 64, "x"] and got[6] is obj
    assert type(got[1]) is float and type(got[2]) is int
    with pytest.raises(TypeError):
        cb(bytearray(b"x"))
    assert len(got) == 7


def test_utilization_signal(app):
    u = R.Utilization.New(4)
    assert u.Signal is None
    u.Initialize(app, "U")
    assert isinstance(u.Signal, R.SystemSignal)
