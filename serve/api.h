// The JSON API behind the server's routes, free of HTTP: a request body and
// its parameters in, a status and the bytes to send out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/frontend.h"
#include "serve/admission.h"
#include "serve/server.h"

namespace firserve {

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string download_name;  // set: sent as an attachment of this name
};

// Designs that run at once: Settings::designers, or one per core.
std::size_t design_slots(const Settings& settings);

// The response curve sent with a design, in the request's units (f) and dB,
// or nothing once `deadline` has passed: the time limit holds for the curve
// as for the design it follows.
std::optional<firfront::Curve> plot_curve(const firfront::Outcome& outcome,
                                          std::chrono::steady_clock::time_point deadline);

// {"error": message} with a status.
Reply error_reply(int status, const std::string& message);

class Api {
 public:
  explicit Api(const Settings& settings);

  // POST /api/design[?quantize=BITS][&suggest=1]: the result as firdesign
  // --format json gives it, with the response curve for plotting.  With
  // suggest=1, a length given that misses its targets also gets the shortest
  // verified length that meets them ("suggested_taps"), as firdesign --suggest.
  Reply design(std::string_view body, std::optional<std::string_view> quantize,
               std::optional<std::string_view> suggest = std::nullopt);
  // POST /api/export?format=F[&quantize=BITS]: the file.
  Reply export_file(std::string_view body, std::optional<std::string_view> format,
                    std::optional<std::string_view> quantize);

 private:
  Settings settings_;
  Admission admission_;
};

}  // namespace firserve
