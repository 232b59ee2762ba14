// Small helpers the front end's files share: numbers as text, file reading,
// names of types and targets.  Internal to the front-end library.
#pragma once

#include <string>
#include <string_view>

#include "frontend/frontend.h"

namespace firfront {

// Shortest text that reads back as the same double ("0.1", "48000", "1e-05").
std::string format_number(double x);
// With `digits` significant digits ("%.*g").
std::string format_digits(double x, int digits);

bool is_c_identifier(std::string_view s);

// nlohmann's parse error text without its "[json.exception.parse_error.101]" tag.
std::string json_error_text(std::string_view what);

// JSON text parsed as nlohmann reads it, but refusing a key given twice in
// one object (the parser would keep the last without a word): throws
// json::exception on a syntax error, DuplicateKey with the refusal in words.
struct DuplicateKey {
  std::string message;
};
nlohmann::json parse_json_once(std::string_view text);

nlohmann::json profile_to_json(const fir::Profile& p);
std::string target_key(Target::Kind kind);  // "ripple_db", "attenuation_db", "deviation"
std::string filter_type_name(FilterType t);

// 20 log10 |x|, floored at -300 dB.
double to_db(double x);

}  // namespace firfront
