// Record: one output record being built, character 1 being its carriage
// control.  Fixed capacity, so building a line never allocates.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace remezfir {

class Record {
 public:
  static constexpr int kCapacity = 200;

  Record() = default;
  explicit Record(std::string_view text) { add(text); }

  Record& add(std::string_view text) {
    if (text.size() > static_cast<size_t>(kCapacity - len_))
      std::abort();  // no report line is this long
    std::memcpy(buf_ + len_, text.data(), text.size());
    len_ += static_cast<int>(text.size());
    return *this;
  }
  Record& add(char c) { return add(std::string_view(&c, 1)); }
  Record& blanks(int n) {
    for (int i = 0; i < n; ++i) add(' ');
    return *this;
  }

  std::string_view view() const { return {buf_, static_cast<size_t>(len_)}; }
  int size() const { return len_; }
  void clear() { len_ = 0; }

 private:
  char buf_[kCapacity];
  int len_ = 0;
};

}  // namespace remezfir
