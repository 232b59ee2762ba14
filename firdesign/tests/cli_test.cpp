// firdesign run as a program: flags and files, refusals that write nothing,
// outputs, check, batch, help.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/frontend.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program in a child process and checks its exit status, its two output streams and
// the files it leaves. The fixture gives each test its own folder, which is also the child's
// working directory, so the tests name files by short relative names. Standard input and the
// outputs pass through files in that folder, and the results come back as strings. One test uses
// pipes instead, because it must talk to the program while it runs. Expected messages are matched
// as parts of the text, so a change of wording in the program has to be followed here.
struct Ran {
  std::string out, err;
  int status = -1;
};

// 17 significant digits bring back the same double when read, so taps written by a test differ
// from the designed ones only where the test changed them. The longest result has 24 characters,
// which fits the buffer.
std::string exact(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// A file that is missing gives an empty string, so a search in its text fails as an expectation
// instead of stopping the test.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own for each test, so tests may run in parallel.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id too: other builds on the machine run the same tests.
    dir = fs::path(testing::TempDir()) /
          (std::string("cli_") + info->name() + "_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, as some tests check that
    // files do not exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;

  // Writes the text and gives the path. The stream is a temporary that closes at the end of its
  // statement, so the contents are on disk before a child reads them.
  fs::path file(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }

  // Runs firdesign in `dir` with `args` and `input` on standard input;
  // standard output to `out_to` when given ("closed": none).
  Ran run(std::vector<std::string> args, const std::string& input = "",
          const std::string& out_to = "") const {
    // Standard input is a file even when input is empty, so the child never waits on the input of
    // the test run. With out_to given, stdout.txt is not this run's output, so the out string
    // should not be relied on then.
    const fs::path in = file("stdin.txt", input), out = dir / "stdout.txt",
                   err = dir / "stderr.txt";
    const pid_t pid = ::fork();
    // The child leaves by _exit, which skips the exit handlers and buffers it shares with the test
    // process. Status 127 marks a failure to start and differs from the program's own 0, 1 and 2.
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::dup2(::open(in.c_str(), O_RDONLY), 0);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      // Closed rather than redirected, to act out a caller that starts the program with no
      // standard output.
      if (out_to == "closed")
        ::close(1);
      else
        ::dup2(::open((out_to.empty() ? out : fs::path(out_to)).c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC, 0644),
               1);
      // The pointers lead into args, which was taken by value and so can be handed over as char*.
      // execv needs the null pointer at the end.
      std::vector<char*> argv{const_cast<char*>(FIRDESIGN_BINARY)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(FIRDESIGN_BINARY, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so a crash cannot pass for an expected status.
    return {slurp(out), slurp(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
};

// A pass band up to 0.2 of the sampling rate (9600 of 48000) and a stop band from 0.25. It states
// the same design as lowpass_flags and the two must change together: a test compares their taps as
// text.
const char* lowpass_json = R"({"taps": 41, "fs": 48000, "bands": [
    {"edges": [0, 9600], "gain": 1, "ripple_db": 1},
    {"edges": [12000, 24000], "gain": 0, "attenuation_db": 30}]})";

// The flag form of lowpass_json: --ripple goes to the band with gain 1 and --atten to the one with
// gain 0.
const std::vector<std::string> lowpass_flags = {"--taps",   "41",       "--fs",    "48000",
                                                "--band",   "0:9600:1", "--band",  "12000:24000:0",
                                                "--ripple", "1",        "--atten", "30"};

// Joins two argument lists. The left one is copied, so shared constants such as lowpass_flags stay
// as they are.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The taps are compared as printed text, so a difference in the last printed digit would fail.
TEST_F(Cli, FlagFileAndStandardInputFormsGiveTheSameTaps) {
  // The flag form is the reference for the others, which is why its success is asserted first.
  const Ran flags = run(lowpass_flags + std::vector<std::string>{"--format", "txt"});
  ASSERT_EQ(flags.status, 0) << flags.err;
  const Ran json = run({file("lp.json", lowpass_json).string(), "--format", "txt"});
  const std::string toml_text =
      "# the same lowpass\ntaps = 41\nfs = 48000\n"
      "[[bands]]\nedges = [0, 9600]\ngain = 1\nripple_db = 1\n"
      "[[bands]]\nedges = [12000, 24000]\ngain = 0\nattenuation_db = 30\n";
  const Ran toml = run({file("lp.toml", toml_text).string(), "--format", "txt"});
  // Standard input has no extension, so the program has to tell TOML from JSON by the text.
  const Ran stdin_toml = run({"-", "--format", "txt"}, toml_text);
  EXPECT_EQ(stdin_toml.out, flags.out) << stdin_toml.err;
  const Ran stdin_form = run({"-", "--format", "txt"}, lowpass_json);
  EXPECT_EQ(json.out, flags.out);
  EXPECT_EQ(toml.out, flags.out);
  EXPECT_EQ(stdin_form.out, flags.out);
  // One line for each of the 41 taps; this also rules out that the outputs agree only because they
  // are empty.
  EXPECT_EQ(std::count(flags.out.begin(), flags.out.end(), '\n'), 41);
  // Flags override the file.
  const Ran longer = run({"lp.json", "--taps", "43", "--format", "json"});
  ASSERT_EQ(longer.status, 0) << longer.err;
  EXPECT_EQ(nlohmann::json::parse(longer.out)["length"], 43);
  // One thread or every core: the same taps.
  EXPECT_EQ(run(lowpass_flags + std::vector<std::string>{"--threads", "1", "--format", "txt"}).out,
            flags.out);
  // --name names the arrays of the Octave and Python lists too.
  const Ran m = run(lowpass_flags + std::vector<std::string>{"--name", "lp", "--format", "m"});
  // The line break before the name requires the array to start a line, so the name inside a
  // comment would not do.
  EXPECT_NE(m.out.find("\nlp = [\n"), std::string::npos) << m.out;
  const Ran py = run(lowpass_flags + std::vector<std::string>{"--name", "lp", "--format", "py"});
  EXPECT_NE(py.out.find("\nlp = [\n"), std::string::npos) << py.out;
}

TEST_F(Cli, SummaryByDefaultFileAndFormatTogether) {
  // No --format and no -q, so standard output holds the summary beside the two files.
  const Ran r = run(lowpass_flags + std::vector<std::string>{"-o", "taps.h", "--plot", "p.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* words : {"bandpass filter, 41 taps", "12000 .. 24000", "PASS", "optimality gap"})
    EXPECT_NE(r.out.find(words), std::string::npos) << words << "\n" << r.out;
  EXPECT_NE(slurp(dir / "taps.h").find("FIR_TAPS_LENGTH 41"), std::string::npos);
  EXPECT_NE(slurp(dir / "p.svg").find("<svg"), std::string::npos);
  // Both -o (by extension) and --format (standard output).
  const Ran both =
      run(lowpass_flags + std::vector<std::string>{"-o", "taps.csv", "--format", "json"});
  ASSERT_EQ(both.status, 0) << both.err;
  const auto j = nlohmann::json::parse(both.out);
  // The doubles are compared for equality, so both formats must print enough digits to bring back
  // the same value.
  EXPECT_EQ(*firfront::read_taps(slurp(dir / "taps.csv")).value,
            j["taps"].get<std::vector<double>>());
}

// Covers refusals from flag parsing, output checks, file reading, spec checks and the engine,
// which must look alike from outside: status 1, a reason on standard error and no output.
TEST_F(Cli, RefusalsExitOneAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* words;
  };
  // The input files named here are written while the table is built, before the first run.
  const Case cases[] = {
      {{"--taps", "41", "--band", "0:0.2:1", "--band", "0.1:0.5:0"}, "overlaps"},
      {{"--taps", "41", "--band", "0:0.2"}, "LO:HI:GAIN"},
      {{"--taps", "41", "--band", "0:0.2:x"}, "not a number"},
      {{"--taps", "many", "--band", "0:0.2:1"}, "\"taps\""},
      {{"--taps", "41", "--fs", "48000", "--band", "0:30000:1"}, "fs/2 = 24000"},
      {{file("typo.json", R"({"taps": 41, "band": []})").string()}, "did you mean \"bands\""},
      {{"no-such.json"}, "cannot read \"no-such.json\": No such file or directory"},
      {{}, "no spec"},
      {{"--taps", "41", "--band", "0:0.2:1", "--format", "xml"}, "unknown --format"},
      {{"--taps", "41", "--band", "0:0.2:1", "--grid-density", "32"},
       "\"grid_density\" sets the classic engine's grid"},
      {{"--taps", "200000000", "--band", "0:0.2:1"}, "more than the 100,000,000 taps"},
      {{"--taps", "41", "--band", "0:0.2:1", "-j", "2"}, "give --threads N"},
      {{"--tap", "41", "--band", "0:0.2:1"},
       "firdesign: The following argument was not expected: "
       "--tap: did you mean --taps?"},
      {{"--batch", file("b.jsonl", lowpass_json).string(), "--taps", "11"},
       "--batch designs each line as it stands"},
      {{"."}, "cannot read \".\": Is a directory"},
      {{"/dev/zero"}, "\"/dev/zero\" holds more than 16 MiB, the most a design file may hold"},
      {{file("twice.json", R"({"taps": 1000000000, "taps": 31, "bands": [
           {"edges": [0, 0.2], "gain": 1}]})")
            .string()},
       "the key \"taps\" is given twice"},
      {{"--taps", "200", "--band", "0:0.2:1", "--max-taps", "100"}, "limit of 100 taps"},
      // The field at fault and why, not what the overflow did later.
      {{"--taps", "31", "--band", "0:0.2:1e308", "--band", "0.25:0.5:0"}, "band 1 gain 1e+308"},
      {{"--taps", "31", "--band", "0:0.2:1", "--band", "0.25:0.5:0", "--ripple", "1e308"},
       "band 1 ripple_db is 1e+308"},
      // The engine made no design (a non-finite interpolation): no zeros for taps.
      {{"--taps", "5", "--type", "hilbert", "--band", "1e-141:1e-140:1e200", "--band",
        "1e-10:0.5:0:1e6"},
       "no design was made"},
      {{"check", ".", "--spec", file("lp.json", lowpass_json).string()},
       "cannot read \".\": Is a directory"},
      {{"check", file("taps.txt", "0.5\n0.5\n").string(), "--spec", "."},
       "cannot read \".\": Is a directory"},
      {{"check", file("three.txt", "0.5\n1\n0.5\n").string(), "--spec",
        file("lp.json", lowpass_json).string(), "--max-taps", "2"},
       "3 taps are more than the limit of 2 taps"},
  };
  for (const auto& c : cases) {
    // Both outputs are added to each case, so that the absence of the files below means something.
    const Ran r = run(c.args + std::vector<std::string>{"-o", "out.txt", "--plot", "out.png"});
    EXPECT_EQ(r.status, 1) << c.words;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    // No part of a summary or a format may appear before the refusal.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "out.txt")) << c.words;
    EXPECT_FALSE(fs::exists(dir / "out.png")) << c.words;
  }
  // The plot name is good and only the -o name is not: one bad output must stop the other too.
  const Ran doc = run({"--taps", "41", "--band", "0:0.2:1", "-o", "taps.doc", "--plot", "p.png"});
  EXPECT_EQ(doc.status, 1);
  EXPECT_NE(doc.err.find("extension"), std::string::npos) << doc.err;
  EXPECT_FALSE(fs::exists(dir / "p.png"));
  // No temporary file left behind either.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(Cli, NoOutputReplacesAnInput) {
  file("lp.json", lowpass_json);
  // Makes the taps.txt that later cases use as an input of check.
  ASSERT_EQ(run({"lp.json", "-o", "taps.txt", "-q"}).status, 0);
  // Two links that hide a clash: link.json is lp.json under another name, and plot.svg has an
  // extension the plot accepts but leads to taps.txt.
  fs::create_symlink("lp.json", dir / "link.json");
  fs::create_symlink("taps.txt", dir / "plot.svg");
  file("b.json", "{}\n");
  struct Case {
    std::vector<std::string> args;
    const char* words;
  };
  const Case cases[] = {
      {{"lp.json", "-o", "lp.json"}, "-o lp.json is \"lp.json\", an input of this run"},
      {{"link.json", "-o", "./lp.json"}, "an input of this run"},
      {{"-", "-o", "stdin.txt"}, "is the file standard input reads"},
      {{"check", "taps.txt", "--spec", "lp.json", "-o", "taps.txt"}, "an input of this run"},
      {{"check", "taps.txt", "--spec", "lp.json", "--plot", "plot.svg"}, "an input of this run"},
      {{"--batch", "b.json", "-o", "b.json"}, "an input of this run"},
      {{"lp.json", "-o", "taps.txt", "--plot", "plot.svg"}, "-o and --plot name the same file"},
  };
  // Copies taken before the refused runs, so that a changed input shows even if the run reported a
  // refusal.
  const std::string spec = slurp(dir / "lp.json"), taps = slurp(dir / "taps.txt");
  for (const auto& c : cases) {
    // Each run gets the spec on standard input, but only the case with - reads it; there stdin.txt
    // is both the input and the named output.
    const Ran r = run(c.args, lowpass_json);
    EXPECT_EQ(r.status, 1) << c.words;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "lp.json"), spec);
    EXPECT_EQ(slurp(dir / "taps.txt"), taps);
  }
  EXPECT_EQ(slurp(dir / "stdin.txt"), lowpass_json);
}

