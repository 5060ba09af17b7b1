#!/usr/bin/python3
"""How Python threads scale with zqtx: the same decodes (or encodes) on 1 and N threads.

    python/bench/threads.py [--picture FILE.tga] [--threads 4] [--count 16] [--encode]

Each Python thread runs whole calls with the codec's own threads=1, so the
only parallelism is the Python threads'. Prints the wall time of COUNT calls
on one thread and on N threads (the same calls shared out), the best of
--repeat runs each, and the speed-up.
"""

import argparse
import os
import sys
import threading
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))
from conftest import read_tga, synthetic  # noqa: E402

import zqtx  # noqa: E402


def timed(work, jobs, nthreads):
    shares = [jobs[k::nthreads] for k in range(nthreads)]
    threads = [threading.Thread(target=lambda s=s: [work(j) for j in s]) for s in shares]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    default = HERE.parents[1].parent / "shared" / "images" / "keong.tga"
    p.add_argument("--picture", type=Path, default=default if default.is_file() else None)
    p.add_argument("--threads", type=int, default=4)
    p.add_argument("--count", type=int, default=16)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--encode", action="store_true", help="time encode instead of decode")
    a = p.parse_args()

    pixels = read_tga(a.picture) if a.picture else synthetic(1024, 1024)
    data = zqtx.encode(pixels)
    if a.encode:
        def work(_):
            zqtx.encode(pixels, threads=1)
    else:
        def work(_):
            zqtx.decode(data, threads=1)
    jobs = list(range(a.count))
    work(0)  # warm up
    one = min(timed(work, jobs, 1) for _ in range(a.repeat))
    many = min(timed(work, jobs, a.threads) for _ in range(a.repeat))
    h, w = pixels.shape[:2]
    what = "encode" if a.encode else "decode"
    print(f"{what} of {w}x{h} ({a.picture.name if a.picture else 'synthetic'}), {a.count} calls, "
          f"{os.cpu_count()} cores")
    print(f"  1 thread : {one:.3f} s  ({a.count / one:.1f} calls/s)")
    print(f"  {a.threads} threads: {many:.3f} s  ({a.count / many:.1f} calls/s)")
    print(f"  speed-up : {one / many:.2f}x")


if __name__ == "__main__":
    main()
