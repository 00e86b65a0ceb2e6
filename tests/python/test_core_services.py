import datetime
import gc
import os
import subprocess
import sys
import threading

import pytest

import tarqo
from morvadelle.tarqo.rpc.Core import Resolver_pb2

Core = tarqo.Core
ZERO = datetime.timedelta(0)


def logged(capfd):
    out, err = capfd.readouterr()
    return out + err


def test_module_manager_refuses_unknown_names(app, capfd):
    manager = app.ModuleManager
    capfd.readouterr()
    assert manager.GetModule("Nonexistent") is None and manager.GetModuleIfLoaded("Nonexistent") is None
    assert logged(capfd).count(
        "Attempted to load Nonexistent module, which was not found. Dynamic module loading not supported yet") == 1
    # Only the RPC and Scripting modules, which every application loads at start.
    assert sorted(manager.LoadedModules) == ["RPC", "Scripting"] and manager.LoadedModules is not manager.LoadedModules
    with pytest.raises(TypeError):
        manager.GetModule(5)


def test_resolver_opaque_values():
    made = Core.ResolverOpaque()
    assert isinstance(made, Core.ResolverObject) and made.CloneConfiguration().Value == ""
    assert Core.ResolverOpaque.New("text").CloneConfiguration().Value == "text"
    assert Core.ResolverOpaque.New(b"text").CloneConfiguration().Value == "text"
    message = Resolver_pb2.Opaque(Value="from message")
    opaque = Core.ResolverOpaque.New(message)
    message.Value = "changed"
    clone = opaque.CloneConfiguration()
    clone.Value = "changed too"
    assert opaque.CloneConfiguration().Value == "from message"

    seen = []
    callback = opaque.OnConfigurationMutation
    callback.Add(lambda: seen.append(opaque_ref.CloneConfiguration().Value))
    opaque_ref = opaque
    assert opaque.assign("new") is opaque and seen == ["new"]
    del opaque, opaque_ref
    gc.collect()
    assert str(callback) == "Callback, 1 registered"

    with pytest.raises(RuntimeError, match="^$"):
        Core.ResolverOpaque.New(5)
    with pytest.raises(RuntimeError, match="^$"):
        Core.ResolverOpaque.New(Resolver_pb2.ObjectQuery())  # another message type
    with pytest.raises(TypeError):
        made.assign(5)


def test_rollback_runs_steps_in_reverse(capfd):
    calls = []

    def fail():
        calls.append("B")
        raise ValueError("broken")

    rollback = Core.Rollback(f"{'demo'} action")
    rollback.Push("undo A", lambda: calls.append("A"))
    rollback.Push("undo B", fail, optional=False)
    rollback.Push("undo C", lambda: calls.append("C"))
    del rollback
    assert calls == ["C", "B"]
    assert "E: [Rollback] Failed to undo B while rolling back demo action: ValueError: broken" in logged(capfd)

    calls.clear()
    rollback = Core.Rollback("optional")
    rollback.Push("undo A", lambda: calls.append("A"))
    rollback.Push("undo nothing", None)
    rollback.Push("undo B", fail)
    del rollback
    assert calls == ["B", "A"]
    assert "W: [Rollback] Failed to undo nothing while rolling back optional: Call of empty function" in logged(capfd)

    rollback = Core.Rollback("cancelled")
    rollback.Push("undo A", lambda: calls.append("cancelled A"))
    rollback.Cancel()
    rollback.Push("undo X", lambda: calls.append("X"))
    del rollback
    assert calls[-1] == "X" and "cancelled A" not in calls


def test_rollback_steps():
    step = Core.Rollback.Step("fail", lambda: 1 / 0)
    assert step.Run("test") is True  # optional by default
    strict = Core.Rollback.Step("fail", lambda: 1 / 0, False)
    assert strict.Run(during="test") is False and Core.Rollback.Step(strict).Run("copy") is False
    with pytest.raises(TypeError):
        Core.Rollback.Step("x", 5)


def test_standard_deviation():
    sd = Core.StandardDeviation()
    assert sd.StandardDev == 0.0
    for y in (2, 4, 4, 4, 5, 5, 7, 9):
        sd.AddSample(y)
    assert sd.StandardDev == 2.0
    sd.SetScalar(0.0)
    assert sd.StandardDev == 2.0
    sd.SetScalar(-1.0)
    assert sd.StandardDev == 0.0
    for y in (2, 4, 4, 4, 5, 5, 7, 9):
        sd.AddSample(y)
    assert sd.StandardDev == -2.0
    sd.Clear()
    for y in (1e9 + 1, 1e9 + 3):
        sd.AddSample(y)
    assert sd.StandardDev == 0.0
    with pytest.raises(TypeError):
        sd.AddSample("1")


