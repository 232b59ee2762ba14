// The server's API through real HTTP: a server in-process on an ephemeral
// loopback port, cpp-httplib's client against it.
#include "serve/api.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "frontend/frontend.h"
#include "serve/page.h"
#include "serve/server.h"

namespace {

using nlohmann::json;

// The design most tests send. With fs at 48000 the edges are in Hz, so the passband ends at 8000,
// the stopband starts at 12000 and fs/2 is 24000. The curve test below has those figures written
// into its checks, and the bad-request cases alter single fields of this spec, so a change here
// must be carried there too.
const char* const lowpass = R"({"taps": 31, "type": "bandpass", "fs": 48000,
  "bands": [{"edges": [0, 8000], "gain": 1, "weight": 1, "ripple_db": 1},
            {"edges": [12000, 24000], "gain": 0, "weight": 1, "attenuation_db": 40}]})";

// Only the length differs from the lowpass above. No range is checked here, so callers can also
// pass lengths meant to be refused, such as 0 or 20001.
std::string lowpass_with_taps(std::size_t taps) {
  json spec = json::parse(lowpass);
  spec["taps"] = taps;
  return spec.dump();
}

// A long lowpass with a narrow transition band: 8,001 taps take the engine
// 0.7 s on one thread in an optimised build (4,001 take about 0.1 s), and 13
// s in the sanitizers' debug build.
std::string slow_spec(std::size_t taps) {
  return R"({"taps": )" + std::to_string(taps) +
         R"(, "bands": [{"edges": [0, 0.2], "gain": 1}, {"edges": [0.2008, 0.5], "gain": 0}]})";
}

// `count` alternating bands of equal width over the whole axis, 8,001 taps:
// a design whose set-up alone takes longer than any test waits.
std::string many_bands_spec(int count) {
  std::string bands;
  const double width = 0.5 / count;
  for (int i = 0; i < count; ++i) {
    const double lo = i * width, hi = i + 1 == count ? 0.5 : lo + 0.8 * width;
    bands += (i ? ", " : "") + std::string(R"({"edges": [)") + std::to_string(lo) + ", " +
             std::to_string(hi) + R"(], "gain": )" + std::to_string(i % 2) + "}";
  }
  return R"({"taps": 8001, "bands": [)" + bands + "]}";
}

// What firdesign gives for a spec, from the library directly.
firfront::Outcome designed(const std::string& spec, const firfront::RunOptions& options = {}) {
  // The spec must be one the parser accepts, as the value is dereferenced below. A fatal ASSERT
  // cannot be used in a function that returns a value.
  auto request = firfront::parse_spec_json(spec);
  EXPECT_TRUE(request.ok()) << request.refusal;
  return firfront::run(*request.value, options);
}

// The refusal the library gives for a body, if any: what firdesign prints.
std::optional<std::string> library_refusal(const std::string& spec) {
  auto request = firfront::parse_spec_json(spec);
  // A design can be refused at two stages, while its JSON is parsed or later when it is run. An
  // empty result means that both accepted it.
  if (!request.ok()) return request.refusal;
  const firfront::Outcome outcome = firfront::run(*request.value);
  return outcome.refusal;
}

// A server on a free loopback port for the life of the object.
class Running {
 public:
  // The settings come in by value, so the lambda can change this copy before the server is built
  // from it. Host and port are overwritten whatever the caller passed; limits such as time_limit
  // or queue stay as the test set them.
  explicit Running(firserve::Settings settings = {})
      : server_([&] {
          settings.host = "127.0.0.1";
          // Port 0 makes the system pick a free port, so test programs can run side by side. The
          // real number is known only after bind() and is read back through port().
          settings.port = 0;
          return settings;
        }()) {
    std::string error;
    // Binding comes before the thread starts, so the port is settled for every client, and a
    // failure can throw while there is still no thread to join.
    if (!server_.bind(error)) throw std::runtime_error(error);
    thread_ = std::thread([this] { server_.run(); });
    // Until the server answers: run() has started listening.
    for (int k = 0; k < 500; ++k) {
      // Any answer will do, whatever its status: the result is true as soon as a response arrived.
      // The pauses between failed tries add up to 5 s (500 times 10 ms) before the start is given
      // up.
      if (auto res = client().Get("/")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the server did not start");
  }
  ~Running() {
    // The stop has to come first: the thread ends when run() returns, so joining before it would
    // wait for a server that is still serving.
    server_.stop();
    thread_.join();
  }
  int port() const { return server_.port(); }
  // Each call makes a new client with its own connection, so tests and threads never share one.
  // The timeouts are in seconds; the read timeout leaves room for a slow design in a debug build.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_connection_timeout(10);
    c.set_read_timeout(60);
    c.set_write_timeout(10);
    return c;
  }

 private:
  // Declared before the thread that uses it, so it is built first and destroyed last.
  firserve::Server server_;
  std::thread thread_;
};

// One server with the default settings serves every test of this suite. GoogleTest makes a new
// fixture object for each test, so the pointer is static and is set up and torn down once for the
// suite. Tests that need other limits start a Running of their own under ApiLimits.
class Api : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { running = new Running(); }
  static void TearDownTestSuite() {
    delete running;
    running = nullptr;
  }
  static Running* running;
};
Running* Api::running = nullptr;

