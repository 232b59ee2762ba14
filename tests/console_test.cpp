// Console records: carriage control and the deferred line end, line prompts,
// input lines, and the output errors.
#include <gtest/gtest.h>

#include <cerrno>

#include "console/endrun.h"
#include "tests/memio.h"

using namespace remezfir;
using remezfir::testing::StringSink;
using remezfir::testing::StringSource;

namespace {

// A console over `out` brought into `state` by the operations that lead
// there; what they wrote is cleared.
void bring_to(Console& con, StringSink& out, CONSTATE state) {
  // A blank control character is used in both cases so that setup differs only in the state it
  // leaves: PUTREC owes its line end, PUTOPN leaves the line open. FRESH needs no call because a
  // new console starts there.
  if (state == CONSTATE::OWED) con.PUTREC(" X");
  if (state == CONSTATE::OPEN) con.PUTOPN(Record(" X"));
  out.text.clear();
  ASSERT_EQ(con.state(), state);
}

// Makes up to `reads` calls of GETREA on one console and stops at the first that throws; 0 means
// all of them succeeded.
int code_of_read(const std::string& input, int reads) {
  StringSource in(input);
  StringSink out;
  Console con(in, out);
  try {
    for (int i = 0; i < reads; ++i) con.GETREA();
  } catch (const RunError& e) {
    return e.code;
  }
  return 0;
}

TEST(Console, SeparatorByControlCharacterAndState) {
  // The bytes sent join what the state still owes with what the control character asks for. In
  // zero-owed the CR LF ends the owed line and one more LF leaves a blank line; '1' and '+' send
  // the same bytes whether or not a line end is owed. An unknown character such as X is dropped
  // and acts as a blank, while on an open line the first character is text, so "0AB" goes out
  // whole.
  struct Row {
    const char* id;
    CONSTATE state;
    const char* record;
    const char* sent;
  } rows[] = {
      {"blank-fresh", CONSTATE::FRESH, " AB", "AB"},
      {"blank-owed", CONSTATE::OWED, " AB", "\r\nAB"},
      {"zero-fresh", CONSTATE::FRESH, "0AB", "\r\nAB"},
      {"zero-owed", CONSTATE::OWED, "0AB", "\r\n\nAB"},
      {"one-fresh", CONSTATE::FRESH, "1AB", "\r\n\f\b \rAB"},
      {"one-owed", CONSTATE::OWED, "1AB", "\r\n\f\b \rAB"},
      {"plus-owed", CONSTATE::OWED, "+AB", "\rAB"},
      {"plus-fresh", CONSTATE::FRESH, "+AB", "\rAB"},
      {"other-owed", CONSTATE::OWED, "XAB", "\r\nAB"},
      {"empty-owed", CONSTATE::OWED, "", "\r\n"},
      {"open-appends-all", CONSTATE::OPEN, "0AB", "0AB"},
      {"trailing-blanks-kept", CONSTATE::OWED, " AB  ", "\r\nAB  "},
  };
  for (const Row& row : rows) {
    StringSource in("");
    StringSink out;
    Console con(in, out);
    bring_to(con, out, row.state);
    con.PUTREC(row.record);
    EXPECT_EQ(out.text, row.sent) << row.id;
    // Each starting state ends in OWED, even after an empty record or one that completes an open
    // line.
    EXPECT_EQ(con.state(), CONSTATE::OWED) << row.id;
  }
}

TEST(Console, PromptsAndReadsInterleave) {
  StringSource in("32\r\n8\r\n0.1\r\n");
  StringSink out;
  Console con(in, out);
  con.PUTLIN("NFILT: FILTER LENGTH IN SAMPLES");
  EXPECT_EQ(con.GETREA(), 32.0f);
  con.PUTOPN(Record(" ENTER LGRID (NORMALLY 0) > "));
  int16 lgrid = 0;
  con.GETINT(lgrid);
  EXPECT_EQ(lgrid, 8);
  con.PUTOPN(Record(" EDGE VALUE  1>"));
  EXPECT_EQ(con.GETREA(), 0.1f);
  con.PUTREC(" DONE");
  con.PUTREC(" NEXT");
  // A read after PUTLIN first sends the owed CR LF, but a read after PUTOPN sends nothing and
  // leaves the line fresh. That is why EDGE VALUE and DONE follow the earlier prompts directly,
  // and only NEXT has a line end before it.
  EXPECT_EQ(
      out.text,
      "NFILT: FILTER LENGTH IN SAMPLES\r\nENTER LGRID (NORMALLY 0) > EDGE VALUE  1>DONE\r\nNEXT");
  con.CONEND();
  con.CONEND();  // nothing is owed twice
  // A second line end would shift these last six characters to "XT" and two CR LF pairs.
  EXPECT_EQ(out.text.substr(out.text.size() - 6), "NEXT\r\n");
}

TEST(Console, LinePromptCutAfter79Characters) {
  StringSource in("");
  StringSink out;
  Console con(in, out);
  // 85 characters split as 79 and 6: the rest moves to a second line and nothing is lost. The
  // second line's end is still owed, so it is absent from the output.
  const std::string text(85, 'x');
  con.PUTLIN(text);
  EXPECT_EQ(out.text, std::string(79, 'x') + "\r\n" + std::string(6, 'x'));
}

TEST(Console, InputLineEnds) {
  StringSource in("1\r\n2\n3\r4\r\n5\x1a\x1a");
  StringSink out;
  Console con(in, out);
  int16 v = 0;
  con.GETINT(v);
  EXPECT_EQ(v, 1);
  con.GETINT(v);
  EXPECT_EQ(v, 2);  // a lone LF ends a line
  // A CR not followed by LF is an ordinary character: "3<CR>4" is no integer.
  EXPECT_THROW(con.GETINT(v), RunError);
}

TEST(Console, EndOfInputAndLongLines) {
  // The limit of 132 counts the characters before the line end, so 132 zeros pass with or without
  // one. A CR not followed by LF counts as a character and becomes the 133rd.
  struct Row {
    const char* id;
    std::string input;
    int reads;
    int code;
  } rows[] = {
      {"empty-stream", "", 1, kEndOfInput},
      {"sub-alone", "\x1a\r\n", 1, kEndOfInput},
      {"sub-ends-line-early", "5\x1a\r\n", 2, kEndOfInput},
      {"last-line-without-end", "5", 1, 0},
      {"then-end-of-input", "5", 2, kEndOfInput},
      {"132-accepted", std::string(132, '0') + "\r\n", 1, 0},
      {"132-at-end-of-stream", std::string(132, '0'), 1, 0},
      {"133-rejected", std::string(133, '0') + "\r\n", 1, kLineTooLong},
      {"133rd-is-a-lone-cr", std::string(132, '0') + "\r9\r\n", 1, kLineTooLong},
  };
  for (const Row& row : rows) EXPECT_EQ(code_of_read(row.input, row.reads), row.code) << row.id;
}

TEST(Console, SubStaysForTheNextRead) {
  StringSource in("7\x1a");
  StringSink out;
  Console con(in, out);
  EXPECT_EQ(con.GETREA(), 7.0f);
  try {
    con.GETREA();
    // FAIL returns from the test without throwing, so this handler sees only the error raised by
    // the read.
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, kEndOfInput);
    EXPECT_STREQ(e.message, "Operation error in file USER");
    EXPECT_EQ(e.status, 3);
  }
}

