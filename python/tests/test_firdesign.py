"""The module gives what firdesign gives for the same spec: the same JSON
result byte for byte (so the same taps bit for bit), the same exports, the
same check of given taps."""

import json
import re
import struct
import zlib

import numpy as np
import pytest
import remezfir
from conftest import SPECS


def bits(x):
    return np.asarray(x, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("name", sorted(SPECS))
def test_design_spec_equals_firdesign_json(name, firdesign, spec_file):
    path = spec_file(SPECS[name])
    run = firdesign(path, "--format", "json")
    d = remezfir.design_spec(path)
    assert run.returncode == d.status, run.stderr
    assert d.to_json() == run.stdout
    assert np.array_equal(bits(d.taps), bits(json.loads(run.stdout)["taps"]))


def test_spec_forms_read_alike(tmp_path, spec_file):
    """A dict, JSON text, a .json path (str or Path) and a .toml file with the
    same content design the same taps."""
    spec = SPECS["lowpass_48k"]
    path = spec_file(spec)
    toml = tmp_path / "spec.toml"
    toml.write_text(
        "taps = 101\nfs = 48000\n"
        "[[bands]]\nedges = [0, 9600]\ngain = 1\nweight = 1\nripple_db = 0.1\n"
        "[[bands]]\nedges = [12000, 24000]\ngain = 0\nweight = 1\nattenuation_db = 80\n"
    )
    forms = [spec, json.dumps(spec), str(path), path, toml]
    results = [remezfir.design_spec(f).to_json() for f in forms]
    assert all(r == results[0] for r in results)


@pytest.mark.parametrize(
    "args, flags",
    [
        (
            dict(numtaps=32, bands=[0, 0.1, 0.15, 0.5], desired=[1, 0]),
            ["--taps", 32, "--band", "0:0.1:1", "--band", "0.15:0.5:0"],
        ),
        (
            dict(numtaps=32, bands=[0, 0.1, 0.15, 0.5], desired=[1, 1, 0, 0], weight=[1, 5]),
            ["--taps", 32, "--band", "0:0.1:1:1", "--band", "0.15:0.5:0:5"],
        ),
        (
            dict(numtaps=101, bands=[0, 9600, 12000, 24000], desired=[1, 0], fs=48000,
                 ripple_db=0.1, attenuation_db=80),
            ["--taps", 101, "--fs", 48000, "--band", "0:9600:1", "--band", "12000:24000:0",
             "--ripple", 0.1, "--atten", 80],
        ),
        (
            dict(numtaps=32, bands=[0, 0.1, 0.15, 0.5], desired=[1, 0], engine="classic"),
            ["--taps", 32, "--band", "0:0.1:1", "--band", "0.15:0.5:0", "--engine", "classic"],
        ),
        (
            # The classic engine's taps that miss their certificate: FAIL in both.
            dict(numtaps=71, bands=[0, 0.1, 0.125, 0.35], desired=[1, 0], engine="classic"),
            ["--taps", 71, "--band", "0:0.1:1", "--band", "0.125:0.35:0", "--engine", "classic"],
        ),
        (
            dict(numtaps=31, bands=[0.05, 0.45], desired=[1], type="hilbert"),
            ["--taps", 31, "--type", "hilbert", "--band", "0.05:0.45:1"],
        ),
        (
            dict(numtaps="auto", bands=np.array([0, 0.2, 0.25, 0.5]), desired=np.array([1.0, 0.0]),
                 deviation=[0.01, 0.001]),
            None,  # a spec with deviation targets: compared with design_spec below
        ),
    ],
)
def test_flat_design_equals_firdesign_flags(args, flags, firdesign):
    d = remezfir.design(**args)
    if flags is None:
        spec = {"taps": "auto", "bands": [
            {"edges": [0, 0.2], "gain": 1, "deviation": 0.01},
            {"edges": [0.25, 0.5], "gain": 0, "deviation": 0.001}]}
        assert d.to_json() == remezfir.design_spec(spec).to_json()
        return
    run = firdesign(*flags, "--format", "json")
    assert run.returncode == d.status, run.stderr
    assert d.to_json() == run.stdout
    assert d.verdict == ("PASS" if d.status == 0 else "FAIL")


@pytest.mark.parametrize("ext", ["txt", "csv", "json", "h", "coe", "m", "py"])
def test_exports_equal_firdesign_files(ext, firdesign, spec_file, tmp_path):
    path = spec_file(SPECS["lowpass_48k"])
    theirs = tmp_path / f"theirs.{ext}"
    d = remezfir.design_spec(path)
    # A .coe file holds integers: firdesign verifies and judges the default
    # 16-bit word it writes, as the Design quantized to 16 bits is judged.
    judged = remezfir.design_spec(path, quantize=16) if ext == "coe" else d
    assert firdesign(path, "-q", "-o", theirs).returncode == judged.status
    ours = tmp_path / f"ours.{ext}"
    d.export(ours)
    assert ours.read_bytes() == theirs.read_bytes()
    assert d.export(format=ext) == theirs.read_text()


def test_single_precision_header_equals_firdesign_float(firdesign, spec_file, tmp_path):
    path = spec_file(SPECS["lowpass_48k"])
    theirs = tmp_path / "theirs.h"
    firdesign(path, "-q", "--float", "-o", theirs)
    text = remezfir.design_spec(path).export(format="h", single_precision=True)
    assert text == theirs.read_text() and "float" in text


def test_quantized_export_equals_firdesign(firdesign, spec_file, tmp_path):
    path = spec_file(SPECS["lowpass_48k"])
    run = firdesign(path, "--quantize", 16, "--format", "json")
    d = remezfir.design_spec(path, quantize=16)
    assert d.to_json() == run.stdout
    assert d.quantized["bits"] == 16 and len(d.quantized["integers"]) == 101
    theirs = tmp_path / "theirs.h"
    assert firdesign(path, "-q", "--quantize", 12, "-o", theirs).returncode in (0, 2)
    assert remezfir.design_spec(path, quantize=12).export(format="h") == theirs.read_text()
    # Quantized at export only: the same integer array.
    words = re.search(r"\{[^}]*\}", theirs.read_text()).group(0)
    assert words in remezfir.design_spec(path).export(format="h", quantize=12)


def same_drawing(ext, data):
    """What two files of the same plot share: an SVG but for cairo's
    process-wide surface numbers, a PNG's pixels (zlib streams may differ), a
    PDF's kind (it carries its creation time)."""
    if ext == "svg":
        return re.sub(rb"surface\d+", b"surface", data)
    if ext == "png":
        chunks, k = [], 8
        while k < len(data):
            (n,) = struct.unpack(">I", data[k : k + 4])
            if data[k + 4 : k + 8] == b"IDAT":
                chunks.append(data[k + 8 : k + 8 + n])
            k += 12 + n
        return data[:33], zlib.decompress(b"".join(chunks))
    return data[:5]


@pytest.mark.parametrize("ext", ["svg", "png", "pdf"])
def test_plot_files(ext, firdesign, spec_file, tmp_path):
    path = spec_file(SPECS["lowpass_48k"])
    theirs = tmp_path / f"theirs.{ext}"
    d = remezfir.design_spec(path)
    assert firdesign(path, "-q", "--plot", theirs).returncode == d.status
    ours = tmp_path / f"ours.{ext}"
    d.plot(ours)
    data = ours.read_bytes()
    magic = {"svg": b"<?xml", "png": b"\x89PNG", "pdf": b"%PDF-"}[ext]
    assert data.startswith(magic) and len(data) > 1000
    assert same_drawing(ext, data) == same_drawing(ext, theirs.read_bytes())
    assert same_drawing(ext, d.plot(format=ext)) == same_drawing(ext, data)
    if ext == "png":
        small = d.plot(format=ext, width=400, height=300)
        assert struct.unpack(">II", small[16:24]) == (400, 300)


@pytest.mark.parametrize("name", ["lowpass_48k", "hilbert"])
def test_verify_equals_firdesign_check(name, firdesign, spec_file, tmp_path):
    path = spec_file(SPECS[name])
    taps = remezfir.design_spec(path).taps
    taps_file = tmp_path / "taps.txt"
    taps_file.write_text(remezfir.design_spec(path).export(format="txt"))
    run = firdesign("check", taps_file, "--spec", path, "--format", "json")
    checked = remezfir.verify(taps, path)
    assert checked.to_json() == run.stdout
    assert checked.stop == "checked" and checked.status == run.returncode
    run = firdesign("check", taps_file, "--spec", path, "--quantize", 12, "--format", "json")
    assert remezfir.verify(taps, path, quantize=12).to_json() == run.stdout


def test_broken_taps_fail_verification(spec_file):
    taps = remezfir.design_spec(SPECS["lowpass_48k"]).taps.copy()
    taps[10] += 0.01
    taps[-11] += 0.01
    checked = remezfir.verify(taps, SPECS["lowpass_48k"])
    assert not checked.verify["pass"] and checked.status == 2


def test_minimum_numtaps_design_equals_taps_auto(firdesign, spec_file):
    spec = dict(SPECS["lowpass_48k"], taps=5)  # the length given is replaced by "auto"
    d = remezfir.minimum_numtaps_design(spec)
    run = firdesign(spec_file(dict(spec, taps="auto")), "--format", "json")
    assert d.to_json() == run.stdout
    assert d.estimate["chosen"] == d.length and d.verify["pass"]
    shorter = remezfir.design_spec(dict(spec, taps=d.length - 1))
    assert not shorter.verify["pass"]
