"""Refusals are ValueErrors with firdesign's words; wrong kinds of argument are
TypeErrors; strict designs that fail raise DesignError subclasses."""

import json
import math
import random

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


def self_holding_list():
    held = []
    held.append(held)
    return held


def self_holding_dict():
    spec = dict(LOWPASS)
    spec["bands"] = [spec]
    return spec


def deeply_nested(depth=100_000):
    value = [0.5]
    for _ in range(depth):
        value = [value]
    return value


@pytest.mark.parametrize(
    "call",
    [
        lambda: remezfir.design(31, self_holding_list(), [1, 0]),
        lambda: remezfir.design(31, [0, 0.2, 0.25, 0.5], [1, self_holding_list()]),
        lambda: remezfir.design(31, deeply_nested(), [1, 0]),
        lambda: remezfir.design_spec(self_holding_dict()),
        lambda: remezfir.design_spec(dict(LOWPASS, bands=deeply_nested())),
        lambda: remezfir.verify([0.5, 0.5], dict(LOWPASS, comment=self_holding_list())),
    ],
    ids=["bands hold themselves", "desired holds itself", "100,000-deep bands",
         "spec holds itself", "100,000-deep spec", "comment holds itself"],
)
def test_arguments_too_deep_are_refused_not_recursed(call):
    with pytest.raises(ValueError, match="nests deeper than 32 levels, or holds itself"):
        call()


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: remezfir.design_spec('{"taps": é}'), "does not parse"),
        (lambda: remezfir.design(32, [0, 0.1, 0.15, 0.5], [1, 0], name="\ud800"),
         r"name is not text .*surrogates not allowed"),
        (lambda: remezfir.design_spec(dict(LOWPASS, name="a\udc80")),
         r'spec\["name"\] is not text .*surrogates not allowed'),
        (lambda: remezfir.design_spec({"taps": 32, "\ud800": 1}), "surrogates not allowed"),
        (lambda: remezfir.design_spec("/tmp"), 'cannot read "/tmp": Is a directory'),
        (lambda: remezfir.design_spec("/dev/zero"),
         '"/dev/zero" holds more than 16 MiB, the most a design file may hold'),
        (lambda: remezfir.design_spec('{"taps": 1000000000, "taps": 32, "bands": []}'),
         'the key "taps" is given twice'),
        (lambda: remezfir.design(200, [0, 0.1, 0.15, 0.5], [1, 0], max_taps=100),
         "limit of 100 taps"),
        (lambda: remezfir.design_spec(dict(LOWPASS, taps=20_000_000)), "limit of 10000000 taps"),
        (lambda: remezfir.design_spec(LOWPASS, max_taps=0), "max_taps is 0"),
    ],
    ids=["message cut mid-character", "lone surrogate in name", "lone surrogate in spec name",
         "lone surrogate in a key", "a directory", "a device without end", "a key given twice",
         "max_taps", "default max_taps", "max_taps 0"],
)
def test_refusals_name_the_field_and_the_cause(call, words):
    with pytest.raises(ValueError, match=words) as refused:
        call()
    assert str(refused.value).strip()


def random_value(rng, depth=0):
    """Any value a caller might hand in: numbers of every kind, text with lone
    surrogates, containers nested or holding themselves, numpy arrays."""
    kinds = ["int", "float", "str", "none", "bool", "big"]
    if depth < 40:
        kinds += ["list", "tuple", "dict", "array"] * 2
    kind = rng.choice(kinds)
    if kind == "int":
        return rng.randint(-5, 300)
    if kind == "float":
        return rng.choice([0.0, 0.1, 0.25, 0.5, 1.0, -1.0, 1e308, math.inf, math.nan, 5e-324])
    if kind == "big":
        return rng.choice([2**64, -(2**70), 10**400])
    if kind == "str":
        return rng.choice(["auto", "bandpass", "hilbert", "\ud800", "é", "", "x" * 50])
    if kind == "none":
        return None
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "array":
        return np.asarray([rng.random() for _ in range(rng.randint(0, 4))])
    items = [random_value(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    if kind == "list":
        if rng.random() < 0.05:
            items.append(items)
        return items
    if kind == "tuple":
        return tuple(items)
    keys = ["taps", "bands", "edges", "gain", "weight", "fs", "type", "name", "\udc00", 7]
    return {rng.choice(keys): item for item in items}


def test_random_nested_arguments_end_in_a_design_or_a_refusal():
    """Twenty thousand random values through every argument the conversion reads:
    each ends in a Design or a ValueError/TypeError that says something, never
    another exception or a crash."""
    rng = random.Random(23)
    calls = [
        lambda v: remezfir.design(rng.choice([11, "auto", v]), v, random_value(rng)),
        lambda v: remezfir.design(11, [0, 0.2, 0.3, 0.5], v, weight=random_value(rng)),
        lambda v: remezfir.design(11, [0, 0.2, 0.3, 0.5], [1, 0], attenuation_db=v),
        lambda v: remezfir.design_spec(v if isinstance(v, dict) else {"taps": 11, "bands": v}),
        lambda v: remezfir.design_spec({"taps": 11, "bands": [{"edges": v, "gain": 1}]}),
        lambda v: remezfir.design_spec(LOWPASS, quantize=v),
        lambda v: remezfir.estimate_numtaps(v, [1, 0], 0.01),
    ]
    outcomes = {}
    for k in range(20000):
        value = random_value(rng)
        try:
            calls[k % len(calls)](value)
            outcome = "design"
        except (ValueError, TypeError) as e:
            assert str(e).strip(), f"an empty message for {value!r}"
            outcome = type(e).__name__
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    # The values reach past the first checks: some design, most are refused.
    assert outcomes.get("design", 0) > 100
    assert outcomes.get("ValueError", 0) > 1000 and outcomes.get("TypeError", 0) > 1000
