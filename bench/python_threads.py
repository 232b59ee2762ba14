"""How much faster N designs run in N threads than one after the other, through
the Python module (its designs release the GIL).  Not a test; the figures go
to docs/performance.md.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_threads.py
    .venv/bin/python bench/python_threads.py --threads 4 --taps 301

Prints the median wall time of the sequential and the threaded runs over
--repeat rounds, and their ratio.  A round designs the same spec at N distinct
lengths, --per-thread times over (so a thread's start-up and wake-up are
spread over several designs), in sequence, then on a pool of N threads.
"""

import argparse
import os
import statistics
import time
from concurrent.futures import ThreadPoolExecutor

import remezfir


def specs(threads, taps):
    return [
        {
            "taps": taps + 2 * k,
            "fs": 48000,
            "bands": [
                {"edges": [0, 9600], "gain": 1},
                {"edges": [10400, 24000], "gain": 0, "weight": 10},
            ],
        }
        for k in range(threads)
    ]


def sequential(batch):
    return [remezfir.design_spec(s).deviation for s in batch]


def threaded(pool, batch):
    return list(pool.map(lambda s: remezfir.design_spec(s).deviation, batch))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--threads", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--taps", type=int, default=201, help="the length of the first design")
    parser.add_argument("--per-thread", type=int, default=4, help="designs per thread per round")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    batch = specs(args.threads, args.taps) * args.per_thread
    one, many = [], []
    with ThreadPoolExecutor(max_workers=args.threads) as pool:
        expected = sequential(batch)
        assert threaded(pool, batch) == expected
        for _ in range(args.repeat):
            start = time.perf_counter()
            sequential(batch)
            one.append(time.perf_counter() - start)
            start = time.perf_counter()
            threaded(pool, batch)
            many.append(time.perf_counter() - start)
    seq, par = statistics.median(one), statistics.median(many)
    print(f"{len(batch)} designs of {args.taps}..{args.taps + 2 * (args.threads - 1)} taps, "
          f"median of {args.repeat} rounds, {os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}")
    print(f"  in sequence : {seq * 1e3:8.1f} ms  (range {min(one) * 1e3:.1f} to "
          f"{max(one) * 1e3:.1f})")
    print(f"  in {args.threads:2d} threads: {par * 1e3:8.1f} ms  (range {min(many) * 1e3:.1f} to "
          f"{max(many) * 1e3:.1f})")
    print(f"  speed-up    : {seq / par:8.2f} x")


if __name__ == "__main__":
    main()
