// The console, unit 0: output records with their carriage-control character,
// the deferred line end, the two prompts and the two reads.  Every operation
// that can fail raises its diagnostic at the caller's statement (`where`).
#pragma once

#include <cstddef>
#include <string_view>

#include "base/arith.h"
#include "console/record.h"

namespace remezfir {

// Where the console's bytes come from and go to: the process's standard
// streams, or memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Next byte, or -1 at the end of the stream.
  virtual int next() = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Hands over `n` bytes; returns how many were taken, or -errno when the
  // host refused the write outright.
  virtual long write(const char* data, std::size_t n) = 0;
};

enum class CONSTATE {
  FRESH,  // at the start of a line, nothing owed
  OWED,   // a finished record is on the screen, its line end not yet sent
  OPEN,   // an open record (a prompt) is on the screen
};

class Console {
 public:
  static constexpr int kMaxLine = 132;   // longest input line
  static constexpr int kRealField = 20;  // columns of the real field

  Console(ByteSource& in, ByteSink& out) : in_(in), out_(out) {}

  // Prints an output record; its line end becomes owed.
  void PUTREC(const Record& rec, Where where = Where::current());
  void PUTREC(std::string_view rec, Where where = Where::current());
  // Prints an open record (open prompt); the cursor stays after it.
  void PUTOPN(const Record& rec, Where where = Where::current());
  // Line prompt: a blank and the text, cut into records of 79 characters.
  void PUTLIN(std::string_view text, Where where = Where::current());
  // Real field read of one input line.
  real32 GETREA(Where where = Where::current());
  // Free-form read of one integer; a null item leaves `value` unchanged.
  void GETINT(int16& value, Where where = Where::current());
  // Sends an owed line end.
  void CONEND(Where where = Where::current());

  CONSTATE state() const { return state_; }
  // The open record on the screen, if any, counts as finished: its line end
  // becomes owed (the end of a run after a prompt).
  void finish_open_record() {
    if (state_ == CONSTATE::OPEN) state_ = CONSTATE::OWED;
  }

  // Sends raw bytes, bypassing carriage control (the diagnostic).
  void send(std::string_view bytes, Where where = Where::current());

 private:
  void put(const Record& rec, CONSTATE after, Where where);
  std::string_view read_line(Where where);
  int peek();
  int take();

  ByteSource& in_;
  ByteSink& out_;
  CONSTATE state_ = CONSTATE::FRESH;
  int pending_ = -2;  // one byte of look-ahead; -2: none
  char line_[kMaxLine];
};

}  // namespace remezfir
