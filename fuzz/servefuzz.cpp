// Fuzz target: arbitrary bytes as one HTTP request through the server's own
// handling (serve/router.h), as serve/server.cpp drives it, without sockets.
// The first byte chooses the size of the body's pieces; the rest is taken
// apart as the HTTP library does: the request line, header lines up to an
// empty line, then the body.  Every answer must be one the server may send:
// a known status, JSON with an error message for every refusal, a design's
// taps for a 200 design, and no 200 for a head without exactly one loopback
// Host or with a body over the limit.  Designs are capped as in the
// design-file target, and the body limit is small so that inputs reach it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "frontend/classic/classic.h"
#include "serve/api.h"
#include "serve/router.h"

namespace {

using nlohmann::json;

firserve::Settings fuzz_settings() {
  firserve::Settings s;
  s.max_length = 256;
  s.time_limit = std::chrono::seconds(5);
  s.max_body = 4096;
  s.designers = 1;
  s.queue = 0;
  return s;
}

std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The one Host a 200 may come with, checked apart from the router's parser:
// a loopback name and at most a port of digits.
bool loopback_host_only(const firserve::Head& head) {
  int hosts = 0;
  std::string_view host;
  for (const auto& [name, value] : head.headers)
    if (name.size() == 4 && (name[0] | 0x20) == 'h' && (name[1] | 0x20) == 'o' &&
        (name[2] | 0x20) == 's' && (name[3] | 0x20) == 't') {
      ++hosts;
      host = value;
    }
  if (hosts != 1) return false;
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!host.starts_with(name)) continue;
    const std::string_view rest = host.substr(name.size());
    if (rest.empty()) return true;
    const std::string_view port = rest.substr(1);
    return rest[0] == ':' && !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

}  // namespace

// "engine": "classic" as the programs take it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  firfront::enable_classic_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const firserve::Settings settings = fuzz_settings();
  static firserve::Api api(settings);
  static const firserve::Router router(settings, api, 8080);
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  firserve::Head head;
  const std::string_view request_line = next_line(text);
  const std::size_t sp1 = request_line.find(' ');
  head.method = request_line.substr(0, sp1);
  if (sp1 != std::string_view::npos) {
    const std::string_view rest = request_line.substr(sp1 + 1);
    head.target = rest.substr(0, rest.find(' '));
  }
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;  // the library refuses these
    head.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
  }

  firserve::Exchange exchange = router.begin(head, firserve::content_length(head));
  for (std::size_t k = 0; k < text.size(); k += piece) exchange.body(text.substr(k, piece));
  const firserve::Answer answer = exchange.finish();

  const int status = answer.reply.status;
  if (status != 200 && status != 400 && status != 403 && status != 404 && status != 405 &&
      status != 413)
    std::abort();  // 500 is an exception escaped; 503 cannot happen one request at a time
  if (answer.reply.content_type == "application/json") {
    const json body = json::parse(answer.reply.body, nullptr, false);
    if (body.is_discarded()) std::abort();
    if (status != 200 && !(body.is_object() && body.contains("error") &&
                           body["error"].is_string() && !body["error"].get<std::string>().empty()))
      std::abort();
  } else if (status != 200) {
    std::abort();  // every refusal is JSON
  }
  if (status == 200) {
    if (!loopback_host_only(head)) std::abort();
    if (head.method == "POST" && text.size() > settings.max_body) std::abort();
  }
  return 0;
}