def test_timers_and_statistics(app):
    stats = app.Statistics
    assert stats.TimerStats == {} and not stats.HasTimer("t")
    timer = stats.GetTimer("t")
    assert stats.HasTimer("t") and stats.GetTimer("t") is timer and type(timer) is Core.Timer
    timer.Start()
    assert timer.Stop() == ZERO and timer.Stats.Count == 0  # collection disabled
    snapshot = timer.Stats
    assert type(snapshot) is Core.TimerStatistics
    assert (snapshot.Last, snapshot.Min, snapshot.Max, snapshot.RunningAverage, snapshot.StandardDeviation) == (ZERO,) * 5
    stats.Enabled = True
    timer.Start()
    measured = timer.Stop()
    assert measured >= ZERO and timer.Stats.Count == 1 and timer.Stats.Last == measured
    assert timer.Stop() >= measured and timer.Stats.Count == 2  # measures from the same Start
    stats.Enabled = True  # already enabled: nothing is reset
    assert stats.TimerStats["t"].Count == 2
    stats.Reset()
    assert timer.Stats.Count == 0
    stats.Clear()
    assert not stats.HasTimer("t") and stats.TimerStats == {} and stats.GetTimer("t") is not timer
    timer.Stop()
    assert timer.Stats.Count == 1  # a timer kept from before still measures


def test_tasks_run_python_functions(capfd):
    tasks = Core.Tasks()
    assert tasks.ActiveTasks == [] and tasks.FailedTasks == []
    tasks.TaskFinished(None)
    tasks.ClearFailedTasks()
    started, finished = [], []
    release = threading.Event()
    tasks.OnTaskStart.Add(lambda t: started.append(t in tasks.ActiveTasks))
    tasks.OnTaskFinish.Add(lambda t: finished.append(t.Successful))

    def work(task):
        task.Status = "working"
        task.Progress = 0.5
        release.wait(5)
        return 42

    running = tasks.StartTask(work)
    assert isinstance(running, Core.ScheduledTaskBase) and started == [True]
    assert tasks.ActiveTasks == [running] and tasks.ActiveTasks[0] is running and not running.Finished
    release.set()
    running.Join()
    assert running.Finished and running.Successful and running.IsIndeterminate and running.Status == "working"

    def broken(task):
        task.Status = "about to fail"
        raise KeyError("lost")

    failing = tasks.StartTask(broken)
    failing.Join()
    for _ in range(500):
        if len(finished) == 2:
            break
        threading.Event().wait(0.01)
    assert finished == [True, False] and tasks.ActiveTasks == [] and tasks.FailedTasks == [failing]
    assert not failing.Successful and "lost" in failing.Status
    assert "E: [Tasks] " in logged(capfd)
    Core.TaskFinishedNotifyTasks(tasks, failing)  # no longer active: nothing happens
    assert finished == [True, False] and tasks.FailedTasks == [failing]
    tasks.ClearFailedTasks()
    assert tasks.FailedTasks == []
    with pytest.raises(TypeError):
        tasks.StartTask(5)
    with pytest.raises(TypeError):
        tasks.StartTask(None)


def test_integer_callback():
    callback = getattr(Core, "Callback_604cada326")()
    seen = []
    handler = seen.append
    callback.Add(handler)
    callback.Add(handler)
    assert str(callback) == "Callback, 2 registered"
    callback(-1)
    assert seen == [-1, -1]
    callback.Remove(handler)
    callback(5)
    assert seen == [-1, -1, 5]
    for bad in (2**31, 1.5):
        with pytest.raises(TypeError):
            callback(bad)


def run(code):
    env = dict(os.environ, PATH="/nonexistent")  # no notification tool: only standard error
    return subprocess.run([sys.executable, "-c", "import tarqo\n" + code], env=env, capture_output=True, text=True,
                          timeout=30)


def test_show_error_and_hcf():
    shown = run("tarqo.Core.ShowError('a \"quoted\"; $HOME `x`')\ntarqo.Core.ShowError(None)\nprint('after')")
    assert shown.returncode == 0 and shown.stderr == 'a "quoted"; $HOME `x`\n\n' and shown.stdout == "after\n"
    for call in ("tarqo.Core.HCF(3)", "tarqo.Core.HCF(3, '/tmp')"):
        ended = run(call + "\nprint('still here')")
        assert ended.returncode == 3 and "still here" not in ended.stdout
    with pytest.raises(TypeError):
        Core.HCF(1.5)
