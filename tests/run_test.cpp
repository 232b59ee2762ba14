// Whole runs in-process: how a run ends when the console itself fails.
#include <gtest/gtest.h>

#include "design/design.h"
#include "tests/memio.h"

using namespace remezfir;
using remezfir::testing::StringSink;
using remezfir::testing::StringSource;

namespace {

TEST(RunEnd, RefusedStopTextIsADiagnosticInMain) {
  const std::string prompts =
      "NFILT: FILTER LENGTH IN SAMPLES\r\nJTYPE: TYPE OF FILTER 1,2,3\r\n"
      "NBANDS: NUMBER OF BANDS IN FILTER (2)\r\n";
  StringSource in("0\r\n1\r\n2\r\n");
  StringSink out(prompts.size() + 3);  // the stop text no longer fits
  StringSink err;
  EXPECT_EQ(run_program(in, out, &err), 1);
  EXPECT_EQ(out.text.substr(0, prompts.size()), prompts);
  EXPECT_EQ(err.text.find("\r\n? Error: Device full error in file USER\r\n"
                          "  Error Code 1028, Status  0008\r\n Line "),
            0u);
  EXPECT_NE(err.text.find(" In MAIN   Of endrun.cpp  \r\n"), std::string::npos);
}

TEST(RunEnd, SecondRunInTheSameProcessStartsAfresh) {
  // The grid density is kept only within one run of the program.
  const std::string head = "15\r\n1\r\n2\r\n";
  const std::string bands = "0\r\n0.2\r\n0.3\r\n0.5\r\n1\r\n1\r\n0\r\n1\r\n0\r\n0\r\n0\r\n";
  StringSource first(head + "8\r\n" + bands);
  StringSink out1;
  EXPECT_EQ(run_program(first, out1), 0);
  StringSource second(head + ",\r\n" + bands);
  StringSink out2;
  EXPECT_EQ(run_program(second, out2), 0);
  StringSource third(head + "16\r\n" + bands);
  StringSink out3;
  EXPECT_EQ(run_program(third, out3), 0);
  EXPECT_EQ(out2.text, out3.text);  // the null density gave 16, not the 8 of the earlier run
  EXPECT_NE(out1.text, out2.text);
}

// A front end may run a session from a destructor while an exception of its
// own unwinds: the session's routine tracking is made there and serves it.
TEST(RunEnd, SessionRunWhileAnotherExceptionUnwinds) {
  const std::string answers =
      "15\r\n1\r\n2\r\n0\r\n0\r\n0.2\r\n0.3\r\n0.5\r\n1\r\n1\r\n0\r\n1\r\n0\r\n0\r\n0\r\n";
  StringSource plain_in(answers);
  StringSink plain;
  ASSERT_EQ(run_program(plain_in, plain), 0);

  struct RunsOnUnwinding {
    const std::string& answers;
    StringSink& out;
    int& status;
    ~RunsOnUnwinding() {
      StringSource in(answers);
      status = run_program(in, out);
    }
  };
  StringSink unwinding;
  int status = -1;
  try {
    RunsOnUnwinding run{answers, unwinding, status};
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(unwinding.text, plain.text);
}

}  // namespace
