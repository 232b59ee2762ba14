// The module's arguments as the front end's inputs.
#include "python/arguments.h"

#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "python/convert.h"

namespace remezfir_python {

using nlohmann::json;

namespace {

bool is_numpy(py::handle v) {
  // Recognised by its attributes, so numpy need not be imported. Arrays and numpy's scalars both
  // pass; callers tell them apart by ndim, which is 0 for a scalar.
  return py::hasattr(v, "dtype") && py::hasattr(v, "ndim");
}

// A list, a tuple or a numpy array of one dimension or more.
bool is_sequence(py::handle v) {
  // Strings and bytes follow Python's sequence protocol too, and would otherwise be taken apart
  // character by character.
  if (py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v) || py::isinstance<py::dict>(v))
    return false;
  if (is_numpy(v)) return v.attr("ndim").cast<int>() > 0;
  return py::isinstance<py::sequence>(v);
}

bool is_number(py::handle v) {
  // Python's bool is a subclass of int, so this test has to come before the one for int.
  if (py::isinstance<py::bool_>(v)) return false;
  if (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v)) return true;
  return is_numpy(v) && v.attr("ndim").cast<int>() == 0;
}

// The items of a sequence (numpy arrays by their Python values).
std::vector<py::object> items_of(py::handle v) {
  // tolist turns an array into plain Python values, a matrix into a list of rows, so the second
  // call takes the loop below. Edges given as an array of shape (n, 2) thus arrive as n pairs.
  if (is_numpy(v)) return items_of(v.attr("tolist")());
  std::vector<py::object> out;
  // Each item gets a reference of its own, because the list made by tolist is gone once the call
  // returns.
  for (auto item : v) out.push_back(py::reinterpret_borrow<py::object>(item));
  return out;
}

std::string read_file(const std::string& path) {
  auto text = firfront::read_file(path, firfront::max_spec_bytes, "a design file");
  // The value is taken on the next line without another test, so refuse must not return; the other
  // calls of refuse here rely on the same.
  if (!text.ok()) refuse(text.refusal);
  return std::move(*text.value);
}

// A spec file read as firdesign reads it: TOML or JSON by the extension, else
// by the content.
json spec_file_value(const std::string& path) {
  const std::string text = read_file(path);
  auto value = firfront::spec_text_to_value(text, firfront::spec_is_toml(path, text));
  if (!value.ok()) refuse(value.refusal);
  return std::move(*value.value);
}

// A target keyword: a number for every band it fits, or one entry per band.
void add_targets(json& bands, const char* key, py::handle value, bool (*fits)(const json& band)) {
  // None means the keyword was not given, and no band is touched.
  if (value.is_none()) return;
  if (!is_sequence(value)) {
    const json v = to_json(value, key);
    // With gains 1 and 0, attenuation_db=60 lands on the second band only and ripple_db=1 on the
    // first only.
    for (auto& band : bands)
      if (fits(band)) band[key] = v;
    return;
  }
  const auto per_band = items_of(value);
  if (per_band.size() != bands.size())
    throw py::value_error(std::string(key) + " holds " + std::to_string(per_band.size()) +
                          " values for " + std::to_string(bands.size()) +
                          " bands: give one per band (None for a band without a target), or "
                          "one number for every band");
  // Entries given per band are set without asking fits, as the caller has named the band; None
  // skips one. With gains 1 and 0, [None, 60] for attenuation_db does the same as the single
  // number 60.
  for (std::size_t k = 0; k < per_band.size(); ++k)
    if (!per_band[k].is_none())
      bands[k][key] = to_json(per_band[k], std::string(key) + "[" + std::to_string(k) + "]");
}

// The rule of firdesign's --atten and --ripple flags, which the scalar
// attenuation_db and ripple_db options follow: a band with gain 0 (constant,
// a pair or points all 0) is a stop band.
bool stop_band(const json& band) {
  // The band must already have its gain, since a const json cannot add a missing key;
  // flat_spec_value fills in edges and gain before it asks.
  return firfront::gain_is_zero(band["gain"]);
}
bool has_gain(const json& band) {
  return !stop_band(band);
}
bool any_band(const json&) {
  return true;
}

