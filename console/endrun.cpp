#include "console/endrun.h"

#include <string_view>

namespace remezfir {

void write_stop(Console& con) {
  con.finish_open_record();
  con.CONEND();
  con.send("Stop - Program terminated.\r\n");
}

namespace {

// A deterministic stand-in for the machine location of the failing point:
// the same statement at the same call depth gives the same five values.
struct Location {
  unsigned pc_seg, pc_off, ss, fp, sp;
};

Location location_of(const RunError& e) {
  unsigned h = 0x1505;
  for (const char* p = base_name(e.file); *p; ++p) h = h * 33u + static_cast<unsigned char>(*p);
  const unsigned sp = 0xFF00u - 0x40u * static_cast<unsigned>(e.depth);
  return {h & 0xFFFFu, (e.line * 7u) & 0xFFFFu, 0x2000u, sp + 0x20u, sp};
}

// The diagnostic's text, built into a fixed buffer.
class Text {
 public:
  Text(char* buf, size_t cap) : buf_(buf), cap_(cap) {}

  Text& add(std::string_view s) {
    for (const char c : s)
      if (len_ < cap_) buf_[len_++] = c;
    return *this;
  }
  // Left-justified in w characters, blank-filled or cut.
  Text& padded(std::string_view s, size_t w) {
    add(s.substr(0, w));
    for (size_t i = s.size(); i < w; ++i) add(" ");
    return *this;
  }
  // Decimal form: unsigned, right-aligned in 5 characters.
  Text& dec5(unsigned v) {
    char d[5] = {' ', ' ', ' ', ' ', ' '};
    int i = 4;
    do d[i--] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0 && i >= 0);
    return add(std::string_view(d, 5));
  }
  // Hexadecimal form: a blank and 4 upper-case digits.
  Text& hex4(unsigned v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char h[5] = {' ', kDigits[(v >> 12) & 15], kDigits[(v >> 8) & 15], kDigits[(v >> 4) & 15],
                       kDigits[v & 15]};
    return add(std::string_view(h, 5));
  }
  size_t size() const { return len_; }

 private:
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
};

}  // namespace

size_t format_diagnostic(const RunError& e, char* buf, size_t cap) {
  Text t(buf, cap);
  t.add("\r\n");
  t.add("? Error: ").add(e.message).add("\r\n");
  t.add("  Error Code").dec5(e.code);
  if (e.status != 0) t.add(", Status ").hex4(static_cast<std::uint16_t>(e.status));
  t.add("\r\n");
  if (e.routine != nullptr) {
    if (e.line != 0) t.add(" Line ").dec5(e.line & 0xFFFFu);
    t.add(" In ").padded(e.routine, 6).add(" Of ").padded(base_name(e.file), 12).add("\r\n");
  }
  const Location loc = location_of(e);
  t.add("PC =").hex4(loc.pc_seg).add(":").hex4(loc.pc_off);
  t.add("; SS =").hex4(loc.ss).add(", FP =").hex4(loc.fp).add(", SP =").hex4(loc.sp).add("\r\n");
  return t.size();
}

void RTDIAG(Console& con, const RunError& e, ByteSink* fallback) {
  char text[512];
  const size_t len = format_diagnostic(e, text, sizeof text);
  try {
    con.send(std::string_view(text, len));
    con.CONEND();
  } catch (const RunError&) {
    // The console cannot take the diagnostic: say it where it can be seen.
    if (fallback != nullptr) fallback->write(text, len);
  }
}

}  // namespace remezfir
