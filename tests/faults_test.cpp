// The real binary under faults and load: an output stream that refuses the
// bytes (a full device, a reader that closes the pipe), input bytes the
// dialogue does not expect, a line far beyond the longest, and a session of
// ten thousand designs.  Each run must end in its exact way: status, no
// signal, and the final bytes on standard output or standard error.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/runbin.h"

using remezfir::testing::first_difference;
using remezfir::testing::Outcome;
using remezfir::testing::read_file;
using remezfir::testing::run_binary;
using remezfir::testing::RunSetup;
using namespace std::string_literals;

namespace {

const char* const kBinary = REMEZFIR_BINARY;

Outcome run(const std::string& input, RunSetup setup = {}) {
  return run_binary(kBinary, input, setup);
}

std::string example(const char* name) {
  return read_file(std::string(REMEZFIR_SOURCE_DIR) + "/examples/" + name);
}

// A diagnostic as the last bytes of `text`: message, code and status, then
// the location in `routine` of `file` (its line number and the PC line are
// the build's own and only their form is checked).
::testing::AssertionResult EndsWithDiagnostic(const std::string& text, const std::string& message,
                                              const std::string& code_line,
                                              const std::string& routine, const std::string& file,
                                              const std::string& after = "") {
  const std::regex tail("\r\n\\? Error: " + message + "\r\n" + code_line + "\r\n Line +[0-9]+ In " +
                        routine + " +Of " + file +
                        " +\r\nPC = [0-9A-F]{4}: [0-9A-F]{4}; SS = [0-9A-F]{4}, FP = "
                        "[0-9A-F]{4}, SP = [0-9A-F]{4}\r\n" +
                        after + "$");
  if (std::regex_search(text, tail)) return ::testing::AssertionSuccess();
  const size_t keep = text.size() < 400 ? text.size() : 400;
  return ::testing::AssertionFailure()
         << "no closing diagnostic \"" << message << "\" in " << file
         << "; the last bytes: " << first_difference("", text.substr(text.size() - keep));
}

// A record's first character is its carriage control and is not shown.
constexpr const char* kFirstPrompt = "NFILT: FILTER LENGTH IN SAMPLES\r\n";
constexpr const char* kStop = "Stop - Program terminated.\r\n";

// ---------------------------------------------------------------------------
// Output streams that refuse the bytes.

TEST(OutputFaults, FullDeviceGivesDeviceFullOnStandardError) {
  const Outcome o = run(example("lowpass32.in"), {.stdout_path = "/dev/full"});
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, 1);
  // The very first prompt fails; the diagnostic cannot go to the full device
  // either, so standard error gets it, and nothing else.
  EXPECT_TRUE(o.err.starts_with("\r\n? Error: ")) << first_difference("", o.err);
  EXPECT_TRUE(EndsWithDiagnostic(o.err, "Device full error in file USER",
                                 "  Error Code 1028, Status  0008", "MAIN", "dialog.cpp"));
}

TEST(OutputFaults, ReaderClosingThePipeInTheReport) {
  // Long reports: what follows the report's heading (4,800 bytes of a
  // 128-tap report) is more than the one-page pipe and the reader's last
  // piece can hold, so the program is still writing the first report when
  // the reader goes.  (After the impulse response's heading, 4,385 bytes
  // remain: a reader that took the marker in a large read could let the
  // program finish that report, and the broken pipe then met the next
  // prompt, in dialog.cpp.)
  std::string session;
  for (int i = 0; i < 20; ++i) session += "128\n1\n2\n0\n0\n.1\n.12\n.5\n1\n1\n0\n1\n";
  session += "0\n0\n0\n";
  const Outcome o = run(session, {.close_after = "FINITE IMPULSE RESPONSE (FIR)"});
  EXPECT_EQ(o.signal, 0) << "killed by signal " << o.signal;
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("\r\n? Error: ")) << first_difference("", o.err);
  EXPECT_TRUE(EndsWithDiagnostic(o.err, "Operation error in file USER",
                                 "  Error Code 1032, Status  0003", "MAIN", "report.cpp"));
}

// ---------------------------------------------------------------------------
// Input bytes the dialogue does not expect: each ends the run with its
// diagnostic at the read that met it, as the last bytes of standard output.