TEST(Console, FreeFormPassesOverEmptyLines) {
  StringSource in("\r\n   \r\n,\r\n\r\n8\r\n");
  StringSink out;
  Console con(in, out);
  // The 5 is a marker: a null item must leave the variable as it was, which a start value of 0
  // could not tell from a stored zero.
  int16 v = 5;
  con.GETINT(v);
  EXPECT_EQ(v, 5);  // the comma is a null item
  con.GETINT(v);
  EXPECT_EQ(v, 8);
}

TEST(Console, OwedLineEndSentOnceEvenWhenTheReadFails) {
  StringSource in("");
  StringSink out;
  Console con(in, out);
  con.PUTLIN("Q");
  EXPECT_THROW(con.GETREA(), RunError);
  // The owed line end goes out before input is asked for, so the failed read has already settled
  // it and CONEND adds nothing.
  EXPECT_EQ(con.state(), CONSTATE::FRESH);
  con.CONEND();
  EXPECT_EQ(out.text, "Q\r\n");
}

TEST(Console, OutputErrors) {
  struct Row {
    const char* id;
    StringSink sink;
    int code;
    int status;
  } rows[] = {
      {"short-write", StringSink(3), kDeviceFull, 8},
      {"device-full", StringSink(0, ENOSPC), kDeviceFull, 8},
      {"closed-pipe", StringSink(0, EPIPE), 1000 + EPIPE, 3},
  };
  // The row is not const because the console writes into its sink.
  for (Row& row : rows) {
    StringSource in("");
    Console con(in, row.sink);
    try {
      con.PUTLIN("NFILT: FILTER LENGTH IN SAMPLES");
      // Unlike FAIL, this lets the remaining rows run.
      ADD_FAILURE() << row.id;
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, row.code) << row.id;
      EXPECT_EQ(e.status, row.status) << row.id;
    }
  }
}

