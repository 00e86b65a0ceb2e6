"""Whole-file loads through tarqo.IO.Util.LoadFile from Python: mapped (the default; the time
should not grow with the file) and through a stream (noMemoryMap; memory speed). Run with the
module of a Release build on the path, for example:

    . scripts/env.sh && PYTHONPATH=build-bench/python $TARQO_PYTHON bench/PythonIOBench.py
"""
import os
import tempfile
import time

import tarqo


def best_of(runs, load):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        view = load()
        best = min(best, time.perf_counter() - start)
        del view
    return best


def main():
    fs = tarqo.IO.Module.OSFilesystem
    with tempfile.TemporaryDirectory(prefix="tarqo-bench-") as directory:
        block = bytes(range(256)) * 4096
        for mebibytes in (16, 64, 256):
            path = os.path.join(directory, f"{mebibytes}.bin")
            with open(path, "wb") as out:
                for _ in range(mebibytes):
                    out.write(block)
            for no_memory_map in (False, True):
                seconds = best_of(5, lambda: tarqo.IO.Util.LoadFile(fs, path, None, no_memory_map))
                how = "stream" if no_memory_map else "mapped"
                print(f"LoadFile {how:6} {mebibytes:4} MiB: {seconds * 1e3:9.3f} ms  {mebibytes / 1024 / seconds:10.2f} GiB/s")
            os.remove(path)


if __name__ == "__main__":
    main()