// Two cases fail when the plot file is opened and two when standard output is written, after the
// files have been filled but before they are put in place.
TEST_F(Cli, AnOutputThatFailsLeavesNothingWritten) {
  file("lp.json", lowpass_json);
  struct Case {
    std::vector<std::string> args;
    std::string out_to;
    const char* words;
  };
  // /dev/full opens normally and fails on writing. For the closed stream the program puts a
  // read-only /dev/null in its place, which is why the reason is a bad file descriptor.
  const Case cases[] = {
      {{"--plot", "/proc/a.svg"}, "", "cannot write \"/proc/a.svg\""},
      {{"--plot", "no-folder/p.svg"}, "", "cannot write \"no-folder/p.svg\""},
      {{"--plot", "p.svg"}, "/dev/full", "cannot write standard output: No space left on device"},
      {{"--format", "csv"}, "closed", "cannot write standard output: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    // The file t.txt could be written in each case, so its absence shows that it was held back for
    // the other output.
    const Ran r = run(std::vector<std::string>{"lp.json", "-o", "t.txt"} + c.args, "", c.out_to);
    EXPECT_EQ(r.status, 1) << c.words;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "t.txt")) << c.words;
    EXPECT_FALSE(fs::exists(dir / "p.svg")) << c.words;
  }
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  // Through a link: the link stays, the file it names is replaced, its mode kept.
  file("kept.txt", "old\n");
  // Read and write for the owner alone, a mode that a file newly made with the usual settings
  // would not have.
  fs::permissions(dir / "kept.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("kept.txt", dir / "link.txt");
  ASSERT_EQ(run({"lp.json", "-o", "link.txt", "-q"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  const std::string kept = slurp(dir / "kept.txt");
  // The 41 taps have taken the place of the single old line.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 41);
  EXPECT_EQ(fs::status(dir / "kept.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Cli, QuantizedHeaderAndCoe) {
  // One run gives both integer formats, the header in a file and the .coe on standard output.
  const Ran r = run(lowpass_flags + std::vector<std::string>{"--quantize", "16", "--name", "lp",
                                                             "-o", "lp.h", "--format", "coe"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string h = slurp(dir / "lp.h");
  // 15 fraction bits is the default for 16 bits, one fewer than the word. The header holds the
  // integer array and the floating-point one.
  for (const char* words :
       {"#include <stdint.h>", "#define LP_LENGTH 41", "#define LP_FRAC_BITS 15",
        "static const int16_t lp_q[LP_LENGTH]", "static const double lp["})
    EXPECT_NE(h.find(words), std::string::npos) << words;
  EXPECT_NE(r.out.find("radix=10;"), std::string::npos);
  // The quantized verification beside the float one, in the header's comment too.
  EXPECT_NE(h.find("quantized to 16 bits, 15 fraction bits"), std::string::npos) << h;
  EXPECT_NE(h.find("(float "), std::string::npos);
  // Fraction bits without a word length are refused by the option check, with the missing flag
  // named.
  const Ran bad = run(lowpass_flags + std::vector<std::string>{"--frac-bits", "12"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--quantize"), std::string::npos);
}

// Status 2 means that a design was made but does not hold; unlike a refusal it still gives its
// outputs.
TEST_F(Cli, FailedDesignsExitTwoWithTheReason) {
  struct Row {
    std::vector<std::string> args;
    const char* why;
  };
  const Row rows[] = {
      {{"--taps", "21", "--band", "0:0.2:1", "--band", "0.25:0.5:0", "--atten", "80"},
       "band 2 misses its target"},
      // Not converged: the taps miss their certificate, for either engine.
      {{"--taps", "71", "--band", "0:0.1:1", "--band", "0.125:0.35:0"},
       "not converged: its taps miss their certificate"},
      {{"--engine", "classic", "--taps", "71", "--band", "0:0.1:1", "--band", "0.125:0.35:0"},
       "not converged: its taps miss their certificate"},
      // A .coe file without --quantize is judged at the 16-bit word it holds.
      {{"--taps", "70", "--fs", "48000", "--band", "0:9600:1", "--band", "12000:24000:0",
        "--ripple", "0.1", "--atten", "80", "-o", "lp.coe"},
       "band 2 misses its target after quantization to 16 bits with 15 fraction bits"},
  };
  // Each row runs twice, since the summary and the JSON state the verdict separately and must
  // agree.
  for (const Row& row : rows) {
    const Ran r = run(row.args);
    EXPECT_EQ(r.status, 2) << row.why;
    // The summary needs FAIL at the start of a line, and standard error gives the reason as well.
    EXPECT_NE(r.out.find("\nFAIL: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(std::string("firdesign: FAIL: ") + row.why), std::string::npos) << r.err;
    // A copy, so that the row's own arguments stay as they are.
    auto json_args = row.args;
    json_args.insert(json_args.end(), {"--format", "json"});
    const Ran j = run(json_args);
    EXPECT_EQ(j.status, 2);
    EXPECT_EQ(nlohmann::json::parse(j.out)["verdict"], "FAIL") << row.why;
  }
  // The file was put in place although the run ended with status 2, and it carries the reason in a
  // comment of its own.
  EXPECT_NE(slurp(dir / "lp.coe").find("; FAIL: band 2 misses its target after quantization"),
            std::string::npos);
}

// Designs a filter, checks it against its own spec, then damages the taps in two ways that must be
// told apart: a missed target and a lost symmetry.
TEST_F(Cli, CheckHoldsTapsAgainstASpec) {
  file("lp.json", lowpass_json);
  ASSERT_EQ(run({"lp.json", "-o", "taps.txt"}).status, 0);
  const Ran good = run({"check", "taps.txt", "--spec", "lp.json"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_NE(good.out.find("taps checked"), std::string::npos) << good.out;
  // Every file firdesign writes reads back, with the designer's figures for
  // the designer's taps (the same weights rule: these come from the
  // targets); the integers of a .coe or a quantized header are their own
  // filter.
  const auto designed = nlohmann::json::parse(run({"lp.json", "--format", "json"}).out);
  for (const char* name : {"taps.csv", "taps.json", "taps.h", "taps.m", "taps.py"}) {
    ASSERT_EQ(run({"lp.json", "-o", name, "-q"}).status, 0) << name;
    const Ran checked = run({"check", name, "--spec", "lp.json", "--format", "json"});
    ASSERT_EQ(checked.status, 0) << name << ": " << checked.err;
    const auto j = nlohmann::json::parse(checked.out);
    // Equality without a tolerance: each format must carry the taps in full, and the check must
    // reach the designer's figures from them.
    EXPECT_EQ(j["taps"], designed["taps"]) << name;
    EXPECT_EQ(j["verify"]["optimality_gap"], designed["verify"]["optimality_gap"]) << name;
    EXPECT_EQ(j["deviation"], designed["deviation"]) << name;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", "q.coe"}, {"--quantize", "12", "-o", "q.h"}}) {
    // Status 0 and 2 are both accepted: rounding may cost a target, and that is not in question
    // here. Only a refusal would show that the file was not made or not read.
    ASSERT_NE(run(std::vector<std::string>{"lp.json", "-q"} + args).status, 1);
    // The last argument is the name of the file just written.
    const Ran checked = run({"check", args.back(), "--spec", "lp.json"});
    EXPECT_NE(checked.status, 1) << checked.err;
    EXPECT_NE(checked.out.find("taps checked (the integers of"), std::string::npos) << checked.out;
  }

  auto taps = *firfront::read_taps(slurp(dir / "taps.txt")).value;
  // A symmetric pair changed: still linear phase, but the targets are missed.
  taps[15] += 0.02;
  // The mirror of tap 15 among 41 is 40 - 15 = 25, which is 41 - 16. Changing both alike keeps the
  // symmetry, so the check goes on to the targets.
  taps[taps.size() - 16] += 0.02;
  std::string text;
  for (double x : taps) text += exact(x) + "\n";
  file("broken.txt", text);
  const Ran broken = run({"check", "broken.txt", "--spec", "lp.json"});
  EXPECT_EQ(broken.status, 2) << broken.out;
  EXPECT_NE(broken.out.find("FAIL"), std::string::npos);
  // One tap alone changed: not linear phase, refused.
  taps[3] += 1e-3;
  text.clear();
  for (double x : taps) text += exact(x) + "\n";
  file("skewed.txt", text);
  // An output is asked for to see that a refused check does not write it.
  const Ran skewed = run({"check", "skewed.txt", "--spec", "lp.json", "-o", "x.json"});
  EXPECT_EQ(skewed.status, 1);
  EXPECT_NE(skewed.err.find("neither symmetric nor antisymmetric"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

TEST_F(Cli, BatchKeepsOrderAndSurvivesABadLine) {
  std::string lines;
  // The lengths go up and down, so that designs running at once may finish out of order. The 0
  // marks the place of a line to be refused.
  const int taps[] = {21, 0, 31, 25, 41, 23, 35, 27};
  for (int n : taps) {
    // An edge at 0.7 lies above half the default sampling rate of 1, so this line is good JSON but
    // not a good spec.
    if (n == 0)
      lines += "{\"taps\": 21, \"bands\": [{\"edges\": [0, 0.7], \"gain\": 1}]}\n";
    else
      lines += "{\"taps\": " + std::to_string(n) +
               ", \"bands\": [{\"edges\": [0, 0.2], \"gain\": 1}, {\"edges\": [0.3, 0.5], "
               "\"gain\": 0}]}\n";
  }
  // The ninth line fails earlier than the second one, as it does not parse as JSON.
  lines += "not json\n";
  // One job and four must give the same records in the same order.
  for (const char* jobs : {"1", "4"}) {
    const Ran r = run({"--batch", "-", "-j", jobs}, lines);
    // The two refused lines set the status, although the other lines are designed.
    EXPECT_EQ(r.status, 1) << r.err;
    std::istringstream out(r.out);
    std::string line;
    std::size_t k = 0;
    for (; std::getline(out, line); ++k) {
      const auto j = nlohmann::json::parse(line);
      // Lines are counted from 1 and k from 0. Refused lines keep their number, so a record can be
      // matched to its input.
      EXPECT_EQ(j["line"], k + 1);
      // Index 1 is the line with the edge at 0.7 and index 8 the one that is not JSON.
      if (k == 1 || k == 8) {
        EXPECT_TRUE(j.contains("error")) << line;
      } else {
        // An extra record would otherwise read past the end of the table.
        ASSERT_LT(k, std::size(taps));
        EXPECT_EQ(j["length"], taps[k]);
      }
    }
    // Eight lines from the table and the one added after it.
    EXPECT_EQ(k, std::size(taps) + 1);
  }
}

// Kept on one line of text because a batch takes each line as a whole spec. The bands carry no
// targets.
const std::string short_lowpass =
    R"({"taps": 21, "bands": [{"edges": [0, 0.2], "gain": 1}, {"edges": [0.3, 0.5], "gain": 0}]})";

TEST_F(Cli, BatchRecordsSurviveBadBytesAndFailedOutput) {
  // The middle line holds a whole two-byte UTF-8 character and then the first byte of another that
  // never ends. The error message quotes the input, so the bad byte could reach the record.
  const std::string lines = short_lowpass + "\n{\"taps\": \xc3\xa9\xc3}\n" + short_lowpass + "\n";
  const Ran r = run({"--batch", "-", "-j", "2"}, lines);
  EXPECT_EQ(r.status, 1) << r.err;
  std::istringstream out(r.out);
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(out, line);)
    records.push_back(nlohmann::json::parse(line));  // valid UTF-8, or this throws
  ASSERT_EQ(records.size(), 3u) << r.out;
  EXPECT_EQ(records[0]["length"], 21);
  // These three bytes are U+FFFD, the replacement character, standing in for the broken byte.
  EXPECT_NE(records[1]["error"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
  // The line with bad bytes still counts, so the last record is number 3.
  EXPECT_EQ(records[2]["line"], 3);
  // The output fails: status 1 and why, whatever the lines gave.
  for (const char* to : {"/dev/full", "closed"}) {
    // The line itself is good, so status 1 can come only from the output.
    const Ran failed = run({"--batch", "-"}, short_lowpass + "\n", to);
    EXPECT_EQ(failed.status, 1) << to;
    EXPECT_NE(failed.err.find("cannot write standard output"), std::string::npos) << failed.err;
  }
  // A line without an end: refused at the limit, the batch ends.
  const Ran endless = run({"--batch", "/dev/zero"});
  EXPECT_EQ(endless.status, 1);
  // Exactly one record: the batch stops at the line that is too long instead of looking for the
  // next.
  ASSERT_EQ(std::count(endless.out.begin(), endless.out.end(), '\n'), 1) << endless.out;
  EXPECT_NE(nlohmann::json::parse(endless.out)["error"].get<std::string>().find(
                "holds more than 16 MiB, the most a batch line may hold"),
            std::string::npos);
  // On Linux a directory can be opened for reading and fails only at the first read, so this
  // message comes from the batch's read function, not from open.
  EXPECT_NE(run({"--batch", "."}).err.find("cannot read \".\": Is a directory"), std::string::npos);
}

TEST_F(Cli, BatchWritesEachRecordAsSoonAsItIsReady) {
  // The second line is sent only once the first one's record has come back:
  // a batch that held its records to the end would wait here for ever.
  int to_child[2], from_child[2];
  // The first pipe carries lines to the program's standard input, the second its records back.
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    // The child must drop the original ends after copying them: while it held the writing end of
    // its own input, it would never see that input end.
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    ::execl(FIRDESIGN_BINARY, FIRDESIGN_BINARY, "--batch", "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Reads byte by byte up to the line break, so that nothing of a following record is taken. The
  // wait for each byte is at most a minute; after that the line comes back as far as it got, empty
  // if no record came.
  const auto read_record = [&] {
    std::string line;
    char c;
    pollfd p{from_child[0], POLLIN, 0};
    while (::poll(&p, 1, 60000) == 1 && ::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  };
  for (int k = 1; k <= 2; ++k) {
    const std::string line = short_lowpass + "\n";
    // The input stays open after the line, so the record has to come without an end of input to
    // prompt it.
    ASSERT_EQ(::write(to_child[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    const std::string record = read_record();
    ASSERT_FALSE(record.empty()) << "no record for line " << k << " before the input ended";
    EXPECT_EQ(nlohmann::json::parse(record)["line"], k);
  }
  ::close(to_child[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(from_child[0]);
  // Closing the pipe above ends the input, and the batch then has to finish by itself with status
  // 0, as both lines were designed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Cli, HelpAndVersion) {
  const Ran help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Some words come from the option list and others from the footer of the help, so both must be
  // printed.
  for (const char* words : {"--taps", "--type", "--fs", "--band", "--ripple", "--atten", "--format",
                            "--max-taps", "--output", "--plot", "--quantize", "--engine", "--batch",
                            "--jobs", "PEAK TO PEAK", "DEVIATION IN DB", "Examples:", "check"})
    EXPECT_NE(help.out.find(words), std::string::npos) << words;
  const Ran version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match only there, which makes this a test of the
  // prefix; the version itself is left open.
  EXPECT_EQ(version.out.rfind("firdesign ", 0), 0u);
  // A subcommand answers its own --help, though check cannot run without its arguments.
  EXPECT_EQ(run({"check", "--help"}).status, 0);
}

}  // namespace