// An option's value as T, or TypeError naming the option.
template <class T>
T option_as(py::handle value, const std::string& name, const char* kind) {
  // True is an int to Python, but not a number of iterations.
  if constexpr (!std::is_same_v<T, bool>)
    if (py::isinstance<py::bool_>(value))
      throw py::type_error(name + " is " + repr_of(value) + ": give " + kind);
  // A wrong type and a whole number too large both come out of the cast as cast_error, so the
  // handler looks at the Python type to tell them apart: 10**30 iterations is refused as out of
  // range, while "ten" is a TypeError.
  try {
    return value.cast<T>();
  } catch (const py::cast_error&) {
    // A whole number too large for T is a value out of range, not a wrong kind.
    if (std::is_integral_v<T> && py::isinstance<py::int_>(value))
      refuse(name + " is " + repr_of(value) + ": far beyond what it may be; give " + kind);
    throw py::type_error(name + " is " + repr_of(value) + ": give " + kind);
  }
}

}  // namespace

std::string path_of(py::handle path, const std::string& what) {
  // The file system's bytes, as os.fsencode gives them (a name that is not
  // UTF-8 comes back as it was).
  if (py::isinstance<py::str>(path) || py::hasattr(path, "__fspath__")) {
    try {
      // fsencode returns bytes, which are copied into the string as they are, with no UTF-8 check
      // on the way.
      return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    } catch (const py::error_already_set& e) {
      // fsencode can raise, for instance on a character the file system's encoding cannot hold;
      // the Python error's text becomes part of the refusal.
      refuse(what + " is not a file name that can be read (" + std::string(e.what()) + ")");
    }
  }
  throw py::type_error(what + " is " + repr_of(path) + ": give a file name (str or os.PathLike)");
}

json spec_value(py::handle spec) {
  if (py::isinstance<py::dict>(spec)) return to_json(spec, "spec");
  if (py::isinstance<py::str>(spec)) {
    const auto text = text_of(spec, "spec");
    // A string is JSON text if its first character after white space is an opening brace, and a
    // file name otherwise. So '  {"taps": 21}' is parsed and 'lowpass.toml' is opened. A blank
    // string goes the way of a file name, and TOML is read from files only.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '{') {
      auto value = firfront::spec_text_to_value(text, false);
      if (!value.ok()) refuse(value.refusal);
      return std::move(*value.value);
    }
    return spec_file_value(path_of(spec, "spec"));
  }
  if (py::hasattr(spec, "__fspath__")) return spec_file_value(path_of(spec, "spec"));
  throw py::type_error("spec is " + repr_of(spec) +
                       ": give a dict, JSON text, or the path of a .json or .toml spec file");
}

firfront::DesignRequest read_request(const json& value) {
  auto request = firfront::parse_spec_value(value);
  if (!request.ok()) refuse(request.refusal);
  return std::move(*request.value);
}

