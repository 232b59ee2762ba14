// Python values to and from the JSON values the front-end library reads and
// writes, so that a dict is read by the same code as a JSON spec file.
#pragma once

#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>
#include <string>

namespace remezfir_python {

namespace py = pybind11;

// dict -> object, list/tuple/numpy array -> array, bool, int, float, str,
// None -> null; numpy scalars by their Python value.  Anything else raises
// TypeError naming where it was found (`where`, e.g. "spec[\"bands\"][0]").
nlohmann::json to_json(py::handle value, const std::string& where);

// The inverse: objects as dicts, arrays as lists.
py::object from_json(const nlohmann::json& value);

}  // namespace remezfir_python
