// Small shared helpers of the front end.
#include "frontend/text.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace firfront {

std::string format_digits(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  return buf;
}

std::string format_number(double x) {
  if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "inf" : "-inf");
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, x).ptr;
  return std::string(buf, end);
}

bool is_c_identifier(std::string_view s) {
  if (s.empty() || s.size() > 200 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string json_error_text(std::string_view what) {
  const auto close = what.find("] ");
  return std::string(close == std::string_view::npos ? what : what.substr(close + 2));
}

OrRefusal<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return OrRefusal<std::string>::refuse("cannot read \"" + path + "\": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return OrRefusal<std::string>::refuse("error reading \"" + path + "\"");
  return {text.str(), {}};
}

bool spec_is_toml(std::string_view path, std::string_view text) {
  auto ends_with = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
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
  return a > 1e-15 ? 20.0 * std::log10(a) : -300.0;
}

}  // namespace firfront
