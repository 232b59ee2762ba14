"""Shared fixtures: the specs the tests design, and the firdesign program the
module is held against (FIRDESIGN, set by ctest and .ci/run)."""

import json
import os
import subprocess

import pytest

# Specs in firdesign's file format, one of each kind the front end reads.
SPECS = {
    "lowpass_48k": {
        "taps": 101,
        "type": "bandpass",
        "fs": 48000,
        "bands": [
            {"edges": [0, 9600], "gain": 1, "weight": 1, "ripple_db": 0.1},
            {"edges": [12000, 24000], "gain": 0, "weight": 1, "attenuation_db": 80},
        ],
    },
    "lowpass_even": {
        "taps": 32,
        "bands": [{"edges": [0, 0.1], "gain": 1}, {"edges": [0.15, 0.5], "gain": 0}],
    },
    "bandpass_weighted": {
        "taps": 63,
        "bands": [
            {"edges": [0, 0.08], "gain": 0, "weight": 10},
            {"edges": [0.12, 0.24], "gain": 1},
            {"edges": [0.28, 0.5], "gain": 0, "weight": 10},
        ],
    },
    "sloped_gain": {
        "taps": 41,
        "bands": [{"edges": [0, 0.2], "gain": [1, 2]}, {"edges": [0.3, 0.5], "gain": 0}],
    },
    "differentiator": {
        "taps": 32,
        "type": "differentiator",
        "bands": [{"edges": [0, 0.5], "gain": 1}],
    },
    "hilbert": {
        "taps": 31,
        "type": "hilbert",
        "bands": [{"edges": [0.05, 0.45], "gain": 1}],
    },
    "auto_bandpass": {
        "taps": "auto",
        "fs": 8000,
        "bands": [
            {"edges": [0, 500], "gain": 0, "attenuation_db": 60},
            {"edges": [800, 1600], "gain": 1, "ripple_db": 0.5},
            {"edges": [1900, 4000], "gain": 0, "attenuation_db": 60},
        ],
    },
}


@pytest.fixture(scope="session")
def firdesign_path():
    path = os.environ.get("FIRDESIGN")
    if not path:
        pytest.skip("FIRDESIGN is not set to the firdesign program")
    return path


@pytest.fixture
def firdesign(firdesign_path):
    """Runs firdesign with the arguments; the completed process (text)."""

    def run(*args, stdin=None):
        return subprocess.run(
            [firdesign_path, *map(str, args)],
            input=stdin,
            capture_output=True,
            text=True,
            timeout=300,
        )

    return run


@pytest.fixture
def spec_file(tmp_path):
    """Writes a spec dict as a JSON file; its path."""

    def write(spec, name="spec.json"):
        path = tmp_path / name
        path.write_text(json.dumps(spec))
        return path

    return write
