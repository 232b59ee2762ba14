// The HTTP side of the server: routes, limits and headers on cpp-httplib.
#include "serve/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <exception>
#include <optional>
#include <string_view>

#include "serve/api.h"
#include "serve/page.h"

namespace firserve {

namespace {

// Headers on every answer: no framing by other sites, no type sniffing, and a
// policy the page meets with its own files only.
httplib::Headers security_headers() {
  return {
      {"X-Frame-Options", "DENY"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
       "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
       "frame-ancestors 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
}

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  if (!reply.download_name.empty())
    res.set_header("Content-Disposition", "attachment; filename=\"" + reply.download_name + "\"");
  res.set_content(reply.body, reply.content_type.c_str());
}

// The parameters of the request's URL only: the library also reads a
// form-encoded body into Request::params, and a design's text must not set them.
httplib::Params url_params(const httplib::Request& req) {
  httplib::Params params;
  const auto query = req.target.find('?');
  if (query != std::string::npos)
    httplib::detail::parse_query_text(req.target.substr(query + 1), params);
  return params;
}

std::optional<std::string_view> param(const httplib::Params& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool is_api(const std::string& path) {
  return path == "/api/design" || path == "/api/export";
}

// The name part of a Host header: "127.0.0.1:8080" -> "127.0.0.1",
// "[::1]:8080" -> "[::1]".
std::string host_name(const std::string& host) {
  if (host.starts_with("[")) return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

bool is_loopback(const std::string& name) {
  return name == "127.0.0.1" || name == "localhost" || name == "::1" || name == "[::1]";
}

}  // namespace

struct Server::State {
  Settings settings;
  Api api;
  httplib::Server http;
  int port = 0;

  explicit State(const Settings& s) : settings(s), api(s) {}
  void routes();
};

void Server::State::routes() {
  // Threads for every design slot and every place in the queue, and a few
  // for the page and for answering 503 beyond the queue.
  const std::size_t threads = design_slots(settings) + settings.queue + 4;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // The library's default shares the port (SO_REUSEPORT) with any other
  // process that asks: a second server, or another program, would take a part
  // of the requests.  Only a restart may reuse the address at once.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http.set_payload_max_length(settings.max_body);
  http.set_default_headers(security_headers());
  http.set_keep_alive_timeout(2);
  http.set_read_timeout(5);
  http.set_write_timeout(5);

  // On loopback, only requests that name a loopback host are answered, so
  // that a web site whose name is made to point at this machine cannot reach
  // the server; and a browser's request from another site's page (its
  // Origin) is refused.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (is_loopback(settings.host) && !is_loopback(host_name(host))) {
      send(res, error_reply(403,
                            "this server answers only at a loopback address such as "
                            "http://127.0.0.1:" +
                                std::to_string(port) + "/"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
      send(res, error_reply(403, "requests from another site's page are refused"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    if (is_api(req.path)) {
      res.set_header("Allow", "POST");
      send(res, error_reply(405, req.path + " takes POST with a design as its body"));
      return;
    }
    const PageFile* file = find_page_file(req.path);
    if (!file) {
      send(res, error_reply(404, "no such page: " + req.path));
      return;
    }
    res.set_content(std::string(file->bytes), std::string(content_type(file->path)).c_str());
  });
  http.Post("/api/design", [this](const httplib::Request& req, httplib::Response& res) {
    const httplib::Params params = url_params(req);
    send(res, api.design(req.body, param(params, "quantize")));
  });
  http.Post("/api/export", [this](const httplib::Request& req, httplib::Response& res) {
    const httplib::Params params = url_params(req);
    send(res, api.export_file(req.body, param(params, "format"), param(params, "quantize")));
  });
  const auto wrong_method = [](const httplib::Request& req, httplib::Response& res) {
    const bool api_path = is_api(req.path);
    if (api_path) res.set_header("Allow", "POST");
    send(res, api_path || find_page_file(req.path)
                  ? error_reply(405, req.method + " is not served on " + req.path)
                  : error_reply(404, "no such page: " + req.path));
  };
  http.Post(".*", wrong_method);
  http.Put(".*", wrong_method);
  http.Patch(".*", wrong_method);
  http.Delete(".*", wrong_method);
  http.Options(".*", wrong_method);

  // Errors raised by the library itself (a body over the limit, a malformed
  // request) get a JSON message too; replies already written are kept.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string message = "the request could not be served";
        const bool form =
            req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded");
        if (res.status == 413 && form)
          message =
              "a body sent as application/x-www-form-urlencoded (curl's default for --data) may "
              "hold only " +
              std::to_string(CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH) +
              " bytes: send the design with Content-Type: application/json (up to " +
              std::to_string(settings.max_body) + " bytes)";
        else if (res.status == 413)
          message = "the request body is larger than this server's limit of " +
                    std::to_string(settings.max_body) + " bytes";
        else if (res.status == 400)
          message = "the request is not well-formed HTTP";
        send(res, error_reply(res.status, message));
        return httplib::Server::HandlerResponse::Handled;
      }));
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string what = "unknown";
        try {
          if (e) std::rethrow_exception(e);
        } catch (const std::exception& x) {
          what = x.what();
        } catch (...) {
        }
        send(res, error_reply(500, "internal error: " + what));
      });
}

Server::Server(Settings settings) : state_(std::make_unique<State>(settings)) {
  state_->routes();
}

Server::~Server() {
  stop();
}

bool Server::bind(std::string& error) {
  const Settings& s = state_->settings;
  if (s.port == 0) {
    state_->port = state_->http.bind_to_any_port(s.host);
    if (state_->port > 0) return true;
  } else if (state_->http.bind_to_port(s.host, s.port)) {
    state_->port = s.port;
    return true;
  }
  error = "cannot listen on " + s.host + " port " + std::to_string(s.port) +
          " (in use, or not an address of this machine)";
  return false;
}

int Server::port() const {
  return state_->port;
}

bool Server::run() {
  return state_->http.listen_after_bind();
}

void Server::stop() {
  state_->http.stop();
}

int serve(const Settings& settings, const std::function<void(const std::string&)>& log) {
  Server server(settings);
  std::string error;
  if (!server.bind(error)) {
    log("firdesign serve: " + error);
    return 1;
  }
  const std::string shown =
      settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
  log("firdesign serve: the filter designer is at http://" + shown + ":" +
      std::to_string(server.port()) + "/ (Ctrl-C to stop)");
  return server.run() ? 0 : 1;
}

}  // namespace firserve
