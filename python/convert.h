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
// TypeError naming where it was found (`where`, e.g. "spec[\"bands\"][0]");
// a value nested deeper than a spec can be (or holding itself) and a str
// that is not text (a lone surrogate) raise ValueError, without recursing
// further.
nlohmann::json to_json(py::handle value, const std::string& where);

// A str as UTF-8; ValueError naming `where` and the cause when it holds a
// lone surrogate.
std::string text_of(py::handle str, const std::string& where);

// repr(value) for a message: at most a line of it, and never an exception
// (a value too deep for repr says so).
std::string repr_of(py::handle value);

// ValueError with a refusal, its bytes made valid UTF-8 (a message may quote
// what the user gave, cut in the middle of a character).
[[noreturn]] void refuse(const std::string& message);

// The inverse: objects as dicts, arrays as lists.
py::object from_json(const nlohmann::json& value);

}  // namespace remezfir_python
