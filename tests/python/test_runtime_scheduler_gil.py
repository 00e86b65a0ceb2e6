"""The interpreter lock against the run-time's own locks: native dispatcher threads run Python
handlers while the main thread blocks in native calls, changes handlers and stops the
scheduler. Runs in a child interpreter under a faulthandler watchdog, so a deadlock fails the
test with every thread's stack instead of hanging the run."""

import subprocess
import sys
import textwrap

STRESS = textwrap.dedent("""
    import datetime, faulthandler, sys, threading, time
    import tarqo
    R, Core = tarqo.Runtime, tarqo.Core
    faulthandler.dump_traceback_later(60, exit=True)

    app = Core.Application.New()
    app.Initialize(False)
    s = R.Scheduler.New()
    s.Initialize(app, "Stress")
    env = R.Environment()
    env.Initialize(app, "Env")
    s.AddComponent(env)

    sig = R.SystemSignal.New()
    sig.Initialize(app, "Sig")
    trace = env.GetTrace(sig)
    relay = Core.Callback_634bd5c449()  # raised by the timing handler, handled in Python
    relayed, on_point, on_trace = [], [], []
    relay.Add(lambda: relayed.append(1))
    env.OnPoint.Add(on_point.append)
    trace.OnPoint.Add(lambda p, stats: on_trace.append((p, stats.Count, trace.Count)))
    ticks = []
    in_handler = threading.Event()

    def tick(sched):
        in_handler.set()
        ticks.append(sched.TimeSinceStart)
        env.SubmitPoint(sig.NewPoint(len(ticks), None, True, R.Timestamp()).Point)
        relay()
        sched.CloneState()
        in_handler.clear()

    timing = s.GetTimingCallback(datetime.timedelta(milliseconds=1))
    timing.Add(tick)
    s.Start()

    task_callback = Core.Callback_634bd5c449()
    task_raised = []
    task_callback.Add(lambda: task_raised.append(1))

    def work(task):
        task_callback()
        return 7

    extra = lambda sched: None
    deadline = time.monotonic() + float(sys.argv[1])
    rounds = 0
    while time.monotonic() < deadline:
        s.WaitFor(datetime.timedelta(milliseconds=50))
        assert app.Tasks.StartTask(work).Get() == 7
        s.CloneState()
        s.TimeScale = s.TimeScale
        trace.Count, trace.LastPoint
        env.OnPoint.Add(extra_point := (lambda p: None))
        env.OnPoint.Remove(extra_point)
        timing.Add(extra)
        relay.Add(extra_relay := (lambda: None))
        timing.Remove(extra)
        relay.Remove(extra_relay)
        rounds += 1
    assert rounds > 5 and task_raised and len(ticks) > 100 and len(relayed) >= len(ticks) - 1, (rounds, len(ticks))

    # Stop while a handler runs.
    assert in_handler.wait(10)
    t0 = time.monotonic()
    s.Stop()
    stop_time = time.monotonic() - t0
    assert not s.IsRunning
    count = len(ticks)
    time.sleep(0.05)
    assert len(ticks) == count, "no raise after Stop returned"
    assert len(on_point) == len(on_trace) == len(ticks) == trace.Count
    assert all(1 <= stats <= count for _, stats, count in on_trace)
    faulthandler.cancel_dump_traceback_later()
    print("stop", stop_time)
    app.Free()
""")


def test_interpreter_lock_stress():
    run = subprocess.run([sys.executable, "-c", STRESS, "5"], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout[-4000:] + run.stderr[-8000:]
    stop_time = float([line for line in run.stdout.splitlines() if line.startswith("stop ")][0].split()[1])
    # Stop returns within 100 ms on an idle machine; the bound leaves room for a loaded one.
    assert stop_time < 0.5
