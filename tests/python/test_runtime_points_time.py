"""Run-time timestamps, point levels and processing flags in Python: construction, conversion,
arithmetic within the signed 64-bit count, texts, comparisons and bad input."""

import os
import subprocess
import sys
from datetime import date, datetime, time, timedelta

import pytest

import tarqo

R = tarqo.Runtime
T = R.Timestamp
L = R.PointLevel
MAX = 2**63 - 1


def test_help_shows_the_texts_and_names():
    assert T.__doc__ == "Represents a signal point value timestamp"
    assert L.__doc__ == "Represents the data flow level of a given data element or sub-element"
    assert "__init__(self: tarqo.Runtime.Timestamp, nanosSince1Jan2007: int) -> None" in T.__init__.__doc__
    assert "__init__(self: tarqo.Runtime.Timestamp, timePoint: datetime.datetime) -> None" in T.__init__.__doc__
    # Primary registers after the constructors: their signatures name it natively.
    assert "__init__(self: tarqo.Runtime.PointLevel, p: tarqo.Runtime.PointLevel, prev: " \
           "Runtime::PointLevel::Primary) -> None" in L.__init__.__doc__
    assert "MakeTimestampDiffString(then: tarqo.Runtime.Timestamp, now: tarqo.Runtime.Timestamp) -> str" in \
        T.MakeTimestampDiffString.__doc__
    assert "FromUnixTime(unixTime: int)" in T.FromUnixTime.__doc__


# -- Timestamps -----------------------------------------------------------------------------------

