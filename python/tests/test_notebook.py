"""A Design shows itself in a notebook: its response plot as PNG and its
summary as an HTML table, with the verdict and why it fails."""

import struct

import remezfir
from conftest import SPECS


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def test_png_is_the_response_plot():
    d = remezfir.design_spec(SPECS["bandpass_weighted"])
    png = d._repr_png_()
    assert png_size(png) == (720, 720)
    # The same drawing as plot() at that size.
    assert png == d.plot(format="png", width=720, height=720)


def test_html_table_of_the_bands_and_the_verdict():
    passing = remezfir.design_spec(SPECS["lowpass_48k"])._repr_html_()
    assert passing.count("<tr>") == 1 + 2  # the header and a row per band
    assert "<b>101 taps</b>" in passing and "<b>PASS</b>" in passing
    assert "ripple_db 0.1" in passing and "attenuation_db 80" in passing

    spec = dict(SPECS["lowpass_48k"], taps=31)
    failing = remezfir.design_spec(spec)
    html = failing._repr_html_()
    assert failing.status == 2 and "<b>FAIL</b>" in html
    # The reason, escaped as HTML text.
    reason = failing.failure_reason
    for c, entity in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;"), ("'", "&#39;")):
        reason = reason.replace(c, entity)
    assert failing.failure_reason and reason in html
