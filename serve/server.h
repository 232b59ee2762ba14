// The web server behind `firdesign serve`: the embedded page and a JSON API
// on the front-end library.
//
//   GET  /                      the page (and the files it loads)
//   POST /api/design            a design (firdesign's JSON form) -> the result
//                               of `firdesign --format json`, plus
//                               response: {f: [...], db: [...]} in the design's units
//   POST /api/export?format=F[&quantize=BITS]
//                               the same design -> the file, as a download
//
// A refused design is 400 with {"error": message}, the message firdesign gives.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace firserve {

struct Settings {
  std::string host = "127.0.0.1";               // loopback unless asked otherwise
  int port = 8080;                              // 0: any free port (see Server::port)
  std::size_t max_length = 20000;               // longer designs and searches are refused
  std::chrono::milliseconds time_limit{10000};  // per design, and per wait in the queue
  std::size_t max_body = 1 << 20;               // bytes of a request body
  std::size_t designers = 0;                    // designs at once (0: one per core)
  std::size_t queue = 64;                       // designs waiting beyond those; more get 503
  // Clients: connections at once, in all and from one address (beyond them a
  // connection is closed unanswered), and the time a request's head and body
  // may take to arrive (a slower one is cut).
  std::size_t max_connections = 4096;
  std::size_t max_per_client = 1024;
  std::chrono::milliseconds read_deadline{10000};
};

// One server, started and stopped by its owner.  Tests run one in-process on
// an ephemeral port.
class Server {
 public:
  explicit Server(Settings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the socket: false, with the reason, when that fails.
  bool bind(std::string& error);
  int port() const;  // the port bound
  // Answers requests until stop(); returns false if the server failed.
  bool run();
  void stop();  // from any thread

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The `firdesign serve` command: binds, says where on `log`, answers until
// the process ends.  The exit status.
int serve(const Settings& settings, const std::function<void(const std::string&)>& log);

}  // namespace firserve
