#include "console/console.h"

#include <cerrno>

#include "console/reads.h"

namespace remezfir {

namespace {

constexpr int kCR = 13, kLF = 10, kSUB = 26;

// Separator sent before a record, by its control character and the state.
std::string_view separator(char control, CONSTATE state) {
  switch (control) {
    case '0':
      return state == CONSTATE::OWED ? "\r\n\n" : "\r\n";
    case '1':
      return "\r\n\f\b \r";
    case '+':
      return "\r";
    default:
      return state == CONSTATE::OWED ? "\r\n" : "";
  }
}

}  // namespace

void Console::send(std::string_view bytes, Where where) {
  size_t done = 0;
  while (done < bytes.size()) {
    const long n = out_.write(bytes.data() + done, bytes.size() - done);
    if (n == -EINTR) continue;
    // A full device, or a stream that took fewer characters than handed over.
    if (n == -ENOSPC || n == 0 || (n > 0 && static_cast<size_t>(n) < bytes.size() - done))
      raise_io(kDeviceFull, "Device full error in file USER", 8, where);
    // Any other refusal (a reader that closed the pipe, an I/O error): the
    // host's error number decides the code, 1000 + errno.
    if (n < 0)
      raise_io(static_cast<std::uint16_t>(1000 - n), "Operation error in file USER", 3, where);
    done += static_cast<size_t>(n);
  }
}

void Console::put(const Record& rec, CONSTATE after, Where where) {
  std::string_view text = rec.view();
  if (text.empty()) text = " ";  // an empty record counts as one blank
  // The separator and the record go out together, in one write.
  char line[Record::kCapacity + 8];
  size_t len = 0;
  if (state_ == CONSTATE::OPEN) {
    // Appended to the open line, control character included.
    text.copy(line, text.size());
    len = text.size();
  } else {
    const std::string_view sep = separator(text[0], state_);
    sep.copy(line, sep.size());
    text.substr(1).copy(line + sep.size(), text.size() - 1);
    len = sep.size() + text.size() - 1;
  }
  send(std::string_view(line, len), where);
  state_ = after;
}

void Console::PUTREC(const Record& rec, Where where) {
  put(rec, CONSTATE::OWED, where);
}

void Console::PUTREC(std::string_view rec, Where where) {
  put(Record(rec), CONSTATE::OWED, where);
}

void Console::PUTOPN(const Record& rec, Where where) {
  put(rec, CONSTATE::OPEN, where);
}

void Console::PUTLIN(std::string_view text, Where where) {
  constexpr size_t kPiece = 79;
  do {
    Record rec;
    rec.add(' ').add(text.substr(0, kPiece));
    PUTREC(rec, where);
    text.remove_prefix(text.size() < kPiece ? text.size() : kPiece);
  } while (!text.empty());
}

void Console::CONEND(Where where) {
  if (state_ == CONSTATE::OWED) {
    state_ = CONSTATE::FRESH;
    send("\r\n", where);
  }
}

int Console::peek() {
  if (pending_ == -2) pending_ = in_.next();
  return pending_;
}

int Console::take() {
  const int c = peek();
  if (c != -1) pending_ = -2;  // the end of the stream stays the end
  return c;
}

// Reads one input line.  The line ends at CR LF or at a lone LF (a CR just
// before the LF belongs to the line end); a CR not followed by LF is an
// ordinary character.  SUB ends the line early and stays in the stream.
std::string_view Console::read_line(Where where) {
  // The owed line end is sent first, and is no longer owed even if the read fails.
  CONEND(where);
  int len = 0;
  for (;;) {
    int c = peek();
    if (c == -1 || c == kSUB) {
      if (len == 0) raise_io(kEndOfInput, "Operation error in file USER", 3, where);
      break;
    }
    take();
    if (c == kLF) break;
    if (c == kCR && peek() == kLF) {
      take();
      break;
    }
    if (len == kMaxLine) raise_io(kLineTooLong, "Data format error in file USER", 14, where);
    line_[len++] = static_cast<char>(c);
  }
  state_ = CONSTATE::FRESH;
  return {line_, static_cast<size_t>(len)};
}

real32 Console::GETREA(Where where) {
  const std::string_view line = read_line(where);
  real32 value = 0.0f;
  if (!parse_real_field(line, value))
    raise_io(kDataFormatReal, "Data format error in file USER", 14, where);
  return value;
}

void Console::GETINT(int16& value, Where where) {
  for (;;) {
    const std::string_view line = read_line(where);
    switch (scan_free_form(line, value)) {
      case FreeForm::kNoItem:
        continue;
      case FreeForm::kNull:
      case FreeForm::kValue:
        return;
      case FreeForm::kNotInteger:
        raise_io(kNotInteger, "Data format error in file USER", 14, where);
      case FreeForm::kOutOfRange:
        raise_io(kIntRange, "Data format error in file USER", 14, where);
    }
  }
}

}  // namespace remezfir
