import gc
import threading

import pytest

import tarqo

C = tarqo.Core
TIMEOUT = 30


def started(app, func):
    """A Python function started as a task of the application, waiting until released."""
    go = threading.Event()

    def body(task):
        assert go.wait(TIMEOUT)
        return func(task)

    return app.Tasks.StartTask(body), go


def test_started_task_reports_changes_and_keeps_its_result(app):
    seen, handed = [], []

    def work(task):
        handed.append(task)
        task.Status = "counting"
        task.Progress = 0.25
        return {"answer": 42}

    scheduled, go = started(app, work)
    assert type(scheduled) is C.ScheduledTask_e612a13ab9
    assert [t for t in app.Tasks.ActiveTasks if t is scheduled], "the very object is listed as active"
    ended = threading.Event()
    scheduled.OnChange.Add(lambda t: seen.append((t.Status, t.Progress, t.Finished)) or (t.Finished and ended.set()))
    go.set()
    result = scheduled.Get()
    assert result == {"answer": 42} and scheduled.Get() is result
    assert type(handed[0]) is C.Task_e612a13ab9
    assert ("counting", 0.0, False) in seen and ("counting", 0.25, False) in seen
    assert ended.wait(TIMEOUT)
    assert seen[-1] == ("counting", 1.0, True), "the end is announced once the outcome is recorded"
    assert scheduled.Successful and scheduled.IsIndeterminate and scheduled.Status == "counting"


def test_failing_task_is_listed_as_failed_with_one_error_line(app, capfd):
    def fail(task):
        raise ValueError("no such signal")

    scheduled, go = started(app, fail)
    reported = threading.Event()
    app.Tasks.OnTaskFinish.Add(lambda t: reported.set())
    capfd.readouterr()
    go.set()
    scheduled.Join()
    assert reported.wait(TIMEOUT), "the manager hears of the end after the result is out"
    assert not scheduled.Successful and scheduled.Finished
    assert [t for t in app.Tasks.FailedTasks if t is scheduled]
    for _ in range(2):
        with pytest.raises(ValueError, match="no such signal"):
            scheduled.Get()
    out, err = capfd.readouterr()
    assert [line for line in (out + err).splitlines() if line.startswith("E: [Tasks]")] == [
        "E: [Tasks] " + scheduled.Status.splitlines()[0]]


def test_cancel_reaches_the_running_function(app):
    scheduled, go = started(app, lambda task: task.CheckCancel())
    scheduled.Cancel()
    go.set()
    for _ in range(2):
        with pytest.raises(RuntimeError, match="^Task was cancelled$"):
            scheduled.Get()
    assert not scheduled.Successful
    assert scheduled.Progress == 0.0 and scheduled.IsIndeterminate
    calls = []
    scheduled.OnChange.Add(calls.append)
    scheduled.Cancel()
    assert calls == [], "cancelling a finished task changes nothing"


def test_task_of_int_runs_here_or_on_a_thread_of_its_own(app):
    task = C.Task_85a6305015(lambda t: 42)
    assert task.Execute() == 42 and task.Progress == 1.0
    assert task.Execute(None) == 42
    assert C.ScheduledTask_85a6305015(None, task).Get() == 42
    assert C.ScheduledTask_ef25277eaf(None, C.Task_ef25277eaf(lambda t: True)).Get() is True
    assert C.ScheduledTask_a3295bec43(None, C.Task_a3295bec43(lambda t: None)).Get() is None

    unconvertible = C.ScheduledTask_85a6305015(None, C.Task_85a6305015(lambda t: "forty-two"))
    with pytest.raises(RuntimeError, match="Unable to cast"):
        unconvertible.Get()
    assert not unconvertible.Successful and "Unable to cast" in unconvertible.Status


def test_task_composes_through_another_interface():
    outer = C.Task_85a6305015(lambda t: 0)
    inner = C.Task_85a6305015(lambda t: setattr(t, "Status", "inner step") or 7)
    assert inner.Execute(outer) == 7
    assert outer.Status == "inner step" and inner.Status == ""
    assert inner.Progress == 1.0 and outer.Progress == 0.0


def test_task_state_hidden_indeterminate_and_change_callback():
    task = C.Task_85a6305015(lambda t: 0)
    changes = []
    task.OnChange.Add(lambda t: changes.append(t.Progress))
    assert task.Hidden
    task.Status = "x"
    assert not task.Hidden
    task.SetIndeterminate()
    assert task.IsIndeterminate
    task.Progress = 0.5
    task.Progress = 0.5
    assert not task.IsIndeterminate
    assert changes == [0.0, 0.0, 0.5], "status, indeterminate and one of the two equal progress writes"
    assert C.Task_85a6305015(lambda t: 0, False).Hidden is False
    assert C.Task_85a6305015(lambda t: 0, None).Hidden is True
    task.Cancel()
    with pytest.raises(RuntimeError, match="^Task was cancelled$"):
        task.CheckCancel()