TEST(EndOfRun, StopAfterOpenOwedAndFreshLines) {
  struct Row {
    CONSTATE state;
    const char* sent;
  } rows[] = {
      {CONSTATE::FRESH, "Stop - Program terminated.\r\n"},
      {CONSTATE::OWED, "\r\nStop - Program terminated.\r\n"},
      {CONSTATE::OPEN, "\r\nStop - Program terminated.\r\n"},
  };
  // An open line is ended just like an owed one, and the message sends its own line end at once
  // instead of leaving it owed.
  for (const Row& row : rows) {
    StringSource in("");
    StringSink out;
    Console con(in, out);
    bring_to(con, out, row.state);
    write_stop(con);
    EXPECT_EQ(out.text, row.sent);
  }
}

TEST(EndOfRun, DiagnosticLines) {
  // Status 14 is printed as hexadecimal 000E, and a status of 0 drops that part of the line. The
  // line number is right-aligned in five columns, the routine padded to six and the file name to
  // twelve, with its directories removed.
  const RunError input{1236, "Data format error in file USER", 14, "MAIN", 33, "/x/y/dialog.cpp"};
  const RunError arith{2100, "REAL divide by zero", 0, "WATE", 12345, "grid.cpp"};
  char buf[512];
  std::string text(buf, format_diagnostic(input, buf, sizeof buf));
  const size_t pc = text.find("PC = ");
  ASSERT_NE(pc, std::string::npos);
  EXPECT_EQ(text.substr(0, pc),
            "\r\n? Error: Data format error in file USER\r\n  Error Code 1236, Status  000E\r\n"
            " Line    33 In MAIN   Of dialog.cpp  \r\n");
  // The location values depend on the failing point, so only the length of this line is checked.
  EXPECT_EQ(text.size() - pc,
            std::string("PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\r\n").size());
  text.assign(buf, format_diagnostic(arith, buf, sizeof buf));
  EXPECT_EQ(text.substr(0, text.find("PC = ")),
            "\r\n? Error: REAL divide by zero\r\n  Error Code 2100\r\n"
            " Line 12345 In WATE   Of grid.cpp    \r\n");
  // The same failing point gives the same location values.
  std::string again(buf, format_diagnostic(arith, buf, sizeof buf));
  EXPECT_EQ(text, again);
}

TEST(EndOfRun, DiagnosticFollowsAnOwedLineAndEndsIt) {
  StringSource in("");
  StringSink out;
  Console con(in, out);
  con.PUTREC(" DEVIATION");
  const RunError e{2105, "LN of non-positive argument", 0, "MAIN", 7, "report.cpp"};
  RTDIAG(con, e, nullptr);
  // The diagnostic's own leading CR LF ends the DEVIATION line. Sending the owed line end first
  // would put a blank line before the error.
  const std::string head = "DEVIATION\r\n? Error: LN of non-positive argument\r\n";
  EXPECT_EQ(out.text.substr(0, head.size()), head);
  EXPECT_EQ(out.text.substr(out.text.size() - 4), "\r\n\r\n");  // the owed line end, last
}

}  // namespace
