"""The scheduler, its ticker and components from Python: classes and texts, stepped and real
time, waits and their stop, thread functions, timing callbacks, state messages and the
component life cycle."""

import datetime
import gc
import pydoc
import threading
import time

import pytest

import tarqo
from morvadelle.tarqo.rpc.Runtime import Scheduler_pb2

R = tarqo.Runtime
Core = tarqo.Core
ms = datetime.timedelta(milliseconds=1)


@pytest.fixture
def scheduler(app):
    s = R.Scheduler.New()
    s.Initialize(app, "Scheduler")
    yield s
    s.Stop()


def wait_until(condition, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "condition not reached in time"
        time.sleep(0.005)


# -- Classes and texts ---------------------------------------------------------------------------

def test_help_shows_the_texts_and_parameters():
    S = R.Scheduler
    assert S.__doc__ == "Represents a periodic and time-scalable, managed runtime task"
    assert R.Component.__doc__ == "A component is the basic piece of functionality that the runtime is composed of.\n "
    assert R.ComponentInterface.__doc__ == "Represents the basic interface of a runtime component"
    assert S.__bases__ == (R.Component,) and R.SchedulerTicker.__bases__ == (Core.Object,)
    assert R.Component.__bases__ == (Core.ResolverObject, R.ComponentInterface)
    docs = {
        "A": S.GetTimingCallback.__doc__, "B": S.GetMainCallback.__doc__, "C": S.Wait.__doc__,
        "D": S.WaitFor.__doc__, "E": S.WaitFor.__doc__, "F": S.WaitUntil.__doc__, "G": S.WaitUntil.__doc__,
    }
    for key, start in [("A", "Get a callback that will be raised at an interval.\n The callbacks registered"),
                       ("B", "Get a callback that will be raised on every \"main\" processing loop."),
                       ("C", "Wait indefinitely for the given Core::Event to be set.\n \n Throws if the scheduler"),
                       ("D", "Wait for the given amount of time.\n \n Throws if the scheduler stops while waiting."),
                       ("E", "Wait either for the given Core::Event to be set,\n or the given amount of time."),
                       ("F", "Wait until the given timestamp.\n \n Throws"),
                       ("G", "Wait either for the given Core::Event to be set,\n or until the given timestamp.")]:
        assert start in docs[key], key
    text = pydoc.render_doc(S, renderer=pydoc.plaintext)
    for signature in ["GetTimingCallback(self: tarqo.Runtime.Scheduler, interval: datetime.timedelta, component: "
                      "tarqo.Runtime.Component)",
                      "WaitFor(self: tarqo.Runtime.Scheduler, nanos: datetime.timedelta, interrupt: tarqo.Core.Event) "
                      "-> bool",
                      "WaitUntil(self: tarqo.Runtime.Scheduler, timestamp:",
                      "NewThread(self: tarqo.Runtime.Scheduler, func: Callable) -> None",
                      "AddComponent(self: tarqo.Runtime.Scheduler, com: tarqo.Runtime.Component) -> None",
                      "UpdateState(self: tarqo.Runtime.Scheduler, state: object) -> None"]:
        assert signature in text, signature
    assert S.Realtime.__doc__.endswith("\n\n") and S.TimeScale.__doc__.endswith("\n\n")
    assert issubclass(S.StoppedException, RuntimeError)
    assert S.StoppedException.__module__ == "tarqo.Runtime"
    assert S.StoppedException.__qualname__ == "Scheduler.StoppedException"


@pytest.mark.parametrize("cls", [R.Scheduler, R.SchedulerTicker, R.Component, R.ComponentInterface])
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError, match=": No constructor defined!$"):
        cls()

    class Sub(cls):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match=r"__init__\(\) must be called when overriding __init__"):
        Sub()


# -- A new scheduler -----------------------------------------------------------------------------

def test_new_scheduler_defaults_and_uninitialised_errors():
    s = R.Scheduler.New()
    assert (s.IsRunning, s.Realtime, s.TimeScale, s.Ticker) == (False, True, 1.0, None)
    state = s.CloneState()
    assert isinstance(state, Scheduler_pb2.SchedulerState) and (state.Running, state.TimeScale) == (False, 1.0)
    for call in [lambda: s.GetTimingCallback(0.001), lambda: s.GetMainCallback(), lambda: s.GetMainCallback(None)]:
        with pytest.raises(RuntimeError, match="^Could not find a suitable dispatcher$"):
            call()
    # Never initialised: refused, nothing started.
    with pytest.raises(RuntimeError, match="Uninitialized object"):
        s.Start()
    assert not s.IsRunning and not s.CloneState().Running


