// The command line of the real binary: --help and --version, each alone, and
// the refusal of anything else.  Without arguments the dialogue runs (the
// transcripts).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/runbin.h"

using remezfir::testing::first_difference;
using remezfir::testing::Outcome;
using remezfir::testing::run_binary;

namespace {

// A session on standard input, which --help and --version must not read.
constexpr const char* kSession = "32\n1\n2\n0\n0\n.1\n.15\n.5\n1\n1\n0\n1\n0\n0\n0\n";

Outcome run_with(std::vector<std::string> args) {
  return run_binary(REMEZFIR_BINARY, kSession, {.args = std::move(args)});
}

TEST(CommandLine, HelpPrintsTheUsage) {
  const Outcome o = run_with({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(o.out.starts_with("Usage: remezfir [--help | --version]\n")) << o.out;
  EXPECT_TRUE(o.out.ends_with("\n"));
  EXPECT_EQ(o.out.find('\r'), std::string::npos);
  // What it does, where the answers come from, how numbers are read, the
  // examples and the exit statuses.
  for (const char* part :
       {"Remez exchange", "standard input", "blank inside it counts as the digit 0",
        "three lines of 0", "examples/", "Exit status: 0", "1 after"})
    EXPECT_NE(o.out.find(part), std::string::npos) << part;
  EXPECT_EQ(o.out.find("NFILT"), std::string::npos) << "the dialogue ran";
}

TEST(CommandLine, VersionPrintsTheProjectVersion) {
  const Outcome o = run_with({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "remezfir " REMEZFIR_EXPECTED_VERSION "\n");
  EXPECT_TRUE(std::regex_match(o.out, std::regex("remezfir [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << o.out;
}

TEST(CommandLine, AnyOtherArgumentIsRefusedInOneLine) {
  struct Row {
    std::vector<std::string> args;
    const char* named;  // the argument the message names
  } rows[] = {
      {{"-h"}, "-h"},
      {{"--helpx"}, "--helpx"},
      {{"help"}, "help"},
      {{""}, ""},
      {{"--help", "--version"}, "--version"},
      {{"--version", "extra"}, "extra"},
      {{"x", "--help"}, "x"},
  };
  for (const Row& row : rows) {
    const Outcome o = run_with(row.args);
    const std::string id = row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : "");
    EXPECT_EQ(o.status, 1) << id;
    EXPECT_EQ(o.out, "") << id;
    EXPECT_EQ(first_difference(std::string("remezfir: unexpected argument '") + row.named +
                                   "' (usage: remezfir [--help | --version])\n",
                               o.err),
              "")
        << id;
  }
}

}  // namespace
