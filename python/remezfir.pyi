"""Linear-phase FIR filters by the Remez exchange, with verified taps.

The engine, design reader, checks, JSON result, exports and plots of the
firdesign program, in-process.  Frequencies are in the units of ``fs``
(default 1, so 0.5 is half the sampling rate).
"""

import os
from typing import Any, Literal, NamedTuple, Sequence, TypedDict, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

_FilterType = Literal["bandpass", "differentiator", "hilbert", "halfband"]
_Spec = Union[dict[str, Any], str, os.PathLike[str]]
_Path = Union[str, os.PathLike[str]]
# A band's gain or weight: a constant, a [lo, hi] pair (linear across the
# band) or [[f, value], ...] points.
_Profile = Union[float, Sequence[float], Sequence[Sequence[float]]]
_Quantize = Union[int, "_QuantizeDict"]
_ArrayLike = npt.ArrayLike

class _QuantizeDict(TypedDict, total=False):
    bits: int
    frac_bits: int
    auto_scale: bool

class DesignError(RuntimeError):
    """A design that was made but failed (strict=True); the design is in .design."""

    design: Design

class NotConvergedError(DesignError):
    """The exchange did not converge (strict=True)."""

class TargetMissedError(DesignError):
    """The design converged but missed a target (strict=True)."""

class Response(NamedTuple):
    """A(f), the real amplitude (signed), and |H(f)|, in the shape of freqs."""

    amplitude: npt.NDArray[np.float64]
    magnitude: npt.NDArray[np.float64]

class Design:
    """A designed (or checked) filter: its taps and its verified figures."""

    @property
    def taps(self) -> npt.NDArray[np.float64]:
        """All N taps, a read-only float64 array."""
    @property
    def length(self) -> int: ...
    @property
    def type(self) -> _FilterType: ...
    @property
    def fs(self) -> float: ...
    @property
    def weighted_error(self) -> float:
        """The largest weighted error E, max W |A - D| over the bands."""
    @property
    def deviation(self) -> float:
        """The largest weighted error E, as weighted_error (the name it had first)."""
    @property
    def converged(self) -> bool:
        """The taps hold their certificate: converged, at the round-off floor, or an exact fit."""
    @property
    def iterations(self) -> int: ...
    @property
    def stop(self) -> str:
        """"converged", "roundoff_floor", "exact_fit", "certificate_missed", ...; "checked"."""
    @property
    def message(self) -> str: ...
    @property
    def extremal_frequencies(self) -> npt.NDArray[np.float64]:
        """The final reference, ascending, in the units of fs."""
    @property
    def bands(self) -> list[dict[str, Any]]:
        """Per band, as in the JSON result: edges, gain, weight, deviation,
        ripple_db or attenuation_db, alternations, target, target_met,
        transition_peak_db (for the gap after the band)."""
    @property
    def verify(self) -> dict[str, Any]:
        """pass, optimality_gap, alternations, needed, max_weighted_error,
        lower_bound, floor."""
    @property
    def estimate(self) -> dict[str, Any] | None:
        """taps, method, tried, chosen: how the length was searched; else None."""
    @property
    def quantized(self) -> dict[str, Any] | None: ...
    @property
    def warnings(self) -> list[str]: ...
    @property
    def spec(self) -> dict[str, Any]:
        """The design as it was understood, in the user's units."""
    @property
    def status(self) -> int:
        """firdesign's exit status: 0 converged and every target met, else 2."""
    @property
    def group_delay(self) -> dict[str, float]:
        """(N - 1) / 2 samples, and in seconds of fs."""
    @property
    def verdict(self) -> str:
        """"PASS" (status 0) or "FAIL" (status 2)."""
    @property
    def failure_reason(self) -> str: ...
    def to_json(self) -> str:
        """The whole result, as `firdesign --format json` prints it."""
    def to_dict(self) -> dict[str, Any]: ...
    @overload
    def export(
        self,
        path: _Path,
        *,
        format: str | None = None,
        single_precision: bool = False,
        quantize: _Quantize | None = None,
    ) -> None:
        """Write the taps in the format of the extension (.txt .csv .json .h .coe .m .py)."""
    @overload
    def export(
        self,
        path: None = None,
        *,
        format: str,
        single_precision: bool = False,
        quantize: _Quantize | None = None,
    ) -> str:
        """The text of the export in `format`."""
    @overload
    def plot(
        self, path: _Path, *, format: str | None = None, width: int = 900, height: int = 900
    ) -> None:
        """Plot the response to .svg, .png or .pdf."""
    @overload
    def plot(
        self, path: None = None, *, format: str, width: int = 900, height: int = 900
    ) -> bytes:
        """The plot's bytes in `format` (svg, png, pdf)."""
    def summary(self) -> str:
        """firdesign's readable summary."""
    def _repr_png_(self) -> bytes:
        """The response plot as PNG, for notebooks."""
    def _repr_html_(self) -> str:
        """The summary as an HTML table, for notebooks."""

def design(
    numtaps: int | Literal["auto"],
    bands: _ArrayLike,
    desired: Sequence[_Profile] | _ArrayLike,
    weight: Sequence[_Profile] | _ArrayLike | None = None,
    type: _FilterType = "bandpass",
    fs: float = 1.0,
    *,
    ripple_db: float | Sequence[float | None] | None = None,
    attenuation_db: float | Sequence[float | None] | None = None,
    deviation: float | Sequence[float | None] | None = None,
    tolerance: float = 1e-10,
    max_iterations: int = 250,
    max_taps: int = 10_000_000,
    threads: int = 1,
    strict: bool = False,
    quantize: _Quantize | None = None,
    engine: Literal["modern", "classic"] = "modern",
    grid_density: int = 0,
    name: str = "fir_taps",
    comment: str = "",
) -> Design:
    """Design a filter from flat band edges, one gain and weight per band."""

def design_spec(
    spec: _Spec,
    *,
    tolerance: float = 1e-10,
    max_iterations: int = 250,
    max_taps: int = 10_000_000,
    threads: int = 1,
    strict: bool = False,
    quantize: _Quantize | None = None,
) -> Design:
    """Design what a firdesign design file (dict, JSON text, .json or .toml path) describes."""

def minimum_numtaps_design(
    spec: _Spec,
    *,
    tolerance: float = 1e-10,
    max_iterations: int = 250,
    max_taps: int = 10_000_000,
    threads: int = 1,
    strict: bool = False,
    quantize: _Quantize | None = None,
) -> Design:
    """The shortest design meeting every target (its taps: "auto")."""

@overload
def estimate_numtaps(spec_or_bands: _Spec) -> int: ...
@overload
def estimate_numtaps(
    spec_or_bands: _ArrayLike,
    desired: Sequence[_Profile] | _ArrayLike,
    deviation: float | Sequence[float | None],
    *,
    weight: Sequence[_Profile] | _ArrayLike | None = None,
    type: _FilterType = "bandpass",
    fs: float = 1.0,
) -> int: ...
def verify(taps: _ArrayLike, spec: _Spec, *, quantize: _Quantize | None = None) -> Design:
    """Verify taps designed anywhere against a design, as `firdesign check`."""

def response(taps: _ArrayLike, freqs: _ArrayLike, fs: float = 1.0) -> Response:
    """A(f) and |H(f)| of linear-phase taps at freqs (in the units of fs)."""
