// firdesign: a linear-phase FIR filter from one command line or a spec file,
// designed on the modern engine, verified, exported and plotted.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "firdesign/commands.h"
#include "frontend/classic/classic.h"
#include "remezfir_version.h"

namespace firdesign {

// Sets up the command line, parses it once and runs at most one action, whose result is the exit
// status. The design options go on the app itself and each entry of subcommands() gets its own
// sub-app; both set-ups return an action to be called later. They must run before the parse, which
// fills the variables they bound, and the actions are held in main() until it has finished.
std::vector<Command> subcommands() {
  return {
      check_command(),
      serve_command(),
  };
}

// ": did you mean --taps?" for the first "--word" of a parse error that is
// no option of the program or its subcommands, within two edits of one.
std::string nearest_flag(const CLI::App& app, const std::string& error) {
  const std::size_t at = error.find("--");
  if (at == std::string::npos) return "";
  const std::size_t end = error.find_first_of(" ,=\n", at);
  const std::string word = error.substr(at, end == std::string::npos ? end : end - at);
  std::vector<std::string> known;
  auto collect = [&](const CLI::App& a) {
    for (const CLI::Option* o : a.get_options())
      for (const std::string& name : o->get_lnames()) known.push_back("--" + name);
  };
  collect(app);
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    collect(*sub);
  std::string best;
  std::size_t best_distance = 3;
  for (const std::string& k : known) {
    if (k == word) return "";
    const std::size_t d = firfront::edit_distance(word, k);
    if (d < best_distance) best_distance = d, best = k;
  }
  return best.empty() ? "" : ": did you mean " + best + "?";
}

}  // namespace firdesign

int main(int argc, char** argv) {
  firfront::enable_classic_engine();  // --engine classic
  // A standard stream closed by the caller is held by /dev/null opened for
  // reading, so that no file this run opens takes its number (the summary
  // would go into it) and writing it still fails, with the reason a closed
  // stream gives.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDONLY);
  CLI::App app{
      "firdesign: linear-phase FIR filters from a spec (JSON or TOML) or flags, designed by the\n"
      "modern equiripple engine, verified independently, exported and plotted."};
  app.set_version_flag("--version", "firdesign " REMEZFIR_VERSION);
  app.footer(
      "Spec keys: taps (N or \"auto\"), type (bandpass | differentiator | hilbert | halfband), fs "
      "(default "
      "1:\n"
      "0.5 is half the sampling rate), engine, name, and bands: a list of {edges: [lo, hi], gain,\n"
      "weight (default 1), ripple_db | attenuation_db | deviation}. gain and weight are a number,\n"
      "a pair [at lo, at hi] or a list of [f, value] points; for a differentiator gain is the\n"
      "slope per unit of normalised frequency whatever fs, and sloped bands are weighted "
      "weight/f.\n"
      "ripple_db is PEAK TO PEAK, 20 log10((g + d) / (g - d)), unlike the classic remezfir\n"
      "report's \"DEVIATION IN DB\", 20 log10(1 + d); attenuation_db is -20 log10(d).\n"
      "\n"
      "Weights, for any length (auto or a number) and either engine: when no band gives a\n"
      "weight and every band has a target, band j weighs t_min / t_j (the tightest target over\n"
      "its own); when any band gives one, every weight is as given (default 1) and the targets\n"
      "are only checked. The length auto finds, typed in, gives the same taps.\n"
      "\n"
      "Exit status, the verdict of the verified taps (the JSON's \"verdict\"): 0 PASS: converged\n"
      "(the taps hold their certificate; the classic engine's: every alternation and a gap of at\n"
      "most 0.25; an exact fit always) and every target met; 2 FAIL: not converged, a target\n"
      "missed, or, when quantized (a .coe always is: 16-bit Q15 by default), a tap clipped or a\n"
      "target missed by the integer filter; 1 refused or an error (nothing written).\n"
      "\n"
      "Regions no band holds (below the first band, above the last, transitions) are verified\n"
      "too: where the response rises there above the bands beside it, a warning names the region,\n"
      "its peak and, where a band would hold it, the band to add with gain 0 and the weight that\n"
      "does; where it grows beyond what taps in double precision carry, the design fails so.\n"
      "\n"
      "Examples:\n"
      "  firdesign --fs 48000 --taps auto --band 0:9600:1 --band 12000:24000:0 \\\n"
      "            --ripple 0.1 --atten 80 --plot lowpass.png\n"
      "  firdesign spec.toml -o taps.h --quantize 16\n"
      "  firdesign check taps.txt --spec spec.json --format json\n"
      "  firdesign --batch specs.jsonl -j 8 > results.jsonl");

  firdesign::Action design = firdesign::add_design_options(app);
  std::vector<std::pair<CLI::App*, firdesign::Action>> actions;
  for (const auto& command : firdesign::subcommands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.help);
    actions.emplace_back(sub, command.setup(*sub));
  }
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "firdesign: " << e.what() << firdesign::nearest_flag(app, e.what()) << "\n"
              << "Run firdesign --help for every option.\n";
    return 1;
  }
  // An exception ends the run with its reason and status 1, not an abort;
  // the files it was writing are removed as it unwinds.
  try {
    for (auto& [sub, action] : actions)
      if (sub->parsed()) return action();
    return design();
  } catch (const std::bad_alloc&) {
    return firdesign::fail("out of memory: the design needs more than this machine gives");
  } catch (const std::exception& e) {
    return firdesign::fail(std::string("stopped by an internal error: ") + e.what());
  }
}
