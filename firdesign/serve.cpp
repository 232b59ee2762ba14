// firdesign serve: the filter designer in the browser, on the web server
// library.
#include <iostream>
#include <memory>

#include "firdesign/commands.h"
#include "serve/server.h"

namespace firdesign {

namespace {

// Binds the options of the serve command to the web server's settings and starts the server. The
// setup function makes the flags and registers them on the subcommand; the action it returns
// shares their ownership, so they last from registration through the parse to the run. The time
// limit is held in seconds for the command line and turned into the server's milliseconds only
// when the action runs.
struct ServeFlags {
  firserve::Settings settings;
  double time_limit_s = 10.0;
};

}  // namespace

Command serve_command() {
  return {
      "serve", "the filter designer in the browser: a local web page and a JSON API",
      [](CLI::App& sub) -> Action {
        auto f = std::make_shared<ServeFlags>();
        firserve::Settings& s = f->settings;
        sub.add_option("--host", s.host,
                       "the address to listen on (loopback by default: other machines "
                       "cannot reach it; 0.0.0.0 opens it to the network)")
            ->capture_default_str();
        sub.add_option("--port", s.port, "the port (0: any free port)")
            ->capture_default_str()
            ->check(CLI::Range(0, 65535));
        sub.add_option("--max-taps", s.max_length, "the longest design served")
            ->capture_default_str()
            ->check(CLI::PositiveNumber);
        // The lower bound is one millisecond, the unit the limit is converted to, so an accepted
        // value never becomes 0.
        sub.add_option("--time-limit", f->time_limit_s, "seconds a design may take")
            ->capture_default_str()
            ->check(CLI::Range(0.001, 86400.0));
        sub.add_option("--designs", s.designers,
                       "designs at once (default: one per core); more wait in the queue")
            ->check(CLI::PositiveNumber);
        sub.add_option("--queue", s.queue, "designs waiting beyond those; more get 503")
            ->capture_default_str();
        sub.footer(
            "API: POST /api/design with a spec (JSON) -> the result of --format json and\n"
            "response: {f, db}; POST /api/export?format=txt|csv|json|h|coe|m|py[&quantize=BITS]\n"
            "-> the file.  A refused spec is status 400 with {\"error\": message}.\n\n"
            "Example:\n  firdesign serve --port 8080   (then open http://127.0.0.1:8080/)");
        return [f] {
          // The cast drops the fraction, so adding 0.5 rounds to the nearest millisecond: 2.0006 s
          // gives 2001.1 and then 2001, and the least value, 0.001 s, gives 1.
          f->settings.time_limit =
              std::chrono::milliseconds(static_cast<long long>(f->time_limit_s * 1000.0 + 0.5));
          // endl flushes, so each log line appears when it is written.
          return firserve::serve(f->settings,
                                 [](const std::string& line) { std::cerr << line << std::endl; });
        };
      }};
}

}  // namespace firdesign
