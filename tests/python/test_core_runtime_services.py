import array
import ctypes
import gc
import os
import random
import re
import subprocess
import sys
import textwrap
import threading
import time
import weakref

import pytest

import tarqo

Core = tarqo.Core


# Environment classes

@pytest.mark.parametrize("name", ["Environment", "EnvironmentProvider"])
def test_environment_interfaces_cannot_be_made(name):
    with pytest.raises(TypeError, match=f"^tarqo.Core.{name}: No constructor defined!$"):
        getattr(Core, name)()


def test_environment_providers_object_is_empty():
    providers = Core.EnvironmentProviders()
    assert [n for n in dir(providers) if not n.startswith("__")] == []
    assert Core.Environment.__doc__ == Core.EnvironmentProviders.__doc__ == ""


# Byte views

@pytest.mark.parametrize("source", [
    b"ab", bytearray(b"ab"), memoryview(b"ab"), array.array("B", b"ab"),
], ids=["bytes", "bytearray", "memoryview", "array_B"])
def test_byte_view_from_buffers(source):
    view = Core.BytesView(source)
    assert len(view) == 2 and view.bytes() == b"ab"


def test_byte_view_from_numpy_arrays():
    numpy = pytest.importorskip("numpy")
    assert Core.BytesView(numpy.frombuffer(b"ab", dtype=numpy.uint8)).bytes() == b"ab"
    with pytest.raises(TypeError, match="^Only valid 1D contiguous buffers can be copied to a BytesView$"):
        Core.BytesView(numpy.zeros((2, 2), dtype=numpy.uint8))


def test_byte_view_keeps_its_own_copy():
    source = bytearray(b"ab")
    view = Core.BytesView(source)
    source[0:2] = b"xyz"
    del source
    assert view.bytes() == b"ab"
    empty = Core.BytesView(b"")
    assert len(empty) == 0 and empty.bytes() == b"" and list(empty) == []


@pytest.mark.parametrize("source, message", [
    (array.array("H", [1, 2]), r"^Format mismatch \(Python: H C\+\+: B\)$"),
    (array.array("b", [1, 2]), r"^Format mismatch \(Python: b C\+\+: B\)$"),
    (memoryview(b"ab").cast("B", (1, 2)), "^Only valid 1D contiguous buffers can be copied to a BytesView$"),
    (memoryview(b"abcdef")[::2], "^Only valid 1D contiguous buffers can be copied to a BytesView$"),
    (memoryview(bytearray(b"ab")).cast("c"), r"^Format mismatch \(Python: c C\+\+: B\)$"),
    ((ctypes.c_ubyte * 2)(97, 98), r"^Format mismatch \(Python: <B C\+\+: B\)$"),
    ("ab", "incompatible constructor arguments"),
    (None, "incompatible constructor arguments"),
], ids=["H", "b", "2D", "strided", "c", "little_endian_B", "str", "None"])
def test_byte_view_refuses(source, message):
    with pytest.raises(TypeError, match=message):
        Core.BytesView(source)


def test_byte_view_reading():
    view = Core.BytesView(b"abcd")
    assert len(view) == 4 and view[0] == 97 and view[3] == 100
    with pytest.raises(IndexError):
        view[4]
    for bad in (-1, 1.0, 2**64):
        with pytest.raises(TypeError):
            view[bad]
    assert list(view) == [97, 98, 99, 100] and bytes(view) == b"abcd" and 98 in view and 101 not in view
    assert view.substr(1, 100).bytes() == b"bcd" and view.substr(4, 1).bytes() == b""
    with pytest.raises(IndexError, match="^Core::BytesView substr out of range$"):
        view.substr(5, 0)
    with pytest.raises(TypeError):
        view.substr(-1, 1)
    with pytest.raises(TypeError):
        memoryview(view)


def test_sub_view_outlives_its_parent():
    view = Core.BytesView(bytearray(b"0123456789"))
    part = view.substr(2, 3).substr(1, 5)
    del view
    assert part.bytes() == b"34" and list(part) == [51, 52]


# Logger and log items

Logger = Core.Logger
Level = Logger.Level


