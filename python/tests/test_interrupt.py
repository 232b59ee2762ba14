"""Signals reach Python while a design runs in the main thread, between two
iterations, so Ctrl-C stops a long design.  Without that, a handler would run
only once the design has returned: the checks below compare when it ran with
how long the whole design takes."""

import signal
import time

import pytest
import remezfir

# A design many times longer than the alarm's delay, with many iterations
# to stop between: about 0.9 s in an optimised build on one thread (its
# shorter designs first, then seven iterations).  Three bands: one of two
# bands would start at its own length and take two long iterations.
LONG = dict(numtaps=8001, bands=[0, 0.2, 0.2015, 0.35, 0.3515, 0.5], desired=[1, 0, 0])


@pytest.fixture
def alarm():
    """Sets SIGALRM's handler and fires it 20 ms later; restores it after."""
    previous = signal.getsignal(signal.SIGALRM)

    def arm(handler):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.02)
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
