// Every export read back: txt, csv and json parsed, the C header compiled
// with the system's C compiler and its arrays printed, the coe integers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "frontend/frontend.h"
#include "frontend/tests/run_command.h"

namespace {

using firfront::Format;

// Designs one fixed low-pass filter of 41 taps at 48 kHz, which the other tests share, and
// quantizes it only when q is given. The checks here are EXPECT rather than ASSERT because gtest's
// ASSERT macros return without a value, so they only work in functions returning void. The name
// "lp48" matters too: the header test looks for the array lp48 and the macros LP48_LENGTH and
// LP48_FRAC_BITS.
firfront::Outcome designed(const std::optional<firfront::QuantizeOptions>& q = std::nullopt) {
  auto r = firfront::parse_spec_json(R"({"taps": 41, "fs": 48000, "name": "lp48", "bands": [
      {"edges": [0, 9600], "gain": 1, "ripple_db": 0.5},
      {"edges": [12000, 24000], "gain": 0, "attenuation_db": 40}]})");
  EXPECT_TRUE(r.ok()) << r.refusal;
  firfront::RunOptions options;
  options.quantize = q;
  auto o = firfront::run(*r.value, options);
  EXPECT_FALSE(o.refusal);
  return o;
}

// Reads whitespace-separated numbers and stops at the first token that isn't one, without an
// error. Callers must therefore turn commas and semicolons into spaces first: "1,2" would give
// only 1.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (double x; in >> x;) v.push_back(x);
  return v;
}

TEST(Export, EveryFormatReadsBackExactly) {
  // Floating taps from the floating formats; the integer filter from those
  // that hold integers (a .coe always does: 16-bit Q15 by default).
  const auto o = designed();
  const auto q = designed(firfront::QuantizeOptions{12, 10, false});
  // The default options must give the same integers that a .coe export makes from an unquantized
  // outcome; the coe row for o below relies on this.
  const auto q15 = firfront::quantize(o, {});
  // Each row points into o, q and q15, so those must outlive the table. The integers flag says
  // whether the file read back should carry integers as well as taps.
  struct Row {
    const firfront::Outcome* outcome;
    Format format;
    const std::vector<double>* taps;
    bool integers;
  };
  const Row rows[] = {
      {&o, Format::txt, &o.result.taps, false},     {&o, Format::csv, &o.result.taps, false},
      {&o, Format::json, &o.result.taps, false},    {&o, Format::h, &o.result.taps, false},
      {&o, Format::m, &o.result.taps, false},       {&o, Format::py, &o.result.taps, false},
      {&o, Format::coe, &q15.taps, true},           {&q, Format::csv, &q.quantized->taps, true},
      {&q, Format::json, &q.quantized->taps, true}, {&q, Format::h, &q.quantized->taps, true},
      {&q, Format::coe, &q.quantized->taps, true},
  };
  for (const Row& row : rows) {
    const auto back = firfront::read_taps_file(firfront::export_file(*row.outcome, row.format));
    ASSERT_TRUE(back.ok()) << firfront::format_name(row.format) << ": " << back.refusal;
    // Compared with == and no tolerance: the text has to carry enough digits for every double to
    // come back bit for bit.
    EXPECT_EQ(back.value->taps, *row.taps) << firfront::format_name(row.format);
    EXPECT_EQ(!back.value->integers.empty(), row.integers) << firfront::format_name(row.format);
  }
  // A float header of taps that are exactly 0 or 1 (a pure delay) holds C
  // literals, "0.0f": a whole number printed as "0f" does not compile.
  firfront::ExportOptions single;
  single.single_precision = true;
  // Gain 1 over the whole range 0 to 0.5 with 3 taps leaves nothing to shape, so the result is the
  // pure delay {0, 1, 0}, whose taps are all whole numbers.
  const auto delay = firfront::run(
      *firfront::parse_spec_json(R"({"taps": 3, "bands": [{"edges": [0, 0.5], "gain": 1}]})")
           .value);
  const std::string h = firfront::export_file(delay, Format::h, single);
  EXPECT_NE(h.find("0.0f,"), std::string::npos) << h;
  EXPECT_NE(h.find("1.0f,"), std::string::npos) << h;
  EXPECT_EQ(*firfront::read_taps(h).value, (std::vector<double>{0, 1, 0}));
}

TEST(Export, CsvHoldsTheIntegersWhenQuantized) {
  // With 16 bits and no second value given, the scaling is chosen by the quantizer; for this
  // filter it comes out as the q15 named in the column heading.
  const auto o = designed(firfront::QuantizeOptions{16, std::nullopt, false});
  const std::string csv = firfront::export_file(o, Format::csv);
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "index,tap,q15");
  // The heading line is already consumed, so k starts at the first tap. The bound check comes
  // before the indexing because a surplus row would read past the integers.
  for (std::size_t k = 0; std::getline(in, line); ++k) {
    ASSERT_LT(k, o.result.taps.size());
    EXPECT_EQ(line.substr(line.rfind(',') + 1), std::to_string(o.quantized->integers[k]));
  }
  // The file describes the integer filter: that is what reads back.
  EXPECT_EQ(*firfront::read_taps(csv).value, o.quantized->taps);
}