def test_scheduled_task_with_a_manager_is_never_listed(app):
    finished = []
    app.Tasks.OnTaskFinish.Add(finished.append)
    go = threading.Event()
    task = C.Task_a3295bec43(lambda t: go.wait(TIMEOUT) and None)
    scheduled = C.ScheduledTask_a3295bec43(app.Tasks, task)
    assert not [t for t in app.Tasks.ActiveTasks if t is scheduled]
    go.set()
    assert scheduled.Get() is None
    assert finished == [] and not app.Tasks.FailedTasks


def test_handlers_run_on_the_worker_while_the_caller_waits():
    calls = []
    go = threading.Event()
    waiting = C.Task_85a6305015(lambda t: go.wait(TIMEOUT) and t.SetIndeterminate() or 1)
    scheduled = C.ScheduledTask_85a6305015(None, waiting)
    scheduled.OnChange.Add(lambda s: calls.append(threading.get_ident()))
    go.set()
    scheduled.Join()
    assert calls and threading.get_ident() not in calls, "a Python handler ran on the worker during the wait"


def test_dropped_scheduled_task_finishes_its_run():
    go, done = threading.Event(), threading.Event()

    def body(task):
        assert go.wait(TIMEOUT)
        done.set()
        return 3

    task = C.Task_85a6305015(body)
    C.ScheduledTask_85a6305015(None, task)
    gc.collect()
    go.set()
    assert done.wait(TIMEOUT)
    while task.Progress != 1.0:
        threading.Event().wait(0.01)


@pytest.mark.parametrize("args", [(None, None), (None, lambda t: 1)])
def test_bad_arguments_match_no_constructor(args):
    with pytest.raises(TypeError):
        C.ScheduledTask_85a6305015(*args)
    with pytest.raises(TypeError):
        C.Task_85a6305015(None)
    with pytest.raises(TypeError):
        C.ScheduledTask_85a6305015(None, C.Task_ef25277eaf(lambda t: True))


def test_documentation():
    assert "Execute the task\n\n :Returns: return value from the underlying function\n\t \n\n" in \
        C.Task_85a6305015.Execute.__doc__
    assert "\n\nRequst that the task be cancelled\n\t \n\n" in C.Task_85a6305015.Cancel.__doc__
    for cls, names in [(C.Task_85a6305015, ["SetIndeterminate", "CheckCancel"]),
                       (C.ScheduledTask_e612a13ab9, ["Cancel", "CancelShuttingDown", "Joinable", "Join"])]:
        for name in names:
            doc = getattr(cls, name).__doc__
            one, two = (f"{n}. {name}(self: tarqo.Core.{cls.__name__})" for n in (1, 2))
            assert one in doc and two in doc, doc
    assert "task: Core::Task<void>" in C.ScheduledTask_a3295bec43.__init__.__doc__


def test_cancel_shutting_down_leaves_the_manager_untold(app):
    scheduled, go = started(app, lambda task: task.CheckCancel())
    finished = []
    app.Tasks.OnTaskFinish.Add(finished.append)
    scheduled.CancelShuttingDown()
    go.set()
    scheduled.Join()
    assert scheduled.Finished and not scheduled.Successful, "the outcome is recorded when Join returns"
    C.TaskFinishedNotifyTasks(None, scheduled)
    C.TaskFinishedNotifyTasks(app.Tasks, None)
    assert [t for t in app.Tasks.ActiveTasks if t is scheduled] and finished == []
    C.TaskFinishedNotifyTasks(app.Tasks, scheduled)
    assert [t for t in app.Tasks.FailedTasks if t is scheduled] and finished == [scheduled]
    assert not app.Tasks.ActiveTasks


@pytest.mark.parametrize("task, callback", [
    ("Task_a3295bec43", "Callback_f398882b00"), ("Task_85a6305015", "Callback_fd57614f5c"),
    ("Task_ef25277eaf", "Callback_630f22ee64"), ("Task_e612a13ab9", "Callback_5a87514cb4")])
def test_change_callback_classes(task, callback):
    made = getattr(C, task)(lambda t: None)
    assert type(made.OnChange) is getattr(C, callback)
    assert issubclass(getattr(C, task), C.TaskInterface)
