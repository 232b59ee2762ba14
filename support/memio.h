// Console streams over memory, for the tests and the benchmarks that drive
// the console or the whole program in-process.  (support/ holds what both
// use; neither includes the other's folder.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"

namespace remezfir::testing {

// The input of a session, read in place: nothing is allocated.
class ViewSource : public ByteSource {
 public:
  explicit ViewSource(std::string_view text) : text_(text) {}
  int next() override {
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  int next() override {
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// Collects what is written.  `limit` bytes are taken in all; a write beyond
// them takes fewer (or, with `refuse` set, fails with -refuse).
class StringSink : public ByteSink {
 public:
  explicit StringSink(size_t limit = std::string::npos, long refuse = 0)
      : limit_(limit), refuse_(refuse) {}
  long write(const char* data, size_t n) override {
    const size_t room = limit_ - std::min(limit_, text.size());
    if (room == 0 && refuse_ != 0) return -refuse_;
    const size_t take = std::min(room, n);
    text.append(data, take);
    return static_cast<long>(take);
  }
  std::string text;

 private:
  size_t limit_;
  long refuse_;
};

}  // namespace remezfir::testing