struct BadInput {
  const char* name;
  std::string input;
  std::string message;
  std::string code_line;
  std::string before;  // standard output up to the diagnostic
};

const std::string kDataFormat = "Data format error in file USER";
const std::string kRealCode = "  Error Code 1236, Status  000E";

class InputFaults : public ::testing::TestWithParam<BadInput> {};

TEST_P(InputFaults, EndWithTheirDiagnostic) {
  const BadInput& c = GetParam();
  const Outcome o = run(c.input);
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.out.starts_with(c.before + "\r\n? Error: "))
      << first_difference(c.before, o.out.substr(0, c.before.size()));
  EXPECT_TRUE(EndsWithDiagnostic(o.out, c.message, c.code_line, "MAIN", "dialog.cpp"));
  EXPECT_EQ(o.err, "");
}

const std::string kThreePrompts = std::string(kFirstPrompt) +
                                  "JTYPE: TYPE OF FILTER 1,2,3\r\n"
                                  "NBANDS: NUMBER OF BANDS IN FILTER (2)\r\n";

INSTANTIATE_TEST_SUITE_P(
    Bytes, InputFaults,
    ::testing::Values(
        BadInput{"NulInRealField", "3\0\n1\n1\n0\n0\n.5\n1\n1\n0\n"s, kDataFormat, kRealCode,
                 kFirstPrompt},
        BadInput{"NulInGridDensity", "3\n1\n1\n\0\n0\n.5\n1\n1\n0\n"s, kDataFormat,
                 "  Error Code 1274, Status  000E", kThreePrompts + "ENTER LGRID (NORMALLY 0) > "},
        BadInput{"HighByteInEdge", "3\n1\n1\n0\n0\n.5\xe9\n1\n1\n0\n", kDataFormat, kRealCode,
                 kThreePrompts + "ENTER LGRID (NORMALLY 0) > EDGE VALUE  1>EDGE VALUE  2>"},
        BadInput{"HighBytesOnly", "\xff\xfe\xfd\n", kDataFormat, kRealCode, kFirstPrompt},
        // A CR alone is no line end: the old line ends make one long line,
        // whose 20-column field holds CRs.
        BadInput{"CarriageReturnsWithoutLineFeeds", "32\r1\r2\r0\r0\r.1\r.15\r.5\r1\r1\r0\r1\r0\r",
                 kDataFormat, kRealCode, kFirstPrompt},
        BadInput{"CarriageReturnBeforeEndOfInput", "0\r", kDataFormat, kRealCode, kFirstPrompt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(InputLimits, MegabyteOfDigitsOnOneLineEndsPromptly) {
  const Outcome o = run(std::string(1 << 20, '7') + "\n3\n1\n");
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.out.starts_with(std::string(kFirstPrompt) + "\r\n? Error: "));
  EXPECT_TRUE(EndsWithDiagnostic(o.out, kDataFormat, "  Error Code 1273, Status  000E", "MAIN",
                                 "dialog.cpp"));
  // The read gives up at the 133rd character, not at the end of the line.
  EXPECT_LT(o.seconds, 2.0);
}

// ---------------------------------------------------------------------------
// Load: one session of ten thousand small designs.

TEST(Load, TenThousandDesignsInOneSession) {
  const std::string design = "3\n3\n1\n0\n.05\n.45\n1\n1\n";
  const std::string end = "0\n0\n0\n";
  const Outcome one = run(design + end);
  ASSERT_EQ(one.status, 0);
  // One design's dialogue and report: everything before the next prompt.
  const size_t next = one.out.find(kFirstPrompt, 1);
  ASSERT_NE(next, std::string::npos);
  const std::string report = one.out.substr(0, next);
  const std::string closing = one.out.substr(next);
  ASSERT_TRUE(closing.ends_with(kStop));

  std::string session;
  for (int i = 0; i < 10000; ++i) session += design;
  const Outcome o = run(session + end);
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(o.out.size(), 10000 * report.size() + closing.size());
  // Every design reports exactly what the first one did: nothing carries over.
  for (size_t i = 0; i < 10000; ++i) {
    ASSERT_EQ(o.out.compare(i * report.size(), report.size(), report), 0)
        << "design " << i + 1 << " differs";
  }
  EXPECT_EQ(o.out.substr(10000 * report.size()), closing);
  EXPECT_LT(o.seconds, 20.0);
}

}  // namespace
