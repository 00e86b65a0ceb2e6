#!/usr/bin/python3
"""Times the DBC import against python3-canmatrix in one run and prints the goals.

Usage: /usr/bin/python3 bench/DBCLoadBench.py <build-dir-with-benchmarks>

canmatrix's loadp of the Ford and VW MQB files is timed here (best of several loads) and its
peak resident size rise measured in a fresh process per file; tarqo_bench_DBCLoadBench gives
the native figures. Goals: the full load 10x faster than canmatrix with at most half its peak
resident size rise, the statement reader at 50 MB/s or more, and the 10,000-message file in at
most 12x the time of the 1,000-message one.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "shared", "testdata", "dbc")
FILES = {"Ford": "opendbc__ford_lincoln_base_pt.dbc", "VWMQB": "opendbc__vw_mqb.dbc"}

CANMATRIX = r"""
import contextlib, io, json, resource, sys, time
import canmatrix.formats
path, runs = sys.argv[1], int(sys.argv[2])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
times = []
for run in range(runs):
    start = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        canmatrix.formats.loadp(path)
    times.append(time.perf_counter() - start)
    if run == 0:
        rise = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
best = min(times)
print(json.dumps({"seconds": best, "rise_kib": rise}))
"""


def canmatrix(path, runs=5):
    out = subprocess.run([sys.executable, "-c", CANMATRIX, path, str(runs)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.join(sys.argv[1], "bench", "tarqo_bench_DBCLoadBench")
    native = {}
    # One process per full load, so that each measures the peak resident size rise of its own.
    for pattern in ["BM_LoadFord", "BM_LoadVWMQB", "BM_ReadFordStatements|BM_LoadGenerated"]:
        result = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.5",
                                 "--benchmark_filter=" + pattern], check=True, capture_output=True, text=True)
        native.update({b["name"]: b for b in json.loads(result.stdout)["benchmarks"]})

    def seconds(prefix):
        b = next(v for k, v in native.items() if k.startswith(prefix))
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        return b["real_time"] * scale

    ok = True
    for label, file in FILES.items():
        theirs = canmatrix(os.path.join(DATA, file))
        mine = seconds("BM_Load" + label + "/real_time")
        rise = native["BM_Load" + label + "/real_time"]["peak_rss_rise_kib"]
        speedup = theirs["seconds"] / mine
        memory = rise / theirs["rise_kib"] if theirs["rise_kib"] else float("inf")
        good = speedup >= 10 and memory <= 0.5
        ok &= good
        print("%-6s tarqo %.1f ms, canmatrix %.1f ms: %.1fx faster (goal >= 10x); peak RSS rise %d KiB vs %d KiB: "
              "%.2fx (goal <= 0.5x) %s" % (label, mine * 1e3, theirs["seconds"] * 1e3, speedup, rise,
                                            theirs["rise_kib"], memory, "ok" if good else "MISSED"))
    reader = native["BM_ReadFordStatements"]["bytes_per_second"] / 1e6
    ok &= reader >= 50
    print("Reader on Ford: %.0f MB/s (goal >= 50) %s" % (reader, "ok" if reader >= 50 else "MISSED"))
    small, large = seconds("BM_LoadGenerated/1000/"), seconds("BM_LoadGenerated/10000/")
    ratio = large / small
    ok &= ratio <= 12
    print("Generated 10,000 vs 1,000 messages: %.1f ms vs %.1f ms, %.1fx (goal <= 12x) %s"
          % (large * 1e3, small * 1e3, ratio, "ok" if ratio <= 12 else "MISSED"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
