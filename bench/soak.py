#!/usr/bin/env python3
"""A soak of the command line and the Python module, with the figures docs/reliability.md gives.

    soak.py FIRDESIGN [--seconds 600] [--seed 1]

For SECONDS, two loops run side by side on designs of 21 to 2,001 taps at random (lowpass,
bandpass, Hilbert and differentiator specs, a quarter of them refused on purpose, a quarter
exported):

  cli     one `FIRDESIGN --threads 1` process a design, given on standard input; its exit status is
          checked against what that design must get, and its peak resident memory (ru_maxrss)
          recorded, so that the first and the last minutes can be compared.
  python  designs in this process through the module (found through PYTHONPATH); the
          process's resident memory sampled each minute after the first design.

Prints a summary. Exits 1 if any design got a status it must not get.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import threading
import time


def random_spec(rng):
    """A design and the exit status it must get (0 or 2 designed, 1 refused)."""
    taps = int(round(10 ** rng.uniform(1.32, 3.3)))
    kind = rng.randrange(4)
    if kind == 0:
        spec = {"taps": taps, "bands": [{"edges": [0, 0.2], "gain": 1},
                                        {"edges": [0.25, 0.5], "gain": 0}]}
    elif kind == 1:
        spec = {"taps": taps, "bands": [{"edges": [0, 0.1], "gain": 0},
                                        {"edges": [0.15, 0.3], "gain": 1},
                                        {"edges": [0.35, 0.5], "gain": 0}]}
    elif kind == 2:
        spec = {"taps": taps | 1, "type": "hilbert", "bands": [{"edges": [0.05, 0.45], "gain": 1}]}
    else:
        spec = {"taps": taps, "type": "differentiator",
                "bands": [{"edges": [0, 0.4], "gain": 1}]}
    refused = rng.random() < 0.25
    if refused:
        spec["bands"][0]["edges"] = [0.3, 0.1]  # reversed edges: a refusal
    return spec, refused


def rss_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cli_loop(firdesign, rng, until, out, tmp):
    while time.monotonic() < until:
        spec, refused = random_spec(rng)
        args = [firdesign, "-", "--threads", "1"]
        if rng.random() < 0.25:
            args += ["-o", os.path.join(tmp, "taps.csv")]
        proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        proc.stdin.write(json.dumps(spec).encode())
        proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        ok = code == 1 if refused else code in (0, 2)
        out.append((time.monotonic(), ok, usage.ru_maxrss / 1024, spec, code))


def python_loop(remezfir, rng, until, out, samples, start):
    next_sample = start
    while time.monotonic() < until:
        spec, refused = random_spec(rng)
        try:
            d = remezfir.design_spec(spec)
            ok = not refused and len(d.taps) == spec["taps"]
            if rng.random() < 0.25:
                d.export(format="csv")
        except ValueError:
            ok = refused
        out.append((time.monotonic(), ok))
        if time.monotonic() >= next_sample:
            samples.append((time.monotonic() - start, rss_mib()))
            next_sample += 60


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("firdesign")
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    import remezfir  # noqa: E402 (found through PYTHONPATH)
    import tempfile

    start = time.monotonic()
    until = start + args.seconds
    cli, py, samples = [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        t = threading.Thread(target=cli_loop,
                             args=(args.firdesign, random.Random(args.seed), until, cli, tmp))
        t.start()
        python_loop(remezfir, random.Random(args.seed + 1), until, py, samples, start)
        t.join()
    samples.append((time.monotonic() - start, rss_mib()))

    wrong_cli = [c for c in cli if not c[1]]
    wrong_py = sum(1 for p in py if not p[1])
    first = [c[2] for c in cli if c[0] - start < 60]
    last = [c[2] for c in cli if until - c[0] < 60]
    print(f"cli: {len(cli)} designs, {len(wrong_cli)} wrong; peak resident memory of a process "
          f"in the first minute {max(first, default=0):.1f} MiB, in the last "
          f"{max(last, default=0):.1f} MiB")
    for c in wrong_cli[:5]:
        print(f"  wrong: exit {c[4]} for {json.dumps(c[3])[:200]}")
    print(f"python: {len(py)} designs, {wrong_py} wrong; resident memory "
          + ", ".join(f"{m:.1f} MiB at {t:.0f} s" for t, m in samples))
    return 1 if wrong_cli or wrong_py else 0


if __name__ == "__main__":
    sys.exit(main())