json flat_spec_value(py::handle numtaps, py::handle bands, py::handle desired, py::handle weight,
                     py::handle type, py::handle fs, py::dict& options) {
  // Builds the same JSON value a spec file would give, for read_request to judge. Only shapes and
  // counts are checked here, because the message can then name the Python argument. The keywords
  // used are deleted from options, so this has to run before call_options, which rejects names it
  // does not know, ripple_db among them.
  json spec = json::object();
  spec["taps"] = to_json(numtaps, "numtaps");
  spec["type"] = to_json(type, "type");
  spec["fs"] = to_json(fs, "fs");

  // The edges: flat [lo0, hi0, lo1, hi1, ...] or [[lo0, hi0], ...].
  if (!is_sequence(bands))
    throw py::type_error("bands is " + repr_of(bands) +
                         ": give the band edges as a flat list [lo, hi, lo, hi, ...]");
  std::vector<json> edges;
  const auto edge_items = items_of(bands);
  // The nested form needs every item to be a sequence. An empty list is not taken as pairs, so
  // that it reaches the count check of the flat form and is turned down there.
  bool pairs = !edge_items.empty();
  for (const auto& e : edge_items) pairs = pairs && is_sequence(e);
  if (pairs) {
    for (std::size_t k = 0; k < edge_items.size(); ++k) {
      const json pair = to_json(edge_items[k], "bands[" + std::to_string(k) + "]");
      if (pair.size() != 2)
        throw py::value_error("bands[" + std::to_string(k) + "] holds " +
                              std::to_string(pair.size()) + " edges: give [lo, hi] for each band");
      edges.push_back(pair);
    }
  } else {
    if (edge_items.empty() || edge_items.size() % 2 != 0)
      throw py::value_error("bands holds " + std::to_string(edge_items.size()) +
                            " edges: give two edges per band, [lo, hi, lo, hi, ...]");
    // Two steps at a time: [0, 0.2, 0.3, 0.5] becomes the bands [0, 0.2] and [0.3, 0.5].
    for (std::size_t k = 0; k < edge_items.size(); k += 2)
      edges.push_back(
          json::array({to_json(edge_items[k], "bands[" + std::to_string(k) + "]"),
                       to_json(edge_items[k + 1], "bands[" + std::to_string(k + 1) + "]")}));
  }
  // The number of bands, at least 1 from here on; the gains and weights are measured against it.
  const std::size_t n = edges.size();

  // The gains: one per band, or one per edge (equal values at both edges
  // being a constant gain).
  if (!is_sequence(desired))
    throw py::type_error("desired is " + repr_of(desired) + ": give one gain per band");
  const auto gains = items_of(desired);
  bool all_numbers = true;
  for (const auto& g : gains) all_numbers = all_numbers && is_number(g);
  std::vector<json> gain(n);
  // One entry per band is tried first, and an entry may then be a number or itself a list. The
  // form with one value per edge is taken only when all are plain numbers.
  if (gains.size() == n) {
    for (std::size_t k = 0; k < n; ++k)
      gain[k] = to_json(gains[k], "desired[" + std::to_string(k) + "]");
  } else if (gains.size() == 2 * n && all_numbers) {
    // For two bands, [1, 1, 0, 0] gives the gains 1 and 0, and [1, 2, 0, 0] gives the slope [1, 2]
    // and the gain 0.
    for (std::size_t k = 0; k < n; ++k) {
      const json lo = to_json(gains[2 * k], "desired"), hi = to_json(gains[2 * k + 1], "desired");
      gain[k] = lo == hi ? lo : json::array({lo, hi});
    }
  } else {
    throw py::value_error("desired holds " + std::to_string(gains.size()) + " values for " +
                          std::to_string(n) +
                          " bands: give one gain per band, a [lo, hi] pair per band for a "
                          "sloped gain, or one value per edge");
  }

  // Left empty when no weight was given, which is unambiguous as there is at least one band; the
  // bands then carry no weight key at all.
  std::vector<json> weights;
  if (!weight.is_none()) {
    if (!is_sequence(weight))
      throw py::type_error("weight is " + repr_of(weight) + ": give one weight per band, or None");
    const auto w = items_of(weight);
    if (w.size() != n)
      throw py::value_error("weight holds " + std::to_string(w.size()) + " values for " +
                            std::to_string(n) + " bands: give one weight per band");
    for (std::size_t k = 0; k < n; ++k)
      weights.push_back(to_json(w[k], "weight[" + std::to_string(k) + "]"));
  }

  json list = json::array();
  for (std::size_t k = 0; k < n; ++k) {
    json band = {{"edges", edges[k]}, {"gain", gain[k]}};
    if (!weights.empty()) band["weight"] = weights[k];
    list.push_back(band);
  }
  // Each target with the test for the bands that a single number applies to.
  const std::pair<const char*, bool (*)(const json&)> targets[] = {
      {"ripple_db", has_gain}, {"attenuation_db", stop_band}, {"deviation", any_band}};
  // The loop runs over the table and not over the dict, so deleting from options inside it is
  // sound. A target given as None is deleted as well, without setting anything.
  for (const auto& [key, fits] : targets) {
    if (!options.contains(key)) continue;
    add_targets(list, key, options[key], fits);
    PyDict_DelItemString(options.ptr(), key);
  }
  // Assigned only now because this copies the list: targets added to it later would not reach the
  // spec.
  spec["bands"] = list;

  // These belong to the whole spec and not to a band. Unlike the targets, a None is not skipped
  // here but converted and passed on.
  for (const char* key : {"engine", "grid_density", "name", "comment"}) {
    if (!options.contains(key)) continue;
    spec[key] = to_json(options[key], key);
    PyDict_DelItemString(options.ptr(), key);
  }
  return spec;
}

