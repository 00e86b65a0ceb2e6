import array
import ctypes
import random
import subprocess
import sys
import textwrap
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