// Takes the message out of an error answer. With exceptions switched off, a body that is not JSON
// parses to a discarded value, which is no object, so the caller gets the start of the body in its
// failure text instead of a throw. The result must hold a response, so callers check that first.
std::string error_of(const httplib::Result& res) {
  const json body = json::parse(res->body, nullptr, false);
  return body.is_object() && body.contains("error") && body["error"].is_string()
             ? body["error"].get<std::string>()
             : "(no JSON error in: " + res->body.substr(0, 200) + ")";
}

TEST_F(Api, PageFilesWithTheirTypesAndSecurityHeaders) {
  auto cli = running->client();
  for (const char* path : {"/", "/index.html"}) {
    auto res = cli.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<title>"), std::string::npos);
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    // The policy is searched for the two directives rather than compared whole, so other
    // directives may be added without breaking the test.
    const std::string csp = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << csp;
  }
  // With an empty table the loop below would pass without checking anything.
  ASSERT_FALSE(firserve::page_files().empty());
  for (const auto& file : firserve::page_files()) {
    auto res = cli.Get(std::string(file.path));
    ASSERT_TRUE(res) << file.path;
    EXPECT_EQ(res->status, 200) << file.path;
    EXPECT_EQ(res->body, file.bytes) << file.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), firserve::content_type(file.path));
  }
  // The loop compares the server with content_type() itself, so a wrong type there would agree on
  // both sides. These two fixed strings pin the function down.
  EXPECT_EQ(firserve::content_type("/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(firserve::content_type("/vendor/uplot/uPlot.min.css"), "text/css; charset=utf-8");
}

// Only the embedded files and the API are reachable: no path of the file
// system, however it is spelt.
TEST_F(Api, NoFileSystemPathIsReachable) {
  auto cli = running->client();
  // The spellings cover plain and percent-encoded dot segments, a doubled slash, source tree
  // paths, bare directories and an encoded null byte before a harmless extension.
  for (const char* path : {"/etc/passwd", "/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                           "/serve/page/index.html", "/CMakeLists.txt", "/vendor/../index.html/",
                           "//etc/passwd", "/vendor/uplot/", "/index.html%00.js", "/api/"}) {
    auto res = cli.Get(path);
    ASSERT_TRUE(res) << path;
    // The test asks only that the path is refused, not which of these three statuses does it.
    EXPECT_TRUE(res->status == 404 || res->status == 405 || res->status == 400)
        << path << ": " << res->status;
    // A Unix password file normally has a line starting with this, so finding it would mean that
    // the file's contents were sent.
    EXPECT_EQ(res->body.find("root:"), std::string::npos) << path;
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << path;
  }
}

// Requests naming another host (a name made to point at this machine) or
// sent from another site's page are refused; the page's own are served.
TEST_F(Api, OnlyLoopbackHostsAndTheServersOwnOrigin) {
  struct Case {
    const char* what;
    const char* method;
    httplib::Headers headers;
    int status;
  };
  // An origin is scheme, host and port together, so the same address on port 1 counts as another
  // site, while the server's actual port, known only at run time, is accepted. A request with no
  // Origin header at all, as command-line clients send, is served.
  const Case cases[] = {
      {"page for another host", "GET", {{"Host", "evil.example"}}, 403},
      {"design for another host", "POST", {{"Host", "evil.example:8080"}}, 403},
      {"design from another site's page", "POST", {{"Origin", "http://evil.example"}}, 403},
      {"design from a page on another port", "POST", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"page at localhost", "GET", {{"Host", "localhost"}}, 200},
      {"design without an origin", "POST", {}, 200},
      {"design from the page itself",
       "POST",
       {{"Origin", "http://127.0.0.1:" + std::to_string(running->port())}},
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cli = running->client();
    // Wrapping one side in std::string compares the characters; two bare const char* would compare
    // addresses.
    auto res = c.method == std::string("GET")
                   ? cli.Get("/", c.headers)
                   : cli.Post("/api/design", c.headers, lowpass, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
  }
}

TEST_F(Api, DesignIsTheProgramsJsonWithTheResponseCurve) {
  auto res = running->client().Post("/api/design", lowpass, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  json got = json::parse(res->body);

  // This refers into the parsed answer, so it must not be used after the erase of "response"
  // further down.
  const json& response = got["response"];
  ASSERT_TRUE(response["f"].is_array());
  ASSERT_EQ(response["f"].size(), response["db"].size());
  ASSERT_GT(response["f"].size(), 1000u);
  EXPECT_EQ(response["f"].front().get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(response["f"].back().get<double>(), 24000.0);  // fs/2 in the design's units
  // Ascending, and dense across every band, however narrow.
  const std::vector<double> freqs = response["f"];
  EXPECT_TRUE(std::is_sorted(freqs.begin(), freqs.end()));
  // No two neighbours are equal, which together with the sorted order makes the frequencies
  // strictly ascending.
  EXPECT_EQ(std::adjacent_find(freqs.begin(), freqs.end()), freqs.end());
  EXPECT_GE(std::count_if(freqs.begin(), freqs.end(), [](double x) { return x >= 0 && x <= 8000; }),
            257);
  EXPECT_GE(std::count_if(freqs.begin(), freqs.end(), [](double x) { return x >= 12000; }), 257);

  // The curve stays within what the verification found: the passband's
  // deviation around 0 dB, the stopband's attenuation.
  const double pass_dev = got["bands"][0]["deviation"], atten = got["bands"][1]["attenuation_db"];
  for (std::size_t k = 0; k < response["f"].size(); ++k) {
    const double f = response["f"][k], db = response["db"][k];
    // The deviation is linear and the curve is in dB. A deviation of 0.05 around gain 1, for
    // example, allows from 20*log10(0.95) = -0.446 dB to 20*log10(1.05) = +0.424 dB. The 1e-4 dB
    // is slack for rounding. Points between 8000 and 12000 lie in the transition band and are not
    // checked.
    if (f <= 8000) {
      EXPECT_LE(db, 20 * std::log10(1 + pass_dev) + 1e-4) << f;
      EXPECT_GE(db, 20 * std::log10(1 - pass_dev) - 1e-4) << f;
    }
    if (f >= 12000) {
      // The attenuation is reported as a positive figure, so the ceiling for the curve is its
      // negative.
      EXPECT_LE(db, -atten + 1e-4) << f;
    }
  }

  // The curve is the server's addition to the library's JSON. Once it is removed, the rest must
  // equal what the library gives for the same spec, field for field.
  got.erase("response");
  const json expected = firfront::to_json(designed(lowpass));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got["taps"].size(), 31u);
  EXPECT_EQ(got["status"], 0);
}

TEST_F(Api, DesignWithAWordLengthCarriesTheQuantizedFigures) {
  auto res = running->client().Post("/api/design?quantize=12", lowpass, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  json got = json::parse(res->body);
  got.erase("response");
  firfront::RunOptions options;
  // Only the word length is set. The other quantizing options keep their defaults, so the
  // comparison also requires the server to leave them at the same values.
  options.quantize = firfront::QuantizeOptions{};
  options.quantize->bits = 12;
  EXPECT_EQ(got, firfront::to_json(designed(lowpass, options)));
  // Checked on its own, because the comparison above would also hold if both sides lacked the
  // quantized part.
  EXPECT_EQ(got["quantized"]["bits"], 12);
}

// A length that misses its targets: with suggest=1 the answer holds the
// shortest verified length that meets them, the one firdesign --suggest gives;
// without it, none (the search costs designs).
TEST_F(Api, SuggestAsksForTheVerifiedLength) {
  const std::string short_one = lowpass_with_taps(7);
  firfront::RunOptions options;
  options.suggest = true;
  const firfront::Outcome expected = designed(short_one, options);
  ASSERT_TRUE(expected.suggested);
  EXPECT_GT(*expected.suggested, 7u);
  for (const bool suggest : {false, true}) {
    auto res = running->client().Post(suggest ? "/api/design?suggest=1" : "/api/design", short_one,
                                      "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    json got = json::parse(res->body);
    EXPECT_EQ(got["verdict"], "FAIL");
    if (suggest) {
      EXPECT_EQ(got["suggested_taps"], *expected.suggested) << res->body;
      got.erase("response");
      EXPECT_EQ(got, firfront::to_json(expected));
    } else {
      EXPECT_FALSE(got.contains("suggested_taps"));
    }
  }
}

TEST_F(Api, EachExportIsTheProgramsFileAsADownload) {
  struct Case {
    const char* query;
    const char* content_type;
    const char* name;
    // Empty when the query has no quantize parameter.
    std::optional<int> bits;
    firfront::Format format;
  };
  const Case cases[] = {
      {"format=txt", "text/plain; charset=utf-8", "fir_taps.txt", {}, firfront::Format::txt},
      {"format=csv", "text/csv; charset=utf-8", "fir_taps.csv", {}, firfront::Format::csv},
      {"format=json", "application/json", "fir_taps.json", {}, firfront::Format::json},
      {"format=h", "text/x-c; charset=utf-8", "fir_taps.h", {}, firfront::Format::h},
      {"format=coe", "text/plain; charset=utf-8", "fir_taps.coe", {}, firfront::Format::coe},
      {"format=m", "text/plain; charset=utf-8", "fir_taps.m", {}, firfront::Format::m},
      {"format=py", "text/plain; charset=utf-8", "fir_taps.py", {}, firfront::Format::py},
      {"format=h&quantize=16", "text/x-c; charset=utf-8", "fir_taps.h", 16, firfront::Format::h},
      {"format=coe&quantize=12", "text/plain; charset=utf-8", "fir_taps.coe", 12,
       firfront::Format::coe},
      {"format=csv&quantize=8", "text/csv; charset=utf-8", "fir_taps.csv", 8,
       firfront::Format::csv},
  };
  auto cli = running->client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = cli.Post(std::string("/api/export?") + c.query, lowpass, "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              std::string("attachment; filename=\"") + c.name + "\"");
    firfront::RunOptions run_options;
    firfront::ExportOptions export_options;
    // The word length goes into both the run and the export options, so the expected file comes
    // from a design and an export that agree on it.
    if (c.bits) {
      firfront::QuantizeOptions q;
      q.bits = *c.bits;
      run_options.quantize = q;
      export_options.quantize = q;
    }
    EXPECT_EQ(res->body,
              firfront::export_file(designed(lowpass, run_options), c.format, export_options));
  }
  // The design's name names the file, and only safe characters of it.
  json named = json::parse(lowpass);
  named["name"] = "lp_48k";
  auto res = cli.Post("/api/export?format=h", named.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"lp_48k.h\"");
}

// Every kind of bad request: its status, and for a refused design exactly the
// message the library (and so firdesign) gives.
TEST_F(Api, BadRequestsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    std::string body;
    int status;
    std::string words;  // in the error; empty: the library's refusal of the body, exactly
  };
  json unknown_key = json::parse(lowpass);
  unknown_key["tapz"] = 3;
  json outside = json::parse(lowpass);
  outside["bands"][1]["edges"] = {12000, 30000};
  json overlapping = json::parse(lowpass);
  overlapping["bands"][1]["edges"] = {6000, 24000};
  json bad_weight = json::parse(lowpass);
  bad_weight["bands"][0]["weight"] = 0;
  const std::vector<Case> cases = {
      {"bad JSON", "POST", "/api/design", "{\"taps\": 31,", 400, ""},
      {"not an object", "POST", "/api/design", "[1, 2, 3]", 400, ""},
      {"empty body", "POST", "/api/design", "", 400, ""},
      {"bytes", "POST", "/api/design", std::string("\xff\xfe\x00\x01{", 5), 400, ""},
      {"unknown key", "POST", "/api/design", unknown_key.dump(), 400, "did you mean"},
      {"edge beyond fs/2", "POST", "/api/design", outside.dump(), 400, ""},
      {"overlapping bands", "POST", "/api/design", overlapping.dump(), 400, ""},
      {"weight 0", "POST", "/api/design", bad_weight.dump(), 400, ""},
      {"over the length limit", "POST", "/api/design", lowpass_with_taps(20001), 400,
       "limit of 20000 taps (firdesign serve --max-taps)"},
      {"a search beyond the length limit", "POST", "/api/design",
       R"({"taps": "auto", "bands": [{"edges": [0, 0.2], "gain": 1, "ripple_db": 0.01},
           {"edges": [0.2001, 0.5], "gain": 0, "attenuation_db": 100}]})",
       400, "limit of 20000 taps (firdesign serve --max-taps)"},
      {"an edge finer than the design resolves", "POST", "/api/design",
       R"({"taps": 31, "bands": [{"edges": [0, 1e-300], "gain": 1},
           {"edges": [0.25, 0.5], "gain": 0}]})",
       400, "1e-300 of the sampling rate, is finer than the design resolves"},
      {"a length beyond what a size counts", "POST", "/api/design",
       R"({"taps": "auto", "fs": 2e66, "bands": [{"edges": [0, 1], "gain": 1, "deviation": 0.01},
           {"edges": [2, 1e66], "gain": 0, "deviation": 0.01}]})",
       400, "taps, more than the 1e+15 an estimate allows"},
      {"export of a bad design", "POST", "/api/export?format=csv", outside.dump(), 400, ""},
      {"unknown format", "POST", "/api/export?format=xls", lowpass, 400, "unknown format \"xls\""},
      {"no format", "POST", "/api/export", lowpass, 400, "format"},
      {"bad quantize", "POST", "/api/export?format=h&quantize=64", lowpass, 400, "2 to 32"},
      {"quantize not a number", "POST", "/api/design?quantize=x", lowpass, 400, "2 to 32"},
      {"suggest not 0 or 1", "POST", "/api/design?suggest=yes", lowpass, 400, "give suggest=1"},
      {"nested 300,000 levels deep", "POST", "/api/design",
       R"({"taps": 31, "bands": )" + std::string(300000, '[') + std::string(300000, ']') + "}", 400,
       ""},
      {"GET on the API", "GET", "/api/design", "", 405, "POST"},
      {"PUT on the API", "PUT", "/api/design", lowpass, 405, "PUT"},
      {"DELETE on the page", "DELETE", "/", "", 405, "DELETE"},
      {"unknown API path", "POST", "/api/plot", lowpass, 404, "no such page"},
      {"GET on an unknown API path", "GET", "/api/plot", "", 404, "no such page"},
      {"unknown page", "GET", "/nothing.html", "", 404, "no such page"},
  };
  auto cli = running->client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Result res = c.method == std::string("GET")   ? cli.Get(c.path)
                          : c.method == std::string("PUT") ? cli.Put(c.path, c.body, "text/plain")
                          : c.method == std::string("DELETE")
                              ? cli.Delete(c.path)
                              : cli.Post(c.path, c.body, "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    const std::string error = error_of(res);
    if (c.words.empty()) {
      const auto expected = library_refusal(c.body);
      ASSERT_TRUE(expected) << "the library accepts this design";
      // Bytes of the body quoted in the message arrive as UTF-8 (U+FFFD for others).
      const std::string sent =
          json::parse(json(*expected).dump(-1, ' ', false, json::error_handler_t::replace))
              .get<std::string>();
      EXPECT_EQ(error, sent);
    } else
      EXPECT_NE(error.find(c.words), std::string::npos) << error;
    if (c.status == 405 && c.path.rfind("/api/", 0) == 0) {
      EXPECT_EQ(res->get_header_value("Allow"), "POST");
    }
  }
}

