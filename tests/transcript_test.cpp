// Whole runs of the program against committed transcripts, byte for byte.
//   tests/transcripts/NAME.in   what the user types
//   tests/transcripts/NAME.out  the exact bytes the program must write
//   tests/transcripts/NAME.status  the exit status (0 when absent)
// tests/reference/ holds transcripts of an independent model of the program;
// there the location line's line number and file text and the whole "PC ="
// line are the implementation's own and are not compared, and the exit
// status is 1 exactly when the run ended with the input error line or a
// diagnostic.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/runbin.h"

namespace fs = std::filesystem;
using remezfir::testing::first_difference;
using remezfir::testing::read_file;
using remezfir::testing::run_binary;

namespace {

std::vector<std::string> cases_in(const char* dir) {
  std::vector<std::string> names;
  const fs::path root = fs::path(REMEZFIR_SOURCE_DIR) / dir;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().extension() == ".in") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string path_of(const char* dir, const std::string& name, const char* ext) {
  return (fs::path(REMEZFIR_SOURCE_DIR) / dir / (name + ext)).string();
}

// Blanks out what an implementation chooses itself in a diagnostic.
std::string mask_location(const std::string& s) {
  static const std::regex location(" Line +[0-9]+ In (......) Of ............\r\n");
  static const std::regex pc("PC =[^\r]*\r\n");
  return std::regex_replace(std::regex_replace(s, location, " Line ? In $1 Of ?\r\n"), pc,
                            "PC = ?\r\n");
}

class Transcript : public ::testing::TestWithParam<std::string> {};
class Reference : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesByteForByte) {
  const std::string name = GetParam();
  const auto run =
      run_binary(REMEZFIR_BINARY, read_file(path_of("tests/transcripts", name, ".in")));
  const std::string expected = read_file(path_of("tests/transcripts", name, ".out"));
  EXPECT_EQ(first_difference(expected, run.out), "");
  const std::string status_file = path_of("tests/transcripts", name, ".status");
  const int status = fs::exists(status_file) ? std::stoi(read_file(status_file)) : 0;
  EXPECT_EQ(run.status, status);
}

TEST_P(Reference, MatchesButForTheLocation) {
  const std::string name = GetParam();
  const auto run = run_binary(REMEZFIR_BINARY, read_file(path_of("tests/reference", name, ".in")));
  const std::string expected = read_file(path_of("tests/reference", name, ".out"));
  EXPECT_EQ(first_difference(mask_location(expected), mask_location(run.out)), "");
  const bool failed = expected.find("? Error: ") != std::string::npos ||
                      expected.find("ERROR IN INPUT DATA") != std::string::npos;
  EXPECT_EQ(run.status, failed ? 1 : 0);
}

// The answer files a newcomer pipes into the program (README) each design a
// filter and end the session normally.
TEST(Examples, RunToTheNormalEnd) {
  const std::vector<std::string> names = cases_in("examples");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const auto run = run_binary(REMEZFIR_BINARY, read_file(path_of("examples", name, ".in")));
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_NE(run.out.find(" EXTREMAL FREQUENCIES--MAXIMA OF THE ERROR CURVE\r\n"),
              std::string::npos)
        << name;
    EXPECT_TRUE(run.out.ends_with("\r\nStop - Program terminated.\r\n")) << name;
    EXPECT_EQ(run.out.find("? Error"), std::string::npos) << name;
  }
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Golden, Transcript, ::testing::ValuesIn(cases_in("tests/transcripts")),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Model, Reference, ::testing::ValuesIn(cases_in("tests/reference")),
                         case_name);

}  // namespace
