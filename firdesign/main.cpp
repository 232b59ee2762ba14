// firdesign: a linear-phase FIR filter from one command line or a spec file,
// designed on the modern engine, verified, exported and plotted.
#include <iostream>

#include "firdesign/commands.h"

namespace firdesign {

std::vector<Command> subcommands() {
  return {
      check_command(),
      serve_command(),
  };
}

}  // namespace firdesign

int main(int argc, char** argv) {
  CLI::App app{
      "firdesign: linear-phase FIR filters from a spec (JSON or TOML) or flags, designed by the\n"
      "modern equiripple engine, verified independently, exported and plotted."};
  app.set_version_flag("--version", "firdesign " FIRDESIGN_VERSION);
  app.footer(
      "Spec keys: taps (N or \"auto\"), type (bandpass | differentiator | hilbert), fs (default "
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
    const int status = app.exit(e);
    return status == 0 ? 0 : 1;
  }
  for (auto& [sub, action] : actions)
    if (sub->parsed()) return action();
  return design();
}