def test_properties(scheduler):
    scheduler.TimeScale = 0.1
    assert scheduler.TimeScale == 0.10000000149011612
    scheduler.TimeScale = 2
    assert scheduler.TimeScale == 2.0 and scheduler.CloneState().TimeScale == 2.0
    scheduler.Realtime = 0
    assert scheduler.Realtime is False
    scheduler.Realtime = None
    assert scheduler.Realtime is False
    scheduler.Realtime = True
    scheduler.Start()
    for name, value, text in [("Realtime", False, "Cannot change realtime mode while running"),
                              ("Ticker", None, "Cannot change ticker while running")]:
        with pytest.raises(RuntimeError, match=f"^{text}$"):
            setattr(scheduler, name, value)
    assert scheduler.Realtime is True
    scheduler.TimeScale = 3
    assert scheduler.TimeScale == 3.0
    for name in ["IsRunning", "Now", "TimeSinceStart", "OnStarted"]:
        with pytest.raises(AttributeError):
            setattr(scheduler, name, 1)


# -- Durations and timing callbacks --------------------------------------------------------------

def test_timing_callbacks_and_intervals(scheduler, app):
    a = scheduler.GetTimingCallback(ms)
    b = scheduler.GetTimingCallback(0.001)
    assert isinstance(a, Core.Callback_b113cdf49d)
    handler = lambda s: None
    a.Add(handler)
    # Both reach the one native callback, and so does the main callback.
    assert str(b) == str(scheduler.GetMainCallback()) == "Callback, 1 registered"
    assert str(scheduler.GetTimingCallback(ms, None)) == "Callback, 1 registered"
    a.Remove(handler)
    env = R.Environment()
    env.Initialize(app, "Env")
    scheduler.AddComponent(env)
    own = scheduler.GetTimingCallback(ms, env)
    own.Add(handler)
    assert str(scheduler.GetMainCallback(env)) == "Callback, 1 registered" and str(a) == "Callback, 0 registered"
    with pytest.raises(TypeError):
        scheduler.GetTimingCallback(1)
    with pytest.raises(TypeError):
        scheduler.GetTimingCallback(None)
    for bad in [0.0, datetime.timedelta(0), -0.5, datetime.timedelta(microseconds=-1)]:
        with pytest.raises(ValueError, match="^The interval must be positive$"):
            scheduler.GetTimingCallback(bad)


@pytest.mark.parametrize("nanos, error", [
    (float("inf"), ValueError), (float("nan"), ValueError), (1e10, OverflowError),
    (datetime.timedelta(days=110000), OverflowError), (datetime.timedelta.max, OverflowError),
])
def test_durations_out_of_range_are_refused(scheduler, nanos, error):
    ev = Core.Event()
    with pytest.raises(error):
        scheduler.WaitFor(nanos)
    with pytest.raises(error):
        scheduler.WaitFor(nanos, ev)
    interval = {1e10: 1e14, datetime.timedelta(days=110000): datetime.timedelta.max}.get(nanos, nanos)
    with pytest.raises(error):
        scheduler.GetTimingCallback(interval)


# -- Stepped time end to end ---------------------------------------------------------------------

