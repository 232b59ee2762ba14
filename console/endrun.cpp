#include "console/endrun.h"

#include <cstdio>
#include <cstring>

namespace remezfir {

void write_stop(Console& con) {
  if (con.state() == CONSTATE::OPEN) con.set_state(CONSTATE::OWED);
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

}  // namespace

size_t format_diagnostic(const RunError& e, char* buf, size_t cap) {
  size_t len = 0;
  auto add = [&](const char* fmt, auto... args) {
    if (len >= cap) return;
    const int n = std::snprintf(buf + len, cap - len, fmt, args...);
    if (n > 0) len += static_cast<size_t>(n);
    if (len > cap) len = cap;
  };
  add("\r\n");
  add("? Error: %s\r\n", e.message);
  add("  Error Code%5u", static_cast<unsigned>(e.code));
  if (e.status != 0) add(", Status  %04X", static_cast<unsigned>(e.status) & 0xFFFFu);
  add("\r\n");
  if (e.routine != nullptr) {
    if (e.line != 0) add(" Line %5u", static_cast<unsigned>(e.line & 0xFFFFu));
    add(" In %-6.6s Of %-12.12s\r\n", e.routine, base_name(e.file));
  }
  const Location loc = location_of(e);
  add("PC = %04X: %04X; SS = %04X, FP = %04X, SP = %04X\r\n", loc.pc_seg, loc.pc_off, loc.ss,
      loc.fp, loc.sp);
  return len;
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
