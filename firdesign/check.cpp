// firdesign check TAPS --spec SPEC: the verification of taps designed
// elsewhere, with the same summary, exports, plot and exit statuses.
#include <memory>

#include "firdesign/commands.h"

namespace firdesign {

namespace {

// Verifies existing taps against a design file. The set-up binds the command line to one shared
// set of flags; after parsing, the action passes a copy to check(), which reads taps and spec,
// joins them into one request and emits the outcome. A refusal at any step before that returns
// through fail().
struct CheckFlags {
  std::string taps_path, spec_path;
  std::size_t max_length = firfront::default_max_length;
  OutputOptions out;
};

int check(CheckFlags f) {
  // Must come before the options check, which refuses an output that is also an input.
  f.out.inputs = {f.taps_path, f.spec_path};
  if (auto why = check_output_options(f.out)) return fail(*why);
  if (f.taps_path == "-" && f.spec_path == "-")
    return fail("the taps and the design file cannot both come from standard input");
  const auto taps_text =
      firfront::read_file(f.taps_path, firfront::max_taps_file_bytes, "a taps file");
  if (!taps_text.ok()) return fail(taps_text.refusal);
  auto taps = firfront::read_taps_file(*taps_text.value);
  if (!taps.ok()) return fail(f.taps_path + ": " + taps.refusal);
  auto value = load_spec_value(f.spec_path);
  // A string key on a JSON array or number would throw, hence the object test.
  if (!value.ok()) return fail(value.refusal);
  // The taps file's length wins over the design file's.
  if (value.value->is_object()) (*value.value)["taps"] = taps.value->taps.size();
  // Parsed after the length is set: with 63 taps in the file, the request sees "taps" as 63
  // whatever the spec says.
  auto request = firfront::parse_spec_value(*value.value);
  if (!request.ok()) return fail(request.refusal);
  firfront::RunOptions options;
  options.quantize = quantize_options(f.out);
  options.max_length = f.max_length;
  auto outcome = firfront::check_taps(*request.value, std::move(taps.value->taps), options);
  // Only the taps vector was moved from, so the integers are still intact here.
  outcome.checked_integers = taps.value->integers;
  return emit(outcome, f.out);
}

}  // namespace

Command check_command() {
  return {"check", "verify taps against a spec (text, CSV, JSON, or any file firdesign writes)",
          [](CLI::App& sub) -> Action {
            // CLI11 keeps references to these fields and fills them after this set-up returns; the
            // action's captured pointer keeps them alive.
            auto f = std::make_shared<CheckFlags>();
            sub.add_option("taps", f->taps_path,
                           "the taps file: one per line, CSV, JSON, or a .h, .coe, .m or .py "
                           "export; where it holds integers, the integer filter is checked")
                ->required();
            sub.add_option("--spec", f->spec_path, "the design file, JSON or TOML")->required();
            add_output_options(sub, f->out);
            add_max_length_option(sub, f->max_length);
            sub.footer(
                "Example:\n  firdesign check old_taps.txt --spec lowpass.json --plot "
                "check.png");
            return [f] { return check(*f); };
          }};
}

}  // namespace firdesign