def test_stepped_time_run(scheduler, app):
    scheduler.Realtime = False
    env = R.Environment()
    env.Initialize(app, "Env")
    scheduler.AddComponent(env)
    assert env.Initialized and not env.Running
    cache = R.PointCache(env.OnPoint, 1000)
    received = []
    env.OnPoint.Add(received.append)
    ticks = []
    timing = scheduler.GetTimingCallback(datetime.timedelta(milliseconds=10))
    timing.Add(lambda s: ticks.append(s.TimeSinceStart))
    started = []
    scheduler.OnStarted.Add(lambda: started.append(scheduler.CloneState().Running))
    sig = R.SystemSignal.New()
    sig.Initialize(app, "Sig")
    seen = []

    def body(s):
        assert s is scheduler
        for i in range(100):
            handle = sig.NewPoint(i, None, True, R.Timestamp())
            seen.append(s.TimeSinceStart)
            env.SubmitPoint(handle.Point)
            del handle
            s.WaitFor(datetime.timedelta(milliseconds=10))
        seen.append(s.TimeSinceStart)
        s.Stop()

    scheduler.NewThread(body)
    wall = time.monotonic()
    scheduler.Start()
    assert started == [True] and env.Running
    # Stop called on a scheduler thread returns at once and shuts the components down on a
    # thread of its own: wait for that to end too.
    wait_until(lambda: not scheduler.IsRunning and not env.Initialized)
    assert time.monotonic() - wall < 5.0  # well under a second on an idle machine
    assert seen == [datetime.timedelta(milliseconds=10 * i) for i in range(101)]
    assert 99 <= len(ticks) <= 101
    assert not scheduler.CloneState().Running and not env.Running and not env.Initialized

    assert len(received) == 100 and all(type(p) is R.SystemSignalPoint for p in received)
    assert [p.PhysicalValue for p in received] == list(range(100))
    stamps = [p.Timestamp for p in received]
    assert all(b - a == datetime.timedelta(milliseconds=10) for a, b in zip(stamps, stamps[1:]))
    assert stamps[0] != R.Timestamp()
    trace = env.GetTrace(sig)
    assert trace is env.GetTrace(sig)
    assert trace.Count == 100 and trace.Present and trace.LastPoint is received[-1]
    assert trace.BeforeLastPoint is received[-2] and trace.Traceable is sig
    pulled = cache.PullLatestValues()
    assert len(pulled) == 100 and all(a is b for a, b in zip(pulled, received))
    assert cache.PullLatestValues() == []
    # A kept function runs once: a second run does not call it again.
    scheduler.Start()
    scheduler.Stop()
    assert len(seen) == 101


def test_thread_functions_wait_for_start(scheduler):
    calls = []
    scheduler.NewThread(lambda s: calls.append(s))
    time.sleep(0.05)
    assert calls == []
    scheduler.Start()
    wait_until(lambda: calls == [scheduler])
    scheduler.NewThread(lambda s: calls.append(2))
    wait_until(lambda: calls[-1] == 2)
    with pytest.raises(TypeError):
        scheduler.NewThread(42)


# -- Real time, waits and stops ------------------------------------------------------------------

def test_time_scale_moves_scheduler_time(scheduler):
    scheduler.TimeScale = 10
    scheduler.Start()
    t0, w0 = scheduler.TimeSinceStart, time.monotonic()
    time.sleep(1.0)
    t1, w1 = scheduler.TimeSinceStart, time.monotonic()
    rate = (t1 - t0).total_seconds() / (w1 - w0)
    assert 9.5 <= rate <= 10.5


def test_waits_of_a_stopped_scheduler_raise(scheduler):
    ev = Core.Event()
    Stopped = R.Scheduler.StoppedException
    with pytest.raises(Stopped):
        scheduler.WaitFor(datetime.timedelta(seconds=1))
    with pytest.raises(Stopped):
        scheduler.Wait(ev)
    with pytest.raises(RuntimeError, match="^$"):
        scheduler.Wait(None)
    with pytest.raises(TypeError):
        scheduler.WaitFor(1, ev)


def test_waits_of_a_running_scheduler(scheduler):
    scheduler.Start()
    ev = Core.Event()
    assert scheduler.WaitFor(datetime.timedelta(seconds=-1), ev) is False
    threading.Timer(0.05, ev.Set).start()
    assert scheduler.WaitFor(datetime.timedelta(seconds=10), ev) is True
    assert scheduler.WaitFor(0.002, ev) is False


def test_stop_from_another_thread_ends_a_wait(scheduler):
    scheduler.Start()
    ev = Core.Event()
    stopped = []
    threading.Timer(0.2, lambda: (stopped.append(time.monotonic()), scheduler.Stop())).start()
    with pytest.raises(R.Scheduler.StoppedException):
        scheduler.WaitFor(datetime.timedelta(seconds=10), ev)
    assert time.monotonic() - stopped[0] < 0.1 + 0.4  # the stop itself may take a moment under load


