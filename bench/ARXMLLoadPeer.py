# canmatrix's reading of an ARXML file, timed as the ARXML load benchmarks time the import: run
# by /usr/bin/python3 with the file's path and a repetition count, it prints the median seconds
# of canmatrix.formats.loadp over the repetitions and the peak resident memory (bytes) that the
# loads added to the process after its imports. Exits 3 when canmatrix or lxml is missing.
import logging
import resource
import statistics
import sys
import time

logging.disable(logging.CRITICAL)
try:
    import canmatrix.formats
    import lxml  # noqa: F401  (canmatrix reads ARXML through it)
except ImportError:
    sys.exit(3)

path = sys.argv[1]
repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
times = []
for _ in range(repetitions):
    start = time.perf_counter()
    databases = canmatrix.formats.loadp(path)
    times.append(time.perf_counter() - start)
    del databases
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(statistics.median(times), (peak - baseline) * 1024)
