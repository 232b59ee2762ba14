/*
 * Builds one HTML string from a design's JSON: a headline paragraph, a table row per band and a
 * closing verdict. Small helpers turn JSON values into plain text, and escaping happens once, as
 * that text is put into the markup. Absent keys mostly become empty text, so a partial result
 * still gives a complete fragment.
 */
#include "python/notebook.h"

#include <cstdio>

namespace remezfir_python {

namespace {

using nlohmann::json;

// A figure as the summary prints it: six significant digits; a profile (a
// pair or a list of points) as its JSON text; nothing for null.
std::string figure(const json& value) {
  if (value.is_null()) return "";
  // Numbers go through double, so 0.12345678 prints as 0.123457 and 40.0 as 40; 32 characters hold
  // the longest such text.
  if (value.is_number()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value.get<double>());
    return text;
  }
  // Returned directly because dump() would put the string in JSON quotes.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// A band's edges, "lo .. hi".
std::string edges(const json& band) {
  const json e = band.value("edges", json());
  // Edges that are not a pair fall back to their JSON text, or to nothing when absent.
  if (!e.is_array() || e.size() != 2) return figure(e);
  return figure(e[0]) + " .. " + figure(e[1]);
}

// Takes unescaped text; text escaped beforehand would have its ampersands escaped again.
std::string cell(const std::string& text) {
  return "<td>" + html_escape(text) + "</td>";
}

// A band's achieved figure: ripple for a band with gain, attenuation for one of 0.
std::string achieved(const json& band) {
  // Ripple wins when a band holds both keys.
  if (band.contains("ripple_db")) return "ripple " + figure(band["ripple_db"]) + " dB";
  if (band.contains("attenuation_db"))
    return "attenuation " + figure(band["attenuation_db"]) + " dB";
  return "";
}

// A band's target, as the design gave it ({"attenuation_db": 40} and the like).
std::string target(const json& band) {
  const json t = band.value("target", json());
  if (!t.is_object()) return "";
  std::string text;
  for (const auto& [key, value] : t.items()) {
    // The separator goes before every entry but the first, so one entry stands alone.
    if (!text.empty()) text += ", ";
    text += key + " " + figure(value);
  }
  return text;
}

}  // namespace

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is handled once, so the ampersands of the inserted entities are not
  // escaped again.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string html_summary(const json& result, const std::string& failure_reason) {
  const json verify = result.value("verify", json::object());
  // The verdict rests on the reason alone; the met column below does not affect it.
  const bool pass = failure_reason.empty();
  std::string h = "<div class=\"remezfir-design\">";
  h += "<p><b>" + html_escape(figure(result.value("length", json()))) + " taps</b>, " +
       html_escape(result.value("type", std::string())) + ", fs " +
       html_escape(figure(result.value("fs", json()))) + ", " +
       html_escape(result.value("engine", std::string())) +
       " engine: " + html_escape(result.value("message", std::string())) + "</p>";
  h += "<table><thead><tr><th>band</th><th>edges</th><th>gain</th><th>weight</th>"
       "<th>deviation</th><th>achieved</th><th>target</th><th>met</th></tr></thead><tbody>";
  int number = 0;
  for (const json& band : result.value("bands", json::array())) {
    // Rows are numbered from 1, and a band without target_met shows yes.
    h += "<tr>" + cell(std::to_string(++number)) + cell(edges(band)) +
         cell(figure(band.value("gain", json()))) + cell(figure(band.value("weight", json()))) +
         cell(figure(band.value("deviation", json()))) + cell(achieved(band)) + cell(target(band)) +
         cell(band.value("target_met", true) ? "yes" : "no") + "</tr>";
  }
  h += "</tbody></table>";
  h += "<p>optimality gap " + html_escape(figure(verify.value("optimality_gap", json()))) +
       " (certified), " + html_escape(figure(verify.value("alternations", json()))) + " of " +
       html_escape(figure(verify.value("needed", json()))) + " alternations; <b>" +
       (pass ? "PASS" : "FAIL") + "</b>";
  if (!pass) h += ": " + html_escape(failure_reason);
  h += "</p></div>";
  return h;
}

}  // namespace remezfir_python
