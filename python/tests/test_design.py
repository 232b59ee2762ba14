"""The Python forms of a design: flat edges, gains per band or per edge,
numpy arrays, the Design's fields."""

import doctest
import gc
import json

import numpy as np
import pytest
import remezfir
from conftest import SPECS


def test_gain_forms_design_alike():
    bands = [0, 0.1, 0.15, 0.5]
    reference = remezfir.design(32, bands, [1, 0]).to_json()
    for desired in ([1, 1, 0, 0], np.array([1.0, 0.0]), (1, 0)):
        assert remezfir.design(32, bands, desired).to_json() == reference
    assert remezfir.design(32, [[0, 0.1], [0.15, 0.5]], [1, 0]).to_json() == reference
    assert remezfir.design(np.int64(32), np.array(bands), [1, 0], [1.0, 1.0]).to_json() == reference


def test_sloped_gain_and_points():
    slope = remezfir.design(41, [0, 0.2, 0.3, 0.5], [[1, 2], 0])
    assert slope.to_json() == remezfir.design_spec(SPECS["sloped_gain"]).to_json()
    assert slope.to_json() == remezfir.design(41, [0, 0.2, 0.3, 0.5], [1, 2, 0, 0]).to_json()
    points = remezfir.design(41, [0, 0.2, 0.3, 0.5], [[[0, 1], [0.2, 2]], 0])
    assert np.array_equal(points.taps, slope.taps)


def test_design_fields():
    d = remezfir.design_spec(SPECS["lowpass_48k"])
    result = json.loads(d.to_json())
    assert d.to_dict() == result
    assert d.taps.dtype == np.float64 and d.taps.shape == (101,) and d.length == 101
    assert np.array_equal(d.taps, result["taps"])
    with pytest.raises(ValueError):
        d.taps[0] = 1.0  # read-only: the design's own taps
    assert d.converged and d.iterations == result["iterations"] > 0
    assert d.deviation == result["deviation"] and d.fs == 48000 and d.type == "bandpass"
    ext = d.extremal_frequencies
    assert ext.dtype == np.float64 and np.all(np.diff(ext) > 0) and ext[-1] <= 24000
    assert np.array_equal(ext, result["extremal_frequencies"])
    assert d.bands == result["bands"] and d.verify == result["verify"]
    assert {"pass", "optimality_gap", "alternations"} <= set(d.verify)
    assert d.bands[1]["attenuation_db"] >= 80 and d.bands[0]["target_met"]
    assert d.estimate is None and d.quantized is None and d.status == 0
    assert d.spec["fs"] == 48000
    assert "PASS" in d.summary() and str(d) == d.summary()
    assert repr(d).startswith("<remezfir.Design 101 taps, bandpass, converged")


def test_taps_outlive_the_design():
    """.taps is a view of the design's own memory: it keeps the design alive."""
    taps = remezfir.design_spec(SPECS["lowpass_even"]).taps
    gc.collect()
    others = [remezfir.design_spec(SPECS["bandpass_weighted"]).taps.copy() for _ in range(3)]
    assert np.array_equal(taps, remezfir.design_spec(SPECS["lowpass_even"]).taps)
    assert taps.base is not None and not taps.flags.writeable and len(others[0]) == 63


def test_auto_length_and_estimate():
    d = remezfir.minimum_numtaps_design(SPECS["auto_bandpass"])
    assert d.verify["pass"] and d.estimate["chosen"] == d.length
    assert d.estimate["taps"] == remezfir.estimate_numtaps(SPECS["auto_bandpass"])
    assert d.length in d.estimate["tried"]
    # The flat form reads the same targets.
    flat = remezfir.estimate_numtaps([0, 500, 800, 1600, 1900, 4000], [0, 1, 0],
                                     [10 ** -3, (10 ** (0.5 / 20) - 1) / (10 ** (0.5 / 20) + 1),
                                      10 ** -3], fs=8000)
    assert flat == d.estimate["taps"]


def test_targets_per_band_and_for_all():
    common = dict(numtaps="auto", bands=[0, 9600, 12000, 24000], desired=[1, 0], fs=48000)
    per_band = remezfir.design(**common, ripple_db=[0.1, None], attenuation_db=[None, 80])
    for_all = remezfir.design(**common, ripple_db=0.1, attenuation_db=80)
    assert per_band.to_json() == for_all.to_json()
    # The same with no weight: the weights come from the targets.  With a
    # weight given (the fixture's 1s) they are kept and the targets only
    # checked, so the search finds another length.
    unweighted = [{k: v for k, v in b.items() if k != "weight"} for b in SPECS["lowpass_48k"]["bands"]]
    assert per_band.to_json() == remezfir.design_spec(
        dict(SPECS["lowpass_48k"], taps="auto", bands=unweighted)).to_json()
    weighted = remezfir.design_spec(dict(SPECS["lowpass_48k"], taps="auto"))
    assert [b["weight"] for b in json.loads(weighted.to_json())["bands"]] == [1, 1]
    assert weighted.length > per_band.length and weighted.verify["pass"]


def test_tolerance_and_iterations_reach_the_engine():
    args = (101, [0, 0.1, 0.11, 0.5], [1, 0])
    tight = remezfir.design(*args)
    loose = remezfir.design(*args, tolerance=1e-2)
    assert loose.converged and loose.iterations < tight.iterations
    assert remezfir.design(*args, max_iterations=2).iterations <= 2


def test_version_and_the_module_doc_examples():
    assert remezfir.__version__.count(".") == 2
    assert remezfir.design.__doc__.startswith("design(numtaps: int | str, bands: ArrayLike")
    failures, tried = doctest.testmod(remezfir)
    assert failures == 0 and tried >= 4
