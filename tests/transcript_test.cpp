// Whole runs of the program against committed transcripts, byte for byte.
//   tests/transcripts/NAME.in   what the user types
//   tests/transcripts/NAME.out  the exact bytes the program must write
//   tests/transcripts/NAME.status  the exit status (0 when absent)
// tests/reference/ holds transcripts of an independent model of the program;
// there the exit status is 1 exactly when the run ended with the input error
// line or a diagnostic.
// In both, a diagnostic's location line keeps only its routine name in the
// comparison: its line number and file text, and the whole "PC =" line (made
// from them), follow the source layout, not the program's behaviour.  One
// test below checks the form of those two lines and the routine they name.
//
// Some transcripts are there for one rule each, which a design that merely
// looks right would not show:
//   diag_lgrid_40000       a grid density beyond 16 bits: input error 1251
//   grid_last_place        a grid that writes exactly its 1045 places is
//                          designed; one that needs 1046 is refused
//   stride_bandpass122     61 cosine functions: the weights' factors are
//                          taken with the stride (NCOS-1)/15+1 = 5 (with 4
//                          one tap prints differently)
//   sample_near_reference  a sample abscissa between 1e-6 and 1e-5 from a
//                          reference abscissa is evaluated, not taken from it
//   ncos3_band_limited     3 cosine functions on grids that leave part of
//                          0..0.5 out are still sampled on the whole band
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/runbin.h"

namespace fs = std::filesystem;
using remezfir::testing::first_difference;
using remezfir::testing::mask_location;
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

class Transcript : public ::testing::TestWithParam<std::string> {};
class Reference : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesByteForByteButForTheLocation) {
  const std::string name = GetParam();
  const auto run =
      run_binary(REMEZFIR_BINARY, read_file(path_of("tests/transcripts", name, ".in")));
  const std::string expected = read_file(path_of("tests/transcripts", name, ".out"));
  EXPECT_EQ(first_difference(mask_location(expected), mask_location(run.out)), "");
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

// The number of lines of the longest source file of this name, outside the
// build and hidden folders; 0 when there is none.
int longest_source_named(const std::string& file) {
  int longest = 0;
  for (auto it = fs::recursive_directory_iterator(REMEZFIR_SOURCE_DIR);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("build") || name.starts_with(".")))
      it.disable_recursion_pending();
    if (name != file) continue;
    const std::string text = read_file(it->path().string());
    longest = std::max(longest, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  }
  return longest;
}

// The location line of a diagnostic: " Line ", the current line in five
// columns, " In ", the routine's six-character name, " Of ", a source file's
// name fitted to twelve characters; then the "PC =" line of five four-digit
// hexadecimal values (and the end of a report line still owed).  Each row
// reaches a diagnostic in a different routine.
TEST(Location, LineFormAndRoutine) {
  struct Row {
    const char* id;
    const char* input;
    const char* routine;  // as printed, six characters
  } rows[] = {
      {"grid-density-40000", "32\n1\n2\n40000\n", "MAIN  "},
      // A differentiator band starting at 0 after the first band: 1/F at 0.
      {"weight-at-zero", "32\n2\n2\n0\n.1\n.2\n0\n.3\n1\n1\n1\n1\n", "WATE  "},
      // Two bands sharing an edge put two grid points there: in the 31-tap
      // design both points at 0.2 become references, in the 32-tap one a
      // probe meets the frequency of a reference at 0.25.
      {"equal-references", "31\n1\n2\n0\n0\n.2\n.2\n.5\n1\n1\n0\n1\n", "D     "},
      {"probe-on-a-reference", "32\n1\n2\n0\n0\n.25\n.25\n.5\n1\n1\n0\n1\n", "GEE   "},
  };
  const std::regex form(
      "\r\n Line ([ 0-9]{5}) In (.{6}) Of (([A-Za-z0-9_]+\\.(cpp|h)) *)\r\n"
      "PC = [0-9A-F]{4}: [0-9A-F]{4}; SS = [0-9A-F]{4}, FP = [0-9A-F]{4}, SP = "
      "[0-9A-F]{4}\r\n(\r\n)?$");
  for (const Row& row : rows) {
    const auto run = run_binary(REMEZFIR_BINARY, row.input);
    EXPECT_EQ(run.status, 1) << row.id;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, form))
        << row.id << ": " << first_difference("", run.out.substr(run.out.rfind("? Error")));
    EXPECT_EQ(m[2].str(), row.routine) << row.id;
    EXPECT_EQ(m[3].length(), 12) << row.id;
    // The line number is a line of a source file of that name.
    const int line = std::stoi(m[1].str());
    EXPECT_GT(line, 0) << row.id;
    EXPECT_LE(line, longest_source_named(m[4].str()))
        << row.id << ": no " << m[4].str() << " that long in the source tree";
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
