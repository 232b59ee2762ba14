// A Design as a notebook shows it: the response plot as a PNG image, and the
// summary as an HTML table of the bands with the verdict.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace remezfir_python {

// An HTML fragment from a design's JSON result (firfront::to_json) and the
// reason it fails (firfront::failure_reason; empty when it passes): the
// length, type and engine, how the exchange ended, the verification's gap and
// alternations, a row per band and the verdict.  Every text is escaped.
std::string html_summary(const nlohmann::json& result, const std::string& failure_reason);

// Text made safe inside HTML elements and attribute values.
std::string html_escape(const std::string& text);

}  // namespace remezfir_python