TEST(Export, JsonIsTheWholeResult) {
  const auto o = designed();
  const auto j = nlohmann::json::parse(firfront::export_file(o, Format::json));
  EXPECT_EQ(j["taps"].get<std::vector<double>>(), o.result.taps);
  // The file and to_json must agree as parsed values, so layout and key order don't count.
  EXPECT_EQ(j, firfront::to_json(o));
  EXPECT_EQ(*firfront::read_taps(j.dump()).value, o.result.taps);
}

TEST(Export, CHeaderCompilesAndHoldsTheArrays) {
  const auto o = designed(firfront::QuantizeOptions{16, std::nullopt, false});
  // A directory of this process's own: the program it builds and runs must
  // not be one another test run is building or running at the same time.
  const std::string dir = testing::TempDir() + "export_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  struct Case {
    bool single;
    const char* element;
  };
  for (const Case c : {Case{false, "double"}, Case{true, "float"}}) {
    firfront::ExportOptions ex;
    ex.single_precision = c.single;
    const std::string header = firfront::export_file(o, Format::h, ex);
    EXPECT_NE(header.find(std::string("static const ") + c.element + " lp48[LP48_LENGTH]"),
              std::string::npos);
    EXPECT_NE(header.find("attenuation") == std::string::npos ? header.find("atten")
                                                              : header.find("attenuation"),
              std::string::npos);  // the verified figures in the comment
    std::ofstream(dir + "/lp48.h") << header;
    // The program prints one "tap integer" pair per line. %.17g is enough digits to recover any
    // double exactly, and the cast lets the same source serve the float and the double header.
    std::ofstream(dir + "/main.c") << "#include <stdio.h>\n#include \"lp48.h\"\n"
                                      "int main(void) {\n"
                                      "  for (int k = 0; k < LP48_LENGTH; ++k)\n"
                                      "    printf(\"%.17g %d\\n\", (double)lp48[k], lp48_q[k]);\n"
                                      "  return LP48_FRAC_BITS == 15 ? 0 : 1;\n}\n";
    // -Werror with -pedantic makes any warning in the generated header stop the build, and 2>&1
    // puts the compiler's messages into the command's captured output.
    run_command(std::string(FIRFRONT_C_COMPILER) + " -std=c99 -Wall -Wextra -Werror -pedantic " +
                dir + "/main.c -o " + dir + "/main 2>&1");
    const auto v = numbers(run_command(dir + "/main"));
    ASSERT_EQ(v.size(), 2 * o.result.taps.size());
    for (std::size_t k = 0; k < o.result.taps.size(); ++k) {
      // The compiler rounds a float array's literals to float, so the expected tap is narrowed the
      // same way. Widening it back to double is exact, which allows comparison with ==.
      const double want =
          c.single ? static_cast<double>(static_cast<float>(o.result.taps[k])) : o.result.taps[k];
      EXPECT_EQ(v[2 * k], want) << k;
      EXPECT_EQ(v[2 * k + 1], static_cast<double>(o.quantized->integers[k])) << k;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Export, CoeHoldsRadix10Integers) {
  // The first case has no quantization, so the export falls back to its default; the second keeps
  // the outcome's own options.
  for (const auto& q : {std::optional<firfront::QuantizeOptions>{},
                        std::optional<firfront::QuantizeOptions>{{12, 10, false}}}) {
    const auto o = designed(q);
    const std::string coe = firfront::export_file(o, Format::coe);
    const auto at = coe.find("radix=10;\ncoefdata=\n");
    ASSERT_NE(at, std::string::npos) << coe;
    // The marker found above is 20 characters long, 10 for "radix=10;" and 10 for "coefdata=",
    // each with its newline, so data starts at the first integer.
    std::string data = coe.substr(at + 20);
    ASSERT_EQ(data.back(), '\n');
    ASSERT_EQ(data[data.size() - 2], ';');
    for (char& c : data)
      if (c == ',' || c == ';') c = ' ';
    const auto v = numbers(data);
    const auto expect =
        firfront::quantize(o, q.value_or(firfront::QuantizeOptions{16, std::nullopt, false}));
    ASSERT_EQ(v.size(), expect.integers.size());
    for (std::size_t k = 0; k < v.size(); ++k)
      EXPECT_EQ(v[k], static_cast<double>(expect.integers[k]));
  }
}

TEST(Export, OctaveAndPythonListsHoldTheTaps) {
  const auto o = designed();
  for (Format f : {Format::m, Format::py}) {
    std::string text = firfront::export_file(o, f);
    const auto open = text.find('[');
    ASSERT_NE(open, std::string::npos);
    // Takes what lies strictly between the brackets: for "[1,2]", open is 0 and the close is 4, so
    // 3 characters from position 1 give "1,2".
    std::string list = text.substr(open + 1, text.find(']') - open - 1);
    for (char& c : list)
      if (c == ',') c = ' ';
    EXPECT_EQ(numbers(list), o.result.taps) << firfront::format_name(f);
  }
}

TEST(Export, FormatsByNameAndExtension) {
  EXPECT_EQ(firfront::format_from_path("out/taps.h"), Format::h);
  EXPECT_EQ(firfront::format_from_path("a.coe"), Format::coe);
  // A dot in a directory name is not an extension.
  EXPECT_EQ(firfront::format_from_path("dir.d/taps"), std::nullopt);
  EXPECT_EQ(firfront::parse_format("xml"), std::nullopt);
  EXPECT_EQ(firfront::plot_format_from_path("p.svg"), firfront::PlotFormat::svg);
  EXPECT_EQ(firfront::plot_format_from_path("p.jpg"), std::nullopt);
}

TEST(Export, WriteFileReplacesWholeAndReportsErrors) {
  const std::string path = testing::TempDir() + "/written_" + std::to_string(::getpid()) + ".txt";
  // An empty result means success; on failure it holds the message, as checked at the end.
  ASSERT_FALSE(firfront::write_file(path, "first\n"));
  ASSERT_FALSE(firfront::write_file(path, "second\n"));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "second\n");
  std::remove(path.c_str());
  const auto why = firfront::write_file("/no-such-dir/x.txt", "x");
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("cannot write"), std::string::npos);
}

