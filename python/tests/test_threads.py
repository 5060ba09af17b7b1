"""The codec runs without the interpreter lock, so Python threads run meanwhile.

With the switch interval raised far beyond the test's length, a thread that
holds the lock keeps it until it blocks or leaves it. A counting thread that
gives the lock up between counts therefore moves on while another thread is
inside a call only if that call released the lock. The counter is read just
before and just after the call, with no blocking in between.
"""

import hashlib
import sys
import threading
import time

import numpy as np
import pytest

import zqtx
from conftest import synthetic

BIG = synthetic(1024, 1536, seed=11)


def counts_during(call):
    """How far a second thread counted while call() ran in this one."""
    count = 0
    stop = threading.Event()
    started = threading.Event()

    def counter():
        nonlocal count
        started.set()
        while not stop.is_set():
            count += 1
            time.sleep(0)  # blocks: hands the lock to whoever waits for it

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    t = threading.Thread(target=counter)
    try:
        t.start()
        started.wait()
        before = count
        call()
        after = count
    finally:
        stop.set()
        t.join()
        sys.setswitchinterval(old)
    return after - before


@pytest.fixture(scope="module")
def big_file():
    return zqtx.encode(BIG)


def hold_the_lock():
    # Pure computation that never lets go of the lock: the control.
    sum(i * i for i in range(3_000_000))


CASES = [
    ("decode", lambda data: zqtx.decode(data, threads=1), True),
    ("encode", lambda data: zqtx.encode(BIG, threads=1), True),
    ("encode_rgb_copy", lambda data: zqtx.encode(BIG[:, :, :3], threads=1), True),
    ("hashlib_releases_too", lambda data: hashlib.sha256(bytes(BIG)).digest(), True),
    ("control_holds_the_lock", lambda data: hold_the_lock(), False),
]


@pytest.mark.parametrize("name, call, releases", CASES, ids=[c[0] for c in CASES])
def test_other_threads_run_during_the_call(big_file, name, call, releases):
    # Held, the lock makes every count exactly 0. Released, a count stays 0
    # only if the system never ran the other thread during the call.
    # A released call ends at its first try with a count; ten tries keep a
    # call of a few milliseconds safe from a machine busy elsewhere.
    counts = []
    for _ in range(10 if releases else 3):
        counts.append(counts_during(lambda: call(big_file)))
        if releases and counts[-1]:
            break
    if releases:
        assert any(counts), f"{name}: the other thread never ran during the call"
    else:
        assert not any(counts), f"{name}: the other thread ran although the lock was held"


def test_parallel_decodes_give_the_same_pictures(big_file):
    small = [zqtx.encode(synthetic(64 + 8 * i, 96, seed=i)) for i in range(8)]
    expected = [zqtx.decode(d) for d in small] + [zqtx.decode(big_file)]
    results = [None] * 4
    errors = []

    def work(k):
        try:
            results[k] = [zqtx.decode(d) for d in small + [big_file]]
        except Exception as e:  # collected and reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for got in results:
        for g, e in zip(got, expected):
            np.testing.assert_array_equal(g, e)
