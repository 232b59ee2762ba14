"""response() against numpy's FFT of the taps, and the designs' band figures
against the FFT's."""

import numpy as np
import pytest
import remezfir
from conftest import SPECS

POINTS = 1 << 14


def fft_response(taps):
    h = np.fft.rfft(taps, POINTS)
    return np.arange(h.size) / POINTS, np.abs(h)


@pytest.mark.parametrize("name", ["lowpass_48k", "lowpass_even", "differentiator", "hilbert"])
def test_response_equals_fft(name):
    d = remezfir.design_spec(SPECS[name])
    f, magnitude = fft_response(d.taps)
    r = remezfir.response(d.taps, f * d.fs, fs=d.fs)
    scale = magnitude.max()
    assert np.max(np.abs(r.magnitude - magnitude)) < 1e-12 * scale
    assert np.max(np.abs(np.abs(r.amplitude) - magnitude)) < 1e-12 * scale


@pytest.mark.parametrize("name", ["lowpass_48k", "bandpass_weighted", "sloped_gain",
                                  "differentiator", "hilbert"])
def test_band_deviations_seen_by_fft(name):
    """On the FFT's grid each band's error stays within the deviation the
    design reports, and comes close to it (the grid falls near its peaks)."""
    d = remezfir.design_spec(SPECS[name])
    f, magnitude = fft_response(d.taps)
    f = f * d.fs
    for band in d.bands:
        lo, hi = band["edges"]
        inside = (f >= lo) & (f <= hi)
        gain = band["gain"]
        if isinstance(gain, list):  # sloped, [lo, hi]
            desired = gain[0] + (gain[1] - gain[0]) * (f[inside] - lo) / (hi - lo)
        else:
            desired = np.full(inside.sum(), float(gain))
        if d.type == "differentiator":
            desired = desired * f[inside] / d.fs
        error = np.max(np.abs(magnitude[inside] - np.abs(desired)))
        assert error <= band["deviation"] * (1 + 1e-9) + 1e-15
        assert error >= 0.9 * band["deviation"]


def test_response_keeps_the_shape_of_freqs():
    d = remezfir.design_spec(SPECS["lowpass_even"])
    freqs = np.linspace(0, 0.5, 12).reshape(3, 4)
    r = remezfir.response(d.taps, freqs)
    assert r.amplitude.shape == (3, 4) and r.magnitude.shape == (3, 4)
    flat = remezfir.response(list(d.taps), freqs.ravel())
    assert np.array_equal(flat.magnitude, r.magnitude.ravel())
    assert remezfir.response(d.taps, 0.0).magnitude.shape == ()