TEST_F(Api, ABodyOverTheLimitIs413AndTheServerGoesOn) {
  auto cli = running->client();
  // The shared server runs with default settings too, so this limit is the one it applies. JSON
  // allows blanks after the value, so the padding changes the size and not the design.
  const firserve::Settings defaults;
  std::string body = lowpass;
  body.resize(defaults.max_body + 1, ' ');
  auto res = cli.Post("/api/design", body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_NE(error_of(res).find("limit of 1048576 bytes"), std::string::npos) << res->body;
  // Just at the limit is read (and designed: the padding is blanks).
  body.resize(defaults.max_body);
  // A new client keeps this request independent of the connection that received the 413.
  res = running->client().Post("/api/design", body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A form-encoded body (curl's default) is read as the design too, up to the
// library's smaller limit for such bodies, and never sets the URL's parameters.
TEST_F(Api, AFormEncodedBodyIsADesignAndNotParameters) {
  json spec = json::parse(lowpass);
  // If the body were split as a form, this text would supply format=xls and quantize=99, and the
  // export would be refused. The 200 and the .csv file name show that only the URL's parameters
  // counted.
  spec["comment"] = "&format=xls&quantize=99&";
  const char* form = "application/x-www-form-urlencoded";
  auto res = running->client().Post("/api/export?format=csv", spec.dump(), form);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"fir_taps.csv\"");

  std::string padded = lowpass;
  // 20,000 bytes is far below the server's general limit of 1048576. The same bytes sent as JSON
  // are accepted further down, so it is the content type that brings the 413.
  padded.resize(20000, ' ');
  res = running->client().Post("/api/design", padded, form);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_NE(error_of(res).find("Content-Type: application/json"), std::string::npos) << res->body;
  res = running->client().Post("/api/design", padded, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// 1,000 requests from 8 clients at once, designs and refusals mixed: every
// one answered correctly, and the server still up afterwards.
TEST_F(Api, AThousandRequestsFromEightClients) {
  constexpr int clients = 8, per_client = 125;
  // The taps and the CSV of every length asked for, from the library in this
  // thread: each answer must be its own request's, whatever ran beside it.
  std::map<std::size_t, std::pair<json, std::string>> expected;
  // These 20 lengths, 21 to 40, are the ones the clients compute below; the two ranges must change
  // together, or at() throws inside a thread. The map is filled before any thread starts and only
  // read afterwards, so it needs no lock.
  for (std::size_t taps = 21; taps < 41; ++taps) {
    const firfront::Outcome o = designed(lowpass_with_taps(taps));
    expected[taps] = {json(o.result.taps), firfront::export_file(o, firfront::Format::csv)};
  }
  std::atomic<int> wrong{0}, unanswered{0};
  // One entry per client, and each thread writes only its own, so no lock is needed.
  std::vector<std::string> first_fault(clients);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      auto cli = running->client();
      for (int k = 0; k < per_client; ++k) {
        // Neighbouring requests ask for different lengths, so a mixed-up answer shows. Client 3 at
        // k = 7 gives 3 * 125 + 7 = 382, and 382 % 20 = 2, so 23 taps.
        const std::size_t taps = 21 + static_cast<std::size_t>((c * per_client + k) % 20);
        // Of each client's 125 requests, 12 are refusals (k = 9, 19, ... 119), 13 are CSV exports
        // (k = 4, 14, ... 124) and 100 are plain designs.
        const bool bad = k % 10 == 9;
        const bool export_csv = k % 10 == 4;
        const std::string body = bad ? lowpass_with_taps(0) : lowpass_with_taps(taps);
        auto res = cli.Post(export_csv ? "/api/export?format=csv" : "/api/design", body,
                            "application/json");
        if (!res) {
          ++unanswered;
          continue;
        }
        bool ok = false;
        if (bad) {
          ok = res->status == 400 && error_of(res).find("taps") != std::string::npos;
        } else if (export_csv) {
          ok = res->status == 200 && res->body == expected.at(taps).second;
        } else {
          // Parsed without exceptions, because one that left the thread's function would end the
          // whole test program.
          const json got = json::parse(res->body, nullptr, false);
          ok = res->status == 200 && got.is_object() && got["length"] == taps &&
               got["taps"] == expected.at(taps).first && got["response"]["db"].size() > 1000;
        }
        if (!ok) {
          if (first_fault[static_cast<std::size_t>(c)].empty())
            first_fault[static_cast<std::size_t>(c)] =
                std::to_string(res->status) + " " + res->body.substr(0, 200);
          ++wrong;
        }
      }
    });
  // The joins must come before the counters and the fault texts are read as final.
  for (auto& t : threads) t.join();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::cout << "1000 requests from 8 clients: " << ms << " ms, " << wrong << " wrong, "
            << unanswered << " unanswered\n";
  for (const auto& f : first_fault)
    if (!f.empty()) ADD_FAILURE() << f;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(unanswered, 0);
  auto res = running->client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A port in use is refused: a second server does not share it.
TEST(ApiLimits, ABusyPortIsRefused) {
  firserve::Settings settings;
  settings.port = 0;
  firserve::Server first(settings);
  std::string error;
  ASSERT_TRUE(first.bind(error)) << error;
  // Neither server is run: bind() alone has to claim the port, and the second one is given the
  // number the first received.
  settings.port = first.port();
  firserve::Server second(settings);
  EXPECT_FALSE(second.bind(error));
  EXPECT_NE(error.find("port " + std::to_string(first.port())), std::string::npos) << error;
}

// A design that outlasts the time limit is stopped and refused with the
// limit and its setting named; the server answers the next one.
TEST(ApiLimits, ADesignOverTheTimeLimitIsStopped) {
  firserve::Settings settings;
  settings.time_limit = std::chrono::milliseconds(1);
  Running server(settings);
  const auto start = std::chrono::steady_clock::now();
  // A design this long cannot finish within 1 ms. The time taken is measured around the request,
  // not the server's start.
  auto res = server.client().Post("/api/design", slow_spec(6001), "application/json");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400) << res->body.substr(0, 300);
  const std::string error = error_of(res);
  EXPECT_NE(error.find("time limit of 0.001 s (firdesign serve --time-limit)"), std::string::npos)
      << error;
  // The message proves the stop; this loose bound catches a design that went on computing long
  // after its limit.
  EXPECT_LT(took, std::chrono::seconds(30));
  res = server.client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The curve that follows a design holds the same time limit: past the
// deadline it is not computed (the design's answer is then the limit's
// refusal); before it, the whole curve.
TEST(ApiLimits, ThePlotCurveHoldsTheDeadline) {
  const firfront::Outcome o = designed(lowpass);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_FALSE(firserve::plot_curve(o, now));
  const auto curve = firserve::plot_curve(o, now + std::chrono::hours(1));
  ASSERT_TRUE(curve);
  EXPECT_GT(curve->f.size(), 2049u);
  EXPECT_EQ(curve->f.size(), curve->db.size());
  EXPECT_DOUBLE_EQ(curve->f.back(), 24000.0);
}

// With one design slot and no queue, a design arriving while another runs is
// turned away with 503 at once; the running one is not disturbed.
TEST(ApiLimits, BeyondTheSlotsAndTheQueueIs503) {
  firserve::Settings settings;
  settings.designers = 1;
  settings.queue = 0;
  settings.time_limit = std::chrono::milliseconds(1500);
  Running server(settings);
  std::atomic<bool> slow_done{false};
  int slow_status = 0;
  std::thread slow([&] {
    // Far longer than the time limit in any build (2,000 bands: a minute and
    // more unstopped), so that the deadline, not the machine's speed, decides
    // how long the slot is held.
    auto res = server.client().Post("/api/design", many_bands_spec(2000), "application/json");
    slow_status = res ? res->status : -1;
    slow_done = true;
  });
  int busy = 0;
  std::string busy_error;
  auto cli = server.client();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  while (!slow_done && busy == 0) {
    auto res = cli.Post("/api/design", lowpass, "application/json");
    if (!res) {
      ADD_FAILURE() << "no answer while the slow design ran";
      break;
    }
    if (res->status == 503) {
      ++busy;
      busy_error = error_of(res);
    }
  }
  slow.join();
  EXPECT_GT(busy, 0) << "the slow design finished before a second one was tried";
  EXPECT_NE(busy_error.find("busy"), std::string::npos) << busy_error;
  EXPECT_TRUE(slow_status == 200 || slow_status == 400) << slow_status;
  auto res = cli.Post("/api/design", lowpass, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

}  // namespace
