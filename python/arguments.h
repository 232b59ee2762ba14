// The module's arguments as the front end's inputs: a spec given as a dict, a
// path or JSON text; the flat (bands, desired, weight) form of design(); the
// keyword options of a run.
#pragma once

#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>
#include <string>

#include "frontend/frontend.h"

namespace remezfir_python {

namespace py = pybind11;

// A spec as the JSON value firdesign would read: a dict as it is; a str that
// holds a JSON object as JSON text, any other str and an os.PathLike as the
// path of a .json or .toml file.  ValueError with firdesign's words when a
// file cannot be read or does not parse; TypeError for another kind of value.
nlohmann::json spec_value(py::handle spec);

// The design value parsed and checked; ValueError with the refusal.
firfront::DesignRequest read_request(const nlohmann::json& value);

// The arguments of design() and estimate_numtaps() in the flat form, as a
// spec value: `bands` the edges (flat, or one pair per band), `desired` one
// value, pair or point list per band (or one value per edge), `weight` None
// or one per band.  `targets` holds the keyword options ripple_db,
// attenuation_db and deviation, which it removes (a number: every band it
// fits, as firdesign's --ripple/--atten; a sequence: one per band, None for
// none); the other spec keys (engine, grid_density, name, comment) are taken
// from `options` too.
nlohmann::json flat_spec_value(py::handle numtaps, py::handle bands, py::handle desired,
                               py::handle weight, py::handle type, py::handle fs,
                               py::dict& options);

// What a run takes besides the design.
struct Call {
  firfront::RunOptions run;
  bool strict = false;
};

// Takes tolerance, max_iterations, max_taps (default firfront::default_max_length),
// threads, strict and quantize from `options`;
// TypeError for any key left over, naming `function`.
Call call_options(py::dict& options, const std::string& function);

// quantize=BITS or quantize={"bits": 16, "frac_bits": 12, "auto_scale": False}.
firfront::QuantizeOptions quantize_options(py::handle value);

// A str or os.PathLike as a file name.
std::string path_of(py::handle path, const std::string& what);

}  // namespace remezfir_python