firfront::QuantizeOptions quantize_options(py::handle value) {
  // Keys missing from a dict keep the defaults of QuantizeOptions. A plain number sets the bits
  // alone, so 16 and {"bits": 16} mean the same.
  firfront::QuantizeOptions q;
  auto bits_of = [](py::handle v) {
    if (py::isinstance<py::bool_>(v) || !py::isinstance<py::int_>(v))
      throw py::type_error("quantize bits is " + repr_of(v) +
                           ": give a whole number of bits, 2 to 32");
    // Read as a long and narrowed only after the range check, so the cast to int loses nothing.
    const long b = option_as<long>(v, "quantize bits", "2 to 32 bits");
    if (b < firfront::min_quantize_bits || b > firfront::max_quantize_bits)
      throw py::value_error("quantize bits is " + std::to_string(b) + ": give 2 to 32 bits");
    return static_cast<int>(b);
  };
  if (py::isinstance<py::dict>(value)) {
    auto d = value.cast<py::dict>();
    for (auto [key, item] : d) {
      const auto name = text_of(py::str(key), "a keyword");
      if (name == "bits") {
        q.bits = bits_of(item);
      } else if (name == "frac_bits") {
        const long f = option_as<long>(item, "quantize frac_bits", "a whole number");
        // The message spells the limits out as numbers, so it has to change together with
        // max_frac_bits; the one for bits above is written the same way.
        if (f < -firfront::max_frac_bits || f > firfront::max_frac_bits)
          throw py::value_error("quantize frac_bits is " + std::to_string(f) + ": give -64 to 64");
        q.frac_bits = static_cast<int>(f);
      } else if (name == "auto_scale") {
        q.auto_scale = option_as<bool>(item, "quantize auto_scale", "True or False");
      } else {
        throw py::type_error("quantize has the key \"" + name +
                             "\": give bits, frac_bits and auto_scale");
      }
    }
    return q;
  }
  q.bits = bits_of(value);
  return q;
}

Call call_options(py::dict& options, const std::string& function) {
  Call call;
  // Set before the loop so that max_taps, if given, replaces it.
  call.run.max_length = firfront::default_max_length;
  for (auto [key, value] : options) {
    const auto name = text_of(py::str(key), "a keyword");
    if (name == "tolerance") {
      const double t = option_as<double>(value, "tolerance", "a number > 0");
      // Written as !(t > 0) so that NaN is caught too, which t <= 0 would let through; isfinite
      // then stops infinity.
      if (!(t > 0) || !std::isfinite(t))
        throw py::value_error("tolerance is " + repr_of(value) +
                              ": give the optimality gap to stop at, a number > 0 (e.g. 1e-10)");
      call.run.tolerance = t;
    } else if (name == "max_iterations") {
      const long n = option_as<long>(value, "max_iterations", "a whole number");
      // The upper limit also keeps the narrowing to int exact, as does the one for threads.
      if (n < 1 || n > 1000000)
        throw py::value_error("max_iterations is " + std::to_string(n) +
                              ": give 1 to 1000000 iterations");
      call.run.max_iterations = static_cast<int>(n);
    } else if (name == "threads") {
      const long n = option_as<long>(value, "threads", "a whole number");
      if (n < 0 || n > 4096)
        throw py::value_error("threads is " + std::to_string(n) +
                              ": give 1 to 4096 threads for the design, or 0 for every core");
      call.run.threads = static_cast<int>(n);
    } else if (name == "max_taps") {
      const long n = option_as<long>(value, "max_taps", "a whole number");
      if (n < 1)
        refuse("max_taps is " + std::to_string(n) +
               ": give the longest design to allow, 1 or more taps");
      // At least 1 by now, so the conversion to an unsigned type cannot wrap.
      call.run.max_length = static_cast<std::size_t>(n);
    } else if (name == "strict") {
      call.strict = option_as<bool>(value, "strict", "True or False");
    } else if (name == "quantize") {
      // None leaves quantize unset, the same as not giving the keyword.
      if (!value.is_none()) call.run.quantize = quantize_options(value);
    } else if (name == "suggest") {
      call.run.suggest = option_as<bool>(value, "suggest", "True or False");
    } else {
      // Reached by misspelt names and by spec keywords still in the dict. The longer list of
      // options is shown only for design; a new keyword needs both its branch above and its name
      // in this text.
      throw py::type_error(
          function + "() got an unexpected keyword argument '" + name +
          "' (options: tolerance, max_iterations, max_taps, threads, strict, quantize, "
          "suggest" +
          (function == "design" ? ", ripple_db, attenuation_db, deviation, engine, grid_density, "
                                  "name, comment)"
                                : ")"));
    }
  }
  return call;
}

}  // namespace remezfir_python