def test_construction_and_epoch():
    assert T() == T(0) == T.FromUnixTime(1167609600) == T(T())
    assert T().NanosSince1Jan2007 == timedelta(0) and str(T()) == "2007/01/01 00:00:00:000000"
    assert T.FromUnixTime(0).NanosSince1Jan2007 == timedelta(seconds=-1167609600)
    assert T(1500).NanosSince1Jan2007 == timedelta(microseconds=1)
    assert T(MAX).NanosSince1Jan2007 == timedelta(microseconds=MAX // 1000)

    class Index:
        def __index__(self):
            return 7

    assert T(Index()) == T(7) and T(nanosSince1Jan2007=9) == T(9)


def test_unix_time_beyond_2038():
    assert T.FromUnixTime(2**31) - T.FromUnixTime(2**31 - 1) == timedelta(seconds=1)
    later = T.FromUnixTime(4102444800)
    assert later.DateTime == datetime.fromtimestamp(4102444800)
    assert str(later) == "2100/01/01 00:00:00:000000"
    assert str(T.FromUnixTime(-1)) == "1969/12/31 23:59:59:000000"


@pytest.mark.parametrize("build, error", [
    (lambda: T(2**63), OverflowError),
    (lambda: T(2**64 - 1), OverflowError),
    (lambda: T(2**64), TypeError),
    (lambda: T(-1), TypeError),
    (lambda: T(1.0), TypeError),
    (lambda: T(None), TypeError),
    (lambda: T("1"), TypeError),
    (lambda: T.FromUnixTime(2**62), OverflowError),
    (lambda: T.FromUnixTime(2**63), TypeError),
    (lambda: T.FromUnixTime(1.5), TypeError),
    (lambda: T(MAX) + timedelta(microseconds=1), OverflowError),
    (lambda: T(MAX) + 1e-6, OverflowError),
    (lambda: T() + float("inf"), OverflowError),
    (lambda: T() + float("nan"), OverflowError),
    (lambda: T() + timedelta.max, OverflowError),
    (lambda: T.FromUnixTime(0) - timedelta.max, OverflowError),
    (lambda: T.FromUnixTime(0) - T(MAX), OverflowError),
    (lambda: T(datetime(2300, 1, 1)), OverflowError),
    (lambda: T(MAX).DateTime, OverflowError),
])
def test_out_of_range_and_bad_input(build, error):
    with pytest.raises(error):
        build()


def test_arithmetic():
    assert T(0) - T(1500) == timedelta(microseconds=-1)  # truncated toward zero
    assert T(999) - T(0) == timedelta(0)
    assert T() + timedelta(seconds=1) == T() + 1.0 == T(10**9)
    assert T(10**9) - timedelta(seconds=1) == T(10**9) - 1.0 == T()
    assert T() + timedelta(days=-1) == T.FromUnixTime(1167609600 - 86400)
    for bad in [lambda: T() + 1, lambda: timedelta(1) + T(), lambda: T() - 1, lambda: T() + T()]:
        with pytest.raises(TypeError):
            bad()
    t = T(5)
    assert (t.__iadd__(T(1000)) is t) and t == T(1005)
    same = t
    t -= T(5)
    assert t is same and same == T(1000)
    with pytest.raises(TypeError):
        t += timedelta(1)
    assert t == T(1000)
    other = T(3)
    assert other.assign(t) is other and other == t and other is not t


def test_comparisons_and_texts():
    for bad in [lambda: T() == 0, lambda: T() == None, lambda: T() < T(), lambda: hash(T())]:  # noqa: E711
        with pytest.raises(TypeError):
            bad()
    assert T(1) != T(2) and not (T(1) != T(1))
    diff = T.MakeTimestampDiffString
    assert [diff(T(999), T(0)), diff(T(0), T(1500)), diff(T(999999999), T(0)), diff(T(10**9), T(0))] == \
        ["999 ns", "-1.500 µs", "1000.000 ms", "1.000 s"]
    assert diff(now=T(0), then=T(2500000)) == "2.500 ms"
    assert str(T() - timedelta(microseconds=1)) == "2006/12/31 23:59:59:999999"
    now = T.Now()
    assert abs((now.DateTime - datetime.now()).total_seconds()) < 60


def test_local_time_round_trip():
    moment = datetime(2021, 3, 4, 5, 6, 7, 891011)
    assert T(moment).DateTime == moment
    assert T(date(2021, 3, 4)).DateTime == datetime(2021, 3, 4)
    assert T(time(12, 0)).DateTime == datetime(1970, 1, 1, 12, 0)
    assert T(timePoint=moment) == T(moment)


UTC_CHECK = """
from datetime import datetime, timezone
import tarqo
T = tarqo.Runtime.Timestamp
assert T(datetime(2007, 1, 1)) == T()
assert T(datetime(2007, 1, 1, tzinfo=timezone.utc)) == T()
assert T().DateTime == datetime(2007, 1, 1)
print("ok")
"""


def test_datetime_is_read_as_local_time():
    env = dict(os.environ, TZ="UTC")
    result = subprocess.run([sys.executable, "-c", UTC_CHECK], env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


# -- Point levels and processing flags -------------------------------------------------------------

def test_levels():
    assert str(L()) == "Unknown 0" and str(L(L.SignalPDU)) == "Signal PDU 0"
    assert str(L(L.DataLinkPDU, -3)) == "Data Link PDU -3"
    assert L(L(L.NetworkPDU, 2), L.NetworkPDU) == L(L.NetworkPDU, 3)
    assert L(L(L.NetworkPDU, 2), L.Signal) == L(L.Signal, 0)
    assert L(L(L.NetworkPDU, 127), L.NetworkPDU).secondary == 127 == L.MaxSecondary()
    assert L(p=L(L.Signal, 4), prev=L.Signal).secondary == 5
    assert L.PrimaryToString(L.InteractionPDU) == "Interaction PDU"
    assert L.PrimaryToString(L.Primary(9)) == "Undefined" and str(L(L.Primary(9))) == "Undefined 0"
    level = L(L(L.Unknown, 1))
    level.secondary = -128
    assert level.secondary == -128
    for bad in [128, 1.0, None]:
        with pytest.raises(TypeError):
            level.secondary = bad
    for bad in [lambda: L(3), lambda: L(L.Signal, 200), lambda: L() == 0, lambda: hash(L())]:
        with pytest.raises(TypeError):
            bad()
    kept = level.primary
    level.primary = L.Signal
    assert kept == L.Signal


def test_enumerations():
    assert L.Signal == 5 and L.Signal > L.SignalPDU and (L.Signal | 1) == 5
    assert L.Signal is L.Primary.Signal or L.Signal == L.Primary.Signal
    F = R.ProcessingFlags
    assert F.Export != 1 and F.Export.value == 1 and F(0) == F.NONE
    assert [f.name for f in F.__members__.values()] == ["NONE", "Export", "InhibitTrafficDistributed",
                                                        "InhibitTraceSubmit"]
    with pytest.raises(TypeError):
        F.Export | F.InhibitTraceSubmit
    assert not hasattr(R, "Export")
