"""Designs in threads give what the same designs give one after the other
(the GIL is released while the engine runs; how much faster that is, is
measured by bench/python_threads.py)."""

from concurrent.futures import ThreadPoolExecutor

import remezfir
from conftest import SPECS

N = 8


def specs():
    # Distinct lengths, so a result handed to the wrong caller shows.
    out = []
    for k in range(N):
        spec = dict(SPECS["lowpass_48k"], taps=81 + 4 * k)
        out.append(spec)
    out.append(SPECS["auto_bandpass"])
    out.append(SPECS["hilbert"])
    return out


def test_threads_give_the_sequential_results():
    sequential = [remezfir.design_spec(s).to_json() for s in specs()]
    for _ in range(3):
        with ThreadPoolExecutor(max_workers=len(sequential)) as pool:
            threaded = list(pool.map(lambda s: remezfir.design_spec(s).to_json(), specs()))
        assert threaded == sequential


def test_threads_share_one_design_object():
    d = remezfir.design_spec(SPECS["lowpass_48k"])

    def outputs(_):
        # PNG: an SVG numbers its surfaces process-wide.
        return d.export(format="json"), d.plot(format="png"), d.verify

    expected = outputs(None)
    with ThreadPoolExecutor(max_workers=N) as pool:
        results = list(pool.map(outputs, range(N)))
    assert all(r == expected for r in results)


def test_one_design_on_several_threads_gives_the_same_taps():
    spec = dict(SPECS["lowpass_48k"], taps=301)
    one = remezfir.design_spec(spec)
    assert remezfir.design_spec(spec, threads=4).to_json() == one.to_json()
    assert remezfir.design_spec(spec, threads=0).to_json() == one.to_json()