TEST(Plot, FilesOfEachKindAndTheCurve) {
  const auto o = designed();
  // A PNG file starts with one non-ASCII byte before the letters, hence position 1.
  EXPECT_EQ(firfront::plot(o, firfront::PlotFormat::png).substr(1, 3), "PNG");
  EXPECT_NE(firfront::plot(o, firfront::PlotFormat::svg).find("<svg"), std::string::npos);
  EXPECT_EQ(firfront::plot(o, firfront::PlotFormat::pdf).substr(0, 5), "%PDF-");
  // The points run from 0 to half the sample rate inclusive, in the spec's own units: 501 points
  // over 24000 Hz are 48 Hz apart.
  const auto c = firfront::response_curve(o, 501);
  ASSERT_EQ(c.f.size(), 501u);
  EXPECT_EQ(c.f.front(), 0);
  EXPECT_EQ(c.f.back(), 24000);
  // The curve agrees with the verification at both ends.
  EXPECT_LE(std::fabs(c.db.front()), o.verification().bands[0].ripple_db);
  // Attenuation is a positive figure while the curve is in signed dB, hence the minus: 40 dB of
  // attenuation means at most -40 here, plus a little slack for rounding.
  EXPECT_LE(c.db.back(), -o.verification().bands[1].attenuation_db + 1e-6);
}

TEST(Threads, DesignsExportsAndPlotsInThreadsAsInSequence) {
  // What a server does: whole requests at once in several threads.
  const auto work = [] {
    const auto o = designed(firfront::QuantizeOptions{16, std::nullopt, false});
    return firfront::export_file(o, Format::json) + firfront::export_file(o, Format::h) +
           firfront::plot(o, firfront::PlotFormat::png);
  };
  const std::string sequential = work();
  std::vector<std::string> out(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own string, and the vector is already at full size, so no lock is
  // needed and the references stay valid. The strings are read only after every join.
  for (auto& o : out) threads.emplace_back([&o, &work] { o = work(); });
  for (auto& t : threads) t.join();
  for (const auto& o : out) EXPECT_EQ(o, sequential);
}

TEST(Export, ResponseTableHoldsMagnitudeAndPhase) {
  // h = [0.25, 0.5, 0.25]: H = e^{-jw} (1 + cos w) / 2, checked from its own taps.
  const auto r = firfront::parse_spec_json(R"({"taps": 3, "fs": 8000, "bands": [
      {"edges": [0, 4000], "gain": 1}]})");
  ASSERT_TRUE(r.ok()) << r.refusal;
  const auto o = firfront::check_taps(*r.value, {0.25, 0.5, 0.25});
  ASSERT_FALSE(o.refusal) << *o.refusal;
  firfront::ExportOptions at;
  // Deliberately out of order: rows must follow the order given. At 2000 Hz of 8000, w is pi/2, so
  // the magnitude is (1 + 0) / 2 = 0.5, or -6.02 dB, and the phase is -pi/2.
  at.frequencies = {0, 2000, 1000};
  EXPECT_EQ(firfront::export_file(o, Format::response, at),
            "f,magnitude,magnitude_db,phase_rad\n"
            "0,1,0,0\n"
            "2000,0.5,-6.020599913,-1.57079632679\n"
            "1000,0.85355339059327373,-1.375386163,-0.785398163397\n");
  firfront::ExportOptions even;
  // Three even points are 0, 2000 and 4000, so the table has four lines with its heading.
  even.points = 3;
  const std::string table = firfront::export_file(o, Format::response, even);
  EXPECT_NE(table.find("\n4000,"), std::string::npos) << table;
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4);
}

}  // namespace
