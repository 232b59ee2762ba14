// Fuzz target: arbitrary bytes as the whole standard input of one run of the
// program, in-process.  Every run must end in one of the program's two ways:
// the stop text as the last bytes written (status 0, or 1 after the input
// error line), or a run-time diagnostic as the last thing written (status 1).
// Anything else (a crash, a sanitizer report, a table index out of range,
// a hang caught by the time-out) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "design/design.h"

namespace {

class BytesSource : public remezfir::ByteSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int next() override { return pos_ < size_ ? data_[pos_++] : -1; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Takes every byte handed over but keeps only the last kKeep of them, so a
// session of any length runs in fixed memory.
class TailSink : public remezfir::ByteSink {
 public:
  static constexpr std::size_t kKeep = 4096;

  long write(const char* data, std::size_t n) override {
    total_ += n;
    if (n >= kKeep) {
      std::memcpy(buf_, data + (n - kKeep), kKeep);
      len_ = kKeep;
    } else {
      if (len_ + n > kKeep) {
        const std::size_t drop = len_ + n - kKeep;
        std::memmove(buf_, buf_ + drop, len_ - drop);
        len_ -= drop;
      }
      std::memcpy(buf_ + len_, data, n);
      len_ += n;
    }
    return static_cast<long>(n);
  }

  std::string_view tail() const { return {buf_, len_}; }
  std::size_t total() const { return total_; }

 private:
  char buf_[kKeep];
  std::size_t len_ = 0;
  std::size_t total_ = 0;
};

[[noreturn]] void fail(const char* what, int status, std::string_view tail) {
  std::fprintf(stderr, "runfuzz: %s (status %d); last bytes written:\n", what, status);
  const std::size_t show = tail.size() < 600 ? tail.size() : 600;
  for (const char c : tail.substr(tail.size() - show)) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\r')
      std::fputs("<CR>", stderr);
    else if (u == '\n')
      std::fputs("<LF>\n", stderr);
    else if (u < 32 || u > 126)
      std::fprintf(stderr, "<%u>", u);
    else
      std::fputc(c, stderr);
  }
  std::fputc('\n', stderr);
  std::abort();
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A diagnostic written last: the marker, an error code line, and the location
// line ("PC = ...") closing the output, then at most the owed line end.
bool ends_with_diagnostic(std::string_view tail) {
  const std::size_t at = tail.rfind("\r\n? Error: ");
  if (at == std::string_view::npos) return false;
  std::string_view diag = tail.substr(at);
  if (diag.find("\r\n  Error Code ") == std::string_view::npos) return false;
  if (ends_with(diag, "\r\n\r\n")) diag.remove_suffix(2);
  if (!ends_with(diag, "\r\n")) return false;
  diag.remove_suffix(2);
  const std::size_t last = diag.rfind("\r\n");
  return last != std::string_view::npos && diag.substr(last + 2).starts_with("PC = ") &&
         diag.substr(last + 2).find('\r') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesSource in(data, size);
  TailSink out, err;
  const int status = remezfir::run_program(in, out, &err);
  const std::string_view tail = out.tail();

  if (err.total() != 0) fail("the diagnostic went to the fallback stream", status, err.tail());
  if (ends_with(tail, "Stop - Program terminated.\r\n")) {
    const bool refused = ends_with(tail,
                                   "************ ERROR IN INPUT DATA **********\r\n"
                                   "Stop - Program terminated.\r\n");
    if (status != (refused ? 1 : 0)) fail("wrong status after the stop text", status, tail);
    return 0;
  }
  if (!ends_with_diagnostic(tail))
    fail("the run ended neither by a stop nor a diagnostic", status, tail);
  if (status != 1) fail("wrong status after a diagnostic", status, tail);
  return 0;
}