def run_python(code, **kwargs):
    return subprocess.run([sys.executable, "-c", "import tarqo\nCore = tarqo.Core\n" + textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=60, **kwargs)


def test_logging_end_to_end_into_a_file(tmp_path):
    path = tmp_path / "run.log"
    done = run_python(f"""
        logger = Core.Logger.Instance
        assert logger.GetOutput() == Core.Logger.Output.Stdout and logger.FilterLevel == Core.Logger.Level.Output
        logger.SetOutputToFile({str(path)!r})
        logger.Print(Core.Logger.Level.Warning, "CAN", "Bus off", 2.5)
        Core.Log("tag").o("Hello, world!")
        item = Core.Log("x")
        item.e("a")
        item.v("b")
        del item
        app = Core.Application.New()
        app.Initialize(False)
        app.Free()
        try:
            logger.SetOutputToFile({str(tmp_path / "missing" / "other.log")!r})
        except RuntimeError as e:
            print(e)
        assert logger.GetOutput() == Core.Logger.Output.File
        logger.Print(Core.Logger.Level.Error, "after", "failed open")
        logger.SetOutputToStdout()
        logger.Print(Core.Logger.Level.Output, "out", "to stdout")
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"Cannot open {tmp_path / 'missing' / 'other.log'}\nO: [out] to stdout\n"
    lines = path.read_text().splitlines()
    assert lines[:2] == ["W: {2.500000} [CAN] Bus off", "O: [tag] Hello, world!"]
    assert lines[-1] == "E: [after] failed open"
    assert "O: [ModuleManager] Loaded module RPC" in lines and not any("ab" in line for line in lines)
    for text in lines:
        line = Logger.Line.FromPrefixedString(text)
        assert Logger.Line.FromPrefixedString(text).message and Logger.LevelPrefix(line.level) == text[0]
        assert text.endswith(f"[{line.tag}] {line.message}")
    parsed = Logger.Line.FromPrefixedString(lines[0])
    assert (parsed.level, parsed.tag, parsed.message, parsed.time) == (Level.Warning, "CAN", "Bus off", 2.5)


def test_log_items_and_filter_levels(capfd):
    logger = Logger.Instance
    assert logger is Logger.Instance and Logger.Instance is Logger.Instance.Instance
    capfd.readouterr()
    item = Core.Log("x")
    del item  # no level chosen: nothing
    Core.Log("x").o("")
    Core.Log(tag="x", time=2).o(msg="m")
    Core.Log("x").v("a")  # Verbose: dropped at the default filter
    item = Core.Log("x")
    item.v("a")
    item.e("b")
    del item
    item = Core.Log("x")
    with pytest.raises(TypeError):
        item.o(5)
    del item
    Core.Log("raw").w(b"\xff")
    for level in (Level.Error, Level.Warning, Level.Output, Level.NONE, Level.Debug, Level.Verbose, Level(9)):
        logger.Print(level, "p", "level")
    logger.Print(Logger.Line(Level.Error, "line", "text"))
    logger.Print(Logger.Line(Level.Error, "line", "text", 1.5))
    previous = logger.FilterLevel
    logger.FilterLevel = Level.NONE
    try:
        logger.Print(Level.NONE, "only", "none")
        logger.Print(Level.Error, "only", "error")
    finally:
        logger.FilterLevel = previous
    assert capfd.readouterr().out.splitlines() == [
        "O: [x] ", "O: {2.000000} [x] m", "E: [x] ab", "W: [raw] \ufffd",
        "E: [p] level", "W: [p] level", "O: [p] level", "?: [p] level",
        "E: [line] text", "E: {1.500000} [line] text", "?: [only] none",
    ]


def test_logger_levels_and_prefixes():
    assert [Logger.LevelPrefix(Level(v)) for v in range(7)] == list("?EWODV?")
    assert Logger.LevelFromPrefix("?") == Level.NONE and Logger.LevelFromPrefix("D") == Level.Debug
    assert Logger.LevelFromPrefix("e") is None
    for bad, message in (("", "empty string"), ("DD", "multi-character"), ("\u0100", "not in range"),
                         (None, "None")):
        with pytest.raises(ValueError, match=message):
            Logger.LevelFromPrefix(bad)
    assert Logger.Level.Output != Logger.Output.Stdout and Logger.Level.Output.value == 3
    assert not hasattr(Logger, "Stdout") and Logger.Output.NONE.value == 3 and Level(9).value == 9
    with pytest.raises(TypeError):
        Logger.LevelPrefix(1)
    with pytest.raises(TypeError, match="No constructor defined!"):
        Logger()
    with pytest.raises(RuntimeError, match="^bad optional access$"):
        Logger.Instance.SetOutput(Logger.Output.File)
    with pytest.raises(RuntimeError, match="^bad optional access$"):
        Logger.Instance.SetOutput(Logger.Output.File, None)
    Logger.Instance.SetOutput(Logger.Output(7), None)
    assert Logger.Instance.GetOutput() == Logger.Output.Stdout


@pytest.mark.parametrize("text, level, tag, message, time", [
    ("W: {2.500000} [CAN] Bus off", Level.Warning, "CAN", "Bus off", 2.5),
    ("hello", Level.NONE, "", "hello", None),
    ("E:", Level.NONE, "", "E:", None),
    ("X: [t] m", Level.NONE, "", "X: [t] m", None),
    ("D: {abc} [t] m", Level.Debug, "t", "m", None),
    ("V: [a]b] c", Level.Verbose, "a", "] c", None),
    ("?: {1e999} [t] m", Level.NONE, "t", "m", None),
])
def test_parsing_prefixed_lines(text, level, tag, message, time):
    line = Logger.Line.FromPrefixedString(text)
    assert (line.level, line.tag, line.message, line.time) == (level, tag, message, time)


def test_log_lines():
    line = Logger.Line()
    assert (line.level, line.tag, line.message, line.time) == (Level.NONE, "", "", None)
    level = line.level
    line.level = Level.Debug
    assert level == Level.Debug  # refers to the line's own field
    line.time = 3
    assert line.time == 3.0 and Logger.Line(line).time == 3.0
    line.time = None
    assert Logger.Line(Level.Error, b"t", "m").time is None
    line.tag = b"\xff"
    with pytest.raises(UnicodeDecodeError):
        line.tag
    with pytest.raises(TypeError):
        Logger.Line(1, "t", "m")


def test_parsing_any_bytes_fails_only_cleanly(tmp_path):
    # Lines of a real log file, and random texts biased towards the parser's delimiters.
    done = run_python(f"""
        Core.Logger.Instance.SetOutputToFile({str(tmp_path / "real.log")!r})
        app = Core.Application.New()
        app.Initialize(False)
        app.Free()
    """)
    assert done.returncode == 0, done.stderr
    texts = [line.encode() for line in (tmp_path / "real.log").read_text().splitlines()]
    assert texts
    rng = random.Random(7)
    alphabet = b"EWODV?: {}[]0.5e\xff\xc3"
    for _ in range(3000):
        text = bytes(rng.choice(alphabet) for _ in range(rng.randrange(12)))
        texts += [text, text + b"}", text + b"]", b"E: {" + text, b"W: [" + text]
    for text in texts:
        try:
            line = Logger.Line.FromPrefixedString(text)
            line.tag, line.message
        except (IndexError, UnicodeDecodeError):
            pass


# Events

def test_auto_reset_event():
    event = Core.Event()
    assert event.IsSet() is False
    event.Set()
    event.Set()  # two sets without a waiter make one wakeup
    assert (event.IsSet(), event.Check()) == (True, False)
    event.Set()
    event.Reset()
    assert event.Check() is False
    initially = Core.Event(False, True)
    assert (initially.Check(), initially.Check()) == (True, False)


@pytest.mark.parametrize("make", [
    lambda: Core.Event(True), lambda: Core.Event(1), lambda: Core.Event(manualReset=True, initiallySet=False),
], ids=["bool", "int", "keywords"])
def test_manual_reset_event_stays_set(make):
    event = make()
    assert event.Check() is False
    event.Set()
    assert [event.IsSet(), event.Check(), event.IsSet()] == [True] * 3
    event.Reset()
    assert event.IsSet() is False
    assert Core.Event(True, True).Check() and Core.Event(True, True).IsSet()


def test_event_arguments():
    none = Core.Event(None)  # counts as false: auto-reset
    none.Set()
    assert (none.IsSet(), none.IsSet()) == (True, False)
    for bad in ({"initiallySet": True}, {"manualReset": "yes"}, {"manualReset": True, "initiallySet": True, "x": 1}):
        with pytest.raises(TypeError):
            Core.Event(**bad)


# Clocks, system timers and countdowns

def test_clocks():
    assert abs(Core.Now() - time.time()) < 0.05
    cpu = Core.CPUNow()
    time.sleep(0.3)
    assert Core.CPUNow() - cpu < 0.1


def test_system_timer_pauses():
    timer = Core.SystemTimer()
    assert not timer.Running() and (timer.ElapsedWallTime(), timer.ElapsedCPUTime()) == (0.0, 0.0)
    timer.Pause()
    assert (timer.ElapsedWallTime(), timer.Running()) == (0.0, False)
    timer.Start()
    time.sleep(0.1)
    timer.Pause()
    time.sleep(1.0)
    timer.Start()
    time.sleep(0.1)
    timer.Pause()
    assert 0.19 <= timer.ElapsedWallTime() < 0.6 and timer.ElapsedCPUTime() < 0.15
    before = timer.ElapsedWallTime()
    timer.Start()
    time.sleep(0.2)
    timer.Start()  # a new run: the time since the last start is dropped
    timer.Pause()
    assert timer.ElapsedWallTime() - before < 0.1
    timer.Stop()
    assert (timer.ElapsedWallTime(), timer.ElapsedCPUTime(), timer.Running()) == (0.0, 0.0, False)


def test_system_timer_copies_and_in_place_operators():
    running = Core.SystemTimer()
    running.Start()
    time.sleep(0.05)
    other = Core.SystemTimer()
    assert other.assign(running) is other and other.Running()
    copy = Core.SystemTimer(running)
    assert copy.Running() and copy.ElapsedWallTime() >= 0.05
    total = Core.SystemTimer()
    name = total
    total += running
    assert total is name and not total.Running() and running.Running() and total.ElapsedWallTime() >= 0.05
    total -= total
    assert total is name and (total.ElapsedWallTime(), total.ElapsedCPUTime()) == (0.0, 0.0)
    for bad in (lambda: total + running, lambda: total < running, lambda: total.assign(None),
                lambda: total.__iadd__(1), lambda: total.assign(Core.Countdown())):
        with pytest.raises(TypeError):
            bad()
    assert total != Core.SystemTimer(total)


def test_self_returning_members_keep_no_extra_reference():
    timer, countdown = Core.SystemTimer(), Core.Countdown()
    timer.assign(Core.SystemTimer())
    timer += Core.SystemTimer()
    countdown.assign(Core.Countdown())
    refs = [weakref.ref(timer), weakref.ref(countdown)]
    del timer, countdown
    assert [ref() for ref in refs] == [None, None]


def test_countdowns():
    Action = Core.Countdown.ActionOnCreation
    assert (Action.Start.value, Action.Pause.value) == (0, 1) and Core.Countdown.Start is not Action.Start
    new = Core.Countdown()
    assert (new.RemainingTime(), new.Expired(), new.Running()) == (0.0, True, False)
    paused = Core.Countdown(5.0, Action.Pause)
    time.sleep(0.02)
    assert (paused.RemainingTime(), paused.Running()) == (5.0, False)
    running = Core.Countdown(5)
    assert running.Running() and 4.0 < running.RemainingTime() < 5.0 and not running.Expired()
    assert not Core.Countdown(5.0, Action(7)).Running()
    paused.Resume()
    time.sleep(0.02)
    paused.Pause()
    left = paused.RemainingTime()
    assert left < 5.0 and paused.RemainingTime() == left
    paused.SetRemainingTime(2.0)
    assert (paused.RemainingTime(), paused.Running()) == (2.0, False)
    running.SetRemainingTime(-1.0)
    assert running.Expired() and running.Running() and running.RemainingTime() < -1.0
    paused.SetRemainingTime(0.0)
    assert paused.Expired()
    copy = Core.Countdown(running)
    assert copy.Running() and copy.Expired() and paused.assign(running) is paused and paused.Running()
    assert not isinstance(running, Core.SystemTimer)
    assert not any(hasattr(running, name) for name in ("Stop", "Reset", "ElapsedWallTime", "__iadd__"))
    for bad in (lambda: Core.Countdown(5.0, 1), lambda: Core.Countdown(5.0, None), lambda: running.assign(None)):
        with pytest.raises(TypeError):
            bad()


# Names, signatures and docstrings as help() shows them

SIGNATURE = re.compile(r"^(?:\d+\. )?(\w+)\((.*)\) -> .*$", re.M)


def parameters(signature):
    names, depth, start = [], 0, 0
    for i, c in enumerate(signature + ","):
        depth += c in "[(" and 1 or c in "])" and -1 or 0
        if c == "," and depth == 0:
            part = signature[start:i].strip()
            start = i + 1
            if part and part.split(":")[0] not in ("self", "cls"):
                names.append(part.split(":")[0])
    return ", ".join(names)


def overloads(function):
    """(parameters, docstring or None) of each overload, in the order they are tried."""
    text = function.__doc__
    found = list(SIGNATURE.finditer(text))
    result = []
    for n, match in enumerate(found):
        end = found[n + 1].start() if n + 1 < len(found) else len(text)
        segment = text[match.end() + 1:end]
        if n + 1 < len(found):
            segment = segment[:-1]  # the blank line between overloads
        result.append((parameters(match.group(2)), segment[1:-1] if segment else None))
    return result


def M(name, *forms):
    """A method; each form is a parameter list, or (parameter list, docstring)."""
    return name, [form if isinstance(form, tuple) else (form, None) for form in forms]


def P(name, doc=""):
    return name, doc


def K(name):
    return name, type


D = "doc"
MEMBERS = {
    "Logger": (None, [
        K("Line"), K("Level"), K("Output"),
        P("FilterLevel", "Get the minimum level for a message to appear in the log\n\t \n\nSet the minimum level for a "
                         "message to appear in the log\n\n :Parameter level: minimum level\n\t "),
        P("Instance", "Get static instance of Logger\n\t "),
        M("LevelPrefix", ("level", "Get the prefix for the specified level ('D' for debug)\n \n :Parameter level: The "
                                   "level to obtain the prefix of\n\t \n\n")),
        M("LevelFromPrefix", ("prefix", "Get the level from the specified prefix (Level::Debug from 'D')\n \n "
                                        ":Parameter prefix: The prefix to obtain the level for\n\t \n\n")),
        M("Print", "level, tag, str",
          ("level, tag, str, time", "Print a message with a particular level and tag\n\n :Parameter level: level\n "
                                    ":Parameter tag: tag\n :Parameter str: string to print\n\t \n\n"),
          ("line", "Print a message with a particular level and tag\n\n :Parameter line: line object containing "
                   "parameters\n\t \n\n")),
        M("GetOutput", ""), M("SetOutput", "output", "output, filename"), M("SetOutputToStdout", ""),
        M("SetOutputToStderr", ""), M("SetOutputToFile", "path"), M("SetOutputToNone", ""),
    ]),
    "Logger.Line": (None, [
        M("__init__", "", ("_level, _tag, _message", D), "_level, _tag, _message, _time", "arg0"),
        P("level"), P("tag"), P("message"), P("time"),
        M("FromPrefixedString", ("input", "Parse the level, tag, and message from a prefixed log string\n Prefixed log "
                                          "strings are printed when coloring is not an option (e.g. to log files)\n \n "
                                          "If there is no prefix, the string will be returned as-is\n \n :Parameter "
                                          "input: The input string\n\t\t \n\n")),
    ]),
    "Log": (None, [M("__init__", "tag", "tag, time")] + [M(level, "msg") for level in "oedvw"]),
    "Environment": (None, []),
    "EnvironmentProvider": (None, []),
    "EnvironmentProviders": (None, [M("__init__", "")]),
    "BytesView": (None, [M("__init__", "arg0"), M("__len__", ""), M("__getitem__", "arg0"), M("bytes", ""),
                         M("substr", "arg0, arg1")]),
    "Event": (None, [
        M("__init__", ("", D), ("manualReset", D), "manualReset, initiallySet"),
        M("Set", ""), M("Reset", ""), M("IsSet", ""),
        M("Check", ("", "Check the event state, returning if the event is set or not. Follows reset rules (i.e. calling "
                        "this function counts as a wakeup).\n\t \n\n")),
    ]),
    "SystemTimer": (None, [
        M("__init__", "", "arg0"), M("assign", "rhs"), M("__iadd__", "rhs"), M("__isub__", "rhs"),
    ] + [M(name, "") for name in ("Start", "Resume", "Pause", "Stop", "Reset", "Running", "ElapsedWallTime",
                                  "ElapsedCPUTime")]),
    "Countdown": (None, [
        M("__init__", "", "arg0", ("initialDuration", D), "initialDuration, actionOnCreation"), K("ActionOnCreation"),
        M("assign", "rhs"), M("Start", ""), M("Resume", ""), M("Pause", ""), M("SetRemainingTime", "timeInSeconds"),
        M("RemainingTime", ""), M("Expired", ""), M("Running", ""),
    ]),
    "ModuleCreator": (None, [P("Name"), M("Create", "")]),
    "ModuleManager": ("Object", [
        P("LoadedModules", "Get a list of all loaded modules names\n\n :Returns: name of all loaded modules\n\t"),
        M("GetModule", ("name", "Get a module by name, loading it if neccessary\n\n :Parameter name: name of the "
                                "module\n :Returns: pointer of the loaded module, otherwise nullptr\n\t\n\n")),
        M("GetModuleIfLoaded", "name"),
    ]),
    "ResolverOpaque": ("ResolverObject", [
        M("__init__", ""), P("OnConfigurationMutation"), M("New", "defaultVal", "config"), M("assign", "s"),
        M("CloneConfiguration", ""),
    ]),
    "Rollback": (None, [
        M("__init__", "actionDescription"), K("Step"),
        M("Push", "what, action", ("what, action, optional",
                                   "Add a step for rolling back the action.\n \n Provide `what` as a string that "
                                   "describes what the step is meant\n to do, such as \"remove the object from the "
                                   "array\", so that error\n reporting can be more verbose.\n \n Marking the step as "
                                   "optional allows the rest of the rollback\n to complete even if the step fails.\n\t "
                                   "\n\n")),
        M("Cancel", ("", "Do not perform the rollback when the object is destroyed\n\t \n\n")),
    ]),
    "Rollback.Step": (None, [M("__init__", ("what, action", D), "what, action, optional", "arg0"), M("Run", "during")]),
    "StandardDeviation": (None, [M("__init__", ""), P("StandardDev"), M("SetScalar", "scalar"), M("AddSample", "y"),
                                 M("Clear", "")]),
    "TimerStatistics": ("Object", [
        P("Count", "The number of times the timer was measured\n\t "), P("Last", "The duration of the last measured "
                                                                                 "time\n\t "),
        P("Max", "The maximum measured time\n\t "), P("Min", "The minimum measured time\n\t "), P("RunningAverage"),
        P("StandardDeviation"),
    ]),
    "Timer": ("ResolverObject", [
        P("Stats", "Get a snapshot of statistics \n\t "), M("Start", ("", "Start timer\n\t \n\n")),
        M("Stop", ("", "Stop measuring\n :Returns: number of nanoseconds the timer measured\n\t \n\n")),
        M("Reset", ("", "Reset timer\n\t \n\n")),
    ]),
    "Statistics": ("ResolverObject", [
        P("Enabled", "Return if collection of statistics is enabled.\n\t \n\nEnabled or disable collection of "
                     "statistics\n\t "),
        P("TimerStats", "Get snapshot of statistics from all timers\n\t "),
        M("GetTimer", ("name", "Get a named timer\n\t \n\n")), M("HasTimer", "name"),
        M("Clear", ("", "Clear all timers\n\t \n\n")), M("Reset", ("", "Reset all timers\n\t \n\n")),
    ]),
    "Tasks": ("Object", [
        M("__init__", ""), P("ActiveTasks"), P("FailedTasks"), P("OnTaskFinish"), P("OnTaskStart"),
        M("StartTask", "func"), M("TaskFinished", "task"), M("ClearFailedTasks", ""),
    ]),
    "Callback_604cada326": (None, [
        M("__init__", ""), M("__call__", ("args", "Call all handlers\n\n :Parameter args: arguments to each handler\n\t "
                                                  "\n\n")),
        M("Add", "func"), M("Remove", "func"), M("__str__", ""),
    ]),
}

CLASS_DOCS = {
    "Logger": "Global logger\n\n This class handles logging output and debug messages. Since logging\n is such a "
              "critical component, it is one of the few systems that are\n not themselves a module, since we need the "
              "log when loading modules.\n Because of this, all instances of Core currently share the same log,\n "
              "although this could change.\n ",
    "Log": "The Log class is used to add a new item to the log. It adds all values streamed to it\n a new log line when "
           "deconstructed. It's ideal use is as a temporary object. For example:\n Log(\"tag\").o() << \"Hello, "
           "world!\";\n ",
    "Event": "Emulates the Win32 \"Event\" object. \n \n An event is like a boolean condition variable,\n but if an event "
             "is \"set\" before someone waits for it, the next wait\n will return. Events can be either auto reset or "
             "manual reset. A manual\n reset event will cause all objects that wait for it to return right away\n once "
             "the event is set until it is reset. An auto reset event will only\n return for the first object that "
             "waits for it, and then it must be set\n again for any other objects waiting to return.\n\n Python code "
             "should use tarqo.Runtime.Environment.WaitFor to wait for an event\n ",
    "SystemTimer": "Represents a system-synchronized timer",
    "Countdown": "Represents a countdown timer",
    "ModuleCreator": "Module factory",
    "ModuleManager": "Represents a collection of managed application modules",
    "ResolverOpaque": "A string value which is stored in the Core Resolver\n and potentially saved, but not parsed by "
                      "the Core.\n ",
    "Rollback": "Takes a list of steps which will be completed in reverse order\n on the deletion of this object unless "
                "Cancel() is called.\n \n This object is not internally thread-safe.\n ",
    "StandardDeviation": "Represents an ongoing standard deviation compuation",
    "TimerStatistics": "Represents a snapshot of certain timer statistics",
    "Timer": "Represents a runtime stopwatch useful for recording timing statistics",
    "Statistics": "Represents a collection of timers and provides an interface to their relevant statistics",
    "Tasks": "Represents a collection of managed tasks",
}
for _name in ("Logger.Line", "Environment", "EnvironmentProvider", "EnvironmentProviders", "BytesView", "Rollback.Step",
              "Callback_604cada326"):
    CLASS_DOCS[_name] = ""


def resolve(path):
    cls = Core
    for part in path.split("."):
        cls = getattr(cls, part)
    return cls


@pytest.mark.parametrize("path", list(MEMBERS))
def test_members_in_order_with_their_docstrings(path):
    cls = resolve(path)
    base, expected = MEMBERS[path]
    assert cls.__doc__ == CLASS_DOCS[path]
    assert cls.__bases__ == ((getattr(Core, base),) if base else cls.__bases__)
    assert base or cls.__bases__[0].__name__ == "pybind11_object"
    names = [name for name, _ in expected]
    actual = [name for name in cls.__dict__ if name not in ("__doc__", "__module__")]
    if "__init__" not in names:
        actual.remove("__init__")
    assert actual == names
    for name, spec in expected:
        member = cls.__dict__[name]
        member = getattr(member, "__func__", member)  # a static method
        if spec is type:
            assert isinstance(member, type)
        elif isinstance(spec, str):
            assert isinstance(member, property) and member.__doc__ == spec, name
        else:
            assert overloads(member) == spec, name


@pytest.mark.parametrize("name, forms", [
    M("Now", ""), M("CPUNow", ""),
    M("ShowError", ("msg", "Show an error in a way that it is likely to be seen by the user\n in adverse conditions\n "
                           "\n\n")),
    M("HCF", "code", ("code, openFolder", "Bring the whole program down.\n This should be used instead of std::exit "
                                          "since it will kill\n related subprocesses.\n \n\n")),
])
def test_module_functions(name, forms):
    assert overloads(getattr(Core, name)) == forms


def test_registration_order_in_the_core_module():
    order = ["Environment", "EnvironmentProvider", "EnvironmentProviders", "Logger", "Log", "BytesView", "Event",
             "Now", "CPUNow", "SystemTimer", "Countdown", "ShowError", "HCF", "ModuleCreator", "ModuleManager",
             "ResolverOpaque", "Rollback", "StandardDeviation", "TimerStatistics", "Timer", "Statistics", "Tasks",
             "Callback_604cada326"]
    names = list(vars(Core))
    assert [names.index(name) for name in order] == sorted(names.index(name) for name in order)


def test_enumerations():
    for enum, members in ((Logger.Level, ["NONE", "Error", "Warning", "Output", "Debug", "Verbose"]),
                          (Logger.Output, ["Stdout", "Stderr", "File", "NONE"]),
                          (Core.Countdown.ActionOnCreation, ["Start", "Pause"])):
        assert list(enum.__members__) == members
        assert [m.value for m in enum.__members__.values()] == list(range(len(members)))
        with pytest.raises(TypeError):
            enum.__members__[members[0]] + 1


@pytest.mark.parametrize("name", ["Logger", "ModuleCreator", "ModuleManager", "TimerStatistics", "Timer", "Statistics"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError, match=f"^tarqo.Core.{name}: No constructor defined!$"):
        getattr(Core, name)()


# The run-time services unit

def test_opaque_mutation_handler_may_wait_for_a_reader_thread():
    opaque = Core.ResolverOpaque.New("old")
    seen = []

    def handler():
        # Another thread reads the value while the handler waits for it: the writer holds no lock.
        reader = threading.Thread(target=lambda: seen.append(opaque.CloneConfiguration().Value))
        reader.start()
        reader.join(10)
        seen.append(reader.is_alive())

    opaque.OnConfigurationMutation.Add(handler)
    assert opaque.assign("new") is opaque
    assert seen == ["new", False]
    ref = weakref.ref(opaque)
    del opaque, handler
    gc.collect()
    assert ref() is None  # assign kept no reference to the object


def test_integer_callback_handlers(capfd):
    callback = getattr(Core, "Callback_604cada326")()
    assert str(callback) == "Callback, 0 registered"
    seen = []

    def failing(value):
        raise ValueError(f"bad {value}")

    def once(value):
        seen.append(("once", value))
        callback.Remove(once)  # a handler may remove itself while the callback runs

    callback.Add(failing)
    callback.Add(once)
    callback.Add(seen.append)
    callback.Add(seen.append)
    capfd.readouterr()
    callback(7)
    callback(2**31 - 1)
    assert seen == [("once", 7), 7, 7, 2**31 - 1, 2**31 - 1] and str(callback) == "Callback, 3 registered"
    lines = [line for line in capfd.readouterr().out.splitlines() if line.startswith("E: ")]
    assert lines == ["E: [Callback] Callback failed in environment Python main environment: ValueError: bad 7",
                     f"E: [Callback] Callback failed in environment Python main environment: ValueError: bad {2**31 - 1}"]
    for bad in (2**31, -2**31 - 1, 1.5, "1"):
        with pytest.raises(TypeError):
            callback(bad)
    with pytest.raises(TypeError):
        callback.Add(None)
    callback.Remove(print)  # never added: nothing happens
    assert str(callback) == "Callback, 3 registered"


@pytest.mark.parametrize("with_tool", [False, True])
def test_show_error_arguments_and_none(tmp_path, with_tool):
    record = tmp_path / "args"
    tool = tmp_path / "notify-send"
    tool.write_text(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> {record}; done\necho >> {record}\n")
    tool.chmod(0o755)
    shown = run_python("""
        import sys
        Core.ShowError(None)
        Core.ShowError(b'a "q"; $HOME `x`')
        print("after", file=sys.stderr)
    """, env=dict(os.environ, PATH=str(tmp_path) if with_tool else "/nonexistent"))
    assert shown.returncode == 0 and shown.stderr == '\na "q"; $HOME `x`\nafter\n'
    if with_tool:
        assert record.read_text().splitlines() == ["-u|critical|Tolvan Mark X||",
                                                   '-u|critical|Tolvan Mark X|a "q"; $HOME `x`|']
