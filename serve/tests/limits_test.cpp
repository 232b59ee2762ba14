// The server's limits against hostile and careless clients, through raw
// sockets: bodies and heads over the limits, slow clients, connection caps,
// a burst of a thousand connections, strict Host headers and half-closed
// requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "serve/server.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string lowpass =
    R"({"taps": 31, "bands": [{"edges": [0, 0.2], "gain": 1}, {"edges": [0.25, 0.5], "gain": 0}]})";

// A server on a free loopback port.  Connections made before it runs wait in
// the listen queue, so there is no probe connection to count against a cap.
class Serving {
 public:
  explicit Serving(firserve::Settings settings)
      : server_([&] {
          settings.host = "127.0.0.1";
          settings.port = 0;
          return settings;
        }()) {
    std::string error;
    if (!server_.bind(error)) throw std::runtime_error(error);
    thread_ = std::thread([this] { server_.run(); });
  }
  ~Serving() {
    server_.stop();
    thread_.join();
  }
  int port() const { return server_.port(); }

 private:
  firserve::Server server_;
  std::thread thread_;
};

// One connection from a loopback address of our choosing, sending bytes as
// given.  Every wait on it ends after a minute, so that a server that never
// answers fails the test instead of hanging it.
class Raw {
 public:
  Raw(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    timeval minute{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &minute, sizeof minute);
  }
  ~Raw() { close(); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // False once the server has closed its end.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void half_close() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  struct Answer {
    int status = 0;  // 0: the connection ended (or a minute passed) without an answer
    std::string body;
  };
  // The next answer, read to the end of its Content-Length.
  Answer read() {
    Answer a;
    std::size_t head_end;
    while ((head_end = got_.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return a;
    const std::string head = got_.substr(0, head_end);
    a.status = std::atoi(head.c_str() + head.find(' ') + 1);
    std::size_t length = 0;
    const auto at = head.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
    while (got_.size() < head_end + 4 + length)
      if (!more()) return {};
    a.body = got_.substr(head_end + 4, length);
    got_.erase(0, head_end + 4 + length);
    return a;
  }
  // True when the server closes (or resets) the connection within a minute,
  // whatever it sends first.
  bool ends() {
    while (more()) {
    }
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }

 private:
  bool more() {
    char buffer[65536];
    errno = 0;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string got_;
};

std::string post(const std::string& body, const std::string& more_headers = "") {
  return "POST /api/design HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         more_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string get_page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// `bytes` as chunks of `size` bytes, with the last chunk that ends the body.
std::string chunked(const std::string& bytes, std::size_t size) {
  std::string out;
  for (std::size_t k = 0; k < bytes.size(); k += size) {
    const std::string piece = bytes.substr(k, size);
    char length[32];
    std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
    out += length + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::size_t taps_of(const std::string& body) {
  const json got = json::parse(body, nullptr, false);
  return got.is_object() && got.contains("taps") ? got["taps"].size() : 0;
}

// The body limit holds however the body is sent, and a request's head is
// bounded; each refusal leaves the server answering.
TEST(Limits, BodiesAndHeadsOverTheLimitsAreRefused) {
  Serving server({});
  const std::string two_mib(2 << 20, ' ');
  std::string many_headers;
  for (int k = 0; k < 100; ++k)
    many_headers += "X-Pad-" + std::to_string(k) + ": " + std::string(1000, 'a') + "\r\n";
  const std::string chunked_head =
      "POST /api/design HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"a design in chunks", chunked_head + chunked(lowpass, 20), 200},
      {"2 MiB in chunks", chunked_head + chunked(lowpass + two_mib, 1 << 16), 413},
      {"2 MiB with its length", post(lowpass + two_mib), 413},
      {"a length of 1 GiB, waiting for 100 Continue",
       "POST /api/design HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Expect: 100-continue\r\nContent-Length: 1073741824\r\n\r\n",
       413},
      {"100 KB of headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + many_headers + "\r\n", 431},
      {"a 100 KB path", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       414},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(server.port());
    raw.send(c.request);
    const Raw::Answer a = raw.read();
    EXPECT_EQ(a.status, c.status) << a.body.substr(0, 200);
    if (c.status == 200) {
      EXPECT_EQ(taps_of(a.body), 31u) << a.body.substr(0, 200);
    }
    if (c.status == 413) {
      EXPECT_NE(a.body.find("limit of 1048576 bytes"), std::string::npos) << a.body;
    }
    Raw next(server.port());
    next.send(get_page);
    EXPECT_EQ(next.read().status, 200);
  }
}

// A client whose request arrives slower than the read deadline is cut, in
// its head or its body, while the others are answered as usual.  The pieces
// come every 50 ms and would take minutes to fill the head's memory or to
// end the body, and no pause is long enough for the idle time-out: only the
// deadline cuts them.  A client that sends nothing is closed too.
TEST(Limits, SlowClientsAreCutAtTheReadDeadline) {
  firserve::Settings settings;
  settings.read_deadline = 300ms;
  Serving server(settings);
  struct Case {
    const char* what;
    std::string start, drip;
  };
  const Case cases[] = {
      {"a header line at a time", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Slow: 1\r\n"},
      {"a byte of the body at a time", post(std::string(100000, ' ')).substr(0, 120), " "},
      {"nothing at all", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Raw>> slow;
    for (int k = 0; k < 20; ++k) {
      slow.push_back(std::make_unique<Raw>(server.port()));
      slow.back()->send(c.start);
    }
    // Each sends its next piece every 50 ms, for a minute at most: a send
    // that fails means the server has cut the connection.
    std::atomic<int> cut{0};
    std::vector<std::thread> drips;
    for (auto& raw : slow)
      drips.emplace_back([&, r = raw.get()] {
        if (c.drip.empty()) {
          if (r->ends()) ++cut;
          return;
        }
        for (int k = 0; k < 1200; ++k) {
          std::this_thread::sleep_for(50ms);
          if (!r->send(c.drip)) {
            ++cut;
            return;
          }
        }
      });
    Raw page(server.port());
    page.send(get_page);
    EXPECT_EQ(page.read().status, 200);
    for (auto& t : drips) t.join();
    EXPECT_EQ(cut, 20);
  }
}

// Beyond the connections allowed from one address, and in all, a new
// connection is closed unanswered; others are still served, and a client is
// served again once its connections end.
TEST(Limits, ConnectionsAreCappedInAllAndPerClientAddress) {
  firserve::Settings settings;
  settings.max_per_client = 3;
  settings.max_connections = 5;
  settings.read_deadline = 60s;
  Serving server(settings);
  // Held connections, each answered once (so surely counted) and kept alive.
  std::vector<std::unique_ptr<Raw>> held;
  const auto hold = [&](const char* from) {
    held.push_back(std::make_unique<Raw>(server.port(), from));
    held.back()->send(post(lowpass));
    return held.back()->read().status;
  };
  const auto answered = [&](const char* from) {
    Raw raw(server.port(), from);
    raw.send(get_page);
    return raw.read().status;
  };
  for (int k = 0; k < 3; ++k) ASSERT_EQ(hold("127.0.0.2"), 200);
  EXPECT_EQ(answered("127.0.0.2"), 0) << "a fourth connection from one address";
  ASSERT_EQ(hold("127.0.0.3"), 200);
  ASSERT_EQ(hold("127.0.0.3"), 200);
  EXPECT_EQ(answered("127.0.0.4"), 0) << "a sixth connection in all";
  held.front()->close();
  int status = 0;
  for (int k = 0; k < 600 && status != 200; ++k) {
    status = answered("127.0.0.2");
    if (status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200) << "served again once a connection ended";
}

// A thousand connections at once, each with a design: every one is answered,
// with its design or 503, none reset or dropped (the listen queue holds them
// all), and the server answers normally afterwards.
TEST(Limits, ABurstOfAThousandConnectionsIsAnsweredEveryOne) {
  constexpr int clients = 1000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 3 * clients + 200);
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * clients + 200) GTEST_SKIP() << "too few file descriptors allowed";
  firserve::Settings settings;
  settings.designers = 2;
  settings.queue = 16;
  Serving server(settings);

  std::vector<std::unique_ptr<Raw>> all;
  for (int k = 0; k < clients; ++k) all.push_back(std::make_unique<Raw>(server.port()));
  const std::string request = post(lowpass, "Connection: close\r\n");
  for (auto& raw : all) raw->send(request);
  int designs = 0, busy = 0, other = 0;
  std::string first_other;
  for (auto& raw : all) {
    const Raw::Answer a = raw->read();
    if (a.status == 200 && taps_of(a.body) == 31)
      ++designs;
    else if (a.status == 503 && a.body.find("busy") != std::string::npos)
      ++busy;
    else if (other++ == 0)
      first_other = std::to_string(a.status) + " " + a.body.substr(0, 200);
  }
  std::cout << clients << " at once: " << designs << " designs, " << busy << " busy\n";
  EXPECT_EQ(other, 0) << first_other;
  EXPECT_GT(designs, 0);
  Raw after(server.port());
  after.send(post(lowpass));
  EXPECT_EQ(taps_of(after.read().body), 31u);
}

// The Host header is read strictly: one, host[:port] and nothing more; an
// Origin, even empty, must be the page's own.
TEST(Limits, TheHostIsParsedStrictly) {
  Serving server({});
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* what;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"a name glued to an address", "Host: [::1]evil.com\r\n", 400},
      {"a user part after the port", "Host: 127.0.0.1:" + port + "@evil.com\r\n", 400},
      {"a port of letters", "Host: 127.0.0.1:80x\r\n", 400},
      {"a port over 65535", "Host: localhost:99999\r\n", 400},
      {"an empty port", "Host: 127.0.0.1:\r\n", 400},
      {"two Host headers", "Host: 127.0.0.1\r\nHost: evil.example\r\n", 400},
      {"two loopback Host headers", "Host: 127.0.0.1\r\nHost: 127.0.0.1\r\n", 400},
      {"another host", "Host: evil.example\r\n", 403},
      {"an empty Origin", "Host: 127.0.0.1:" + port + "\r\nOrigin:\r\n", 403},
      {"two Origins",
       "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port +
           "\r\nOrigin: http://127.0.0.1:" + port + "\r\n",
       403},
      {"the page's own Origin",
       "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", 200},
      {"IPv6 loopback with the port", "Host: [::1]:" + port + "\r\n", 200},
      {"localhost", "Host: localhost\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(server.port());
    raw.send("POST /api/design HTTP/1.1\r\n" + c.headers + "Content-Type: application/json\r\n" +
             "Content-Length: " + std::to_string(lowpass.size()) + "\r\n\r\n" + lowpass);
    const Raw::Answer a = raw.read();
    EXPECT_EQ(a.status, c.status) << a.body.substr(0, 200);
    if (c.status == 200) {
      EXPECT_EQ(taps_of(a.body), 31u);
    }
  }
}

// A client that shuts its sending side after the request still gets the
// answer.
TEST(Limits, AHalfClosedRequestIsAnswered) {
  Serving server({});
  for (const std::string& request : {get_page, post(lowpass)}) {
    SCOPED_TRACE(request.substr(0, 20));
    Raw raw(server.port());
    raw.send(request);
    raw.half_close();
    const Raw::Answer a = raw.read();
    ASSERT_EQ(a.status, 200);
    if (request != get_page) {
      EXPECT_EQ(taps_of(a.body), 31u);
    }
  }
}

}  // namespace