def test_thread_function_failures_are_logged(scheduler, capfd):
    capfd.readouterr()
    finished = []

    def quiet(s):
        try:
            s.WaitFor(datetime.timedelta(seconds=30))
        finally:
            finished.append("quiet")

    def failing(s):
        finished.append("failing")
        raise ValueError("bad value")

    scheduler.NewThread(quiet)
    scheduler.NewThread(failing)
    scheduler.Start()
    wait_until(lambda: "failing" in finished)
    scheduler.Stop()
    assert sorted(finished) == ["failing", "quiet"]
    out = capfd.readouterr().out.splitlines()
    errors = [line for line in out if line.startswith("E:")]
    assert len(errors) == 1, out
    assert "[TextAPI]" in errors[0] and "Python thread " in errors[0]
    assert " failed with exception: " in errors[0] and "bad value" in errors[0]


# -- State messages ------------------------------------------------------------------------------

def test_state_messages(scheduler):
    scheduler.UpdateState(scheduler.CloneState())
    assert scheduler.CloneState() == Scheduler_pb2.SchedulerState(Running=False, TimeScale=1.0)
    running = Scheduler_pb2.SchedulerState(Running=True, TimeScale=4.0)
    scheduler.UpdateState(running)
    assert not scheduler.IsRunning and scheduler.TimeScale == 1.0
    assert scheduler.CloneState() == running
    with pytest.raises(RuntimeError, match="^$"):
        scheduler.UpdateState(Core.Event())

    class Junk:
        DESCRIPTOR = Scheduler_pb2.SchedulerState.DESCRIPTOR

        def SerializeToString(self):
            return b"\xff\xff"

    with pytest.raises(RuntimeError, match="^Error deserializing protobuf object$"):
        scheduler.UpdateState(Junk())
    for bad in [running.DESCRIPTOR, running.SerializeToString(), None]:
        with pytest.raises(RuntimeError, match="^$"):
            scheduler.UpdateState(bad)
    assert scheduler.CloneState() == running


def test_log_items(scheduler, capfd):
    capfd.readouterr()
    scheduler.Log("Sched").o("stopped")
    scheduler.Start()
    item = scheduler.Log("Sched")
    item.o("running")
    del item
    lines = [line for line in capfd.readouterr().out.splitlines() if "[Sched]" in line]
    assert len(lines) == 2 and lines[0].endswith("stopped") and lines[1].endswith("running")


# -- Components ----------------------------------------------------------------------------------

def test_component_life_cycle(scheduler, app):
    env = R.Environment()
    env.Initialize(app, "Env")
    assert (env.Initialized, env.Running) == (False, False)
    with pytest.raises(RuntimeError, match="^The component cannot be initialized without a scheduler$"):
        env.StartComponent()
    with pytest.raises(RuntimeError, match="^The component cannot be initialized without a scheduler$"):
        env.InitializeEnvironment(None, None)
    with pytest.raises(TypeError):
        env.StartComponent(env=env)
    assert (env.Initialized, env.Running) == (False, False)
    env.StartComponent(sched=scheduler, env=None)
    assert (env.Initialized, env.Running) == (True, True)
    env.StartComponent()
    env.StopComponent()
    assert (env.Initialized, env.Running) == (True, False)
    env.StartComponent(scheduler)
    env.ShutdownEnvironment()
    assert (env.Initialized, env.Running) == (False, False)
    with pytest.raises(AttributeError):
        env.Running = True


def test_component_tree_and_parents(scheduler, app):
    parent, child, other = R.Environment(), R.Environment(), R.Environment()
    for i, component in enumerate([parent, child, other]):
        component.Initialize(app, f"C{i}")
    parent.AddComponent(child)
    with pytest.raises(RuntimeError, match="^Component can only have one parent$"):
        other.AddComponent(child)
    for add in [scheduler.AddComponent, parent.AddComponent]:
        with pytest.raises(TypeError, match="must not be None"):
            add(None)
    scheduler.AddComponent(parent)
    scheduler.Start()
    assert parent.Running and child.Running
    scheduler.RemoveComponent(parent)
    assert not parent.Initialized and not child.Initialized


def test_component_keeps_its_scheduler_alive(app):
    env = R.Environment()
    s = R.Scheduler.New()
    s.Initialize(app, "Kept")
    env.InitializeEnvironment(s, None)
    del s
    gc.collect()
    env.StartComponent()
    assert env.Running
    env.ShutdownEnvironment()
