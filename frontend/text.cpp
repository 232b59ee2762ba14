// Small shared helpers of the front end.
#include "frontend/text.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

namespace firfront {

std::string format_digits(double x, int digits) {
  // snprintf cuts the text at 63 characters and still ends it with a NUL, so a large digits can
  // shorten the result but not overrun buf.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  return buf;
}

std::string format_number(double x) {
  // Non-finite values get fixed spellings here and the rest goes to to_chars, whose shortest form
  // of a double takes at most 24 characters, so the buffer cannot run out and the error code is
  // not looked at.
  if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "inf" : "-inf");
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, x).ptr;
  return std::string(buf, end);
}

bool is_c_identifier(std::string_view s) {
  // The casts are needed because isdigit and isalnum are undefined for negative arguments, which
  // bytes above 127 become where char is signed.
  if (s.empty() || s.size() > 200 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string json_error_text(std::string_view what) {
  const auto close = what.find("] ");
  return std::string(close == std::string_view::npos ? what : what.substr(close + 2));
}

nlohmann::json parse_json_once(std::string_view text) {
  using json = nlohmann::json;
  // The objects and arrays open at the parser's position: the keys seen in
  // each object, and each one's place (its key, or its index), to say where
  // a key came twice.
  struct Open {
    bool object = false;
    std::unordered_set<std::string> keys;
    std::string last_key;
    std::size_t count = 0;  // of an array's elements so far
  };
  // A stack with the innermost container last: the callback pushes at each start event and pops at
  // each end.
  std::vector<Open> open;
  // Names the containers around the innermost object, which itself has no name in the path. In
  // {"a": [{}, {"b": 1, "b": 2}]} the array's count is 2 when b repeats, giving a[1]. A repeat in
  // the second band's own object gives "band 2", counted from 1, and one in the outermost object
  // gives an empty path.
  const auto where = [&] {
    std::string path;
    std::size_t k = 0;
    // A spec's bands by their numbers, as every other refusal names them.
    if (open.size() > 2 && open[0].object && open[0].last_key == "bands" && !open[1].object) {
      path = "band " + std::to_string(open[1].count);
      k = 2;
    }
    for (; k + 1 < open.size(); ++k) {
      // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
      // on a one-character literal added to a string.
      if (open[k].object) {
        if (!path.empty()) path += '.';
        path += open[k].last_key;
      } else {
        path += '[';
        path += std::to_string(open[k].count - 1);
        path += ']';
      }
    }
    return path;
  };
  const auto element = [&] {
    if (!open.empty() && !open.back().object) ++open.back().count;
  };
  json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // Counted before the push, so that a container is an element of the array around it and
        // not of itself.
        element();
        open.emplace_back();
        open.back().object = event == json::parse_event_t::object_start;
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key: {
        Open& object = open.back();
        std::string key = parsed.get<std::string>();
        if (object.keys.count(key) > 0) {
          const std::string path = where();
          // This leaves json::parse as a DuplicateKey, which is not a json::exception, so a caller
          // has to catch both.
          throw DuplicateKey{"the key \"" + key + "\" is given twice" +
                             (path.empty() ? "" : " in " + path) +
                             ": give each key once (which one is meant cannot be told)"};
        }
        object.keys.insert(key);
        object.last_key = std::move(key);
        break;
      }
      case json::parse_event_t::value:
        element();
        break;
    }
    return true;
  };
  return json::parse(text, callback);
}

bool spec_is_toml(std::string_view path, std::string_view text) {
  auto ends_with = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  // The extension wins over the content, and its case matters: a name ending in .TOML is judged by
  // the text's first character that is not space. Blank text counts as JSON.
  if (ends_with(".toml")) return true;
  if (ends_with(".json")) return false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    return c != '{';  // a TOML spec may start with a [table]
  }
  return false;
}

nlohmann::json profile_to_json(const fir::Profile& p) {
  switch (p.kind) {
    case fir::Profile::Kind::constant:
      return p.lo_value;
    case fir::Profile::Kind::linear:
      return {p.lo_value, p.hi_value};
    case fir::Profile::Kind::points: {
      // Begun as an array so that a profile without points gives [] and not null.
      nlohmann::json out = nlohmann::json::array();
      for (const auto& q : p.points) out.push_back({q[0], q[1]});
      return out;
    }
  }
  return p.lo_value;
}

std::string target_key(Target::Kind kind) {
  switch (kind) {
    case Target::Kind::ripple_db:
      return "ripple_db";
    case Target::Kind::attenuation_db:
      return "attenuation_db";
    case Target::Kind::deviation:
      return "deviation";
  }
  return "deviation";
}

double to_db(double x) {
  const double a = std::fabs(x);
  // The two branches meet, since 20 log10(1e-15) is -300. Zero never reaches log10, and a NaN
  // fails the comparison and gives -300 too.
  return a > 1e-15 ? 20.0 * std::log10(a) : -300.0;
}

}  // namespace firfront
