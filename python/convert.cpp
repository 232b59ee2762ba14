// Python values <-> JSON values.
#include "python/convert.h"

#include <cstdint>

#include "frontend/frontend.h"

namespace remezfir_python {

using nlohmann::json;

namespace {

// A spec nests four levels deep; the reader refuses more than 32.  The
// conversion stops one level past that, which also ends a list that holds
// itself.
constexpr int max_depth = 33;

// Recursive worker behind to_json(). `where` grows with the path, so that a refusal deep inside
// names its place, such as spec["bands"][0]["gain"]. Declared here because to_json() stands before
// the definition.
json convert(py::handle value, const std::string& where, int depth);

}  // namespace

std::string text_of(py::handle str, const std::string& where) {
  // The size is passed along with the pointer, so a string with a zero character inside is kept
  // whole. The buffer belongs to the Python object, hence the copy in the return.
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
  if (!data) {
    // Takes the pending Python error over and clears the indicator, so that refuse() can raise its
    // own ValueError in its place.
    const py::error_already_set cause;
    refuse(where + " is not text that can be read (" + std::string(cause.what()) +
           "): give a string of characters without lone surrogates");
  }
  return std::string(data, static_cast<std::size_t>(size));
}

std::string repr_of(py::handle value) {
  std::string text;
  // Both a repr that raises and the ValueError of text_of() end in the catch below, so building an
  // error message cannot replace the error being reported.
  try {
    text = text_of(py::repr(value), "repr");
  } catch (const std::exception&) {
    PyErr_Clear();
    return "a value too deep to show";
  }
  // Counted in bytes: a longer text becomes its first 120 bytes and "...", 123 in all, and the cut
  // may fall inside a character.
  constexpr std::size_t longest = 120;
  if (text.size() > longest) text = text.substr(0, longest) + "...";
  return text;
}

void refuse(const std::string& message) {
  throw py::value_error(firfront::valid_utf8(message));
}

json to_json(py::handle value, const std::string& where) {
  return convert(value, where, 0);
}

namespace {

json convert(py::handle value, const std::string& where, int depth) {
  // Tested before the type, so a plain number counts as a level too. The outermost value has depth
  // 0: a number inside 33 nested lists has depth 33 and passes, one more list puts it at 34 and it
  // is refused.
  if (depth > max_depth)
    refuse(where + " nests deeper than " + std::to_string(max_depth - 1) +
           " levels, or holds itself: a spec is a dict with a list of bands, each with its "
           "values or [f, value] points");
  if (value.is_none()) return nullptr;
  // bool before int: True is an int in Python.
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
  if (py::isinstance<py::int_>(value)) {
    // Integers beyond 64 bits keep their value as a double; the reader refuses
    // what is out of range with its own words.
    try {
      // The cast throws beyond the 64-bit range: 2^63 - 1 is returned here as an integer, 2^63
      // goes on to the double below.
      return value.cast<std::int64_t>();
    } catch (const py::cast_error&) {
    }
    const double x = PyLong_AsDouble(value.ptr());
    // -1.0 is also a valid result, so only a pending Python error tells an overflow. It has to be
    // cleared before refuse() makes further Python calls.
    if (x == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      refuse(where + " is a whole number of " +
             py::str(value.attr("bit_length")()).cast<std::string>() +
             " bits, beyond double precision: give a number within about 1.8e308");
    }
    return x;
  }
  if (py::isinstance<py::float_>(value)) return value.cast<double>();
  if (py::isinstance<py::str>(value)) return text_of(value, where);
  if (py::isinstance<py::dict>(value)) {
    json out = json::object();
    for (auto [key, item] : value.cast<py::dict>()) {
      if (!py::isinstance<py::str>(key))
        throw py::type_error(where + " has the key " + repr_of(key) +
                             ": the keys of a spec are strings");
      const auto name = text_of(key, where + " key " + repr_of(key));
      out[name] = convert(item, where + "[\"" + name + "\"]", depth + 1);
    }
    return out;
  }
  // numpy arrays and scalars: their Python values (tolist() of a scalar is the scalar).
  if (py::hasattr(value, "tolist") && py::hasattr(value, "dtype"))
    return convert(value.attr("tolist")(), where, depth);
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    json out = json::array();
    std::size_t k = 0;
    for (auto item : value)
      out.push_back(convert(item, where + "[" + std::to_string(k++) + "]", depth + 1));
    return out;
  }
  throw py::type_error(where + " is " + repr_of(value) + " (" +
                       py::str(value.get_type().attr("__name__")).cast<std::string>() +
                       "): a spec holds only dicts, lists, numbers, strings, booleans and None");
}

}  // namespace

py::object from_json(const json& value) {
  // Signed and unsigned integers are taken apart so that values from 2^63 up to 2^64 - 1 keep
  // their value. The containers are built anew on each call, so a caller who changes them does not
  // change the JSON value.
  switch (value.type()) {
    case json::value_t::null:
      return py::none();
    case json::value_t::boolean:
      return py::bool_(value.get<bool>());
    case json::value_t::number_integer:
      return py::int_(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return py::int_(value.get<std::uint64_t>());
    case json::value_t::number_float:
      return py::float_(value.get<double>());
    case json::value_t::string:
      return py::str(value.get<std::string>());
    case json::value_t::array: {
      py::list out;
      for (const auto& item : value) out.append(from_json(item));
      return out;
    }
    case json::value_t::object: {
      py::dict out;
      for (const auto& [key, item] : value.items()) out[py::str(key)] = from_json(item);
      return out;
    }
    case json::value_t::binary:
    case json::value_t::discarded:
      break;
  }
  return py::none();
}

}  // namespace remezfir_python
