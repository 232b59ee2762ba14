// Python values <-> JSON values.
#include "python/convert.h"

#include <cstdint>

namespace remezfir_python {

using nlohmann::json;

// Recurses through containers and lengthens `where` at each step, so an error deep inside reads
// like spec["bands"][0]["gain"].
json to_json(py::handle value, const std::string& where) {
  if (value.is_none()) return nullptr;
  // bool before int: True is an int in Python.
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
  if (py::isinstance<py::int_>(value)) {
    // Integers beyond 64 bits keep their value as a double; the reader refuses
    // what is out of range with its own words.
    try {
      // Whole numbers stay integers where they fit. 2**64 does not fit in int64, so the cast
      // throws and the value continues as the double 1.8446744073709552e19.
      return value.cast<std::int64_t>();
    } catch (const py::cast_error&) {
      return value.cast<double>();
    }
  }
  if (py::isinstance<py::float_>(value)) return value.cast<double>();
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::dict>(value)) {
    json out = json::object();
    for (auto [key, item] : value.cast<py::dict>()) {
      // JSON objects have string keys only, so {1: 2} is refused here instead of being converted
      // silently.
      if (!py::isinstance<py::str>(key))
        throw py::type_error(where + " has the key " + py::repr(key).cast<std::string>() +
                             ": the keys of a spec are strings");
      const auto name = key.cast<std::string>();
      out[name] = to_json(item, where + "[\"" + name + "\"]");
    }
    return out;
  }
  // numpy arrays and scalars: their Python values (tolist() of a scalar is the scalar).
  if (py::hasattr(value, "tolist") && py::hasattr(value, "dtype"))
    return to_json(value.attr("tolist")(), where);
  // Only real lists and tuples are accepted. A set or a generator falls through to the TypeError,
  // since its order or its repeated reading could not be relied on.
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    json out = json::array();
    std::size_t k = 0;
    for (auto item : value) out.push_back(to_json(item, where + "[" + std::to_string(k++) + "]"));
    return out;
  }
  throw py::type_error(where + " is " + py::repr(value).cast<std::string>() + " (" +
                       py::str(value.get_type().attr("__name__")).cast<std::string>() +
                       "): a spec holds only dicts, lists, numbers, strings, booleans and None");
}

// Copies the whole tree into new Python objects, so changing the returned dict or list does not
// touch the JSON value.
py::object from_json(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return py::none();
    case json::value_t::boolean:
      return py::bool_(value.get<bool>());
    case json::value_t::number_integer:
      return py::int_(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      // Kept apart from the signed case because a value above 2^63 - 1 would come out negative
      // through int64.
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
    // These two kinds have no counterpart in the conversion above and come back as None.
    case json::value_t::binary:
    case json::value_t::discarded:
      break;
  }
  return py::none();
}

}  // namespace remezfir_python
