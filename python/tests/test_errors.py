"""Refusals are ValueErrors with firdesign's words; wrong kinds of argument are
TypeErrors; strict designs that fail raise DesignError subclasses."""

import json
import math

import numpy as np
import pytest
import remezfir
from conftest import SPECS

LOWPASS = SPECS["lowpass_even"]


def with_band(k, **changes):
    spec = json.loads(json.dumps(LOWPASS))
    spec["bands"][k].update(changes)
    return spec


# (id, spec, words the refusal must hold)
BAD_SPECS = [
    ("unknown key", dict(LOWPASS, tapz=3), "did you mean \"taps\""),
    ("unknown band key", with_band(0, gian=1), "did you mean \"gain\""),
    ("edge past fs/2", with_band(1, edges=[0.15, 0.6]), "within 0 .. fs/2"),
    ("overlapping bands", with_band(1, edges=[0.05, 0.5]), "overlap"),
    ("weight 0", with_band(0, weight=0), "every weight must be > 0"),
    ("even bandpass with gain at fs/2",
     {"taps": 32, "bands": [{"edges": [0, 0.3], "gain": 0}, {"edges": [0.35, 0.5], "gain": 1}]},
     "use an odd length (33 or 31 taps)"),
    ("hilbert band at 0",
     {"taps": 31, "type": "hilbert", "bands": [{"edges": [0, 0.45], "gain": 1}]},
     "no antisymmetric filter of any length"),
    ("unknown type", dict(LOWPASS, type="lowpass"), "use \"bandpass\""),
    ("taps not whole", dict(LOWPASS, taps=10.5), "whole number of taps"),
    ("edge finer than the design resolves",
     {"taps": 31, "bands": [{"edges": [0, 1e-300], "gain": 1}, {"edges": [0.25, 0.5], "gain": 0}]},
     "1e-300 of the sampling rate, is finer than the design resolves"),
]


@pytest.mark.parametrize("spec, words", [c[1:] for c in BAD_SPECS], ids=[c[0] for c in BAD_SPECS])
def test_refusals_carry_firdesign_message(spec, words, firdesign, spec_file):
    run = firdesign(spec_file(spec), "--format", "json")
    assert run.returncode == 1 and run.stdout == ""
    with pytest.raises(ValueError) as refused:
        remezfir.design_spec(spec)
    assert run.stderr == f"firdesign: {refused.value}\n"
    assert words in str(refused.value)


def test_text_and_file_refusals(tmp_path, firdesign):
    broken = '{"taps": 32, "bands": ['
    with pytest.raises(ValueError, match="does not parse"):
        remezfir.design_spec(broken)
    path = tmp_path / "broken.json"
    path.write_text(broken)
    with pytest.raises(ValueError) as refused:
        remezfir.design_spec(path)
    assert firdesign(path).stderr == f"firdesign: {refused.value}\n"
    missing = tmp_path / "missing.toml"
    with pytest.raises(ValueError, match="cannot read"):
        remezfir.design_spec(missing)
    bad_toml = tmp_path / "bad.toml"
    bad_toml.write_text("taps = = 3\n")
    with pytest.raises(ValueError, match="TOML"):
        remezfir.design_spec(str(bad_toml))


def test_not_a_number_is_refused():
    with pytest.raises(ValueError):
        remezfir.design_spec(with_band(0, weight=math.nan))
    with pytest.raises(ValueError):
        remezfir.design(32, [0, 0.1, 0.15, math.inf], [1, 0])


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: remezfir.design(32, [0, 0.1, 0.15], [1, 0]), ValueError, "two edges per band"),
        (lambda: remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0, 0]), ValueError, "desired"),
        (lambda: remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0], [1]), ValueError, "weight"),
        (lambda: remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0], attenuation_db=[1, 2, 3]),
         ValueError, "attenuation_db"),
        (lambda: remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0], tolerance=-1), ValueError,
         "tolerance"),
        (lambda: remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0], quantize=40), ValueError,
         "2 to 32"),
        (lambda: remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0], tolerence=1e-9), TypeError,
         "tolerence"),
        (lambda: remezfir.design_spec(LOWPASS, engine="classic"), TypeError, "engine"),
        (lambda: remezfir.design_spec(42), TypeError, "spec"),
        (lambda: remezfir.design_spec(dict(LOWPASS, comment={1, 2})), TypeError, "comment"),
        (lambda: remezfir.design(32, 0.5, [1]), TypeError, "bands"),
        (lambda: remezfir.estimate_numtaps(LOWPASS), ValueError, "needs a target on every band"),
        (lambda: remezfir.estimate_numtaps([0, 0.1, 0.15, 0.5], [1, 0]), TypeError, "deviation"),
        (lambda: remezfir.estimate_numtaps([0, 1e-70, 2e-70, 0.5], [1, 0], [0.01, 0.01]),
         ValueError, r"about 1.94e\+70 taps, more than the 1e\+15"),
        (lambda: remezfir.estimate_numtaps([0, 1, 2, 1e66], [1, 0], [0.01, 0.01], fs=2e66),
         ValueError, r"taps, more than the 1e\+15"),
        (lambda: remezfir.response([1.0, 2.0, 3.0], [0.1]), ValueError, "symmetric"),
        (lambda: remezfir.response([], [0.1]), ValueError, "empty"),
        (lambda: remezfir.verify([0.1, np.nan, 0.1], LOWPASS), ValueError, "finite"),
        (lambda: remezfir.verify([0.1, 0.2, 0.3], LOWPASS), ValueError, "symmetric"),
        (lambda: remezfir.design_spec(LOWPASS).export("taps.xyz"), ValueError, "extension"),
        (lambda: remezfir.design_spec(LOWPASS).plot(format="gif"), ValueError, "svg"),
    ],
    ids=[
        "odd edge count", "desired count", "weight count", "target count", "negative tolerance",
        "quantize bits", "misspelt option", "spec key as option", "spec of a number",
        "set in a spec", "bands a number", "estimate without targets",
        "estimate without deviation", "estimate beyond a count", "estimate at fs 2e66", "response of non-linear-phase taps", "response of no taps",
        "verify non-finite taps", "verify non-linear-phase taps", "export extension",
        "plot format",
    ],
)
def test_argument_errors(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_strict_raises_when_not_converged():
    args = (101, [0, 0.1, 0.11, 0.5], [1, 0])
    loose = remezfir.design(*args, max_iterations=1)
    assert not loose.converged and loose.status == 2 and loose.failure_reason
    with pytest.raises(remezfir.NotConvergedError) as failed:
        remezfir.design(*args, max_iterations=1, strict=True)
    assert isinstance(failed.value, RuntimeError)
    assert isinstance(failed.value, remezfir.DesignError)
    assert str(failed.value) == loose.failure_reason
    assert failed.value.design.to_json() == loose.to_json()
    # A design that converges is returned as it is.
    assert remezfir.design(*args, strict=True).converged


def test_strict_raises_when_a_target_is_missed():
    spec = dict(SPECS["lowpass_48k"], taps=21)
    missed = remezfir.design_spec(spec)
    assert missed.converged and not missed.verify["pass"]
    with pytest.raises(remezfir.TargetMissedError, match="band 2 misses its target"):
        remezfir.design_spec(spec, strict=True)
