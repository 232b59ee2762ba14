"""Signals reach Python while a design, a length search, a verification or a
response runs in the main thread, inside each long step of the engine, so
Ctrl-C stops a long call within a second.  Without that, a handler would run
only once the call has returned: the checks below compare when it ran with
how long the whole call takes."""

import os
import signal
import time

import numpy as np
import pytest
import remezfir

# A design many times longer than the alarm's delay, with many iterations
# to stop between: about 0.9 s in an optimised build on one thread (its
# shorter designs first, then seven iterations).  Three bands: one of two
# bands would start at its own length and take two long iterations.
LONG = dict(numtaps=8001, bands=[0, 0.2, 0.2015, 0.35, 0.3515, 0.5], desired=[1, 0, 0])


@pytest.fixture
def alarm():
    """Sets SIGALRM's handler and fires it `delay` (20 ms) later; restores it after."""
    previous = signal.getsignal(signal.SIGALRM)

    def arm(handler, delay=0.02):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, delay)
        return time.perf_counter()

    yield arm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def test_a_signal_handler_runs_during_the_design(alarm):
    seen = []
    start = alarm(lambda *_: seen.append(time.perf_counter()))
    d = remezfir.design(**LONG)
    whole = time.perf_counter() - start
    assert d.converged and len(seen) == 1
    assert seen[0] - start < whole / 2


def test_an_exception_from_the_handler_cancels_the_design(alarm):
    start = time.perf_counter()
    remezfir.design(**LONG)
    whole = time.perf_counter() - start

    def interrupt(*_):
        raise KeyboardInterrupt

    start = alarm(interrupt)
    with pytest.raises(KeyboardInterrupt):
        remezfir.design(**LONG)
    assert time.perf_counter() - start < whole / 2
    # The module is usable after an interrupted design.
    assert remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0]).converged


def _bands(count):
    """count bands of gains 1, 0, 1, ... over 0..0.5, each followed by a
    transition band as wide as itself, each with a target."""
    step = 0.5 / (2 * count - 1)
    return {
        "taps": "auto",
        "bands": [
            {"edges": [2 * k * step, 0.5 if k == count - 1 else (2 * k + 1) * step],
             "gain": 1 - k % 2, "deviation": 0.01}
            for k in range(count)
        ],
    }


def _sinc(count):
    t = np.arange(count) - (count - 1) / 2
    return np.where(t == 0, 0.4, np.sin(0.4 * np.pi * t) / (np.pi * np.where(t == 0, 1, t)))


# Within a second of the signal in an optimised build; an unoptimised one
# (Debug, sanitizers: the build says so) is several times slower between
# check points, and still far from the tens of seconds an unchecked step took.
SLACK = 5.0 if os.environ.get("REMEZFIR_UNOPTIMIZED") == "1" else 1.0

LOWPASS_BANDS = {"bands": [{"edges": [0, 0.19], "gain": 1}, {"edges": [0.21, 0.5], "gain": 0}]}

# Calls that run for seconds to minutes unstopped, inside long steps of the
# engine, with arguments quick to convert (a signal that comes while they
# are converted is seen there), and when the signal comes: a length search
# over 200 bands (98 s and more before), the verification of 200,001 taps
# (5 s; at 1 s its peak searches run in threads, the calling one among
# them) and a response of 20,001 taps at a million frequencies (about 100 s).
LONG_CALLS = {
    "auto search": (lambda: remezfir.minimum_numtaps_design(_bands(200)), 0.02),
    "verify": (lambda taps=_sinc(200001): remezfir.verify(taps, LOWPASS_BANDS), 1.0),
    "response": (lambda taps=_sinc(20001): remezfir.response(taps, np.full(1000000, 0.1)), 0.02),
}


@pytest.mark.parametrize("call, delay", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_ctrl_c_stops_a_long_call_within_a_second(alarm, call, delay):
    def interrupt(*_):
        raise KeyboardInterrupt

    start = alarm(interrupt, delay)
    with pytest.raises(KeyboardInterrupt):
        call()
    assert time.perf_counter() - start < delay + SLACK
    assert remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0]).converged
