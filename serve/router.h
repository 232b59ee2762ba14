// A request's way through the server, free of sockets: the HTTP layer
// (serve/server.cpp) hands over a request's head, then its body in pieces,
// and sends the reply it gets back.  The fuzz target drives the same code.
//
// The checks here are the server's own, beyond what the HTTP library does:
//   Host     exactly one, strictly host[:port]; on loopback, a loopback name
//   Origin   if present (even empty), the page's own, http://HOST
//   body     at most Settings::max_body bytes however it is sent (a length
//            declared or chunks counted), less for a form-encoded one
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/api.h"
#include "serve/server.h"

namespace firserve {

// A form-encoded body (curl's default for --data) is limited further, as
// the previous server library did, with a message that says to send JSON.
constexpr std::size_t max_form_body = 8192;

struct Head {
  std::string method;
  std::string target;                                        // as sent: the path, then ?query
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, repeats kept
};

// Headers on every answer: no framing by other sites, no type sniffing, and a
// policy the page meets with its own files only.
const std::vector<std::pair<std::string, std::string>>& security_headers();

// What is sent: the reply, and the headers it needs beyond its Content-Type
// (Content-Disposition for a download, Allow for a wrong method).
struct Answer {
  Reply reply;
  std::vector<std::pair<std::string, std::string>> headers;
};

class Router;

// One request.  Either the head alone decides the answer (early()), or the
// body is fed to body() and finish() designs it.
class Exchange {
 public:
  // The answer known from the head: a refusal, the page, or an error; unset
  // when the body is needed.
  const std::optional<Answer>& early() const { return early_; }
  // The body's next bytes.  Past the limit they are counted and dropped:
  // the library can answer only once the body has ended, and the client's
  // read deadline bounds how long that may take.
  void body(std::string_view bytes);
  // The body was over the limit: finish() is its refusal, at once.
  bool over_limit() const { return over_; }
  // The answer to a request whose body is whole: a design or an export,
  // which may take the design's time limit and more in the queue.
  Answer finish();

 private:
  friend class Router;
  Exchange(Api& api, std::string path, std::string query, std::size_t limit,
           std::size_t limit_unless_form, bool form)
      : api_(&api),
        path_(std::move(path)),
        query_(std::move(query)),
        limit_(limit),
        limit_unless_form_(limit_unless_form),
        form_(form) {}
  explicit Exchange(Answer early) : early_(std::move(early)) {}

  std::optional<Answer> early_;
  Api* api_ = nullptr;
  std::string path_, query_, body_;
  std::size_t limit_ = 0, limit_unless_form_ = 0;
  bool form_ = false, over_ = false;
  Answer too_long() const;
};

class Router {
 public:
  // `port` is the port the server was bound to (named in refusals).
  Router(const Settings& settings, Api& api, int port)
      : settings_(settings), api_(api), port_(port) {}

  // The head of a request.  `declared` is its Content-Length, if it gave
  // one: over the limit, a client that waits for "100 Continue" before it
  // sends the body is refused at once.
  Exchange begin(const Head& head, std::optional<std::size_t> declared) const;

 private:
  std::optional<Answer> refusal(const Head& head) const;

  Settings settings_;
  Api& api_;
  int port_;
};

// The name and port of a Host header, strictly as host[:port] with a port of
// digits: "127.0.0.1:8080" -> {"127.0.0.1", "8080"}, "[::1]" -> {"[::1]", ""};
// unset for anything else ("[::1]evil.com", "127.0.0.1:8080@evil.com", "").
struct HostName {
  std::string name, port;
};
std::optional<HostName> parse_host(std::string_view host);

// The Content-Length a head declares, if it gives one (SIZE_MAX for one that
// is not a number of bytes).
std::optional<std::size_t> content_length(const Head& head);

// A path or a query's part with %XX decoded (and '+' as a blank in a query).
std::string url_decode(std::string_view text, bool query);

}  // namespace firserve
